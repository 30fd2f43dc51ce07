#include "gui/zeph_ParameterLink.h"

namespace zeph::gui
{

ParameterLink::ParameterLink (juce::RangedAudioParameter& p, std::function<void (float)> callback, juce::UndoManager* um)
    : parameter (p), undoManager (um), onChange (std::move (callback))
{
    lastSeen = parameter.getValue();
    // An open editor has a dozen links; on the shared tick they cost one
    // wake-up per beat between them, not one each.
    tick->add (*this);
}

ParameterLink::~ParameterLink()
{
    tick->remove (*this);
}

void ParameterLink::sendInitialUpdate()
{
    lastSeen = parameter.getValue();
    if (onChange != nullptr)
        onChange (parameter.convertFrom0to1 (lastSeen));
}

bool ParameterLink::poll()
{
    const auto value = parameter.getValue();
    if (value == lastSeen)
        return false;

    lastSeen = value;
    if (onChange != nullptr)
        onChange (parameter.convertFrom0to1 (value));
    return true;
}

void ParameterLink::setNormalisedIfChanged (float plainValue)
{
    const auto normalised = parameter.convertTo0to1 (plainValue);
    if (parameter.getValue() == normalised)
        return;

    parameter.setValueNotifyingHost (normalised);
    // A change made here reaches the control at once, as it would through
    // a listener, rather than at the next poll.
    poll();
}

void ParameterLink::setValueAsCompleteGesture (float plainValue)
{
    if (parameter.getValue() == parameter.convertTo0to1 (plainValue))
        return;

    beginGesture();
    setNormalisedIfChanged (plainValue);
    endGesture();
}

void ParameterLink::beginGesture()
{
    if (undoManager != nullptr)
        undoManager->beginNewTransaction();

    parameter.beginChangeGesture();
}

void ParameterLink::setValueAsPartOfGesture (float plainValue)
{
    setNormalisedIfChanged (plainValue);
}

void ParameterLink::endGesture()
{
    parameter.endChangeGesture();
}

//==============================================================================
SliderParameterLink::SliderParameterLink (juce::RangedAudioParameter& p, juce::Slider& s, juce::UndoManager* um)
    : slider (s),
      link (
          p, [this] (float plainValue) { showValue (plainValue); }, um)
{
    slider.valueFromTextFunction = [&p] (const juce::String& text) { return (double) p.convertFrom0to1 (p.getValueForText (text)); };
    slider.textFromValueFunction = [&p] (double value) { return p.getText (p.convertTo0to1 ((float) value), 0); };

    // The slider maps through the parameter's own range, so skew, steps and
    // snapping are the parameter's; the start and end given to these functions
    // are the slider's and replace the copy's.
    const auto range = p.getNormalisableRange();
    const auto withEnds = [range] (double start, double end) {
        auto r = range;
        r.start = (float) start;
        r.end = (float) end;
        return r;
    };

    juce::NormalisableRange<double> sliderRange {
        (double) range.start,
        (double) range.end,
        [withEnds] (double start, double end, double normalised) { return (double) withEnds (start, end).convertFrom0to1 ((float) normalised); },
        [withEnds] (double start, double end, double plain) { return (double) withEnds (start, end).convertTo0to1 ((float) plain); },
        [withEnds] (double start, double end, double plain) { return (double) withEnds (start, end).snapToLegalValue ((float) plain); }
    };
    sliderRange.interval = range.interval;
    sliderRange.skew = range.skew;
    sliderRange.symmetricSkew = range.symmetricSkew;
    slider.setNormalisableRange (sliderRange);

    link.sendInitialUpdate();
    slider.addListener (this);
}

SliderParameterLink::~SliderParameterLink()
{
    slider.removeListener (this);
}

void SliderParameterLink::showValue (float plainValue)
{
    const juce::ScopedValueSetter<bool> setting (updatingSlider, true);
    slider.setValue (plainValue, juce::sendNotificationSync);
}

void SliderParameterLink::sliderValueChanged (juce::Slider*)
{
    if (! updatingSlider)
        link.setValueAsPartOfGesture ((float) slider.getValue());
}

} // namespace zeph::gui

#pragma once

#include "gui/zeph_UiTick.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace zeph::gui
{

/** Connects a control to a parameter: changes made here go to the host as
    gestures, and changes made anywhere else (host automation, presets, undo)
    reach the control through onChange.

    It offers what juce::ParameterAttachment offers, but learns of outside
    changes by polling the parameter's value on the message thread, all
    links of the process on the editors' shared UiTick: a host that starts
    automating shows within the tick's resting interval, and from then on at
    its active pace.
    JUCE's attachment listens to the parameter, and a host automating on the
    audio thread makes it post a message, which takes a lock and may allocate
    there. Polling costs the audio thread nothing; a poll that finds the value
    unchanged does nothing, so an idle editor stays idle. */
class ParameterLink : private UiTick::Client
{
public:
    /** onChange receives the parameter's plain (denormalised) value. */
    ParameterLink (juce::RangedAudioParameter& parameter, std::function<void (float plainValue)> onChange,
                   juce::UndoManager* undoManager = nullptr);
    ~ParameterLink() override;

    /** Calls onChange with the current value, changed or not. */
    void sendInitialUpdate();

    /** Sets a plain value as one whole gesture (nothing happens if it is already the value). */
    void setValueAsCompleteGesture (float plainValue);

    /** Starts a gesture; with an undo manager, also a new undo transaction. */
    void beginGesture();
    void setValueAsPartOfGesture (float plainValue);
    void endGesture();

    juce::RangedAudioParameter& getParameter() const noexcept { return parameter; }

    /** Looks for an outside change now instead of at the next poll. */
    bool poll();

private:
    /** A link's callback may create or delete links: the tick checks its
        list's index against the live list at every call. */
    bool uiTick (double) override { return poll(); }

    void setNormalisedIfChanged (float plainValue);

    juce::RangedAudioParameter& parameter;
    juce::UndoManager* const undoManager;
    std::function<void (float)> onChange;
    float lastSeen = -1.0f;
    juce::SharedResourcePointer<UiTick> tick;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterLink)
};

/** A juce::Slider that follows a parameter and drives it, with the slider's
    range taken from the parameter (skew, interval and text conversion). */
class SliderParameterLink : private juce::Slider::Listener
{
public:
    SliderParameterLink (juce::RangedAudioParameter& parameter, juce::Slider& slider,
                         juce::UndoManager* undoManager = nullptr);
    ~SliderParameterLink() override;

    ParameterLink& getLink() noexcept { return link; }

private:
    void sliderValueChanged (juce::Slider*) override;
    void showValue (float plainValue);
    void sliderDragStarted (juce::Slider*) override { link.beginGesture(); }
    void sliderDragEnded (juce::Slider*) override { link.endGesture(); }

    juce::Slider& slider;
    bool updatingSlider = false;
    ParameterLink link;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SliderParameterLink)
};

} // namespace zeph::gui

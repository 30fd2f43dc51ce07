/*
 * Turns slider input into parameter changes and paints the result. Mouse, wheel, keyboard and
 * screen reader input ends up in the slider, whose drag-start callback opens or continues an undo
 * step and whose value callback asks for a repaint. gestureSource tells that callback what kind of
 * input is running, so it has to be set before the slider is touched and put back afterwards.
 * Painting draws a cached face image first and the moving arc and pointer over it; resizing marks
 * the cache stale and the next paint renders it again.
 */
#include "gui/zeph_Knob.h"

#include "gui/zeph_Typography.h"

#include <cmath>

namespace zeph::gui
{

namespace
{
    constexpr float pi = juce::MathConstants<float>::pi;
    // Angles run clockwise from twelve o'clock in radians: 1.25 pi is 225 degrees, lower left, and
    // 2.75 pi is a further 270 degrees on, lower right. Twelve o'clock is written as 2 pi instead
    // of 0 so that it lies between the two, exactly halfway.
    constexpr float arcStart = 1.25f * pi;
    constexpr float arcEnd = 2.75f * pi;
    constexpr float twelveOClock = 2.0f * pi;

    // The face image has this margin on every side for its shadows.
    constexpr int faceMargin = 20;

    // The default in the parameter's own units: the normalised default is clamped before the
    // conversion and the result snapped to a value the range allows, so a reset lands on a legal
    // step.
    float defaultPlainValue (const juce::RangedAudioParameter& parameter)
    {
        const auto& range = parameter.getNormalisableRange();
        return range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter.getDefaultValue())));
    }
} // namespace

//==============================================================================
Knob::SilentSlider::SilentSlider (Knob& owner) : knob (owner) {}

void Knob::SilentSlider::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // The base class starts and ends its drag notification inside mouseWheelMove, so source and
    // time must be in place before the call. Going back to mouse afterwards keeps the next drag
    // from joining the wheel's undo step.
    knob.gestureSource = GestureSource::wheel;
    knob.gestureTimeMs = (double) e.eventTime.toMilliseconds();
    juce::Slider::mouseWheelMove (e, wheel);
    knob.gestureSource = GestureSource::mouse;
}

bool Knob::SilentSlider::keyPressed (const juce::KeyPress& key)
{
    // False for a key the knob doesn't use lets the key travel on to the parent components.
    return knob.stepFromKey (key);
}

void Knob::SilentSlider::focusGained (FocusChangeType)
{
    knob.keyboardFocused = true;
    knob.repaint();
}

void Knob::SilentSlider::focusLost (FocusChangeType)
{
    knob.keyboardFocused = false;
    knob.repaint();
}

std::unique_ptr<juce::AccessibilityHandler> Knob::SilentSlider::createAccessibilityHandler()
{
    struct Handler : juce::AccessibilityHandler
    {
        // Values set by a screen reader go through setPlainAsGesture, so they get a drag start and
        // end, and with them an undo step, like a mouse drag.
        explicit Handler (SilentSlider& s)
            : juce::AccessibilityHandler (s, juce::AccessibilityRole::slider, {},
                                          Interfaces { makeParameterValueInterface (s.knob.parameter,
                                                                                    [&s] (float v) { s.knob.setPlainAsGesture (v); }) }),
              slider (s)
        {
        }

        juce::String getHelp() const override { return slider.getProperties()["zephTooltip"].toString(); }

        SilentSlider& slider;
    };

    return std::make_unique<Handler> (*this);
}

//==============================================================================
Knob::Knob (core::StateManager& sm, const juce::String& paramId, const juce::String& caption, const Theme& themeToUse,
            bool isBipolar, const juce::String& tooltip, Size sizeClass)
    : slider (*this),
      theme (themeToUse),
      label (caption),
      bipolar (isBipolar),
      size (sizeClass),
      faceShadowFar (themeToUse.knobShadowFar),
      faceShadowNear (themeToUse.knobShadowNear),
      faceInnerShadow (juce::Colours::white.withAlpha ((juce::uint8) 0x40), 3, { 0, 1 }, 0),
      stateManager (sm),
      undoSteps (sm)
{
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    setTitle (label);

    // With an unknown ID the knob stays a disabled caption and face: parameter, attachment and
    // valueChip remain null and the slider is never added as a child. Methods that run later must
    // allow for these nulls.
    if (stateManager.apvts.getParameter (paramId) == nullptr)
    {
        setEnabled (false);
        return;
    }

    parameter = &stateManager.parameter (paramId);
    // Undo steps are the knob's own business (see onDragStart), so the link gets no undo manager.
    attachment = std::make_unique<SliderParameterLink> (*parameter, slider);

    // The slider uses the same angles as the painted arc, and the last argument stops a drag at
    // the ends instead of wrapping from maximum to minimum.
    slider.setRotaryParameters (arcStart, arcEnd, true);
    slider.setDoubleClickReturnValue (true, defaultPlainValue (*parameter), juce::ModifierKeys::altModifier);
    slider.setVelocityBasedMode (false);
    // Velocity mode is off by default; holding Shift swaps it in, and the low sensitivity of 0.12
    // makes that drag finer.
    slider.setVelocityModeParameters (0.12, 1, 0.0, true, juce::ModifierKeys::shiftModifier);
    slider.setMouseDragSensitivity (dragSensitivity);

    slider.onValueChange = [this] { repaint(); };
    // A mouse drag begins a new undo step each time, while wheel and key gestures pass their time
    // so that a close follower can continue the step before it.
    slider.onDragStart = [this] {
        if (gestureSource == GestureSource::mouse)
            undoSteps.begin();
        else
            undoSteps.beginOrContinue (gestureTimeMs);

        dragging = true;
        repaint();
    };
    slider.onDragEnd = [this] {
        dragging = false;
        repaint();
    };

    // The slider covers the face and would swallow hover events; listening to it lets mouseEnter
    // and mouseExit run there too.
    slider.addMouseListener (this, false);
    // Focus comes from Tab only; a click must not leave the knob lit as focused.
    slider.setWantsKeyboardFocus (true);
    slider.setMouseClickGrabsKeyboardFocus (false);
    slider.setTitle (label);

    valueChip = std::make_unique<ValueChip> (stateManager, paramId, theme, tooltip);
    valueChip->setTitle (label + " value");

    if (tooltip.isNotEmpty())
    {
        getProperties().set ("zephTooltip", tooltip);
        slider.getProperties().set ("zephTooltip", tooltip);
        slider.setDescription (tooltip);
    }

    addAndMakeVisible (slider);
    addAndMakeVisible (*valueChip);
    slider.setColour (juce::Slider::rotarySliderFillColourId, juce::Colours::transparentBlack);
}

Knob::~Knob()
{
    slider.removeMouseListener (this);
}

float Knob::maxDiameter (Size sizeClass) noexcept
{
    switch (sizeClass)
    {
        case Size::large: return 78.0f;
        case Size::medium: return 60.0f;
        case Size::small: return 46.0f;
    }
    return 46.0f;
}

float Knob::dialDiameter() const
{
    // The 14 pixels leave 7 on each side for the value arc, whose centre line runs 5 outside the
    // face. A medium knob in an 80 by 70 area gets min (70 - 14, 60) = 56.
    return juce::jmin ((float) juce::jmin (knobArea.getWidth(), knobArea.getHeight()) - 14.0f, maxDiameter (size));
}

juce::Rectangle<float> Knob::getDialBounds() const
{
    const auto d = dialDiameter();
    return juce::Rectangle<float> (d, d).withCentre (knobArea.toFloat().getCentre());
}

float Knob::valueAngle() const
{
    // JUCE 7's Slider offers this mapping only as a non-const member, though it changes nothing.
    auto& mapping = const_cast<SilentSlider&> (slider);
    // The slider's own mapping includes any skew of the range. A proportion of 0.5 gives 0.75 pi +
    // 1.25 pi = 2 pi, twelve o'clock.
    const auto proportion = (float) mapping.valueToProportionOfLength (mapping.getValue());
    return juce::jlimit (0.0f, 1.0f, proportion) * 1.5f * pi + arcStart;
}

juce::Range<float> Knob::getValueArcAngles() const
{
    const auto angle = valueAngle();
    // A bipolar arc grows from the top to either side: proportion 0.25 gives an angle of 1.625 pi
    // and the arc 1.625 pi to 2 pi. Ordering the ends keeps the start below the end left of the
    // top as well.
    const auto origin = bipolar ? twelveOClock : arcStart;
    return { juce::jmin (angle, origin), juce::jmax (angle, origin) };
}

bool Knob::stepFromKey (const juce::KeyPress& key)
{
    if (parameter == nullptr)
        return false;

    const auto code = key.getKeyCode();
    const auto mods = key.getModifiers();
    // Combinations with Command or Alt are left for shortcuts elsewhere.
    if (mods.isCommandDown() || mods.isAltDown())
        return false;

    float target = 0.0f;
    const auto& range = parameter->getNormalisableRange();

    if (code == juce::KeyPress::homeKey)
        target = range.start;
    else if (code == juce::KeyPress::endKey)
        target = range.end;
    else if (code == juce::KeyPress::upKey || code == juce::KeyPress::rightKey)
        target = steppedPlainValue (*parameter, 1, mods.isShiftDown());
    else if (code == juce::KeyPress::downKey || code == juce::KeyPress::leftKey)
        target = steppedPlainValue (*parameter, -1, mods.isShiftDown());
    else
        return false;

    // Set before the gesture because onDragStart reads both fields while setPlainAsGesture runs.
    gestureSource = GestureSource::key;
    gestureTimeMs = juce::Time::getMillisecondCounterHiRes();
    setPlainAsGesture (target);
    gestureSource = GestureSource::mouse;
    return true;
}

void Knob::setPlainAsGesture (float plainValue)
{
    if (parameter == nullptr)
        return;

    // The scoped object calls onDragStart now and onDragEnd when it goes out of scope. The
    // synchronous notification makes the value change arrive between the two; an asynchronous one
    // would come after the gesture had ended.
    const juce::Slider::ScopedDragNotification gesture (slider);
    slider.setValue (plainValue, juce::sendNotificationSync);
}

void Knob::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void Knob::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void Knob::resized()
{
    const auto W = getWidth();
    const auto H = getHeight();

    // Height is handed out in order: caption, chip, gap, and the dial takes what is left. At a
    // height of 100 that is 15, 20 and 5, leaving 60 for the dial; the minimums keep the parts
    // from going negative when space runs out.
    const auto captionHeight = juce::jmin (H, 15);
    labelArea = { 0, 0, W, captionHeight };

    const auto rest = H - captionHeight;
    const auto chipHeight = juce::jmin (rest, 20);
    const auto gap = juce::jmin (rest - chipHeight, 5);
    knobArea = { 0, captionHeight, W, rest - chipHeight - gap };
    slider.setBounds (knobArea);

    if (valueChip != nullptr)
    {
        const auto chipWidth = juce::jmin (W, 64);
        // The chip stays 20 high even if its slot is shorter, and is then centred on the slot.
        valueChip->setBounds ((W - chipWidth) / 2, captionHeight + (rest - chipHeight) + (chipHeight - 20) / 2, chipWidth, 20);
    }

    // Zero never matches the scale in paint, which is at least 0.25, so the next paint renders the
    // face anew.
    faceCacheScale = 0.0f;
}

void Knob::renderFaceCache (float scale)
{
    const auto d = dialDiameter();
    // The empty image makes paint skip the face; it is not tried again until the size or scale
    // changes.
    if (d < 8.0f || knobArea.getWidth() <= 0 || knobArea.getHeight() <= 0)
    {
        faceCache = {};
        return;
    }

    faceCache = juce::Image (juce::Image::ARGB,
                             juce::jmax (juce::roundToInt ((float) (knobArea.getWidth() + 2 * faceMargin) * scale), 1),
                             juce::jmax (juce::roundToInt ((float) (knobArea.getHeight() + 2 * faceMargin) * scale), 1),
                             true);

    juce::Graphics g (faceCache);
    // Shifts by the margin first, then scales, so the drawing below works in logical pixels
    // relative to the knob area. A 60 by 60 area at scale 2 fills an image of (60 + 40) * 2 = 200
    // pixels a side.
    g.addTransform (juce::AffineTransform::translation ((float) faceMargin, (float) faceMargin).scaled (scale));

    const auto dial = juce::Rectangle<float> (d, d).withCentre (knobArea.withZeroOrigin().toFloat().getCentre());
    juce::Path face;
    face.addEllipse (dial);

    faceShadowFar.render (g, face);
    faceShadowNear.render (g, face);

    g.setGradientFill (juce::ColourGradient (theme.knobFaceTop, dial.getCentreX(), dial.getY(),
                                             theme.knobFaceBottom, dial.getCentreX(), dial.getBottom(), false));
    g.fillPath (face);

    g.setColour (theme.knobRim);
    // Shrinking the ellipse by the stroke width keeps the rim's outer edge on the edge of the
    // face.
    g.drawEllipse (dial.withSizeKeepingCentre (juce::jmax (d - 1.5f, 0.0f), juce::jmax (d - 1.5f, 0.0f)), 1.5f);

    // Has to follow the fill, which would otherwise cover it.
    faceInnerShadow.render (g, face);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1A));
    g.drawEllipse (dial.withSizeKeepingCentre (juce::jmax (d - 4.0f, 0.0f), juce::jmax (d - 4.0f, 0.0f)), 1.0f);
}

void Knob::paint (juce::Graphics& g)
{
    g.setColour (theme.textSecondary);
    g.setFont (displayFont (13.0f));
    g.drawText (label, labelArea, juce::Justification::centred, true);

    // The limits keep the cache image from becoming vanishingly small or huge, and the scale from
    // being zero in the division below.
    const auto scale = juce::jlimit (0.25f, 8.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    if (std::abs (scale - faceCacheScale) > 0.01f)
    {
        faceCacheScale = scale;
        renderFaceCache (scale);
    }

    if (faceCache.isValid())
    {
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        // Undoes the cache's scale and moves the image back by its margin, so the face lands on
        // the knob area.
        g.drawImageTransformed (faceCache, juce::AffineTransform::scale (1.0f / faceCacheScale)
                                               .translated ((float) (knobArea.getX() - faceMargin), (float) (knobArea.getY() - faceMargin)));
    }

    if (parameter == nullptr)
        return;

    const auto d = dialDiameter();
    const auto centre = getDialBounds().getCentre();
    const auto radius = d * 0.5f + 5.0f;
    const auto arcs = getValueArcAngles();
    const auto angle = valueAngle();
    const juce::PathStrokeType stroke (theme.arcThickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path track;
    track.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, arcStart, arcEnd, true);
    g.setColour (theme.knobTrack);
    g.strokePath (track, stroke);

    // Keyboard focus shows like hover, so keyboard users see which knob they turn.
    const bool highlighted = hovered || dragging || keyboardFocused;

    // A bipolar value at the centre or a unipolar one at its minimum has no arc to draw.
    if (arcs.getLength() > 1.0e-4f)
    {
        juce::Path value;
        value.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, arcs.getStart(), arcs.getEnd(), true);

        // The wide soft stroke goes down first, so it shows as a glow on both sides of the accent
        // arc.
        if (highlighted)
        {
            g.setColour (theme.accentSoft);
            g.strokePath (value, juce::PathStrokeType (theme.arcThickness * 2.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }

        g.setColour (highlighted ? theme.accent : theme.knobValueArc);
        g.strokePath (value, stroke);
    }

    // The dot sits inside the edge by a tenth of the diameter, at least 5 pixels: at d = 60 it is
    // 30 - 6 = 24 from the centre.
    const auto pointerDistance = d * 0.5f - juce::jmax (d * 0.1f, 5.0f);
    const auto dot = juce::jmax (d * 0.085f, 4.5f);
    g.setColour (theme.knobPointer);
    // Sine for x and minus cosine for y fit an angle measured clockwise from the top with y
    // growing downwards; at arcStart the dot lies lower left.
    g.fillEllipse (juce::Rectangle<float> (dot, dot).withCentre ({ centre.x + pointerDistance * std::sin (angle),
                                                                   centre.y - pointerDistance * std::cos (angle) }));
}

} // namespace zeph::gui

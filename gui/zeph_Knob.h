#pragma once

#include "core/StateManager.h"
#include "gui/zeph_ParameterLink.h"
#include "gui/zeph_Shadows.h"
#include "gui/zeph_Theme.h"
#include "gui/zeph_ValueChip.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace zeph::gui
{

/** The rotary control for a continuous parameter: a caption, a dark round
    face with a value arc around it, and a value chip below.

    An invisible slider over the face does the interaction (drag, double-click
    and Alt-click reset, wheel, keyboard); the knob paints everything itself.
    The face with its soft shadows is rendered once per size and display scale
    into an image in physical pixels, so a repaint while turning draws one
    image, a few strokes and a dot. */
class Knob : public juce::Component
{
public:
    enum class Size
    {
        large,
        medium,
        small
    };

    /** The slider that takes the mouse and the keyboard; it draws nothing. */
    class SilentSlider : public juce::Slider
    {
    public:
        explicit SilentSlider (Knob& owner);

        void paint (juce::Graphics&) override {}
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
        bool keyPressed (const juce::KeyPress&) override;
        void focusGained (FocusChangeType) override;
        void focusLost (FocusChangeType) override;

        /** Screen readers read and set the parameter's value, range and text. */
        std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    private:
        Knob& knob;
    };

    Knob (core::StateManager& stateManager, const juce::String& paramId, const juce::String& label, const Theme& theme,
          bool bipolar, const juce::String& tooltip, Size size);
    ~Knob() override;

    /** The largest face diameter of a size class. */
    static float maxDiameter (Size size) noexcept;

    /** Pixels of drag that sweep the whole range. */
    static constexpr int dragSensitivity = 170;

    juce::Slider& getSlider() noexcept { return slider; }
    ValueChip* getValueChip() const noexcept { return valueChip.get(); }
    juce::RangedAudioParameter* getParameter() const noexcept { return parameter; }

    /** The pre-rendered face (null when the dial is too small or nothing was painted yet). */
    const juce::Image& getFaceCache() const noexcept { return faceCache; }

    /** The dial: the face's square, centred in the knob area. */
    juce::Rectangle<float> getDialBounds() const;
    juce::Rectangle<int> getKnobArea() const noexcept { return knobArea; }

    /** The value arc's start and end angles (radians, clockwise from twelve o'clock). */
    juce::Range<float> getValueArcAngles() const;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void renderFaceCache (float scale);
    bool stepFromKey (const juce::KeyPress&);
    void setPlainAsGesture (float plainValue);
    float dialDiameter() const;
    float valueAngle() const;

    SilentSlider slider;
    const Theme theme;
    juce::String label;
    bool bipolar = false;
    bool hovered = false;
    bool dragging = false;
    bool keyboardFocused = false;
    Size size = Size::large;
    DropShadow faceShadowFar;
    DropShadow faceShadowNear;
    InnerShadow faceInnerShadow;
    core::StateManager& stateManager;
    juce::RangedAudioParameter* parameter = nullptr;
    std::unique_ptr<SliderParameterLink> attachment;
    std::unique_ptr<ValueChip> valueChip;
    juce::Rectangle<int> labelArea;
    juce::Rectangle<int> knobArea;
    juce::Image faceCache;
    float faceCacheScale = 0.0f;

    UndoSteps undoSteps;
    // What started the slider's current gesture, so wheel notches and key
    // repeats that follow each other closely share one undo step.
    enum class GestureSource
    {
        mouse,
        wheel,
        key
    };
    GestureSource gestureSource = GestureSource::mouse;
    double gestureTimeMs = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knob)
};

} // namespace zeph::gui

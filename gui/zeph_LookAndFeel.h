#pragma once

#include "gui/zeph_Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace zeph::gui
{

/** The theme's colours, shapes and fonts for the standard JUCE widgets the
    editors use as they are: text and toggle buttons, labels, text editors,
    popup menus, list boxes, scroll bars and rotary sliders. The toolkit's own
    controls paint themselves. */
class LookAndFeel : public juce::LookAndFeel_V4
{
public:
    explicit LookAndFeel (const Theme& theme);

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    juce::Font getLabelFont (juce::Label&) override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    void drawCornerResizer (juce::Graphics&, int w, int h, bool isMouseOver, bool isMouseDragging) override;

    const Theme theme;
};

/** The keyboard focus mark every focusable control draws around its shape:
    a ring in the accent colour. */
void drawFocusRing (juce::Graphics&, const juce::Path& shape, const Theme&);

/** A text button that shows keyboard focus with the focus ring when the
    keyboard brought it there (Tab) or is used on it; a click takes no focus,
    and the focus a window hands its first control when it opens shows no ring. */
class FocusRingButton : public juce::TextButton
{
public:
    FocusRingButton();

    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;
    bool keyPressed (const juce::KeyPress&) override;

    bool isShowingFocus() const noexcept { return showingFocus; }

private:
    bool showingFocus = false;
};

/** A card: a rounded panel in cardFill with a hairline border in divider. */
void drawCard (juce::Graphics&, const juce::Rectangle<float>& area, const Theme&);

/** The area under a curve in a vertical gradient, down to the plot's bottom,
    and the curve line on top. An empty curve draws nothing. */
void drawCurveFill (juce::Graphics&, const juce::Path& curve, const juce::Rectangle<float>& area, const Theme&);

/** A horizontal marker line across the plot at y with a highlight under it and an optional small label above. */
void drawGuideLine (juce::Graphics&, const juce::Rectangle<float>& area, float y, const Theme&, const juce::String& label);

} // namespace zeph::gui

/*
 * Gives the standard JUCE widgets their colours and shapes, and offers free functions for cards,
 * curves, guide lines and focus rings so that custom-painted controls can match them. The
 * constructor hands the theme to JUCE's colour table for widgets that paint themselves, while the
 * draw overrides read the theme directly. Button drawing is split over two calls: the background,
 * with the focus ring on top, and then the text. FocusRingButton only keeps a flag saying whether
 * focus should be visible; the background override reads it, so each change of the flag needs a
 * repaint.
 */
#include "gui/zeph_LookAndFeel.h"

#include "gui/zeph_Typography.h"

#include <utility>

namespace zeph::gui
{

LookAndFeel::LookAndFeel (const Theme& t)
    : theme (t)
{
    // These entries serve JUCE's own painting code. The button overrides below take their colours
    // from the theme, so setting a TextButton colour on a single button does not change how it is
    // drawn here.
    setColour (juce::Label::textColourId, theme.textSecondary);
    setColour (juce::TextButton::buttonColourId, theme.surface);
    setColour (juce::TextButton::buttonOnColourId, theme.accentSoft);
    setColour (juce::TextButton::textColourOffId, theme.textPrimary);
    setColour (juce::TextButton::textColourOnId, theme.textPrimary);
    setColour (juce::TextEditor::backgroundColourId, theme.surface);
    setColour (juce::TextEditor::textColourId, theme.textPrimary);
    setColour (juce::TextEditor::outlineColourId, theme.outline);
    setColour (juce::TextEditor::focusedOutlineColourId, theme.accent);
    setColour (juce::TextEditor::highlightColourId, theme.accentSoft);
    setColour (juce::CaretComponent::caretColourId, theme.textPrimary);
    setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::PopupMenu::backgroundColourId, theme.surface);
    setColour (juce::PopupMenu::textColourId, theme.textPrimary);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, theme.accentSoft);
    setColour (juce::ScrollBar::thumbColourId, theme.divider);
    setColour (juce::Slider::textBoxTextColourId, theme.textPrimary);
}

// The stroke is centred on the path, so 0.8 px falls outside the shape; callers inset the path by
// that much to keep the ring from being clipped.
void drawFocusRing (juce::Graphics& g, const juce::Path& shape, const Theme& theme)
{
    g.setColour (theme.accent.withAlpha (0.85f));
    g.strokePath (shape, juce::PathStrokeType (1.6f));
}

FocusRingButton::FocusRingButton()
{
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (false);
}

void FocusRingButton::focusGained (FocusChangeType cause)
{
    // Focus that arrives by any cause other than Tab starts without a ring, and keyPressed can
    // still switch it on later.
    showingFocus = cause == focusChangedByTabKey;
    repaint();
}

void FocusRingButton::focusLost (FocusChangeType)
{
    showingFocus = false;
    repaint();
}

bool FocusRingButton::keyPressed (const juce::KeyPress& key)
{
    // The exchange returns the old flag, so only the first key press repaints. Any key that
    // reaches the button counts, even one the base class then declines.
    if (! std::exchange (showingFocus, true))
        repaint();
    return juce::TextButton::keyPressed (key);
}

void LookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                        bool highlighted, bool down)
{
    // The half-pixel offset and the one pixel less in size keep the 1 px outline inside the
    // bounds: a width of 60 gives a face from 0.5 to 59.5, whose stroke covers 0 to 60. The clamp
    // stops a tiny button from producing a negative size.
    const auto w = std::max ((float) button.getWidth() - 1.0f, 0.0f);
    const auto h = std::max ((float) button.getHeight() - 1.0f, 0.0f);
    const juce::Rectangle<float> face (0.5f, 0.5f, w, h);
    const auto corner = h * 0.5f;

    if (button.getToggleState())
    {
        g.setColour (theme.selectedFill);
        g.fillRoundedRectangle (face, corner);
    }
    else
    {
        // Pressed wins over hovered. A toggled button takes the branch above and shows neither.
        g.setColour (down ? theme.accentSoft : highlighted ? theme.surface.darker (0.04f)
                                                           : theme.surface);
        g.fillRoundedRectangle (face, corner);
        g.setColour (theme.outline);
        g.drawRoundedRectangle (face, corner, 1.0f);
    }

    if (auto* focusable = dynamic_cast<FocusRingButton*> (&button); focusable != nullptr && focusable->isShowingFocus())
    {
        juce::Path ring;
        // The face starts at 0.5, so a further 0.3 puts the path at 0.8, and half of the 1.6 px
        // stroke then ends exactly on the component's edge.
        ring.addRoundedRectangle (face.reduced (0.3f), corner);
        drawFocusRing (g, ring, theme);
    }
}

juce::Font LookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // The text grows with the button up to the cap: a height of 20 gives 11.6, while 30 would give
    // 17.4 and is held at 14.
    return displayFont (std::min ((float) buttonHeight * 0.58f, 14.0f));
}

void LookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setFont (getTextButtonFont (button, button.getHeight()));

    if (button.getToggleState())
        g.setColour (theme.textOnFill);
    else
        g.setColour (button.isEnabled() ? theme.textPrimary : theme.textDisabled);

    g.drawText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, true);
}

void LookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool)
{
    const auto w = std::max ((float) button.getWidth() - 2.0f, 0.0f);
    const auto h = std::max ((float) button.getHeight() - 2.0f, 0.0f);
    const auto r = h * 0.5f;
    const auto on = button.getToggleState();
    // Disabled toggles keep their shape and fade, so that they read as unavailable.
    const auto enabled = button.isEnabled();
    // Multiplying keeps a translucent theme colour in proportion: an alpha of 0.5 becomes 0.225,
    // where setting the alpha outright would lose the difference.
    const auto fade = [enabled] (juce::Colour c) { return enabled ? c : c.withMultipliedAlpha (0.45f); };

    if (on)
    {
        g.setColour (fade (theme.selectedFill));
        g.fillRoundedRectangle (1.0f, 1.0f, w, h, r);
    }
    else
    {
        g.setColour (fade (theme.surface));
        g.fillRoundedRectangle (1.0f, 1.0f, w, h, r);
        g.setColour (fade (highlighted && enabled ? theme.textSecondary : theme.outline));
        // The outline sits half a pixel inside the fill. At a width of 60 it runs from 1.5 to
        // 58.5, and its 1.2 px stroke reaches 0.9 and 59.1, still within the component.
        g.drawRoundedRectangle (1.5f, 1.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f), r, 1.2f);
    }

    if (enabled)
        g.setColour (on ? theme.textOnFill : theme.textPrimary);
    else
        g.setColour (on ? theme.textOnFill.withAlpha (0.7f) : theme.textDisabled);
    g.setFont (displayFont (std::min (h * 0.55f, 13.0f)));
    g.drawText (button.getButtonText(), juce::Rectangle<float> (1.0f, 1.0f, w, h), juce::Justification::centred, true);
}

juce::Font LookAndFeel::getLabelFont (juce::Label& label)
{
    // Only the height of the label's own font is used; a typeface or style set on the label is not
    // passed on.
    return bodyFont (label.getFont().getHeight());
}

void LookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position,
                                    float startAngle, float endAngle, juce::Slider&)
{
    const auto w = (float) std::max (width - 12, 0);
    const auto h = (float) std::max (height - 12, 0);
    // The shorter side decides the size. A 60 by 60 area leaves 48 after the 6 px margins, so the
    // radius is 20 and 10 px remain outside the arc's centre line for half of its thickness. The
    // floor of 1 keeps the arc valid in very small areas.
    const auto radius = std::max (std::min (w, h) * 0.5f - 4.0f, 1.0f);
    const auto centre = juce::Point<float> ((float) x + 6.0f + w * 0.5f, (float) y + 6.0f + h * 0.5f);
    // The value arc always grows from the start angle, also for parameters whose neutral point is
    // in the middle.
    const auto valueAngle = startAngle + position * (endAngle - startAngle);
    const juce::PathStrokeType stroke (theme.arcThickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path track;
    track.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, startAngle, endAngle, true);
    g.setColour (theme.knobTrack);
    g.strokePath (track, stroke);

    juce::Path value;
    value.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, startAngle, valueAngle, true);
    g.setColour (theme.accent);
    g.strokePath (value, stroke);
}

void LookAndFeel::drawCornerResizer (juce::Graphics&, int, int, bool, bool)
{
    // The editor shell draws its own corner.
}

//==============================================================================
void drawCard (juce::Graphics& g, const juce::Rectangle<float>& area, const Theme& theme)
{
    g.setColour (theme.cardFill);
    g.fillRoundedRectangle (area, theme.radiusLarge);
    g.setColour (theme.divider);
    g.drawRoundedRectangle (area.getX() + 0.5f, area.getY() + 0.5f, std::max (area.getWidth() - 1.0f, 0.0f),
                            std::max (area.getHeight() - 1.0f, 0.0f), theme.radiusLarge, 1.0f);
}

void drawCurveFill (juce::Graphics& g, const juce::Path& curve, const juce::Rectangle<float>& area, const Theme& theme)
{
    if (curve.isEmpty())
        return;

    // The fill works on a copy so that the stroke below follows the open curve and not the sides
    // and bottom. The curve must run from left to right: its end is joined to the bottom right
    // corner first, and the opposite direction would make the edges cross.
    auto fill = curve;
    fill.lineTo (area.getRight(), area.getBottom());
    fill.lineTo (area.getX(), area.getBottom());
    fill.closeSubPath();

    // The gradient spans the plot area and not the curve's own bounds, so a given height keeps its
    // colour while the curve moves.
    g.setGradientFill (juce::ColourGradient (theme.curveFillTop, area.getCentreX(), area.getY(),
                                             theme.curveFillBottom, area.getCentreX(), area.getBottom(), false));
    g.fillPath (fill);

    g.setColour (theme.curveStroke);
    g.strokePath (curve, juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

// The y value is in the same coordinates as the area, not relative to its top, and nothing here
// clips it to the area.
void drawGuideLine (juce::Graphics& g, const juce::Rectangle<float>& area, float y, const Theme& theme, const juce::String& label)
{
    g.setColour (theme.grid.withAlpha (0.85f));
    g.fillRect (area.getX(), y, area.getWidth(), 1.0f);
    g.setColour (juce::Colours::white.withAlpha (0.20f));
    g.fillRect (area.getX(), y + 1.0f, area.getWidth(), 1.0f);

    if (label.isEmpty())
        return;

    g.setColour (theme.textSecondary);
    g.setFont (bodyFont (9.5f));
    // The box ends 1 px above the line: for y = 100 it covers 88 to 99. Text wider than 36 px is
    // shortened with an ellipsis, and a line within 12 px of the area's top puts its label partly
    // above the area.
    g.drawText (label, juce::Rectangle<int> ((int) area.getX() + 4, (int) y - 12, 36, 11), juce::Justification::centredLeft, true);
}

} // namespace zeph::gui

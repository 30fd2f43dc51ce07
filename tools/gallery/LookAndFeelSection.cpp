// JUCE's standard widgets in the toolkit's look and feel, and its drawing functions.

#include "tools/gallery/Gallery.h"

#include "gui/zeph_LookAndFeel.h"
#include "gui/zeph_Typography.h"

namespace
{

/** Adds a button in a given look. The state is set once the button is in
    place, since a button re-reads its state from the mouse when it is shown. */
template <typename ButtonType>
void addButton (zeph::gallery::Strip& strip, const juce::String& caption, const juce::String& text,
                juce::Button::ButtonState state, bool on, bool enabled, int width = 84)
{
    // The strip takes over ownership of the button and hands back a reference, which is cast to
    // ButtonType so the states below can be set after the move.
    auto& b = static_cast<ButtonType&> (strip.add (caption, std::make_unique<ButtonType> (text), width, 26));
    b.setToggleState (on, juce::dontSendNotification);
    b.setEnabled (enabled);
    // Comes last because a JUCE button also re-reads its state from the mouse when its enablement
    // changes, so an over or down state set before setEnabled could be lost.
    b.setState (state);
}

// Shows each look as a separate button frozen in one state, since nothing moves a mouse over the
// sheet. Text buttons come first, then toggles, then a label, an editor and a dial.
std::unique_ptr<juce::Component> makeButtonsSection (zeph::gallery::Context& context)
{
    using State = juce::Button::ButtonState;
    auto strip = std::make_unique<zeph::gallery::Strip> (context.theme, context.width);

    addButton<juce::TextButton> (*strip, "text: normal", "Save", State::buttonNormal, false, true);
    addButton<juce::TextButton> (*strip, "hover", "Save", State::buttonOver, false, true);
    addButton<juce::TextButton> (*strip, "pressed", "Save", State::buttonDown, false, true);
    addButton<juce::TextButton> (*strip, "on", "A", State::buttonNormal, true, true);
    addButton<juce::TextButton> (*strip, "disabled", "Delete", State::buttonNormal, false, false);
    // At 60 px instead of the default 84 the text is meant not to fit, which brings out the
    // shortening named in the caption.
    addButton<juce::TextButton> (*strip, "narrow (ellipsis)", "Save preset as", State::buttonNormal, false, true, 60);

    addButton<juce::ToggleButton> (*strip, "toggle: off", "100 %", State::buttonNormal, false, true);
    addButton<juce::ToggleButton> (*strip, "hover", "100 %", State::buttonOver, false, true);
    addButton<juce::ToggleButton> (*strip, "on", "100 %", State::buttonNormal, true, true);
    addButton<juce::ToggleButton> (*strip, "disabled off", "100 %", State::buttonNormal, false, false);
    addButton<juce::ToggleButton> (*strip, "disabled on", "100 %", State::buttonNormal, true, false);

    // The first argument is the component's name and the second the text shown.
    auto label = std::make_unique<juce::Label> (juce::String(), "Label 13");
    label->setFont (juce::Font (13.0f));
    strip->add ("label", std::move (label), 84, 24);

    auto editor = std::make_unique<juce::TextEditor>();
    // The false keeps the editor from sending a text-changed message.
    editor->setText ("-0.3 dB", false);
    editor->setJustification (juce::Justification::centred);
    editor->setFont (zeph::gui::bodyFont (12.0f));
    // Text takes its colour when it is typed in, and this editor is not yet
    // inside the sheet that carries the look and feel.
    editor->applyColourToAllText (context.theme.textPrimary);
    strip->add ("text editor", std::move (editor), 84, 24);

    auto rotary = std::make_unique<juce::Slider> (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    rotary->setRange (0.0, 1.0);
    // The range runs from 0 to 1 without skew, so 0.65 is also the proportion: the dial stands at
    // 65 % of its travel.
    rotary->setValue (0.65, juce::dontSendNotification);
    strip->add ("rotary slider", std::move (rotary), 72, 72);
    return strip;
}

// Sheet sorts by the number, so 40 puts this section after the shadows at 30 and before the
// drawing section at 41.
const zeph::gallery::SectionRegistration buttonsSection { 40, "Look and feel: buttons, label, editor, rotary", makeButtonsSection };

std::unique_ptr<juce::Component> makeDrawingSection (zeph::gallery::Context& context)
{
    // The painters below run when the sheet is drawn, after the Sheet constructor's local Context
    // has gone. They therefore capture the theme and never the context, and the theme must outlive
    // the strip.
    const auto& theme = context.theme;
    auto strip = std::make_unique<zeph::gallery::Strip> (context.theme, context.width);

    strip->addPainter ("card + curve fill + guide line", 300, 150, [&theme] (juce::Graphics& g, juce::Rectangle<float> area) {
        zeph::gui::drawCard (g, area, theme);
        const auto plot = area.reduced (12.0f);
        juce::Path curve;
        // Sixty steps give 61 points, with x running from 0 to 1 inclusive.
        for (int i = 0; i <= 60; ++i)
        {
            const auto x = (float) i / 60.0f;
            // An S-shaped curve kept inside the plot: x = 0 gives tanh(-3) * 0.4 + 0.5, about
            // 0.10, x = 0.5 gives 0.5 and x = 1 about 0.90.
            const auto y = std::tanh (3.0f * (x * 2.0f - 1.0f)) * 0.4f + 0.5f;
            // The height is subtracted from the bottom because y grows downwards on screen while
            // the curve's values grow upwards.
            const juce::Point<float> p (plot.getX() + x * plot.getWidth(), plot.getBottom() - y * plot.getHeight());
            if (i == 0)
                curve.startNewSubPath (p);
            else
                curve.lineTo (p);
        }
        zeph::gui::drawCurveFill (g, curve, plot, theme);
        // A tenth of the height below the top is 0.9 in the curve's own units, so the line lies
        // just above the curve's end at about 0.898. It is drawn last to stay on top of the fill.
        zeph::gui::drawGuideLine (g, plot, plot.getY() + plot.getHeight() * 0.1f, theme, "-0.3 dB");
    });

    strip->addPainter ("empty curve: card only", 160, 150, [&theme] (juce::Graphics& g, juce::Rectangle<float> area) {
        zeph::gui::drawCard (g, area, theme);
        // Passes a path without points, so the cell shows how the fill treats a curve that has
        // nothing in it.
        zeph::gui::drawCurveFill (g, {}, area.reduced (12.0f), theme);
    });

    strip->addPainter ("guide line without label", 160, 150, [&theme] (juce::Graphics& g, juce::Rectangle<float> area) {
        zeph::gui::drawCard (g, area, theme);
        zeph::gui::drawGuideLine (g, area.reduced (12.0f), area.getCentreY(), theme, {});
    });
    return strip;
}

const zeph::gallery::SectionRegistration drawingSection { 41, "Look and feel: card, curve fill, guide line", makeDrawingSection };

} // namespace

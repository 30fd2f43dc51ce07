// The header bar's buttons with keyboard focus and with help mode on, and the
// preset list marking the current preset.

#include "tools/gallery/Gallery.h"

#include "core/PresetManager.h"
#include "gui/zeph_HeaderBar.h"
#include "gui/zeph_PresetPanel.h"

namespace
{

using zeph::gui::FocusRingButton;
using IconButton = zeph::gui::HeaderBar::IconButton;

// These buttons bind to no parameters, so the bare strip can be returned without an owner to keep
// a state alive.
std::unique_ptr<juce::Component> makeHeaderButtonSection (zeph::gallery::Context& context)
{
    auto strip = std::make_unique<zeph::gallery::Strip> (context.theme, context.width);
    const auto& theme = context.theme;

    const auto textButton = [&] (const juce::String& caption, const juce::String& text, int width) -> FocusRingButton& {
        auto button = std::make_unique<FocusRingButton>();
        button->setButtonText (text);
        return static_cast<FocusRingButton&> (strip->add (caption, std::move (button), width, 28));
    };
    // The button receives the theme as a pointer, here to the one in the context, not to a copy
    // made by this section.
    const auto iconButton = [&] (const juce::String& caption, const juce::String& name, int glyph, int width) -> IconButton& {
        return static_cast<IconButton&> (strip->add (caption, std::make_unique<IconButton> (name, glyph, &theme), width, 28));
    };

    textButton ("<", "<", 22);
    zeph::gallery::showFocus (textButton ("< keyboard focus", "<", 22));
    zeph::gallery::showFocus (textButton ("preset keyboard focus", "Drums - Smash *", 150));
    auto& a = textButton ("a on, keyboard focus", "a", 22);
    // The toggle state is set without notifying listeners, because only the look is wanted and no
    // click should be acted on.
    a.setToggleState (true, juce::dontSendNotification);
    zeph::gallery::showFocus (a);
    zeph::gallery::showFocus (iconButton ("undo keyboard focus", "undo", IconButton::undo, 22));

    iconButton ("help", "help", IconButton::help, 28);
    iconButton ("help mode on", "help", IconButton::help, 28).setToggleState (true, juce::dontSendNotification);
    // Both states are applied to one button, to show that the toggled look and the focus ring can
    // be seen together.
    auto& helpFocused = iconButton ("help on, keyboard focus", "help", IconButton::help, 28);
    helpFocused.setToggleState (true, juce::dontSendNotification);
    zeph::gallery::showFocus (helpFocused);
    zeph::gallery::showFocus (iconButton ("settings keyboard focus", "settings", IconButton::settings, 28));
    return strip;
}

const zeph::gallery::SectionRegistration headerButtonSection { 80, "Header buttons", makeHeaderButtonSection };

/** A preset list over a small bank of its own, with one preset loaded. */
class PresetListDemo final : public juce::Component
{
public:
    // The panel is built before any preset is loaded, so the mark on the current preset comes from
    // the load in the body.
    explicit PresetListDemo (const zeph::gui::Theme& theme)
        : holder (makeLayout()),
          presets (holder.state, "zeph-gallery",
                   { { "Default", {} }, { "Drums - Smash", { { "gain", 6.0f } } }, { "Bus - Glue Clip", { { "gain", -3.0f } } } }),
          panel (presets, theme)
    {
        // The name has to match an entry of the bank above exactly.
        presets.loadPreset ("Drums - Smash");
        // The size repeats the 290 x 150 passed to the strip in makePresetListSection. The panel
        // is laid out once, here, and there is no resized() to follow a different size, so change
        // both places together.
        setSize (290, 150);
        panel.setBounds (getLocalBounds());
        addAndMakeVisible (panel);
    }

private:
    static juce::AudioProcessorValueTreeState::ParameterLayout makeLayout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        // The id is the key the bank's presets use, and the range of -12 to 12 has room for their
        // values of 6 and -3.
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "gain", 1 }, "Gain",
                                                                 juce::NormalisableRange<float> (-12.0f, 12.0f), 0.0f));
        return layout;
    }

    // The order is a dependency chain: the preset manager is built on the holder's state and the
    // panel on the manager. Construction runs down the list and destruction back up, so reordering
    // these would hand out references to members not yet built.
    zeph::gallery::ParameterHolder holder;
    zeph::core::PresetManager presets;
    zeph::gui::PresetPanel panel;
};

// The demo component owns its parameters, presets and panel together, so the strip needs to own
// just that one item.
std::unique_ptr<juce::Component> makePresetListSection (zeph::gallery::Context& context)
{
    auto strip = std::make_unique<zeph::gallery::Strip> (context.theme, context.width);
    strip->add ("the current preset marked", std::make_unique<PresetListDemo> (context.theme), 290, 150);
    return strip;
}

// Order 81 puts the list directly after the header buttons at 80.
const zeph::gallery::SectionRegistration presetListSection { 81, "Preset list", makePresetListSection };

} // namespace

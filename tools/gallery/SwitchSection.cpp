// Round toggles, choice switches and section labels in their states.

#include "tools/gallery/Gallery.h"

#include "gui/zeph_Switches.h"

namespace
{

using zeph::gui::ChoiceSwitch;
using zeph::gui::ModeSwitch;
using zeph::gui::RoundToggle;
using zeph::gui::SectionLabel;

// The toggles read on and off from the parameter they are bound to, so the state in a cell is
// picked through the parameter ID. Hover and focus belong to the component and are brought about
// by calls after it has been added.
std::unique_ptr<juce::Component> makeTogglesSection (zeph::gallery::Context& context)
{
    auto strip = std::make_unique<zeph::gallery::Strip> (context.theme, context.width);
    auto& state = context.state;
    const auto& theme = context.theme;

    for (const auto icon : { RoundToggle::Icon::power, RoundToggle::Icon::delta })
    {
        // The ID and the caption are kept apart because the power icon is bound to the parameter
        // "bypass".
        const auto id = juce::String (icon == RoundToggle::Icon::power ? "bypass" : "delta");
        const auto name = juce::String (icon == RoundToggle::Icon::power ? "power" : "delta");

        strip->add (name + ": off", std::make_unique<RoundToggle> (state, id, icon, theme, "tooltip"), 30, 30);

        auto& hovered = strip->add ("hover", std::make_unique<RoundToggle> (state, id, icon, theme, "tooltip"), 30, 30);
        // A headless run has no pointer, so the handler is called directly with an event made for
        // this toggle. It stays hovered because no matching exit follows.
        hovered.mouseEnter (zeph::gallery::mouseEventFor (hovered));

        // "bypass" becomes "bypassOn" and "delta" becomes "deltaOn", the two parameters in
        // makeGalleryLayout() whose default is true.
        strip->add ("on", std::make_unique<RoundToggle> (state, id + "On", icon, theme, "tooltip"), 30, 30);

        auto& focused = strip->add ("focused", std::make_unique<RoundToggle> (state, id, icon, theme, "tooltip"), 30, 30);
        // Applied through the reference that add() returned, since the strip now owns the toggle.
        zeph::gallery::showFocus (focused);

        auto& focusedOn = strip->add ("focused on", std::make_unique<RoundToggle> (state, id + "On", icon, theme, "tooltip"), 30, 30);
        zeph::gallery::showFocus (focusedOn);

        // The layout has no parameter with this ID, and that is how the cell gets its disabled
        // look.
        strip->add ("disabled", std::make_unique<RoundToggle> (state, "missing", icon, theme, "tooltip"), 30, 30);
    }

    strip->add ("power 44 px", std::make_unique<RoundToggle> (state, "bypassOn", RoundToggle::Icon::power, theme, juce::String()), 44, 44);
    strip->add ("delta 44 px", std::make_unique<RoundToggle> (state, "deltaOn", RoundToggle::Icon::delta, theme, juce::String()), 44, 44);
    return strip;
}

const zeph::gallery::SectionRegistration togglesSection { 50, "Round toggles", makeTogglesSection };

// Sets single-parameter switches beside switches that combine two parameters, then section labels
// at several widths. As with the toggles, the parameter's default decides which segment is
// selected.
std::unique_ptr<juce::Component> makeChoiceSection (zeph::gallery::Context& context)
{
    auto strip = std::make_unique<zeph::gallery::Strip> (context.theme, context.width);
    auto& state = context.state;
    const auto& theme = context.theme;

    // "os" defaults to index 0 and "os4x" to index 1, so this cell and the next show the two ends
    // of the same switch.
    strip->add ("os: off", std::make_unique<ChoiceSwitch> (state, "os", theme, "tooltip"), 92, 24);
    strip->add ("os: 4x", std::make_unique<ChoiceSwitch> (state, "os4x", theme, "tooltip"), 92, 24);
    strip->add ("three choices", std::make_unique<ChoiceSwitch> (state, "mode", theme, "tooltip"), 138, 24);
    // Same parameter as the cell before, so the two differ only in the flag at the end.
    strip->add ("useAccent", std::make_unique<ChoiceSwitch> (state, "mode", theme, "tooltip", true), 138, 24);

    auto& focused = strip->add ("focused", std::make_unique<ChoiceSwitch> (state, "os4x", theme, "tooltip"), 92, 24);
    zeph::gallery::showFocus (focused);

    // "bypass" is a bool parameter rather than a choice, so there is no list of choices to take
    // segments from.
    strip->add ("disabled (blank)", std::make_unique<ChoiceSwitch> (state, "bypass", theme, "tooltip"), 92, 24);
    strip->add ("tall 32 px", std::make_unique<ChoiceSwitch> (state, "os4x", theme, "tooltip"), 110, 32);

    // A switch over two parameters, as the clipper's bottom bar has it: "os"
    // on or off and "osfactor" the rate. The sheet's os is off and os4x on,
    // osfactor at 8x.
    const auto modes = [&] (const juce::String& onId) {
        // Pairs a rate with the on value. Factors are plain choice indices, not normalised values:
        // on (1.0f) with "os4x" gives osfactor = 1, which is "8x", and os4x = 1.
        const auto on = [&] (float factor) { return std::vector<ModeSwitch::Setting> { { "osfactor", factor }, { onId, 1.0f } }; };
        // The "off" segment names only the on parameter, so it matches whatever the rate is. The
        // other segments need both settings to agree.
        return std::make_unique<ModeSwitch> (state, "Oversampling",
                                             std::vector<ModeSwitch::Segment> { { "off", { { onId, 0.0f } } },
                                                                                { "4x", on (0.0f) },
                                                                                { "8x", on (1.0f) },
                                                                                { "16x", on (2.0f) } },
                                             theme, "tooltip");
    };
    // Here "os" is 0, which fits the first segment although osfactor stands at 8x. With "os4x" at
    // 1 in the next cell, the same rate selects "8x".
    strip->add ("modes: off", modes ("os"), 100, 22);
    strip->add ("modes: 8x", modes ("os4x"), 100, 22);
    auto& focusedModes = strip->add ("modes focused", modes ("os4x"), 100, 22);
    zeph::gallery::showFocus (focusedModes);
    strip->add ("modes wide", modes ("os4x"), 160, 24);

    // The same word appears at 240 px and then at 36 px, where the caption expects the rules to
    // disappear; the third label tries a longer word at 160 px.
    strip->add ("section label", std::make_unique<SectionLabel> ("clip", theme), 240, 16);
    strip->add ("narrow: no rules", std::make_unique<SectionLabel> ("clip", theme), 36, 16);
    strip->add ("long text", std::make_unique<SectionLabel> ("oversampling", theme), 160, 16);
    return strip;
}

// Order 51 keeps this section directly after the round toggles at 50.
const zeph::gallery::SectionRegistration choiceSection { 51, "Choice switches and section labels", makeChoiceSection };

} // namespace

// Knobs, value chips and level meters in their states.
//
// These sections bring their own parameters (at the values each state needs:
// the ends of the range, the middle) and their own meter records, owned by the
// section's component so that they outlive the controls bound to them.

#include "tools/gallery/Gallery.h"

#include "core/ParameterFactory.h"
#include "gui/zeph_Knob.h"
#include "gui/zeph_LevelMeter.h"
#include "gui/zeph_ValueChip.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

namespace
{

using zeph::core::ParameterFactory;
using zeph::gui::Knob;
using zeph::gui::LevelMeter;
using zeph::gui::ValueChip;

/** Parameters of the clipper's kinds at the values the sheet shows. */
juce::AudioProcessorValueTreeState::ParameterLayout makeControlsLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (ParameterFactory::makeDb ("drive", 1, "Drive", 0.0f, 24.0f, 6.0f));
    layout.add (ParameterFactory::makeDb ("driveMin", 1, "Drive", 0.0f, 24.0f, 0.0f));
    layout.add (ParameterFactory::makeDb ("driveMax", 1, "Drive", 0.0f, 24.0f, 24.0f));
    layout.add (ParameterFactory::makeDb ("trimMid", 1, "Trim", -12.0f, 12.0f, 0.0f));
    layout.add (ParameterFactory::makeDb ("trimLow", 1, "Trim", -12.0f, 12.0f, -7.5f));
    layout.add (ParameterFactory::makeDb ("ceiling", 1, "Ceiling", -24.0f, 0.0f, -0.3f));
    layout.add (ParameterFactory::makePercent ("softness", 1, "Softness", 20.0f));
    return layout;
}

/** A strip together with what its controls are bound to, destroyed after them. */
struct OwningStrip final : juce::Component
{
    // The strip is given the full section width up front because it decides where rows wrap while
    // items are being added.
    OwningStrip (const zeph::gui::Theme& theme, int width) : strip (theme, width) {}

    // Call this once, after the last item has been added. The strip grows taller with each item,
    // and this component copies its size only here, so an item that opened a new row later would
    // fall outside the owner's bounds.
    void finish()
    {
        addAndMakeVisible (strip);
        setSize (strip.getWidth(), strip.getHeight());
    }

    // Declaration order matters here. Members are destroyed in reverse, so the strip and the
    // controls it owns go first, while the parameters and meter records they are bound to still
    // exist. Keep the strip last.
    zeph::gallery::ParameterHolder processor { makeControlsLayout() };
    // One record for each meter call in makeMeterSection, which makes exactly ten. The index there
    // just counts up, so adding a meter means enlarging this array too.
    std::array<zeph::core::MeterValues, 10> meterValues;
    zeph::gallery::Strip strip;
};

// All knobs bind to the section's own parameters, and several share "drive", so putting one of
// them into a state must not change the value, or its neighbours would show the change as well.
std::unique_ptr<juce::Component> makeKnobSection (zeph::gallery::Context& context)
{
    auto owner = std::make_unique<OwningStrip> (context.theme, context.width);
    auto& state = owner->processor.state;
    auto& strip = owner->strip;
    const auto& theme = context.theme;
    const juce::String tip = "Drive: Eingangsanhebung 0 bis +24 dB";

    const auto knob = [&] (const juce::String& caption, const juce::String& id, const juce::String& label, bool bipolar,
                           Knob::Size size, int width = 96, int height = 140) -> Knob& {
        // The strip takes ownership and hands back a plain component reference. The downcast holds
        // because the object was created as a Knob in this same expression.
        return static_cast<Knob&> (strip.add (caption, std::make_unique<Knob> (state, id, label, theme, bipolar, tip, size), width, height));
    };

    knob ("large, 6 dB", "drive", "drive", false, Knob::Size::large);

    auto& hovered = knob ("hover", "drive", "drive", false, Knob::Size::large);
    // The handler is called directly, since no real pointer is over the sheet. No matching exit
    // follows, so the hover look stays.
    hovered.mouseEnter (zeph::gallery::mouseEventFor (hovered));

    auto& dragged = knob ("drag", "drive", "drive", false, Knob::Size::large);
    // Runs the slider's drag-start callback without moving the slider. The value stays at 6 dB and
    // the drag is left open, which keeps the knob in its drag state.
    dragged.getSlider().onDragStart();

    auto& focused = knob ("keyboard focus", "drive", "drive", false, Knob::Size::large);
    zeph::gallery::showFocus (focused.getSlider());

    knob ("minimum", "driveMin", "drive", false, Knob::Size::large);
    knob ("maximum", "driveMax", "drive", false, Knob::Size::large);
    knob ("bipolar, middle", "trimMid", "trim", true, Knob::Size::large);
    knob ("bipolar, below", "trimLow", "trim", true, Knob::Size::large);
    knob ("medium", "softness", "softness", false, Knob::Size::medium);
    knob ("small 70 x 110", "ceiling", "ceiling", false, Knob::Size::small, 70, 110);
    knob ("no face (40 x 60)", "drive", "drive", false, Knob::Size::small, 40, 60);
    // No parameter with this id is in the layout, so this item shows a knob that has nothing to
    // bind to.
    knob ("unknown parameter", "missing", "missing", false, Knob::Size::large);

    owner->finish();
    return owner;
}

// Constructing this static object is what puts the section on the sheet; nothing calls
// makeKnobSection by name. The numbers 70, 71 and 72 place this file's three sections one after
// another.
const zeph::gallery::SectionRegistration knobSection { 70, "Knobs", makeKnobSection };

std::unique_ptr<juce::Component> makeChipSection (zeph::gallery::Context& context)
{
    auto owner = std::make_unique<OwningStrip> (context.theme, context.width);
    auto& state = owner->processor.state;
    auto& strip = owner->strip;
    const auto& theme = context.theme;

    const auto chip = [&] (const juce::String& caption, const juce::String& id, int width = 64, int height = 20) -> ValueChip& {
        return static_cast<ValueChip&> (strip.add (caption, std::make_unique<ValueChip> (state, id, theme, "tooltip"), width, height));
    };

    chip ("idle", "ceiling");
    chip ("percent", "softness");

    auto& dragged = chip ("drag", "drive");
    // The centre of a chip at the default size of 64 x 20.
    const juce::Point<float> press { 32.0f, 10.0f };
    // Press and drag go straight to the chip's handlers. No mouseUp follows, so the chip stays in
    // its dragging state for the sheet.
    dragged.mouseDown (zeph::gallery::mouseEventFor (dragged, press));
    // Moves the pointer 8 pixels up, from y = 10 to y = 2. The event still carries the press point
    // as its mouse-down position, so the chip sees a genuine offset from where the drag began.
    dragged.mouseDrag (zeph::gallery::mouseEventFor (dragged, press).withNewPosition (press.translated (0.0f, -8.0f)));
    // Back where it started, so the sheet keeps the parameter's value.
    dragged.mouseDrag (zeph::gallery::mouseEventFor (dragged, press).withNewPosition (press));

    auto& focused = chip ("keyboard focus", "ceiling");
    zeph::gallery::showFocus (focused);

    auto& editing = chip ("typing", "ceiling");
    // Opened after the chip has been added, so it already has its parent and its bounds when the
    // editor appears.
    editing.openEditor();

    chip ("unknown parameter", "missing");
    chip ("narrow 40", "ceiling", 40, 20);
    chip ("tall 80 x 28", "drive", 80, 28);

    owner->finish();
    return owner;
}

const zeph::gallery::SectionRegistration chipSection { 71, "Value chips", makeChipSection };

std::unique_ptr<juce::Component> makeMeterSection (zeph::gallery::Context& context)
{
    auto owner = std::make_unique<OwningStrip> (context.theme, context.width);
    auto& strip = owner->strip;
    const auto& theme = context.theme;
    // Index of the next unused record. The lambda below advances it, so no two meters share
    // levels.
    size_t next = 0;

    struct Levels
    {
        // Linear gain, not decibels: 1.0 is 0 dB.
        float peak, rms;
        bool clipped;
        double silenceMs; // how long the levels have been falling since
    };

    // Brings a meter into a state by writing its record and then ticking it by hand on a simulated
    // clock. Time-dependent looks such as a held peak therefore come out the same on each run,
    // without waiting.
    const auto meter = [&] (const juce::String& caption, int channels, const juce::String& label, Levels levels,
                            int width = 44, int height = 215) {
        auto& source = owner->meterValues[next++];
        auto item = std::make_unique<LevelMeter> (source, theme, channels, label);
        // This local is captured by reference in the meter's clock, so that clock must be replaced
        // before the lambda returns.
        double now = 0.0;
        item->setClock ([&now] { return now; });
        for (int c = 0; c < 2; ++c)
        {
            // The second channel gets 0.7 of the first, about 3 dB less, so the two bars can be
            // told apart. Both channels are written even for a mono meter.
            source.peak[(size_t) c] = levels.peak * (c == 0 ? 1.0f : 0.7f);
            source.rms[(size_t) c] = levels.rms * (c == 0 ? 1.0f : 0.7f);
        }
        source.clipped = levels.clipped;
        now = 33.0;
        item->tick();
        // Plays the silence in steps of 33 ms without writing new levels. For 800 ms the loop runs
        // 25 times (t = 0 to 792) and leaves the clock at 858 ms; for 0 ms it does not run at all.
        for (double t = 0.0; t < levels.silenceMs; t += 33.0)
        {
            now += 33.0;
            item->tick();
        }
        // Switches to the real clock while "now" still exists. Without this the meter would read a
        // dead local on its next tick.
        item->setClock ([] { return juce::Time::getMillisecondCounterHiRes(); });
        strip.add (caption, std::move (item), width, height);
    };

    const auto gain = [] (float db) { return juce::Decibels::decibelsToGain (db); };

    meter ("silence", 2, "in", { 0.0f, 0.0f, false, 0.0 });
    meter ("-6 peak, -18 rms", 2, "in", { gain (-6.0f), gain (-18.0f), false, 0.0 });
    // A gain of 0.5 dB is about 1.06, just above full scale. The clipped flag is set by hand and
    // does not follow from the peak.
    meter ("0 dB, clipped", 2, "out", { gain (0.5f), gain (-1.0f), true, 0.0 });
    meter ("falling, hold", 2, "out", { gain (-1.0f), gain (-4.0f), false, 800.0 });
    meter ("hold falls", 2, "out", { gain (-1.0f), gain (-4.0f), false, 1900.0 });
    meter ("mono", 1, "in", { gain (-6.0f), gain (-14.0f), false, 0.0 });
    meter ("no caption", 2, {}, { gain (-3.0f), gain (-9.0f), false, 0.0 });
    meter ("short: no -12", 2, "in", { gain (-3.0f), gain (-9.0f), false, 0.0 }, 44, 60);
    meter ("5 px: lamp only", 2, "in", { gain (0.5f), gain (-1.0f), true, 0.0 }, 44, 5);
    meter ("wide 90", 2, "out", { gain (-2.0f), gain (-10.0f), false, 0.0 }, 90, 215);

    owner->finish();
    return owner;
}

const zeph::gallery::SectionRegistration meterSection { 72, "Level meters", makeMeterSection };

} // namespace

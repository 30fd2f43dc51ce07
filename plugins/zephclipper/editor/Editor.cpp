#include "plugins/zephclipper/editor/Editor.h"

#include "plugins/zephclipper/Processor.h"

#include <vector>

namespace zeph::plugins::zephclipper
{

Editor::Editor (Processor& processor)
    : EditorShell (processor, juce::Colour (accentColour), designWidth, designHeight)
{
    auto& state = processor.getStateManager();

    curveView = std::make_unique<ClipCurveView> (state, processor.gainReductionHold, theme);
    // A mono bus shows one bar rather than a second one that never moves.
    inputLevelMeter = std::make_unique<gui::LevelMeter> (processor.inputMeter, theme,
                                                         processor.getMainBusNumInputChannels(), "in");
    outputLevelMeter = std::make_unique<gui::LevelMeter> (processor.outputMeter, theme,
                                                          processor.getMainBusNumOutputChannels(), "out");
    clipLabel = std::make_unique<gui::SectionLabel> ("clip", theme);
    clipLabel->setInterceptsMouseClicks (false, false);
    driveKnob = std::make_unique<gui::Knob> (state, "drive", "drive", theme, false,
                                             juce::String::fromUTF8 ("Drive: Eingangsanhebung 0 bis +24 dB"), gui::Knob::Size::large);
    ceilingKnob = std::make_unique<gui::Knob> (state, "ceiling", "ceiling", theme, false,
                                               juce::String::fromUTF8 ("Ceiling: maximaler Ausgangspegel -24 bis 0 dB"),
                                               gui::Knob::Size::large);
    softnessKnob = std::make_unique<gui::Knob> (state, "softness", "softness", theme, false,
                                                juce::String::fromUTF8 ("Softness: 0 % harter Clip, 100 % weiche Saettigung"),
                                                gui::Knob::Size::medium);
    // One switch for the two parameters: "os" turns oversampling on and off
    // (and is what hosts automate), "osfactor" picks the rate it runs at.
    // "off" leaves the rate as it is, so turning oversampling back on from the
    // host returns to the rate last chosen. The rate is written before "os",
    // so that turning it on starts at the chosen rate.
    const auto oversampledAt = [] (float factor) {
        return std::vector<gui::ModeSwitch::Setting> { { "osfactor", factor }, { "os", 1.0f } };
    };
    oversamplingSwitch = std::make_unique<gui::ModeSwitch> (
        state, "Oversampling",
        std::vector<gui::ModeSwitch::Segment> { { "off", { { "os", 0.0f } } },
                                                { "4x", oversampledAt (0.0f) },
                                                { "8x", oversampledAt (1.0f) },
                                                { "16x", oversampledAt (2.0f) } },
        theme, juce::String::fromUTF8 (oversamplingTooltip));

    guardLabel = std::make_unique<gui::SectionLabel> ("guard", theme);
    guardLabel->setInterceptsMouseClicks (false, false);
    guardSwitch = std::make_unique<gui::ChoiceSwitch> (
        state, "guard", theme,
        juce::String::fromUTF8 ("Guard: haelt den Ausgang unter der Ceiling, peak: Samples, TP: True Peak (+1 ms Latenz)"));
    // "true peak" does not fit a third of the switch.
    guardSwitch->segmentTexts = { "off", "peak", "TP" };
    guardReadout = std::make_unique<GuardReadout> (
        processor.guardReductionHold, theme,
        juce::String::fromUTF8 ("Guard: tiefste Absenkung durch den Guard, Klick setzt zurueck"));

    const std::pair<juce::Component*, juce::Rectangle<int>> placed[] {
        { curveView.get(), { 16, 12, 412, 200 } },
        { inputLevelMeter.get(), { 444, 12, 44, 215 } },
        { outputLevelMeter.get(), { 500, 12, 44, 215 } },
        { clipLabel.get(), { 16, 216, 412, 16 } },
        { driveKnob.get(), { 108, 236, 96, 140 } },
        { ceilingKnob.get(), { 240, 236, 96, 140 } },
        { softnessKnob.get(), { 372, 236, 96, 140 } },
        // Right of the knobs, under the meters whose output the guard holds.
        { guardLabel.get(), { 460, 236, 84, 16 } },
        { guardSwitch.get(), { 460, 286, 84, 22 } },
        { guardReadout.get(), { 470, 356, 64, 20 } },
    };
    for (const auto& [component, bounds] : placed)
    {
        body.addAndMakeVisible (*component);
        component->setBounds (bounds);
    }

    // The switch sits in the middle of the bottom bar, which places it.
    bottomBar.extraControl = oversamplingSwitch.get();
    bottomBar.extraControlWidth = 100;
    bottomBar.addAndMakeVisible (*oversamplingSwitch);
    bottomBar.resized();
}

void Editor::busLayoutChanged()
{
    // A host that switches the track between mono and stereo: the meters show
    // the bars of the new bus at once.
    inputLevelMeter->setNumChannels (processorBase.getMainBusNumInputChannels());
    outputLevelMeter->setNumChannels (processorBase.getMainBusNumOutputChannels());
}

Editor::~Editor()
{
    // The controls go before the shell, in reverse order; the bar must not
    // lay out a switch that is gone.
    bottomBar.extraControl = nullptr;
    guardReadout.reset();
    guardSwitch.reset();
    guardLabel.reset();
    oversamplingSwitch.reset();
    softnessKnob.reset();
    ceilingKnob.reset();
    driveKnob.reset();
    clipLabel.reset();
    outputLevelMeter.reset();
    inputLevelMeter.reset();
    curveView.reset();
}

} // namespace zeph::plugins::zephclipper

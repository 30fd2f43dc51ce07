#pragma once

#include "gui/zeph_EditorShell.h"
#include "gui/zeph_Knob.h"
#include "gui/zeph_LevelMeter.h"
#include "gui/zeph_Switches.h"
#include "plugins/zephclipper/editor/ClipCurveView.h"
#include "plugins/zephclipper/editor/GuardReadout.h"

#include <memory>

namespace zeph::plugins::zephclipper
{

class Processor;

/** The clipper's window: the shell's frame with the transfer curve, the input
    and output meters, the drive, ceiling and softness knobs, the output
    guard's switch and read-out under the meters, and the oversampling switch
    (off, or on at one of its rates) in the bottom bar. Every control binds itself to its
    parameter or polls the processor on its own timer; the editor only builds
    and places them. */
class Editor : public gui::EditorShell
{
public:
    explicit Editor (Processor& processor);
    ~Editor() override;

    static constexpr int designWidth = 560;
    static constexpr int designHeight = 480;
    static constexpr juce::uint32 accentColour = 0xFFD03A2E;

    static constexpr const char* oversamplingTooltip =
        "Oversampling: off aus, 4x reduziert Aliasing (minimale Latenz), 8x und 16x mit Anti-Aliasing am saubersten "
        "(etwas mehr Latenz und CPU)";

    // The controls are the editor's own; tests and tools look at them.
    std::unique_ptr<ClipCurveView> curveView;
    std::unique_ptr<gui::LevelMeter> inputLevelMeter;
    std::unique_ptr<gui::LevelMeter> outputLevelMeter;
    std::unique_ptr<gui::SectionLabel> clipLabel;
    std::unique_ptr<gui::Knob> driveKnob;
    std::unique_ptr<gui::Knob> ceilingKnob;
    std::unique_ptr<gui::Knob> softnessKnob;
    std::unique_ptr<gui::ModeSwitch> oversamplingSwitch;
    std::unique_ptr<gui::SectionLabel> guardLabel;
    std::unique_ptr<gui::ChoiceSwitch> guardSwitch;
    std::unique_ptr<GuardReadout> guardReadout;

protected:
    void busLayoutChanged() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Editor)
};

} // namespace zeph::plugins::zephclipper

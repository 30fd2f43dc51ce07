// The clipper's editor: where its controls sit at 100 % and at other scales,
// their help texts, and that the processor hands out this editor.

#include "plugins/zephclipper/Editor.h"
#include "plugins/zephclipper/Processor.h"
#include "gui/FrameTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

using zeph::plugins::zephclipper::Editor;
using zeph::plugins::zephclipper::Processor;

/** A component's bounds in the editor's own coordinates. */
juce::Rectangle<int> inEditor (const Editor& editor, const juce::Component& component)
{
    return editor.getLocalArea (&component, component.getLocalBounds());
}

TEST (ClipperEditor, ProcessorOpensThisEditor)
{
    Processor processor;
    EXPECT_TRUE (processor.hasEditor());
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    EXPECT_NE (dynamic_cast<Editor*> (editor.get()), nullptr);
}

// A host that switches the track between stereo and mono while the window is
// open: the meters show the new bus's bars without reopening.
TEST (ClipperEditor, MetersFollowABusLayoutChangeWhileOpen)
{
    Processor processor;
    Editor editor (processor);
    ASSERT_EQ (editor.inputLevelMeter->getNumChannels(), 2);

    const auto meterChannels = [&editor] (int expected) {
        return zeph::test::runMessagesUntil ([&] {
            return editor.inputLevelMeter->getNumChannels() == expected && editor.outputLevelMeter->getNumChannels() == expected;
        });
    };
    for (const auto& [set, channels] : { std::pair { juce::AudioChannelSet::mono(), 1 }, std::pair { juce::AudioChannelSet::stereo(), 2 } })
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        ASSERT_TRUE (processor.setBusesLayout (layout));
        EXPECT_TRUE (meterChannels (channels)) << channels << " channel(s)";
    }
}

TEST (ClipperEditor, LayoutAtOneHundredPercent)
{
    Processor processor;
    Editor editor (processor);
    ASSERT_EQ (editor.getWidth(), 560);
    ASSERT_EQ (editor.getHeight(), 480);

    struct Case
    {
        const char* name;
        const juce::Component* component;
        juce::Rectangle<int> bounds; // window coordinates: the body starts at y = 56
    };
    const Case cases[] {
        { "curve view", editor.curveView.get(), { 16, 68, 412, 200 } },
        { "input meter", editor.inputLevelMeter.get(), { 444, 68, 44, 215 } },
        { "output meter", editor.outputLevelMeter.get(), { 500, 68, 44, 215 } },
        { "section label", editor.clipLabel.get(), { 16, 272, 412, 16 } },
        { "drive knob", editor.driveKnob.get(), { 108, 292, 96, 140 } },
        { "ceiling knob", editor.ceilingKnob.get(), { 240, 292, 96, 140 } },
        { "softness knob", editor.softnessKnob.get(), { 372, 292, 96, 140 } },
        { "oversampling switch", editor.oversamplingSwitch.get(), { 230, 447, 100, 22 } },
    };
    for (const auto& c : cases)
    {
        ASSERT_NE (c.component, nullptr) << c.name;
        EXPECT_TRUE (c.component->isVisible()) << c.name;
        EXPECT_EQ (inEditor (editor, *c.component), c.bounds) << c.name;
    }

    // Knobs end 4 pixels above the bottom bar; the switch belongs to the bar.
    EXPECT_EQ (inEditor (editor, *editor.driveKnob).getBottom(), 432);
    EXPECT_EQ (editor.oversamplingSwitch->getParentComponent(), &editor.bottomBar);
    EXPECT_EQ (editor.oversamplingSwitch->getBounds(), juce::Rectangle<int> (230, 11, 100, 22));
    EXPECT_EQ (editor.curveView->getParentComponent(), &editor.body);

    // The section label never takes the mouse from what lies under it.
    bool selfClicks = true, childClicks = true;
    editor.clipLabel->getInterceptsMouseClicks (selfClicks, childClicks);
    EXPECT_FALSE (selfClicks);
    EXPECT_FALSE (childClicks);
}

TEST (ClipperEditor, SwitchStaysCentredInTheBarAtEveryScale)
{
    Processor processor;
    Editor editor (processor);
    for (const auto scale : { 0.75, 1.0, 1.25, 1.5, 2.0 })
    {
        editor.setSize (juce::roundToInt (560 * scale), juce::roundToInt (480 * scale));
        const auto bar = inEditor (editor, editor.bottomBar).toFloat();
        const auto control = editor.getLocalArea (editor.oversamplingSwitch.get(), editor.oversamplingSwitch->getLocalBounds().toFloat());
        EXPECT_NEAR (control.getCentreX(), bar.getCentreX(), 1.0) << scale;
        EXPECT_NEAR (control.getCentreY(), bar.getCentreY(), 1.0) << scale;
        EXPECT_NEAR (control.getWidth(), 100.0 * scale, 1.0) << scale;
    }
}

TEST (ClipperEditor, HelpTextsInGerman)
{
    Processor processor;
    Editor editor (processor);

    struct Case
    {
        const juce::Component* component;
        const char* text;
    };
    const Case cases[] {
        { editor.driveKnob.get(), "Drive: Eingangsanhebung 0 bis +24 dB" },
        { editor.ceilingKnob.get(), "Ceiling: maximaler Ausgangspegel -24 bis 0 dB" },
        { editor.softnessKnob.get(), "Softness: 0 % harter Clip, 100 % weiche Saettigung" },
        { editor.oversamplingSwitch.get(), "Oversampling: 4x reduziert Aliasing (minimale Latenz)" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (c.component->getProperties()["zephTooltip"].toString(), juce::String (c.text));
    }

    // Hovering the knob's own interaction surface routes the text to the tooltip layer.
    for (auto* knob : { editor.driveKnob.get(), editor.ceilingKnob.get(), editor.softnessKnob.get() })
    {
        auto& slider = knob->getSlider();
        const auto now = juce::Time::getCurrentTime();
        const juce::MouseEvent hover (juce::Desktop::getInstance().getMainMouseSource(), { 10.0f, 10.0f }, {},
                                      juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                      juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                      juce::MouseInputSource::defaultTiltY, &slider, &slider, now, { 10.0f, 10.0f }, now, 0, false);
        editor.mouseEnter (hover);
        EXPECT_EQ (editor.getTooltipLayer().pendingText, knob->getProperties()["zephTooltip"].toString());
        editor.mouseExit (hover);
    }
}

TEST (ClipperEditor, MetersShowOneBarPerChannelOfTheBus)
{
    for (const auto channels : { 1, 2 })
    {
        Processor processor;
        juce::AudioProcessor::BusesLayout layout;
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        ASSERT_TRUE (processor.setBusesLayout (layout));

        Editor editor (processor);
        EXPECT_EQ (editor.inputLevelMeter->getNumChannels(), channels);
        EXPECT_EQ (editor.outputLevelMeter->getNumChannels(), channels);
    }
}

} // namespace

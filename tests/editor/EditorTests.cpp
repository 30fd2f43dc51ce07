// The clipper's editor: where its controls sit at 100 % and at other scales,
// their help texts, and that the processor hands out this editor.

#include "plugins/zephclipper/editor/ClipCurveView.h"
#include "plugins/zephclipper/editor/Editor.h"
#include "plugins/zephclipper/Processor.h"
#include "gui/FrameTestSupport.h"
#include "support/ControlTestUtils.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace
{

using zeph::plugins::zephclipper::Editor;
using zeph::plugins::zephclipper::Processor;

/** A component's bounds in the editor's own coordinates. */
juce::Rectangle<int> inEditor (const Editor& editor, const juce::Component& component)
{
    // Maps the component's own rectangle up through its parents, so controls nested in the body or
    // the bottom bar can be compared in one coordinate space. The switch at (230, 11) in its bar,
    // for instance, comes out at (230, 447).
    return editor.getLocalArea (&component, component.getLocalBounds());
}

TEST (ClipperEditor, ProcessorOpensThisEditor)
{
    Processor processor;
    EXPECT_TRUE (processor.hasEditor());
    // The caller owns the returned editor. It is declared after the processor, so it is destroyed
    // first, while the processor it refers to still exists.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    // The cast gives null both for no editor and for an editor of another type, so one check
    // covers both.
    EXPECT_NE (dynamic_cast<Editor*> (editor.get()), nullptr);
}

// A host that switches the track between stereo and mono while the window is
// open: the meters show the new bus's bars without reopening.
TEST (ClipperEditor, MetersFollowABusLayoutChangeWhileOpen)
{
    Processor processor;
    Editor editor (processor);
    // The starting count of 2 matters: it makes the first step of the loop below, to mono, a real
    // change.
    ASSERT_EQ (editor.inputLevelMeter->getNumChannels(), 2);

    // Both meters must show the expected count at the same poll. The messages have to run in
    // between because the open editor is not told directly by this test.
    const auto meterChannels = [&editor] (int expected) {
        return zeph::test::runMessagesUntil ([&] {
            return editor.inputLevelMeter->getNumChannels() == expected && editor.outputLevelMeter->getNumChannels() == expected;
        });
    };
    // Mono comes first because the editor opened in stereo; going back to stereo then proves the
    // other direction, 2 to 1 to 2.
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
    // The table below holds only for a 560 x 480 window, so a different opening size ends the test
    // here instead of failing in every row.
    ASSERT_EQ (editor.getWidth(), 560);
    ASSERT_EQ (editor.getHeight(), 480);

    struct Case
    {
        const char* name;
        const juce::Component* component;
        juce::Rectangle<int> bounds; // window coordinates: the body starts at y = 56
    };
    // The bounds fit together: the output meter ends at 500 + 44 = 544, which leaves the same 16
    // pixels on the right as the curve view has on the left, and the knobs repeat every 132 pixels
    // (108, 240, 372).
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
        // Stops the test before a missing control is dereferenced in the checks that follow.
        ASSERT_NE (c.component, nullptr) << c.name;
        // This reads the component's own visible flag, which does not need a window; the editor is
        // never put on the desktop in this test.
        EXPECT_TRUE (c.component->isVisible()) << c.name;
        EXPECT_EQ (inEditor (editor, *c.component), c.bounds) << c.name;
    }

    // Knobs end 4 pixels above the bottom bar; the switch belongs to the bar.
    EXPECT_EQ (inEditor (editor, *editor.driveKnob).getBottom(), 432);
    EXPECT_EQ (editor.oversamplingSwitch->getParentComponent(), &editor.bottomBar);
    // The same switch in its parent's coordinates: 447 in the window less 11 here puts the top of
    // the bar at y = 436, 4 below the knobs' bottom edge at 292 + 140 = 432.
    EXPECT_EQ (editor.oversamplingSwitch->getBounds(), juce::Rectangle<int> (230, 11, 100, 22));
    EXPECT_EQ (editor.curveView->getParentComponent(), &editor.body);

    // The section label never takes the mouse from what lies under it.
    bool selfClicks = true, childClicks = true;
    // Both flags start as true, so a false afterwards can only have been written by this call.
    editor.clipLabel->getInterceptsMouseClicks (selfClicks, childClicks);
    EXPECT_FALSE (selfClicks);
    EXPECT_FALSE (childClicks);
}

TEST (ClipperEditor, SwitchStaysCentredInTheBarAtEveryScale)
{
    Processor processor;
    Editor editor (processor);
    // One editor goes through all the sizes in turn, so each layout also has to replace the one
    // left by the previous scale.
    for (const auto scale : { 0.75, 1.0, 1.25, 1.5, 2.0 })
    {
        editor.setSize (juce::roundToInt (560 * scale), juce::roundToInt (480 * scale));
        const auto bar = inEditor (editor, editor.bottomBar).toFloat();
        // Uses float rectangles so that fractions survive the mapping: at 0.75 a height of 22
        // would be 16.5. The tolerance of one pixel absorbs what rounding to whole bounds costs.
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
        { editor.oversamplingSwitch.get(), "Oversampling: off aus, 4x reduziert Aliasing (minimale Latenz), 8x und 16x mit "
                                           "Anti-Aliasing am saubersten (etwas mehr Latenz und CPU)" },
    };
    for (const auto& c : cases)
    {
        // A property that was never set reads as an empty string, so a control without help text
        // fails here as a mismatch.
        EXPECT_EQ (c.component->getProperties()["zephTooltip"].toString(), juce::String (c.text));
    }

    // Hovering the knob's own interaction surface routes the text to the tooltip layer.
    for (auto* knob : { editor.driveKnob.get(), editor.ceilingKnob.get(), editor.softnessKnob.get() })
    {
        // The event names the slider inside the knob, while the text is stored on the knob itself,
        // so the lookup has to get from the one to the other.
        auto& slider = knob->getSlider();
        const auto now = juce::Time::getCurrentTime();
        const juce::MouseEvent hover (juce::Desktop::getInstance().getMainMouseSource(), { 10.0f, 10.0f }, {},
                                      juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                      juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                      juce::MouseInputSource::defaultTiltY, &slider, &slider, now, { 10.0f, 10.0f }, now, 0, false);
        editor.mouseEnter (hover);
        // Help mode is off here, so the check reads the pending text and does not expect a visible
        // bubble.
        EXPECT_EQ (editor.getTooltipLayer().pendingText, knob->getProperties()["zephTooltip"].toString());
        editor.mouseExit (hover);
    }
}

// Builds a hover event at the component's centre with no button click and no drag. The tests pass
// it straight to the editor's mouse handlers, so the real pointer need not move.
juce::MouseEvent hoverOver (juce::Component& c)
{
    const auto now = juce::Time::getCurrentTime();
    const auto at = c.getLocalBounds().getCentre().toFloat();
    return { juce::Desktop::getInstance().getMainMouseSource(), at, {}, juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &c, &c, now, at, now, 0, false };
}

/** Every control with help text, in the order a user meets them. */
std::vector<juce::Component*> controlsWithHelp (juce::Component& root)
{
    std::vector<juce::Component*> found;
    // A std::function rather than a plain lambda, because the visitor has to call itself by name.
    // It captures itself and the result list by reference and so must not outlive this call.
    std::function<void (juce::Component&)> visit = [&] (juce::Component& c) {
        for (auto* child : c.getChildren())
        {
            if (child->isVisible() && child->getProperties()["zephTooltip"].toString().isNotEmpty())
                found.push_back (child);
            // Descends whether or not the child itself was listed, so controls inside plain
            // containers are found. A parent comes before its children, and the root itself is
            // never listed.
            visit (*child);
        }
    };
    visit (root);
    return found;
}

/** In help mode every control of the header and the curve view answers the
    pointer with its German help text at once. */
TEST (ClipperEditor, InHelpModeTheHeaderAndTheCurveHaveHelpTexts)
{
    Processor processor;
    Editor editor (processor);
    auto& header = editor.getHeaderBar();
    auto& layer = editor.getTooltipLayer();
    // Calls the button's handler directly in place of a click. It toggles: this call turns help
    // mode on, and the same call at the end of the test turns it off.
    header.helpButton.onClick();
    ASSERT_TRUE (layer.helpMode);
    EXPECT_TRUE (header.isHelpModeShown());

    std::vector<juce::Component*> controls { &header.prevButton, &header.presetButton, &header.nextButton,
                                             &header.aButton, &header.bButton, &header.undoButton,
                                             &header.redoButton, &header.helpButton, &header.settingsButton,
                                             editor.curveView.get() };
    juce::StringArray texts;
    for (auto* control : controls)
    {
        SCOPED_TRACE (control->getTitle());
        editor.mouseEnter (hoverOver (*control));
        // No message loop runs between the enter event and this check, so a bubble that waited for
        // a timer would fail it.
        EXPECT_TRUE (layer.isVisible()) << "shown without delay";
        EXPECT_EQ (layer.target.getComponent(), control);
        const auto text = control->getProperties()["zephTooltip"].toString();
        EXPECT_EQ (layer.shownText, text);
        EXPECT_TRUE (text.containsChar (':')) << "named like the others: \"name: what it does\"";
        // Keeps distinct texts only. If two of the ten controls shared a text, the list would end
        // with nine entries and the size check after the loop would fail.
        texts.addIfNotAlreadyThere (text);
        editor.mouseExit (hoverOver (*control));
    }
    EXPECT_EQ (texts.size(), (int) controls.size()) << "each its own text";
    EXPECT_EQ (editor.curveView->getProperties()["zephTooltip"].toString(), juce::String (zeph::plugins::zephclipper::ClipCurveView::tooltip));

    header.helpButton.onClick();
    EXPECT_FALSE (header.isHelpModeShown());
}

/** A bubble never covers a value chip, so the value stays readable while the
    pointer rests on a control or turns it; where it hides nothing it keeps
    the usual place below or above its control. */
TEST (ClipperEditor, NoTooltipCoversAValueChip)
{
    Processor processor;
    Editor editor (processor);
    auto& layer = editor.getTooltipLayer();
    layer.setHelpMode (true);

    // Read once for all controls; this stays valid because nothing in the test resizes the editor.
    const auto chips = layer.findKeepClearAreas();
    // The exact count also keeps the overlap check honest: with an empty list the inner loop would
    // pass without testing anything.
    ASSERT_EQ (chips.size(), 3u) << "one chip per knob";

    const auto controls = controlsWithHelp (editor.getRoot());
    ASSERT_GE (controls.size(), 18u);
    for (auto* control : controls)
    {
        SCOPED_TRACE (control->getProperties()["zephTooltip"].toString());
        editor.mouseEnter (hoverOver (*control));
        ASSERT_TRUE (layer.isVisible());
        // Takes 6 pixels off every side before the overlap test, so a bubble of 100 x 40 counts as
        // 88 x 28 and only its outer rim may touch a chip. The check against the window below uses
        // the full bounds.
        const auto bubble = layer.getBubbleBounds().reduced (6);
        for (const auto& chip : chips)
            EXPECT_FALSE (bubble.intersects (chip)) << bubble.toString() << " covers " << chip.toString();
        EXPECT_TRUE (editor.getRoot().getLocalBounds().contains (layer.getBubbleBounds()));
        editor.mouseExit (hoverOver (*control));
    }

    // The header's bubbles hide nothing and stay below their buttons.
    editor.mouseEnter (hoverOver (editor.getHeaderBar().undoButton));
    EXPECT_EQ (layer.getBubbleBounds().getY(), editor.getHeaderBar().undoButton.getBottom() + 4);
}

/** Turning a control with the wheel hides its tooltip: the value is what the user watches. */
TEST (ClipperEditor, TheWheelHidesTheTooltip)
{
    Processor processor;
    Editor editor (processor);
    auto& layer = editor.getTooltipLayer();
    layer.setHelpMode (true);
    auto& slider = editor.driveKnob->getSlider();

    editor.mouseEnter (hoverOver (slider));
    ASSERT_TRUE (layer.isVisible());
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 0.1f;
    editor.mouseWheelMove (hoverOver (slider), wheel);
    // The wheel event drops the target and marks the hide at once, but the bubble itself goes only
    // when the message loop runs. The loop below allows for that, with at most 2000 turns of 5 ms,
    // about 10 seconds.
    EXPECT_TRUE (layer.hidePending);
    EXPECT_EQ (layer.target.getComponent(), nullptr);
    // The bubble goes with the layer's short hide delay; wait for that event.
    for (int turns = 0; turns < 2000 && layer.isVisible(); ++turns)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    EXPECT_FALSE (layer.isVisible());
}

/** In a window the chip takes the keyboard focus back from its text entry;
    its accent outline then shows only where the typing began on the keyboard. */
TEST (ClipperEditor, AChipIsOutlinedAfterTypingOnlyWhenTheKeyboardBeganIt)
{
    Processor processor;
    Editor editor (processor);
    // Keyboard focus needs a component that is showing in a native window, so this test opens one,
    // unlike the layout tests.
    editor.addToDesktop (0);
    editor.setVisible (true);
    ASSERT_TRUE (editor.isShowing());

    auto& chip = *editor.ceilingKnob->getValueChip();
    // Focus may arrive only after the window system's events are handled, hence the polling.
    // Passing false asks for focus on the component itself, not on one of its children.
    const auto waitForFocus = [] (juce::Component& c) {
        for (int turns = 0; turns < 2000 && ! c.hasKeyboardFocus (false); ++turns)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        return c.hasKeyboardFocus (false);
    };
    // A failed ASSERT in here leaves only this lambda, not the whole test. The editing check comes
    // first because the lines after it dereference the chip's text editor.
    const auto type = [&] (const juce::String& text) {
        ASSERT_TRUE (chip.isEditing());
        ASSERT_TRUE (waitForFocus (*chip.getEditor()));
        chip.getEditor()->setText (text);
        // Delivers Return by calling the listener callback through its base class, with no key
        // event sent to the text editor.
        static_cast<juce::TextEditor::Listener&> (chip).textEditorReturnKeyPressed (*chip.getEditor());
        EXPECT_TRUE (chip.hasKeyboardFocus (false)) << "the chip has the focus back";
    };

    // A click, a typed value, Return.
    const auto centre = chip.getLocalBounds().getCentre().toFloat();
    // Press and release at the same point make this a click and not a drag.
    chip.mouseDown (zeph::test::mouseAt (chip, centre, centre));
    chip.mouseUp (zeph::test::mouseAt (chip, centre, centre));
    type ("-6");
    EXPECT_FALSE (chip.isOutlined()) << "a click began it";

    // Return on the focused chip, a typed value, Return.
    chip.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    type ("-3");
    EXPECT_TRUE (chip.isOutlined()) << "the keyboard began it";
    // The parameter stores a normalised 0 to 1 value, so it is converted back to its plain range
    // first. Finding -3 shows that the second entry replaced the -6.
    EXPECT_NEAR (processor.getStateManager().parameter ("ceiling").convertFrom0to1 (processor.getStateManager().parameter ("ceiling").getValue()), -3.0f, 1.0e-4f);

    editor.removeFromDesktop();
}

/** Runs the message loop until the condition holds (or a generous limit passes). */
bool dispatchUntil (const std::function<bool()>& condition)
{
    // Tests the condition before each slice of 10 ms, so one that already holds costs no waiting;
    // the limit is 500 slices, about 5 seconds. The final call also counts a change made in the
    // last slice.
    for (int i = 0; i < 500 && ! condition(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    return condition();
}

TEST (ClipperEditor, GuardControlsSitRightOfTheKnobsDriveTheParameterAndShowWhatItTakes)
{
    Processor processor;
    Editor editor (processor);

    // The three controls share a centre line at x = 502 (460 + 42 and 470 + 32), and the read-out
    // ends at y = 432, level with the knobs.
    EXPECT_EQ (inEditor (editor, *editor.guardLabel), juce::Rectangle<int> (460, 292, 84, 16));
    EXPECT_EQ (inEditor (editor, *editor.guardSwitch), juce::Rectangle<int> (460, 342, 84, 22));
    EXPECT_EQ (inEditor (editor, *editor.guardReadout), juce::Rectangle<int> (470, 412, 64, 20));
    EXPECT_EQ (editor.guardSwitch->getProperties()["zephTooltip"].toString(),
               "Guard: haelt den Ausgang unter der Ceiling, peak: Samples, TP: True Peak (+1 ms Latenz)");
    EXPECT_EQ (editor.guardReadout->getProperties()["zephTooltip"].toString(),
               "Guard: tiefste Absenkung durch den Guard, Klick setzt zurueck");

    // The switch sets the parameter, by click and by keyboard, and follows it.
    auto* guard = processor.getStateManager().apvts.getParameter ("guard");
    ASSERT_NE (guard, nullptr);
    // From the switch to the parameter the change must be there at once. The left key then steps
    // from 2 down to 1.
    editor.guardSwitch->select (2);
    EXPECT_EQ (guard->convertFrom0to1 (guard->getValue()), 2.0f);
    EXPECT_TRUE (editor.guardSwitch->keyPressed (juce::KeyPress (juce::KeyPress::leftKey)));
    EXPECT_EQ (guard->convertFrom0to1 (guard->getValue()), 1.0f);
    // The other direction, as when a host automates the parameter: the switch is given time on the
    // message loop to follow.
    guard->setValueNotifyingHost (0.0f);
    EXPECT_TRUE (dispatchUntil ([&] { return editor.guardSwitch->getIndex() == 0; }));

    // The read-out shows the deepest reduction and a click starts it again.
    processor.guardReductionHold = -3.44f;
    // The stored reduction is negative, while the read-out shows its size with one decimal, so
    // -3.44 becomes "3.4 dB".
    EXPECT_TRUE (dispatchUntil ([&] { return editor.guardReadout->getText() == "3.4 dB"; }));
    // The handler is created by hand, so the value reported to screen readers can be checked
    // without opening a window.
    const auto handler = editor.guardReadout->createAccessibilityHandler();
    ASSERT_NE (handler->getValueInterface(), nullptr);
    EXPECT_EQ (handler->getValueInterface()->getCurrentValueAsString(), "3.4 dB");
    auto* readout = editor.guardReadout.get();
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent click (juce::Desktop::getInstance().getMainMouseSource(), { 5.0f, 5.0f }, {},
                                  juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                  juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                  juce::MouseInputSource::defaultTiltY, readout, readout, now, { 5.0f, 5.0f }, now, 1, false);
    readout->mouseDown (click);
    // The press alone resets, without a release. The hold and the text are both checked with no
    // message loop in between, so the click has to update the display itself.
    EXPECT_EQ (processor.guardReductionHold.load(), 0.0f);
    EXPECT_EQ (readout->getText(), "0.0 dB");
    // Gives the keyboard reset something to clear; without a fresh value the text would read "0.0
    // dB" already.
    processor.guardReductionHold = -1.0f;
    EXPECT_TRUE (dispatchUntil ([&] { return readout->getText() == "1.0 dB"; }));
    EXPECT_TRUE (readout->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_EQ (readout->getText(), "0.0 dB");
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
        // The layout is set before the editor exists, and no messages run afterwards, so the
        // meters must take the channel count while the editor is being built.
        ASSERT_TRUE (processor.setBusesLayout (layout));

        Editor editor (processor);
        EXPECT_EQ (editor.inputLevelMeter->getNumChannels(), channels);
        EXPECT_EQ (editor.outputLevelMeter->getNumChannels(), channels);
    }
}

} // namespace

// The mode switch: one segmented pill over several parameters. Bound here to
// the clipper's "os" (off, 4x) and "osfactor" (4x, 8x, 16x) as its editor
// binds it: which segment shows for which values, what a selection sends to
// the host and the undo history, keyboard and screen readers.

#include "gui/zeph_Switches.h"
#include "gui/zeph_Typography.h"
#include "plugins/zephclipper/Processor.h"
#include "gui/FrameTestSupport.h"
#include "support/ControlTestUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{

using zeph::gui::ModeSwitch;
using zeph::plugins::zephclipper::Processor;

// The theme is built on the first call, when a test is already running, and lives until the
// program ends, so the reference stays valid for every control made from it.
const zeph::gui::Theme& testTheme()
{
    static const auto theme = zeph::gui::makeTheme (juce::Colour (0xFFD03A2E));
    return theme;
}

// Segment indices 0 to 3 in the order the tests use. "off" names only "os", so it matches at any
// rate and choosing it leaves "osfactor" alone; the other three need "os" at 1 and "osfactor" at
// 0, 1 or 2.
std::vector<ModeSwitch::Segment> oversamplingSegments()
{
    const auto on = [] (float factor) { return std::vector<ModeSwitch::Setting> { { "osfactor", factor }, { "os", 1.0f } }; };
    return { { "off", { { "os", 0.0f } } }, { "4x", on (0.0f) }, { "8x", on (1.0f) }, { "16x", on (2.0f) } };
}

/** The clipper's state at oversampling off and rate 4x, with no undo history. */
zeph::core::StateManager& startState (Processor& processor)
{
    auto& state = processor.getStateManager();
    state.parameter ("os").setValueNotifyingHost (0.0f);
    state.parameter ("osfactor").setValueNotifyingHost (0.0f);
    // copyState flushes the new values into the state tree, which would otherwise happen later on
    // a timer. It has to come before the history is cleared, or that late flush could add an undo
    // step of its own.
    state.apvts.copyState();
    state.undoManager.clearUndoHistory();
    return state;
}

// Sets both parameters as a host would, past the switch and without a gesture. The arguments are
// plain values and the parameters take 0 to 1, so on a range of 0 to 2 a factor of 1 is sent as
// 0.5.
void setFromOutside (zeph::core::StateManager& state, float os, float factor)
{
    state.parameter ("os").setValueNotifyingHost (state.parameter ("os").convertTo0to1 (os));
    state.parameter ("osfactor").setValueNotifyingHost (state.parameter ("osfactor").convertTo0to1 (factor));
}

juce::String valueText (ModeSwitch& control)
{
    // The handler owns the value interface, so it is held in a local until the text has been read.
    const auto handler = control.createAccessibilityHandler();
    return handler->getValueInterface()->getCurrentValueAsString();
}

juce::MouseEvent pressOnSegment (ModeSwitch& control, int segment)
{
    // Aims at the middle of a segment: in a 100-pixel switch with four segments, segment 2 gives
    // 2.5 * 100 / 4 = 62.5. The control must have its size and at least one segment by then.
    const auto x = ((float) segment + 0.5f) * (float) control.getWidth() / (float) control.getNumSegments();
    return zeph::test::mouseAt (control, { x, 11.0f }, { x, 11.0f });
}

/** The host's view of both parameters, in the order it happened: "name[" a
    gesture opens, "name=" a value, "name]" a gesture closes. */
struct HostLog
{
    // Listens to one parameter for as long as it exists and adds to the shared log, so the events
    // of both parameters end up in one sequence.
    struct Listener : juce::AudioProcessorParameter::Listener
    {
        Listener (HostLog& l, juce::RangedAudioParameter& p) : log (l), parameter (p) { parameter.addListener (this); }
        ~Listener() override { parameter.removeListener (this); }
        void parameterValueChanged (int, float) override { log.events.add (parameter.getParameterID() + "="); }
        void parameterGestureChanged (int, bool starting) override { log.events.add (parameter.getParameterID() + (starting ? "[" : "]")); }

        HostLog& log;
        juce::RangedAudioParameter& parameter;
    };

    explicit HostLog (zeph::core::StateManager& state)
        : os (*this, state.parameter ("os")), factor (*this, state.parameter ("osfactor"))
    {
    }

    /** Which parameters a selection changed, if it sent them as one gesture:
        every gesture opened before the first value and closed after the
        last, one per parameter. */
    juce::String changedAsOneGesture() const
    {
        // For example, "os[ osfactor[ os= osfactor= os] osfactor]" passes and returns
        // "os,osfactor". An empty log also passes and returns an empty string, which is what
        // selecting the shown segment should give.
        juce::StringArray opened, closed, changed;
        for (const auto& e : events)
        {
            // The last character tells the kind of event; what is left is the parameter's ID.
            const auto id = e.dropLastCharacters (1);
            if (e.endsWith ("["))
            {
                // A gesture that opens after a value or after another has closed would split the
                // selection in two for the host.
                EXPECT_TRUE (changed.isEmpty() && closed.isEmpty()) << events.joinIntoString (" ");
                opened.add (id);
            }
            else if (e.endsWith ("="))
            {
                EXPECT_TRUE (opened.contains (id) && closed.isEmpty()) << events.joinIntoString (" ");
                // Repeated values of one parameter count once, but opened keeps duplicates. A
                // second gesture on the same parameter therefore gives "os,os" against "os" and
                // fails the comparison below.
                changed.addIfNotAlreadyThere (id);
            }
            else
            {
                closed.add (id);
            }
        }
        // The order among the parameters is free, so the lists are sorted before they are compared
        // and returned.
        opened.sort (false);
        closed.sort (false);
        changed.sort (false);
        EXPECT_EQ (opened.joinIntoString (","), closed.joinIntoString (",")) << events.joinIntoString (" ");
        EXPECT_EQ (opened.joinIntoString (","), changed.joinIntoString (",")) << "a gesture for each changed parameter only: "
                                                                              << events.joinIntoString (" ");
        return changed.joinIntoString (",");
    }

    // Declared before the listeners, so it is constructed before they attach and destroyed after
    // they have been removed.
    juce::StringArray events;
    Listener os, factor;
};

// Pairs "off" with all three rates, because that segment has to show whatever "osfactor" holds,
// and runs each change through a switch that already exists as well as a new one.
TEST (ModeSwitch, ShowsTheSegmentOfEveryPairOfValuesHoweverTheyChange)
{
    Processor processor;
    auto& state = startState (processor);
    ModeSwitch control (state, "Oversampling", oversamplingSegments(), testTheme(), "tip");
    control.setSize (100, 22);

    struct Case
    {
        float os, factor;
        int segment;
        const char* text;
    };
    // Every row moves the switch away from the row before.
    const Case cases[] {
        { 1, 1, 2, "8x" },
        { 0, 1, 0, "off" },
        { 1, 2, 3, "16x" },
        { 0, 2, 0, "off" },
        { 1, 0, 1, "4x" },
        { 0, 0, 0, "off" },
        { 1, 2, 3, "16x" },
        { 1, 1, 2, "8x" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("os " + juce::String (c.os) + ", osfactor " + juce::String (c.factor));
        setFromOutside (state, c.os, c.factor);
        // The existing switch may learn of an outside change only through a message, so messages
        // are run until the index fits; reading it straight away could still give the old segment.
        EXPECT_TRUE (zeph::test::runMessagesUntil ([&] { return control.getIndex() == c.segment; }));
        EXPECT_EQ (valueText (control), c.text);

        // A switch made now shows the values at once.
        ModeSwitch fresh (state, "Oversampling", oversamplingSegments(), testTheme(), "tip");
        EXPECT_EQ (fresh.getIndex(), c.segment);
    }

    // Values no segment stands for: no segment shows, and the keyboard starts at the first.
    state.parameter ("os").setValueNotifyingHost (0.0f);
    auto onlyFast = oversamplingSegments();
    // Leaves "8x" and "16x", which both need "os" at 1. With "os" just set to 0 neither matches,
    // so the index is -1 and the value text is empty.
    onlyFast.erase (onlyFast.begin(), onlyFast.begin() + 2);
    ModeSwitch partial (state, "Oversampling", onlyFast, testTheme(), "tip");
    partial.setSize (100, 22);
    EXPECT_EQ (partial.getIndex(), -1);
    EXPECT_EQ (valueText (partial), "");
    const auto image = zeph::test::render (partial);
    for (int x = 4; x < 96; ++x)
        ASSERT_NE (image.getPixelAt (x, 6), testTheme().selectedFill) << "no selected pill, x " << x;
    // Stepping on from -1 lands on index 0, here "8x", and has to send its settings: "os" goes to
    // 1 while "osfactor" already is 1.
    EXPECT_TRUE (partial.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_EQ (partial.getIndex(), 0);
    EXPECT_EQ (zeph::test::plainValue (state, "os"), 1.0f);
    EXPECT_EQ (zeph::test::plainValue (state, "osfactor"), 1.0f);
}

TEST (ModeSwitch, EverySelectionIsOneGestureAndOneUndoStep)
{
    Processor processor;
    auto& state = startState (processor);
    ModeSwitch control (state, "Oversampling", oversamplingSegments(), testTheme(), "tip");
    control.setSize (100, 22);

    struct Step
    {
        int segment;
        float os, factor;
        const char* changed;
    };
    // Each row starts from the values the row before left, and changed names only the parameters
    // that differ. From (0, 2), for instance, "4x" needs (1, 0) and so changes both.
    const Step steps[] {
        { 2, 1, 1, "os,osfactor" },
        { 3, 1, 2, "osfactor" },
        { 0, 0, 2, "os" }, // off keeps the rate
        { 1, 1, 0, "os,osfactor" },
        { 1, 1, 0, "" }, // the shown segment sends nothing
    };

    // Quicker than the state tree's own timer: nothing flushes in between.
    for (const auto& step : steps)
    {
        SCOPED_TRACE ("segment " + juce::String (step.segment));
        // A new log for each step, so it holds the events of this press alone. Its listeners are
        // gone again before the undo part.
        HostLog host (state);
        control.mouseDown (pressOnSegment (control, step.segment));
        EXPECT_EQ (host.changedAsOneGesture(), juce::String (step.changed));
        EXPECT_EQ (control.getIndex(), step.segment);
        EXPECT_EQ (zeph::test::plainValue (state, "os"), step.os);
        EXPECT_EQ (zeph::test::plainValue (state, "osfactor"), step.factor);
    }

    // Undo walks back one selection at a time, and the switch follows.
    const std::pair<float, float> expectedAfterUndo[] { { 0, 2 }, { 1, 2 }, { 1, 1 }, { 0, 0 } };
    // The pairs are the states before each selection, latest first. The fifth press changed
    // nothing and must not have left a step, so the first undo already goes from (1, 0) to (0, 2).
    for (const auto& [os, factor] : expectedAfterUndo)
    {
        ASSERT_TRUE (state.undoManager.undo());
        EXPECT_EQ (zeph::test::plainValue (state, "os"), os);
        EXPECT_EQ (zeph::test::plainValue (state, "osfactor"), factor);
        // The segment that belongs to the values: 0 when off, otherwise one past the rate, so (1,
        // 2) shows segment 3.
        const auto shown = os == 0 ? 0 : 1 + (int) factor;
        EXPECT_TRUE (zeph::test::runMessagesUntil ([&] { return control.getIndex() == shown; })) << "after undo to " << os << ", " << factor;
    }
    // Holds only because startState emptied the history; a step left from setting up would still
    // be there to undo.
    EXPECT_FALSE (state.undoManager.canUndo()) << "four selections, four steps";
}

TEST (ModeSwitch, KeyboardAndDrag)
{
    Processor processor;
    auto& state = startState (processor);
    ModeSwitch control (state, "Oversampling", oversamplingSegments(), testTheme(), "tip");
    control.setSize (100, 22);
    EXPECT_TRUE (control.getWantsKeyboardFocus());

    struct Case
    {
        int from, key, to;
    };
    // The arrow keys stop at the ends, as 3 with right and 0 with left show, while Home and End
    // jump there.
    const Case cases[] {
        { 0, juce::KeyPress::rightKey, 1 }, { 0, juce::KeyPress::downKey, 1 }, { 2, juce::KeyPress::leftKey, 1 }, { 2, juce::KeyPress::upKey, 1 }, { 3, juce::KeyPress::rightKey, 3 }, { 0, juce::KeyPress::leftKey, 0 }, { 2, juce::KeyPress::homeKey, 0 }, { 1, juce::KeyPress::endKey, 3 }, { 1, juce::KeyPress::spaceKey, 2 }, { 3, juce::KeyPress::returnKey, 0 }, // Space and Return go round
    };
    for (const auto& c : cases)
    {
        control.select (c.from);
        ASSERT_EQ (control.getIndex(), c.from);
        // The key counts as handled even when the segment does not change, as with the right arrow
        // on the last one.
        EXPECT_TRUE (control.keyPressed (juce::KeyPress (c.key)));
        EXPECT_EQ (control.getIndex(), c.to) << "key " << c.key << " from " << c.from;
    }
    // A key the switch does not use must be reported as unhandled, so that JUCE can offer it to
    // the parent components.
    EXPECT_FALSE (control.keyPressed (juce::KeyPress ('x')));

    // A drag selects the segment under the pointer, also beyond the ends.
    for (const auto& [x, segment] : { std::pair { 60, 2 }, std::pair { 400, 3 }, std::pair { -50, 0 }, std::pair { 30, 1 } })
    {
        // Each of the four segments is 25 pixels wide, so x = 60 falls in segment 2 and x = 30 in
        // segment 1. Positions outside, 400 and -50, are held to the last and the first segment.
        control.mouseDrag (zeph::test::mouseAt (control, { (float) x, 11.0f }, { 10.0f, 11.0f }));
        EXPECT_EQ (control.getIndex(), segment) << "x " << x;
    }
}

TEST (ModeSwitch, ScreenReadersSeeAChoiceOfTheSegments)
{
    Processor processor;
    auto& state = startState (processor);
    ModeSwitch control (state, "Oversampling", oversamplingSegments(), testTheme(), "Oversampling: tip");
    control.setSize (100, 22);

    const auto handler = control.createAccessibilityHandler();
    ASSERT_NE (handler->getValueInterface(), nullptr);
    EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::comboBox);
    EXPECT_EQ (handler->getTitle(), "Oversampling");
    EXPECT_EQ (handler->getDescription(), "Oversampling: tip");
    EXPECT_EQ (control.getProperties()["zephTooltip"].toString(), "Oversampling: tip");
    EXPECT_FALSE (handler->getValueInterface()->isReadOnly());

    // The reference points into the handler, which therefore has to stay alive to the end of the
    // test.
    auto& value = *handler->getValueInterface();
    // The name is matched without regard to case: "16X" selects "16x". A name that no segment has
    // leaves the selection as it was.
    value.setValueAsString ("16X");
    EXPECT_EQ (control.getIndex(), 3);
    EXPECT_EQ (zeph::test::plainValue (state, "osfactor"), 2.0f);
    value.setValueAsString ("32x");
    EXPECT_EQ (control.getIndex(), 3) << "no such segment";
    // The press action moves on like Space and goes round at the end, from segment 3 back to
    // "off".
    ASSERT_TRUE (handler->getActions().invoke (juce::AccessibilityActionType::press));
    EXPECT_EQ (value.getCurrentValueAsString(), "off");
    EXPECT_EQ (zeph::test::plainValue (state, "os"), 0.0f);
}

TEST (ModeSwitch, AMissingParameterLeavesItDisabledAndBlank)
{
    Processor processor;
    auto& state = startState (processor);
    auto segments = oversamplingSegments();
    // Only the "8x" segment names an unknown parameter, yet the whole switch is expected to give
    // up its segments, since one with a gap could not show every state.
    segments[2].settings.push_back ({ "missing", 1.0f });
    ModeSwitch control (state, "Oversampling", segments, testTheme(), "tip");
    control.setSize (100, 22);

    EXPECT_FALSE (control.isEnabled());
    EXPECT_EQ (control.getNumSegments(), 0);
    EXPECT_FALSE (control.getProperties().contains ("zephTooltip"));
    EXPECT_FALSE (control.keyPressed (juce::KeyPress (juce::KeyPress::rightKey)));
    // With its segments intact this call would choose "4x" and set "os" to 1; the value staying at
    // 0 shows that nothing was sent.
    control.select (1);
    EXPECT_EQ (zeph::test::plainValue (state, "os"), 0.0f);
    EXPECT_TRUE (control.createAccessibilityHandler()->getValueInterface()->isReadOnly());

    // Every pixel has to stay transparent, so not even the empty pill is drawn.
    const auto blank = zeph::test::render (control);
    for (int y = 0; y < blank.getHeight(); ++y)
        for (int x = 0; x < blank.getWidth(); ++x)
            ASSERT_EQ (blank.getPixelAt (x, y).getAlpha(), 0);
}

} // namespace

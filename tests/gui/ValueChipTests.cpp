/*
 * Drives ValueChip, a control bound to one clipper parameter, with mouse, key, text, focus and
 * accessibility calls and checks the value that reaches the parameter. Most tests call the chip's
 * handlers directly, without a window, and stand in for what JUCE or a timer would deliver:
 * flush() brings the value tree up to date, poll() makes the chip look at its parameter, and the
 * listener callbacks act for the text entry. A mouse sequence runs press, drag, release.
 * ChipsInAWindow instead sends clicks through a real window's peer.
 */
#include "gui/zeph_ValueChip.h"
#include "plugins/zephclipper/Processor.h"
#include "support/ControlTestUtils.h"

#include "DesktopWindow.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{

using zeph::gui::ValueChip;
using zeph::plugins::zephclipper::Processor;
using namespace zeph::test;

/** A chip on the clipper's ceiling (-24..0 dB, linear) with a clean history. */
struct ChipFixture : ::testing::Test
{
    ChipFixture()
    {
        chip.setBounds (0, 0, 64, 20);
        // On -24..0 dB, 0.5 is -12 dB, the value most tests start from. flush() comes before the
        // history is cleared, so that this change cannot turn up later as an undo step of the
        // test.
        setNormalised (state, "ceiling", 0.5f);
        flush (state);
        state.undoManager.clearUndoHistory();
    }

    void press() { chip.mouseDown (mouseAt (chip, down, down)); }
    // dy counts from the press point, not from the previous move. Negative is upwards and raises
    // the value.
    void dragTo (float dy, juce::ModifierKeys mods = {}) { chip.mouseDrag (mouseAt (chip, down.translated (0.0f, dy), down, mods)); }
    void release (juce::Point<float> at) { chip.mouseUp (mouseAt (chip, at, down)); }

    // The order matters: state refers into processor and chip is built on state, so the processor
    // is created first and destroyed last.
    Processor processor;
    zeph::core::StateManager& state = processor.getStateManager();
    ValueChip chip { state, "ceiling", zeph::gui::makeTheme (juce::Colour (0xFFD03A2E)), "Obergrenze" };
    const juce::Point<float> down { 32.0f, 10.0f };
};

TEST_F (ChipFixture, APressBecomesADragOnlyAfterMovingMoreThanThreePixels)
{
    press();
    dragTo (-3.0f);
    EXPECT_FALSE (chip.isDragActive());
    EXPECT_FLOAT_EQ (normalisedValue (state, "ceiling"), 0.5f);

    // Past the threshold all four pixels count: 4 / 220 is about 0.018. Without the first three
    // the value would be about 0.505, outside the tolerance.
    dragTo (-4.0f);
    EXPECT_TRUE (chip.isDragActive());
    EXPECT_NEAR (normalisedValue (state, "ceiling"), 0.5f + 4.0f / 220.0f, 1.0e-3f);
    release (down.translated (0.0f, -4.0f));
    EXPECT_FALSE (chip.isDragActive());
    EXPECT_FALSE (chip.isEditing()) << "the end of a drag opens no text entry";
}

TEST_F (ChipFixture, DragDistanceToTheFullRangeWithAndWithoutShift)
{
    struct Case
    {
        float dy;
        bool shift;
        float expected;
    };
    // expected is 0.5 - dy / 220, or 0.5 - dy / 900 with Shift, limited to 0..1. So 44 gives 0.5 -
    // 0.2 = 0.3, and -90 with Shift gives 0.5 + 0.1 = 0.6.
    const Case cases[] = {
        { -110.0f, false, 1.0f }, // 220 pixels sweep the range: half of it from the middle
        { -300.0f, false, 1.0f }, // and no further
        { 44.0f, false, 0.3f },
        { -450.0f, true, 1.0f }, // 900 pixels with Shift
        { -90.0f, true, 0.6f },
        { 900.0f, true, 0.0f },
    };

    for (const auto& c : cases)
    {
        setNormalised (state, "ceiling", 0.5f);
        const juce::ModifierKeys mods = c.shift ? juce::ModifierKeys::shiftModifier : juce::ModifierKeys();
        press();
        // Two moves show that distances are not added up: for dy 44 they are 22 and 44, and a sum
        // of 66 would end at 0.2 instead of 0.3.
        dragTo (c.dy * 0.5f, mods);
        dragTo (c.dy, mods);
        release (down.translated (0.0f, c.dy));
        EXPECT_NEAR (normalisedValue (state, "ceiling"), c.expected, 1.0e-3f) << "dy " << c.dy << " shift " << c.shift;
    }
}

TEST_F (ChipFixture, ShiftPressedOrReleasedDuringADragMovesOnFromWhereTheValueIs)
{
    press();
    dragTo (-44.0f);
    EXPECT_NEAR (normalisedValue (state, "ceiling"), 0.7f, 1.0e-3f);

    // Same position, other modifier. Measuring the whole distance anew at 900 pixels would give
    // 0.5 + 44 / 900, about 0.549, a jump back from 0.7.
    dragTo (-44.0f, juce::ModifierKeys::shiftModifier);
    EXPECT_NEAR (normalisedValue (state, "ceiling"), 0.7f, 1.0e-3f) << "pressing Shift alone must not move the value";
    // Only the 90 pixels moved since Shift went down count at the fine rate: 90 / 900 = 0.1 on top
    // of 0.7.
    dragTo (-134.0f, juce::ModifierKeys::shiftModifier);
    EXPECT_NEAR (normalisedValue (state, "ceiling"), 0.8f, 1.0e-3f);

    // Shift can be released without a mouse move, so the chip is told here first; the next drag
    // event then comes from the same place.
    chip.modifierKeysChanged ({});
    dragTo (-134.0f);
    EXPECT_NEAR (normalisedValue (state, "ceiling"), 0.8f, 1.0e-3f) << "releasing Shift alone must not move the value";
    // 22 more pixels at the coarse rate add 22 / 220 = 0.1.
    dragTo (-156.0f);
    EXPECT_NEAR (normalisedValue (state, "ceiling"), 0.9f, 1.0e-3f);
    release (down.translated (0.0f, -156.0f));
}

TEST_F (ChipFixture, OneDragIsOneGestureAndOneUndoStep)
{
    // Listens as a host would: true is the beginning of a gesture, false its end.
    GestureRecorder host (state.parameter ("ceiling"));
    press();
    // Eleven moves, from -5 to -55. The last lies 55 / 220 = 0.25 above the middle, so the value
    // ends at 0.75, which is -6 dB.
    for (float dy = -5.0f; dy > -60.0f; dy -= 5.0f)
    {
        dragTo (dy);
        flush (state); // the value tree takes changes on its timer, possibly several times per drag
    }
    release (down.translated (0.0f, -55.0f));

    EXPECT_EQ (host.gestures, (std::vector<bool> { true, false }));
    EXPECT_GT (host.changes, 5);
    // The flushes in the loop can put several changes into the tree, and they still have to form a
    // single step.
    EXPECT_EQ (countUndoSteps (state), 1);

    state.undoManager.undo();
    EXPECT_FLOAT_EQ (normalisedValue (state, "ceiling"), 0.5f);

    // A typed value afterwards is a step of its own, not part of the drag.
    state.undoManager.redo();
    ASSERT_FLOAT_EQ (plainValue (state, "ceiling"), -6.0f);
    ASSERT_TRUE (chip.applyText ("-3"));
    EXPECT_EQ (countUndoSteps (state), 2);
}

TEST_F (ChipFixture, ADragAfterAHostRestoreKeepsItsValueAndItsUndoStep)
{
    juce::MemoryBlock saved;
    state.getState (saved); // ceiling -12 dB

    // A host restores on its own thread: the values change at once, the tree
    // waits for the message thread.
    setNormalised (state, "ceiling", 0.1f);
    // The value was just moved to 0.1, which is -21.6 dB, so the -12 dB read after the join come
    // from the restored state.
    std::thread host ([&] { state.setState (saved.getData(), (int) saved.getSize()); });
    host.join();
    ASSERT_FLOAT_EQ (plainValue (state, "ceiling"), -12.0f);

    press();
    // 55 pixels up add 0.25 to the restored 0.5, and 0.75 is -6 dB.
    dragTo (-55.0f);
    release (down.translated (0.0f, -55.0f));
    ASSERT_FLOAT_EQ (plainValue (state, "ceiling"), -6.0f);

    // What the queued install would do now: it keeps the newer value, and the
    // drag stays undoable because the install (which clears the history) came first.
    state.completePendingRestore();
    EXPECT_FLOAT_EQ (plainValue (state, "ceiling"), -6.0f);
    EXPECT_EQ (countUndoSteps (state), 1);
    // Undo must lead to the restored value, not to the -21.6 dB from before the restore.
    state.undoManager.undo();
    EXPECT_FLOAT_EQ (plainValue (state, "ceiling"), -12.0f);
}

TEST_F (ChipFixture, DeletingTheChipInTheMiddleOfADragEndsTheGesture)
{
    GestureRecorder host (state.parameter ("ceiling"));
    {
        // A second chip on the same parameter, in its own scope so that it is destroyed with the
        // mouse still down. No mouseUp follows, so its destruction has to end the gesture, or the
        // host would see one left open.
        ValueChip doomed (state, "ceiling", zeph::gui::makeTheme (juce::Colours::red), {});
        doomed.setBounds (0, 0, 64, 20);
        doomed.mouseDown (mouseAt (doomed, down, down));
        doomed.mouseDrag (mouseAt (doomed, down.translated (0.0f, -20.0f), down));
    }
    EXPECT_EQ (host.gestures, (std::vector<bool> { true, false }));
}

TEST_F (ChipFixture, AClickOpensTheTextEntryOnlyWhenReleasedInside)
{
    press();
    // Two pixels stay within the drag threshold, so this is still a click and the place of the
    // release decides.
    dragTo (2.0f);
    // y = 25 lies below the chip, which is 20 pixels high.
    release ({ 32.0f, 25.0f });
    EXPECT_FALSE (chip.isEditing());

    press();
    dragTo (2.0f);
    release ({ 33.0f, 12.0f });
    ASSERT_TRUE (chip.isEditing());
    EXPECT_EQ (chip.getEditor()->getText(), "-12.0 dB");
    // The entry leaves 2 pixels free on each side of the 64 x 20 chip.
    EXPECT_EQ (chip.getEditor()->getBounds(), juce::Rectangle<int> (2, 2, 60, 16));

    // The chip draws no value of its own under the open text entry.
    chip.getEditor()->setVisible (false);
    // With the entry hidden, the picture holds only what the chip itself paints while it is
    // editing.
    const auto withEditor = render (chip);
    chip.getEditor()->setVisible (true);
    // Escape closes the entry without changing the value. The cast calls the callback through
    // JUCE's listener class, where it is public, whatever access the chip gives it.
    static_cast<juce::TextEditor::Listener&> (chip).textEditorEscapeKeyPressed (*chip.getEditor());
    const auto withoutEditor = render (chip);
    int differing = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 64; ++x)
            differing += withEditor.getPixelAt (x, y) != withoutEditor.getPixelAt (x, y) ? 1 : 0;
    EXPECT_GT (differing, 10) << "the value text is drawn only while no editor is open";
}

TEST_F (ChipFixture, ReturnAndFocusLossApplyEscapeDrops)
{
    struct Case
    {
        const char* how;
        float expected;
    };
    // Each way starts at -12 dB with "-6 dB" in the entry, so -6 means applied and -12 means
    // dropped.
    const Case cases[] = { { "return", -6.0f }, { "focus", -6.0f }, { "escape", -12.0f } };

    for (const auto& c : cases)
    {
        setNormalised (state, "ceiling", 0.5f);
        chip.openEditor();
        ASSERT_NE (chip.getEditor(), nullptr);
        auto& editor = *chip.getEditor();
        editor.setText ("-6 dB");

        auto& listener = static_cast<juce::TextEditor::Listener&> (chip);
        if (juce::String (c.how) == "return")
            listener.textEditorReturnKeyPressed (editor);
        else if (juce::String (c.how) == "focus")
            listener.textEditorFocusLost (editor);
        else
            listener.textEditorEscapeKeyPressed (editor);

        EXPECT_FALSE (chip.isEditing()) << c.how;
        EXPECT_FLOAT_EQ (plainValue (state, "ceiling"), c.expected) << c.how;
    }
}

TEST_F (ChipFixture, ReturnTypedInTheEditorAppliesAndTheEditorGoesLater)
{
    chip.openEditor();
    // A SafePointer turns null when its component is deleted, so the loop below can wait for that
    // without touching a deleted editor.
    juce::Component::SafePointer<juce::TextEditor> editor (chip.getEditor());
    editor->setText ("-3");
    // This takes the editor's own key handling, where other tests call the listener directly.
    editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));

    // The editor hands Return on through a message; wait for that message, then for its own deletion.
    for (int turns = 0; turns < 200 && editor != nullptr; ++turns)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    // The loop gives up after 200 turns of 5 ms, about a second, so an entry that is not deleted
    // fails here instead of hanging the test.
    EXPECT_EQ (editor.getComponent(), nullptr);
    EXPECT_FALSE (chip.isEditing());
    EXPECT_FLOAT_EQ (plainValue (state, "ceiling"), -3.0f);
}

TEST_F (ChipFixture, TextWithoutANumberChangesNothing)
{
    // A lone sign or point, or a sign cut off from its digit by a space, is no number. Each text
    // is tried both ways, through applyText() and through Return in the entry.
    for (const char* text : { "", "   ", "abc", "-", "+", "dB", ".", "- 3" })
    {
        setNormalised (state, "ceiling", 0.5f);
        EXPECT_FALSE (chip.applyText (text)) << '"' << text << '"';
        chip.openEditor();
        chip.getEditor()->setText (text);
        static_cast<juce::TextEditor::Listener&> (chip).textEditorReturnKeyPressed (*chip.getEditor());
        EXPECT_FLOAT_EQ (normalisedValue (state, "ceiling"), 0.5f) << '"' << text << '"';
    }

    struct Readable
    {
        const char* text;
        float expected;
    };
    // Numbers outside the range are accepted and limited to it: -99 becomes -24 and 7 becomes 0. A
    // leading space and a missing leading zero are allowed.
    for (const auto& r : { Readable { "-6.5 dB", -6.5f }, Readable { " -.5", -0.5f }, Readable { "-99", -24.0f }, Readable { "7", 0.0f } })
    {
        EXPECT_TRUE (chip.applyText (r.text)) << r.text;
        EXPECT_FLOAT_EQ (plainValue (state, "ceiling"), r.expected) << r.text;
    }
}

TEST_F (ChipFixture, DoubleClickResetsToTheDefault)
{
    // The last argument is the click count. The default of -0.3 dB is far from the -12 dB start,
    // so a reset that did not happen shows.
    chip.mouseDoubleClick (mouseAt (chip, down, down, {}, 2));
    EXPECT_NEAR (plainValue (state, "ceiling"), -0.3f, 1.0e-5f);
}

TEST_F (ChipFixture, ADoubleClickResetsEvenThoughItsFirstClickOpenedTheTextEntry)
{
    press();
    release (down);
    ASSERT_TRUE (chip.isEditing());

    // The second click lands on the text entry, which now covers the chip.
    auto& editor = *chip.getEditor();
    // The event names the entry as its component and its position is in the entry's coordinates,
    // yet the chip's handler gets it. It has to reset the value and close the entry in one go.
    chip.mouseDoubleClick (mouseAt (editor, { 20.0f, 8.0f }, { 20.0f, 8.0f }, {}, 2));
    EXPECT_FALSE (chip.isEditing());
    EXPECT_NEAR (plainValue (state, "ceiling"), -0.3f, 1.0e-5f);
}

TEST_F (ChipFixture, KeyboardStepsOpensAndGoesToTheEnds)
{
    // Without this, Tab would pass the chip by.
    EXPECT_TRUE (chip.getWantsKeyboardFocus());

    // A step is 0.01 of the range and a tenth of that with Shift: 0.5 to 0.51, then back to 0.509.
    // The tolerance is half a fine step, so a missed one fails.
    chip.keyPressed (juce::KeyPress (juce::KeyPress::upKey));
    EXPECT_NEAR (normalisedValue (state, "ceiling"), 0.51f, 5.0e-4f);
    chip.keyPressed (juce::KeyPress (juce::KeyPress::downKey, juce::ModifierKeys::shiftModifier, 0));
    EXPECT_NEAR (normalisedValue (state, "ceiling"), 0.509f, 5.0e-4f);

    chip.keyPressed (juce::KeyPress (juce::KeyPress::endKey));
    EXPECT_FLOAT_EQ (plainValue (state, "ceiling"), 0.0f);
    chip.keyPressed (juce::KeyPress (juce::KeyPress::homeKey));
    EXPECT_FLOAT_EQ (plainValue (state, "ceiling"), -24.0f);

    // Only a key the chip reports as not handled goes on to JUCE's focus traversal.
    EXPECT_FALSE (chip.keyPressed (juce::KeyPress (juce::KeyPress::tabKey))) << "Tab moves the focus on";
    EXPECT_TRUE (chip.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_TRUE (chip.isEditing());
}

TEST_F (ChipFixture, ScreenReadersReadAndSetTheValue)
{
    // JUCE has no screen-reader backend on Linux; the handler is what one would talk to.
    const auto handler = chip.createAccessibilityHandler();
    ASSERT_NE (handler, nullptr);
    EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::slider);
    EXPECT_EQ (handler->getTitle(), "Ceiling");
    // The help is the text given to the constructor, the title is not.
    EXPECT_EQ (handler->getHelp(), "Obergrenze");

    auto* value = handler->getValueInterface();
    ASSERT_NE (value, nullptr);
    EXPECT_FALSE (value->isReadOnly());
    EXPECT_EQ (value->getCurrentValueAsString(), "-12.0 dB");
    // The interface works in dB rather than in 0..1, so range, text and setValue() use the numbers
    // the user sees.
    EXPECT_DOUBLE_EQ (value->getRange().getMinimumValue(), -24.0);
    EXPECT_DOUBLE_EQ (value->getRange().getMaximumValue(), 0.0);

    value->setValueAsString ("-4.5 dB");
    EXPECT_FLOAT_EQ (plainValue (state, "ceiling"), -4.5f);
    EXPECT_EQ (value->getCurrentValueAsString(), "-4.5 dB");
    value->setValue (-1.0);
    EXPECT_FLOAT_EQ (plainValue (state, "ceiling"), -1.0f);

    ASSERT_TRUE (handler->getActions().invoke (juce::AccessibilityActionType::press));
    EXPECT_TRUE (chip.isEditing()) << "pressing the chip opens its text entry";
}

TEST (ValueChip, AnUnknownParameterLeavesADisabledChipThatIgnoresTheMouse)
{
    Processor processor;
    auto& state = processor.getStateManager();
    // The id matches no parameter, so the chip has no value to read or write. Its handlers and its
    // painting must cope with that.
    ValueChip chip (state, "nope", zeph::gui::makeTheme (juce::Colours::red), {});
    chip.setBounds (0, 0, 64, 20);
    EXPECT_FALSE (chip.isEnabled());

    const juce::Point<float> at { 30.0f, 10.0f };
    chip.mouseDown (mouseAt (chip, at, at));
    chip.mouseUp (mouseAt (chip, at, at));
    chip.mouseDoubleClick (mouseAt (chip, at, at, {}, 2));
    EXPECT_FALSE (chip.isEditing());
    EXPECT_TRUE (render (chip).isValid());
}

} // namespace

namespace
{

/** The accent outline means "the chip is being changed right now": while
    dragging, or while the keyboard is on it. A double-click reset or a value
    typed after a click leaves the plain outline, although the chip takes the
    focus back from its text entry (in a window, as a direct focus change). */
TEST_F (ChipFixture, TheAccentOutlineOnlyWhileDraggingOrOnTheKeyboard)
{
    // Samples the middle of the top edge, one pixel in, where the outline runs.
    const auto outlinePixel = [this] { return render (chip).getPixelAt (32, 1); };
    const auto plain = outlinePixel();
    // The chip is in no window here, so this call plays the focus coming back from the closed
    // entry.
    const auto focusHandedBack = [this] { chip.focusGained (juce::Component::focusChangedDirectly); };

    // A click, a typed value, Return.
    press();
    release (down);
    ASSERT_TRUE (chip.isEditing());
    chip.getEditor()->setText ("-6");
    static_cast<juce::TextEditor::Listener&> (chip).textEditorReturnKeyPressed (*chip.getEditor());
    focusHandedBack();
    EXPECT_FALSE (chip.isOutlined());
    EXPECT_EQ (outlinePixel(), plain);

    // A double-click reset.
    chip.mouseDoubleClick (mouseAt (chip, down, down, {}, 2));
    focusHandedBack();
    EXPECT_FALSE (chip.isOutlined());

    // A key pressed on it now shows that the keyboard is on it.
    chip.keyPressed (juce::KeyPress (juce::KeyPress::upKey));
    EXPECT_FALSE (chip.isOutlined()) << "without focus the key came from elsewhere";
    chip.focusLost (juce::Component::focusChangedDirectly);

    // Tab.
    chip.focusGained (juce::Component::focusChangedByTabKey);
    EXPECT_TRUE (chip.isOutlined());
    EXPECT_NE (outlinePixel(), plain);
    chip.focusLost (juce::Component::focusChangedByTabKey);
    EXPECT_FALSE (chip.isOutlined());

    // A drag, while it lasts.
    press();
    dragTo (-20.0f);
    EXPECT_TRUE (chip.isOutlined());
    EXPECT_NE (outlinePixel(), plain);
    release (down.translated (0.0f, -20.0f));
    EXPECT_FALSE (chip.isOutlined());
    EXPECT_EQ (outlinePixel(), plain);
}

} // namespace

namespace
{

using zeph::gui::plainValueForText;

// German help texts invite a decimal comma; JUCE alone reads "6,5" as 6.
TEST (ValueChipText, ADecimalCommaReadsAsADecimalPoint)
{
    Processor processor;
    auto& state = processor.getStateManager();

    struct Case
    {
        const char* parameter;
        const char* text;
        float expected;
    };
    // The texts with a point or a whole number check that accepting commas leaves those readings
    // alone. A missing leading zero works with a comma too: ",5" is 0.5.
    const Case cases[] = {
        { "drive", "6,5", 6.5f },
        { "drive", "6,5 dB", 6.5f },
        { "ceiling", "-3,25 dB", -3.25f },
        { "ceiling", "-3,25", -3.25f },
        { "drive", ",5", 0.5f },
        { "drive", "6.5", 6.5f },
        { "ceiling", "-3.25 dB", -3.25f },
        { "drive", "7", 7.0f },
    };
    for (const auto& c : cases)
    {
        const auto plain = plainValueForText (state.parameter (c.parameter), c.text);
        // The optional is empty when the text holds no number, so this has to stop the test before
        // the value is dereferenced.
        ASSERT_TRUE (plain.has_value()) << c.text;
        EXPECT_FLOAT_EQ (*plain, c.expected) << c.parameter << " \"" << c.text << '"';
    }

    EXPECT_FALSE (plainValueForText (state.parameter ("drive"), ",").has_value()) << "a lone comma is no number";
}

/** Two chips of one editor, with clean histories. */
struct TwoChips : ::testing::Test
{
    TwoChips()
    {
        // The chips lie side by side with 16 pixels between them, so a click in the window tests
        // hits just one.
        ceiling.setBounds (0, 0, 64, 20);
        drive.setBounds (80, 0, 64, 20);
        setNormalised (state, "ceiling", 0.5f);
        flush (state);
    }

    // Stands for typing. JUCE posts the change notice of setText() as a message, which needs a
    // running message loop, so the callback is called by hand. The entry must be open, since
    // getEditor() is dereferenced unchecked.
    static void typeInto (ValueChip& chip, const juce::String& text)
    {
        chip.getEditor()->setText (text);
        static_cast<juce::TextEditor::Listener&> (chip).textEditorTextChanged (*chip.getEditor());
    }

    Processor processor;
    zeph::core::StateManager& state = processor.getStateManager();
    const zeph::gui::Theme theme = zeph::gui::makeTheme (juce::Colour (0xFFD03A2E));
    ValueChip ceiling { state, "ceiling", theme, "Obergrenze" };
    ValueChip drive { state, "drive", theme, "Anhebung" };
};

TEST_F (TwoChips, OnlyOneTextEntryIsOpenAndOpeningAnotherAppliesTheFirst)
{
    ceiling.openEditor();
    typeInto (ceiling, "-7");
    // getChipBeingEdited() is static: one answer for all chips, which has to move on as entries
    // open and close.
    EXPECT_EQ (ValueChip::getChipBeingEdited(), &ceiling);

    drive.openEditor();
    EXPECT_FALSE (ceiling.isEditing()) << "the first entry closes";
    EXPECT_TRUE (drive.isEditing());
    EXPECT_EQ (ValueChip::getChipBeingEdited(), &drive);
    EXPECT_FLOAT_EQ (plainValue (state, "ceiling"), -7.0f) << "what was typed there applies, as on focus loss";

    static_cast<juce::TextEditor::Listener&> (drive).textEditorEscapeKeyPressed (*drive.getEditor());
    EXPECT_EQ (ValueChip::getChipBeingEdited(), nullptr);
}

TEST_F (TwoChips, AnOpenEntryFollowsAValueMovedElsewhereUntilSomethingIsTyped)
{
    ceiling.openEditor();
    auto& entry = *ceiling.getEditor();
    EXPECT_EQ (entry.getText(), "-12.0 dB");

    // Automation, the knob or undo move the value while the entry is open.
    setNormalised (state, "ceiling", 0.75f);
    // Makes the chip's link look at the parameter now; 0.75 is -6 dB.
    ceiling.getParameterLink()->poll();
    EXPECT_EQ (entry.getText(), "-6.0 dB");
    EXPECT_EQ (entry.getHighlightedText(), "-6.0 dB") << "still all selected, so typing replaces it";

    typeInto (ceiling, "-9");
    // 0.25 is -18 dB. Once something is typed, such a move must not replace it, and Return below
    // applies the typed -9.
    setNormalised (state, "ceiling", 0.25f);
    ceiling.getParameterLink()->poll();
    EXPECT_EQ (entry.getText(), "-9") << "what was typed stays";

    static_cast<juce::TextEditor::Listener&> (ceiling).textEditorReturnKeyPressed (entry);
    EXPECT_FLOAT_EQ (plainValue (state, "ceiling"), -9.0f);
}

/** The chips in a window on the desktop, pressed through the window's peer
    as the display's events press them. */
struct ChipsInAWindow : TwoChips
{
    ChipsInAWindow()
    {
        window.setSize (300, 120);
        window.addAndMakeVisible (ceiling);
        window.addAndMakeVisible (drive);
        window.addAndMakeVisible (elsewhere);
        // Fills the window from y = 40 down, clear of the chips in its top 20 pixels.
        elsewhere.setBounds (0, 40, 300, 80);
        // Only a window on the desktop has a peer, and click() depends on that.
        zeph::test::putOnDesktop (window);
    }

    // Runs before the members are destroyed, so the window leaves the desktop while its children
    // still exist.
    ~ChipsInAWindow() override { window.removeFromDesktop(); }

    // A click is two events at one place: left button down, then no button, 20 ms later by their
    // timestamps.
    void click (juce::Component& target, juce::Point<int> local)
    {
        auto* peer = window.getPeer();
        // The peer takes positions in the window: (150, 40) in elsewhere, which starts at y = 40,
        // becomes (150, 80).
        const auto at = window.getLocalPoint (&target, local).toFloat();
        const auto time = juce::Time::currentTimeMillis();
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys::leftButtonModifier,
                                juce::MouseInputSource::defaultPressure, 0.0f, time);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys(),
                                juce::MouseInputSource::defaultPressure, 0.0f, time + 20);
    }

    juce::Component window;
    juce::Component elsewhere;
};

TEST_F (ChipsInAWindow, AClickElsewhereInTheWindowAppliesWhatWasTypedAndCloses)
{
    ASSERT_TRUE (window.isShowing());
    click (ceiling, { 32, 10 });
    ASSERT_TRUE (ceiling.isEditing()) << "a click opens the entry";
    typeInto (ceiling, "-5");

    // On the curve view, say: a control that takes no focus of its own.
    click (elsewhere, { 150, 40 });
    EXPECT_FALSE (ceiling.isEditing());
    EXPECT_FLOAT_EQ (plainValue (state, "ceiling"), -5.0f);

    // A click on another chip applies the first and opens the second.
    click (ceiling, { 32, 10 });
    ASSERT_TRUE (ceiling.isEditing());
    typeInto (ceiling, "-4,5");
    click (drive, { 32, 10 });
    EXPECT_FALSE (ceiling.isEditing());
    EXPECT_FLOAT_EQ (plainValue (state, "ceiling"), -4.5f);
    EXPECT_TRUE (drive.isEditing());

    // A click inside the open entry keeps it open.
    click (*drive.getEditor(), { 10, 8 });
    EXPECT_TRUE (drive.isEditing());
}

} // namespace

namespace
{

// The entry shows the value to a tenth of a dB; closing it untouched must not
// round the value to what it showed.
TEST_F (TwoChips, AnEntryClosedWithoutTypingLeavesTheValueAsItWas)
{
    auto& parameter = state.parameter ("ceiling");
    // The third way leaves the entry of the other chip open; it comes last, so no other case
    // starts from there.
    for (const char* how : { "return", "focus", "click elsewhere" })
    {
        // Were the shown "-6.5 dB" applied on closing, the value would move by 0.03, far beyond
        // the tolerance below.
        parameter.setValueNotifyingHost (parameter.convertTo0to1 (-6.53f));
        ceiling.openEditor();
        ASSERT_EQ (ceiling.getEditor()->getText(), "-6.5 dB");

        auto& listener = static_cast<juce::TextEditor::Listener&> (ceiling);
        if (juce::String (how) == "return")
            listener.textEditorReturnKeyPressed (*ceiling.getEditor());
        else if (juce::String (how) == "focus")
            listener.textEditorFocusLost (*ceiling.getEditor());
        else
            drive.openEditor(); // applies the first as a click elsewhere does

        EXPECT_FALSE (ceiling.isEditing()) << how;
        EXPECT_NEAR (plainValue (state, "ceiling"), -6.53f, 1.0e-4f) << how;
    }
}

} // namespace

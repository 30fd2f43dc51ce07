/*
 * Drives real Processor objects to check what their state manager promises about placeholder
 * lookup, A/B slots, undo history and project restores. Small helpers read and write parameters in
 * plain units, flush them into the value tree and build a state blob from a second Processor. The
 * restore tests pass such a blob to setStateInformation() on another thread and join it at once,
 * so the call has returned while the work it posted to the message thread still waits. The tests
 * act in that gap, then run the message loop and compare parameters, tree and active slot.
 */
#include "core/StateManager.h"
#include "plugins/zephclipper/Processor.h"
#include "support/ProcessorTestUtils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <thread>

namespace
{

using zeph::plugins::zephclipper::Processor;
using zeph::test::setPlain;

// getValue() is normalised to 0..1, so the parameter's own range converts it back to plain units.
// A mistyped ID reads the shared placeholder instead of failing here.
float plainValue (Processor& p, const juce::String& id)
{
    auto& parameter = p.getStateManager().parameter (id);
    return parameter.convertFrom0to1 (parameter.getValue());
}

/** Writes pending parameter values into the value tree, as JUCE's timer would. */
void flush (zeph::core::StateManager& state)
{
    // The returned copy is dropped. The call matters because copyState() first flushes the
    // parameters into the tree, and that write is what reaches the undo manager; without it
    // canUndo() may still be false right after setPlain().
    state.apvts.copyState();
}

TEST (StateManager, UnknownIdsGetOnePlaceholderThatHostsNeverSee)
{
    Processor processor;
    auto& state = processor.getStateManager();
    // Counted before the first unknown lookup, so a placeholder registered with the processor
    // would show up as a difference below.
    const auto parameterCount = processor.getParameters().size();

    auto& missing = state.parameter ("nope");
    EXPECT_EQ (missing.getParameterID(), "__missing__");
    EXPECT_EQ (missing.getName (100), "Missing");
    EXPECT_EQ (missing.getNormalisableRange().start, 0.0f);
    EXPECT_EQ (missing.getNormalisableRange().end, 1.0f);
    EXPECT_EQ (missing.getDefaultValue(), 0.0f);
    // Compares addresses: two different unknown IDs must share one object, not get equal copies.
    EXPECT_EQ (&state.parameter ("also-missing"), &missing);
    EXPECT_EQ (processor.getParameters().size(), parameterCount);

    EXPECT_EQ (state.parameter ("drive").getParameterID(), "drive");
}

TEST (StateManager, ABSwitchingKeepsEachSideAndClearsHistoryOnRecall)
{
    Processor processor;
    auto& state = processor.getStateManager();

    state.switchToSlot (0);
    EXPECT_EQ (state.getActiveSlot(), 0);
    EXPECT_FALSE (state.getSlot (0).isValid()) << "switching to the active slot changes nothing";

    state.undoManager.beginNewTransaction();
    setPlain (processor, "drive", 6.0f);
    flush (state);
    ASSERT_TRUE (state.undoManager.canUndo());

    // Leaving A stores it, but B has never been filled, so there is nothing to install: drive
    // stays at 6 and the undo history survives.
    state.switchToSlot (1);
    EXPECT_EQ (state.getActiveSlot(), 1);
    EXPECT_TRUE (state.getSlot (0).isValid()) << "A holds the sound that was left";
    EXPECT_FLOAT_EQ (plainValue (processor, "drive"), 6.0f) << "nothing installed on the first switch";
    EXPECT_TRUE (state.undoManager.canUndo()) << "history stays when nothing was installed";

    state.undoManager.beginNewTransaction();
    setPlain (processor, "drive", 12.0f);
    setPlain (processor, "bypass", 1.0f);

    // There is no flush after the last two changes, so leaving B has to pick up drive 12 and
    // bypass 1 by itself. The next visit to B checks that it did.
    state.switchToSlot (0);
    EXPECT_EQ (state.getActiveSlot(), 0);
    EXPECT_FLOAT_EQ (plainValue (processor, "drive"), 6.0f);
    EXPECT_FLOAT_EQ (plainValue (processor, "bypass"), 0.0f) << "bypass switches with A/B";
    EXPECT_FALSE (state.undoManager.canUndo());
    EXPECT_FALSE (state.undoManager.canRedo());

    // Changing A must not leak into the stored B.
    setPlain (processor, "ceiling", -6.0f);

    // B was stored before ceiling moved to -6 on A, so it must come back with the untouched -0.3.
    state.switchToSlot (1);
    EXPECT_FLOAT_EQ (plainValue (processor, "drive"), 12.0f);
    EXPECT_FLOAT_EQ (plainValue (processor, "bypass"), 1.0f);
    EXPECT_NEAR (plainValue (processor, "ceiling"), -0.3f, 1e-4f);

    state.switchToSlot (0);
    EXPECT_NEAR (plainValue (processor, "ceiling"), -6.0f, 1e-4f);
}

TEST (StateManager, CaptureSlotClampsIndex)
{
    Processor processor;
    auto& state = processor.getStateManager();

    setPlain (processor, "drive", 3.0f);
    // An index below the range lands in slot 0 and one above it in slot 1, so -3 stores drive 3 in
    // A and 7 stores drive 9 in B. Capturing does not change the active slot.
    state.captureSlot (-3);
    setPlain (processor, "drive", 9.0f);
    state.captureSlot (7);

    const auto slotDrive = [&] (int slot) {
        // Reads the stored tree, not the live parameter, which stands at 9 by the time both slots
        // are checked.
        return (float) state.getSlot (slot).getChildWithProperty ("id", "drive").getProperty ("value");
    };
    EXPECT_FLOAT_EQ (slotDrive (0), 3.0f);
    EXPECT_FLOAT_EQ (slotDrive (1), 9.0f);
    EXPECT_EQ (state.getActiveSlot(), 0);
}

TEST (StateManager, ParameterChangesAreUndoableByTransaction)
{
    Processor processor;
    auto& state = processor.getStateManager();
    EXPECT_FALSE (state.undoManager.canUndo());

    // Each group of changes is flushed before the next transaction begins, which keeps it in its
    // own undo step. The first step takes drive from 0 to 4 and softness from 20 to 50, the second
    // takes ceiling from -0.3 to -3, and undo walks them back in reverse.
    state.undoManager.beginNewTransaction();
    setPlain (processor, "drive", 4.0f);
    setPlain (processor, "softness", 50.0f);
    flush (state);

    state.undoManager.beginNewTransaction();
    setPlain (processor, "ceiling", -3.0f);
    flush (state);

    ASSERT_TRUE (state.undoManager.undo());
    EXPECT_NEAR (plainValue (processor, "ceiling"), -0.3f, 1e-4f);
    EXPECT_FLOAT_EQ (plainValue (processor, "drive"), 4.0f);

    ASSERT_TRUE (state.undoManager.undo());
    EXPECT_FLOAT_EQ (plainValue (processor, "drive"), 0.0f) << "one transaction holds both changes";
    EXPECT_FLOAT_EQ (plainValue (processor, "softness"), 20.0f);

    ASSERT_TRUE (state.undoManager.redo());
    EXPECT_FLOAT_EQ (plainValue (processor, "drive"), 4.0f);
    EXPECT_FLOAT_EQ (plainValue (processor, "softness"), 50.0f);
}

TEST (StateManager, EditorScaleAndVersionDefaults)
{
    Processor processor;
    auto& state = processor.getStateManager();
    EXPECT_EQ (state.stateVersion, 3);
    EXPECT_EQ (state.editorScale.load(), 1.0f);
    EXPECT_EQ (state.apvts.state.getType().toString(), "PARAMS");
}

using Values = std::map<juce::String, float>;

// Covers guard and delta too, which the value sets below leave out, so the preset case and the
// tree check compare them as well.
Values valuesOf (Processor& p)
{
    Values values;
    for (const auto* id : { "drive", "ceiling", "softness", "os", "guard", "delta", "bypass" })
        values[id] = plainValue (p, id);
    return values;
}

// Parameters missing from the map keep whatever value they had.
void setValues (Processor& p, const Values& values)
{
    for (const auto& [id, value] : values)
        setPlain (p, id, value);
}

// The source Processor is gone on return and only its bytes remain. It never switches slots, so
// the blob describes a project that was only ever on A.
juce::MemoryBlock stateWith (const Values& values)
{
    Processor source;
    setValues (source, values);
    juce::MemoryBlock blob;
    source.getStateInformation (blob);
    return blob;
}

/** What a host does when it loads a project on a worker thread. */
void restoreOnHostThread (Processor& p, const juce::MemoryBlock& blob)
{
    // Joining at once makes the order certain and keeps the captured references valid. The calling
    // thread is blocked meanwhile, so setStateInformation() must not wait for the message thread.
    std::thread host ([&] { p.setStateInformation (blob.getData(), (int) blob.getSize()); });
    host.join();
}

/** Runs the message loop until everything posted so far has been delivered. */
void deliverPostedMessages()
{
    // Posted messages arrive in order, so once this marker has run, those queued before it have
    // run too. The captured local stays alive because the function cannot return before the
    // callback.
    std::atomic<bool> reached { false };
    juce::MessageManager::callAsync ([&reached] { reached = true; });
    while (! reached.load())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}

/** The live tree says what the parameters say. */
void expectTreeMatchesParameters (Processor& p, const juce::String& where)
{
    // copyState() flushes first, so a mismatch means the live tree and the parameters have come
    // apart, not merely that a timer has yet to run.
    auto& state = p.getStateManager();
    for (const auto& [id, value] : valuesOf (p))
        EXPECT_NEAR ((float) state.apvts.copyState().getChildWithProperty ("id", id).getProperty ("value"), value, 1.0e-4f)
            << where << ": " << id;
}

void expectValues (Processor& p, const Values& expected, const juce::String& where)
{
    for (const auto& [id, value] : expected)
        EXPECT_NEAR (plainValue (p, id), value, 1.0e-4f) << where << ": " << id;
}

// Drive, ceiling and softness differ in all three sets, so the final values reveal which write
// won.
const Values before { { "drive", 2.0f }, { "ceiling", -1.0f }, { "softness", 30.0f }, { "os", 1.0f }, { "bypass", 0.0f } };
const Values restored { { "drive", 12.0f }, { "ceiling", -3.0f }, { "softness", 80.0f }, { "os", 0.0f }, { "bypass", 1.0f } };
const Values other { { "drive", 7.0f }, { "ceiling", -9.0f }, { "softness", 5.0f }, { "os", 1.0f }, { "bypass", 0.0f } };

// A restore from a host thread gives the parameters their values at once and
// leaves its tree to the message thread. Whatever the message thread does
// after the restore happened later and must survive that install; the active
// A/B slot and the values must agree afterwards.
TEST (HostThreadRestore, MessageThreadChangesAfterTheRestoreWin)
{
    // beforeRestore may be empty and is then skipped. The expected values come from a function, so
    // the extra Processor for the preset case is built only when that case is checked.
    struct Case
    {
        const char* name;
        std::function<void (Processor&)> beforeRestore;
        std::function<void (Processor&)> afterRestore;
        std::function<Values()> expected;
        int activeSlot;
    };

    // Presets leave bypass alone, so it keeps the restored value.
    const auto presetValues = [] (const juce::String& name) {
        // The expectation comes from loading the same preset into a fresh Processor, so the test
        // holds no preset numbers of its own.
        Processor fresh;
        fresh.getPresetManager().loadPreset (name);
        auto values = valuesOf (fresh);
        values["bypass"] = restored.at ("bypass");
        return values;
    };
    // Needs at least two factory presets, since index 1 is read directly.
    const auto secondFactoryPreset = [] {
        Processor fresh;
        return fresh.getPresetManager().getFactoryPresetNames()[1];
    }();
    auto withDrive3 = restored;
    withDrive3["drive"] = 3.0f;

    // Each afterRestore step runs before the message loop does, so the queued install meets newer
    // state. In the control move, the restore sets drive to 12 and the user then sets 3: the
    // install must keep 3 and leave the other restored values in place.
    const Case cases[] = {
        // The restored project had one slot, so the restore leaves B for A;
        // switching to A then keeps the restored sound.
        { "A/B switch to A after leaving B", [] (Processor& p) { p.getStateManager().switchToSlot (1); },
          [] (Processor& p) { p.getStateManager().switchToSlot (0); }, [] { return restored; }, 0 },
        { "first switch to B", nullptr, [] (Processor& p) { p.getStateManager().switchToSlot (1); },
          [] { return restored; }, 1 },
        { "preset load", nullptr,
          [&] (Processor& p) { ASSERT_TRUE (p.getPresetManager().loadPreset (secondFactoryPreset)); },
          [&] { return presetValues (secondFactoryPreset); }, 0 },
        { "control move", nullptr, [] (Processor& p) { setPlain (p, "drive", 3.0f); }, [&] { return withDrive3; }, 0 },
        { "restore on the message thread", nullptr,
          [] (Processor& p) {
              const auto blob = stateWith (other);
              p.setStateInformation (blob.getData(), (int) blob.getSize());
          },
          [] { return other; }, 0 },
        { "later restore from a host thread", nullptr, [] (Processor& p) { restoreOnHostThread (p, stateWith (other)); },
          [] { return other; }, 0 },
    };

    const auto restoredBlob = stateWith (restored);
    for (const auto& c : cases)
    {
        Processor p;
        setValues (p, before);
        if (c.beforeRestore)
            c.beforeRestore (p);

        restoreOnHostThread (p, restoredBlob);
        c.afterRestore (p);
        deliverPostedMessages();

        expectValues (p, c.expected(), c.name);
        expectTreeMatchesParameters (p, c.name);
        EXPECT_EQ (p.getStateManager().getActiveSlot(), c.activeSlot) << c.name;
    }
}

TEST (HostThreadRestore, SwitchingBackAfterARestoreRecallsTheRestoredSound)
{
    Processor p;
    setValues (p, before);
    auto& state = p.getStateManager();
    // This stores the earlier sound, drive 2, in A before the restore arrives. The final check on
    // B wants the restored drive 12.
    state.switchToSlot (1);
    restoreOnHostThread (p, stateWith (restored));
    state.switchToSlot (0);
    deliverPostedMessages();

    // B was left with the restored sound and brings it back.
    state.switchToSlot (1);
    expectValues (p, restored, "back on B");
}

// A message loop that does not run before the message thread next touches the
// state: the restore completes there, with everything a restore does.
TEST (HostThreadRestore, CompletesBeforeTheMessageThreadNextUsesTheState)
{
    Processor p;
    auto& state = p.getStateManager();
    // Fills the history first, so that its clearing by the restore can be observed.
    state.undoManager.beginNewTransaction();
    setValues (p, before);
    flush (state);
    ASSERT_TRUE (state.undoManager.canUndo());

    restoreOnHostThread (p, stateWith (restored));

    // No message delivered yet: a save on the message thread is the restore.
    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    // The saved block parses directly as a ValueTree, which lets the check look at the saved bytes
    // without loading them into another Processor.
    const auto tree = juce::ValueTree::readFromData (saved.getData(), saved.getSize());
    for (const auto& [id, value] : restored)
        EXPECT_NEAR ((float) tree.getChildWithProperty ("id", id).getProperty ("value"), value, 1.0e-4f) << id;
    EXPECT_FALSE (state.undoManager.canUndo()) << "a restore clears the history";
    EXPECT_TRUE (state.apvts.state.hasProperty ("stateVersion")) << "the restored tree is the live one";
    expectTreeMatchesParameters (p, "before the loop ran");

    // The queued install finds nothing left to do and undoes nothing.
    state.undoManager.beginNewTransaction();
    // A queued install that still ran in full would put softness back to 80 and clear the new
    // history entry.
    setPlain (p, "softness", 55.0f);
    flush (state);
    deliverPostedMessages();
    EXPECT_FLOAT_EQ (plainValue (p, "softness"), 55.0f);
    EXPECT_TRUE (state.undoManager.canUndo());
}

} // namespace

#include "core/StateManager.h"
#include "plugins/zephclipper/Processor.h"
#include "support/ProcessorTestUtils.h"

#include <gtest/gtest.h>

namespace
{

using zeph::plugins::zephclipper::Processor;
using zeph::test::setPlain;

float plainValue (Processor& p, const juce::String& id)
{
    auto& parameter = p.getStateManager().parameter (id);
    return parameter.convertFrom0to1 (parameter.getValue());
}

/** Writes pending parameter values into the value tree, as JUCE's timer would. */
void flush (zeph::core::StateManager& state)
{
    state.apvts.copyState();
}

TEST (StateManager, UnknownIdsGetOnePlaceholderThatHostsNeverSee)
{
    Processor processor;
    auto& state = processor.getStateManager();
    const auto parameterCount = processor.getParameters().size();

    auto& missing = state.parameter ("nope");
    EXPECT_EQ (missing.getParameterID(), "__missing__");
    EXPECT_EQ (missing.getName (100), "Missing");
    EXPECT_EQ (missing.getNormalisableRange().start, 0.0f);
    EXPECT_EQ (missing.getNormalisableRange().end, 1.0f);
    EXPECT_EQ (missing.getDefaultValue(), 0.0f);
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

    state.switchToSlot (1);
    EXPECT_EQ (state.getActiveSlot(), 1);
    EXPECT_TRUE (state.getSlot (0).isValid()) << "A holds the sound that was left";
    EXPECT_FLOAT_EQ (plainValue (processor, "drive"), 6.0f) << "nothing installed on the first switch";
    EXPECT_TRUE (state.undoManager.canUndo()) << "history stays when nothing was installed";

    state.undoManager.beginNewTransaction();
    setPlain (processor, "drive", 12.0f);
    setPlain (processor, "bypass", 1.0f);

    state.switchToSlot (0);
    EXPECT_EQ (state.getActiveSlot(), 0);
    EXPECT_FLOAT_EQ (plainValue (processor, "drive"), 6.0f);
    EXPECT_FLOAT_EQ (plainValue (processor, "bypass"), 0.0f) << "bypass switches with A/B";
    EXPECT_FALSE (state.undoManager.canUndo());
    EXPECT_FALSE (state.undoManager.canRedo());

    // Changing A must not leak into the stored B.
    setPlain (processor, "ceiling", -6.0f);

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
    state.captureSlot (-3);
    setPlain (processor, "drive", 9.0f);
    state.captureSlot (7);

    const auto slotDrive = [&] (int slot) {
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
    EXPECT_EQ (state.stateVersion, 2);
    EXPECT_EQ (state.editorScale.load(), 1.0f);
    EXPECT_EQ (state.apvts.state.getType().toString(), "PARAMS");
}

} // namespace

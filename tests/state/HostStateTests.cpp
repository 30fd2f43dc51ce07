/*
 * Checks that a plug-in's state survives the trip into a host's blob and back, including damaged
 * blobs and projects of earlier state versions. Most tests save one processor, turn the blob into
 * a value tree, edit it, encode it again and restore it into another processor, whose plain
 * parameter values are then compared. Two small processors replace the clipper where needed: one
 * records calls of the migration hook, the other reads the same trees through JUCE's own state
 * class. Later tests add the session, meaning the preset name and the A/B slots. Corpus and
 * fixture files are read from the source tree at run time.
 */
#include "state/StateTestSupport.h"

#include "core/PresetFile.h"
#include "core/StateManager.h"
#include "plugins/zephclipper/Processor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

namespace
{

using zeph::plugins::zephclipper::Processor;
using namespace zeph::test;

// Written out here instead of being read from the processor, so a changed default in the plug-in
// fails these tests. The number of entries also serves as the expected number of parameter
// children in a saved tree.
const std::map<juce::String, float> defaults { { "drive", 0.0f }, { "ceiling", -0.3f }, { "softness", 20.0f }, { "os", 1.0f }, { "guard", 0.0f }, { "delta", 0.0f }, { "osfactor", 0.0f }, { "bypass", 0.0f } };

/** A value for every parameter that differs from its default. */
const std::map<juce::String, float> changed { { "drive", 6.5f }, { "ceiling", -3.0f }, { "softness", 75.0f }, { "os", 0.0f }, { "guard", 2.0f }, { "delta", 1.0f }, { "osfactor", 2.0f }, { "bypass", 1.0f } };

// Parameters that the map does not name keep their values, which lets a caller change just a part
// of the state.
void setAll (Processor& processor, const std::map<juce::String, float>& values)
{
    for (const auto& [id, value] : values)
        setPlain (processor, id, value);
}

// Checks just the ids in the map, so a partial map is a valid expectation. The tolerance absorbs
// the rounding of a value's trip through the normalised range and back.
void expectValues (Processor& processor, const std::map<juce::String, float>& expected)
{
    for (const auto& [id, value] : expected)
        EXPECT_NEAR (plain (processor, id), value, 1.0e-4f) << id;
}

// Pins the form of the blob itself: root type, order and types of the root properties, and one
// child per parameter. A change to any of these is a change of the saved format.
TEST (HostState, FreshInstanceSavesVersionScaleAndDefaults)
{
    Processor processor;
    const auto blob = saveState (processor);
    const auto tree = treeOf (blob);

    ASSERT_TRUE (tree.hasType ("PARAMS"));
    ASSERT_EQ (tree.getNumProperties(), 2);
    EXPECT_EQ (tree.getPropertyName (0).toString(), "stateVersion");
    // The type is checked beside the value because a value tree stores the type of a property with
    // it, and an integer saved as text would still compare equal after the cast.
    EXPECT_TRUE (tree["stateVersion"].isInt());
    EXPECT_EQ ((int) tree["stateVersion"], 3);
    EXPECT_EQ (tree.getPropertyName (1).toString(), "editorScale");
    EXPECT_TRUE (tree["editorScale"].isDouble());
    EXPECT_EQ ((double) tree["editorScale"], 1.0);

    ASSERT_EQ (tree.getNumChildren(), (int) defaults.size());
    // Collected by id, so the test does not depend on the order of the children.
    std::map<juce::String, float> stored;
    for (const auto& child : tree)
    {
        EXPECT_TRUE (child.hasType ("PARAM"));
        stored[child["id"].toString()] = (float) child["value"];
    }
    // Catches duplicate ids: two children with the same id would share one map entry and leave
    // seven entries for eight children.
    ASSERT_EQ (stored.size(), defaults.size());
    for (const auto& [id, value] : defaults)
        EXPECT_NEAR (stored[id], value, 1.0e-5f) << id;

    // The blob is the tree alone: nothing before or after it.
    EXPECT_EQ (blobOf (tree), blob);
}

// Saves a modified preset with A active, then moves everything the blob covers away from it before
// restoring. Nothing can then pass merely because it was never changed.
TEST (HostState, RestoreBringsBackEveryParameterAndTheScale)
{
    Processor processor;
    auto& state = processor.getStateManager();
    auto& presets = processor.getPresetManager();
    // Two presets are needed: the second is the one saved, and the first is loaded later to
    // displace its name.
    ASSERT_GE (presets.getFactoryPresetNames().size(), 2);
    ASSERT_TRUE (presets.loadPreset (presets.getFactoryPresetNames()[1]));
    const auto presetName = presets.getCurrentPresetName();
    // Changing the values after the load is what makes the preset count as modified, which the
    // check after the restore expects.
    setAll (processor, changed);
    state.editorScale = 1.5f;
    const auto saved = saveState (processor);

    // Starts a transaction of its own, so that the changes below leave something to undo.
    state.undoManager.beginNewTransaction();
    setAll (processor, defaults);
    setPlain (processor, "drive", 18.0f);
    state.editorScale = 0.75f;
    state.apvts.copyState(); // lets the tree (and so the undo history) see the changes
    ASSERT_TRUE (state.undoManager.canUndo());

    // Leaves slot A and the saved preset, so the restore has to bring back both the slot and the
    // name.
    state.switchToSlot (1);
    ASSERT_TRUE (presets.loadPreset (presets.getFactoryPresetNames()[0]));

    restoreState (processor, saved);

    expectValues (processor, changed);
    EXPECT_FLOAT_EQ (state.editorScale.load(), 1.5f);
    // A successful restore empties the history in both directions, so no undo can reach back to
    // the values from before it.
    EXPECT_FALSE (state.undoManager.canUndo());
    EXPECT_FALSE (state.undoManager.canRedo());
    EXPECT_EQ (state.getActiveSlot(), 0) << "the slot active when it was saved";
    EXPECT_FALSE (state.getSlot (1).isValid()) << "B was never used when it was saved";
    EXPECT_EQ (presets.getCurrentPresetName(), presetName);
    EXPECT_TRUE (presets.isModified());
    EXPECT_EQ (processor.getBypassParameter()->getValue(), 1.0f) << "restores the plug-in bypassed";

    // And back to not bypassed from a blob that says so.
    Processor fresh;
    // The blob of a new instance holds bypass at 0, so this covers the opposite direction on a
    // processor that is bypassed now.
    restoreState (processor, saveState (fresh));
    expectValues (processor, defaults);
    EXPECT_EQ (processor.getBypassParameter()->getValue(), 0.0f);
}

// The version and the scale belong in the saved copy alone. If saving wrote them to the live tree,
// its root would have properties afterwards.
TEST (HostState, SavingIsRepeatableAndLeavesTheLiveStateAlone)
{
    Processor processor;
    setAll (processor, changed);
    // A reference to the tree in use, not a copy, so the checks below see anything the two saves
    // did to it.
    const auto& live = processor.getStateManager().apvts.state;

    const auto first = saveState (processor);
    const auto second = saveState (processor);
    EXPECT_EQ (first, second);
    EXPECT_EQ (live.getNumProperties(), 0);
    EXPECT_FALSE (live.hasProperty ("stateVersion"));
    EXPECT_FALSE (live.hasProperty ("editorScale"));
}

// The root properties are put in an unusual order with an unknown one in the middle. The next save
// must update the known ones in place and carry the unknown one along, since removing and adding
// them again would change the order.
TEST (HostState, RestoredRootPropertiesKeepTheirPlaceInTheNextSave)
{
    Processor source;
    auto tree = treeOf (saveState (source));
    tree.removeAllProperties (nullptr);
    tree.setProperty ("editorScale", 1.25, nullptr);
    tree.setProperty ("somethingElse", "kept", nullptr);
    // Newer than the current version 3, so the save has to lower the number and not just fill in a
    // missing one.
    tree.setProperty ("stateVersion", 7, nullptr);

    Processor processor;
    restoreState (processor, blobOf (tree));
    const auto saved = treeOf (saveState (processor));

    ASSERT_EQ (saved.getNumProperties(), 3);
    EXPECT_EQ (saved.getPropertyName (0).toString(), "editorScale");
    EXPECT_EQ ((double) saved["editorScale"], 1.25);
    EXPECT_EQ (saved.getPropertyName (1).toString(), "somethingElse");
    EXPECT_EQ (saved.getPropertyName (2).toString(), "stateVersion");
    EXPECT_EQ ((int) saved["stateVersion"], 3) << "the writer's version, not the one read";
}

// A stored scale is used if it is finite as a float and above zero; otherwise the scale becomes 1,
// whatever the instance had before.
TEST (HostState, EditorScaleIsReadOrCountsAsMissing)
{
    struct Case
    {
        const char* what;
        juce::var stored; // void: no property
        float expected;
    };
    const auto inf = std::numeric_limits<double>::infinity();
    // The row with 1.0e300 is finite as a double but beyond the float maximum of about 3.4e38, so
    // it has to be caught after or during the conversion to float.
    const std::vector<Case> cases {
        { "missing", {}, 1.0f },
        { "1.25", 1.25, 1.25f },
        { "0.75 as int-free double", 0.75, 0.75f },
        { "NaN", std::numeric_limits<double>::quiet_NaN(), 1.0f },
        { "+inf", inf, 1.0f },
        { "-inf", -inf, 1.0f },
        { "beyond float", 1.0e300, 1.0f },
        { "zero", 0.0, 1.0f },
        { "negative", -1.5, 1.0f },
        { "text", "abc", 1.0f },
    };

    Processor source;
    const auto base = treeOf (saveState (source));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto tree = base.createCopy();
        // The base tree always holds a scale, so it is taken out first; the void case then really
        // has no property.
        tree.removeProperty ("editorScale", nullptr);
        if (! c.stored.isVoid())
            tree.setProperty ("editorScale", c.stored, nullptr);

        Processor processor;
        // Differs from every expected value, so a restore that left the scale alone would fail
        // each row.
        processor.getStateManager().editorScale = 1.75f;
        restoreState (processor, blobOf (tree));
        EXPECT_EQ (processor.getStateManager().editorScale.load(), c.expected);
    }
}

// A blob is refused as a whole: values, scale, tree and undo history must all be as they were
// before the call.
TEST (HostState, UnusableBlobsChangeNothing)
{
    Processor source;
    const auto valid = saveState (source);

    auto otherType = treeOf (valid);
    auto wrongRoot = juce::ValueTree ("PRESET");
    // A child can have one parent at a time, so copies are appended and the source tree keeps its
    // own children.
    for (const auto& child : otherType)
        wrongRoot.appendChild (child.createCopy(), nullptr);
    // Version and scale are plausible on purpose, which leaves the root's type as the reason to
    // refuse this tree.
    wrongRoot.setProperty ("stateVersion", 2, nullptr);
    wrongRoot.setProperty ("editorScale", 1.5, nullptr);

    juce::MemoryBlock randomBytes (4096);
    juce::Random random (20240611);
    // The seed is fixed, so each run tests the same bytes; the assertion below makes sure they do
    // not happen to read as a state.
    random.fillBitsRandomly (randomBytes.getData(), randomBytes.getSize());
    ASSERT_FALSE (treeOf (randomBytes).hasType ("PARAMS"));

    // Found by the fuzzer: it reads as a tree, but one child holds a property
    // whose name the writer cannot give back, so its next save would read
    // back garbled (the ceiling's value lost among others).
    juce::MemoryBlock unsavable;
    ASSERT_TRUE (juce::File (ZEPH_SOURCE_DIR "/tests/fuzz/corpus/state/name-that-does-not-save.bin").loadFileAsData (unsavable));
    ASSERT_TRUE (treeOf (unsavable).hasType ("PARAMS"));

    // Holds bare pointers and owns nothing, so the blocks behind them must outlive the list of
    // cases.
    struct Case
    {
        const char* what;
        const void* data;
        int size;
    };
    // Kept in a named variable because the first case points into it; a temporary would be gone
    // before the loop runs.
    const auto wrongRootBlob = blobOf (wrongRoot);
    // The rows with size 0 and a negative size pass good data, and the null row passes a positive
    // size, so pointer and size are tested apart from each other.
    const std::vector<Case> cases {
        { "root of another type", wrongRootBlob.getData(), (int) wrongRootBlob.getSize() },
        { "random bytes", randomBytes.getData(), (int) randomBytes.getSize() },
        { "null pointer", nullptr, 100 },
        { "size 0", valid.getData(), 0 },
        { "negative size", valid.getData(), -1 },
        { "empty tree", "\0\0\0", 3 },
        { "a tree that does not read back as itself", unsavable.getData(), (int) unsavable.getSize() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Processor processor;
        auto& state = processor.getStateManager();
        state.undoManager.beginNewTransaction();
        setAll (processor, changed);
        state.editorScale = 1.75f;
        // Copying the state also brings the tree up to date with the parameters, so the history
        // has an entry by the time canUndo is asked.
        const auto before = state.apvts.copyState();
        ASSERT_TRUE (state.undoManager.canUndo());

        // Called directly, because these cases need a raw pointer and a size that need not belong
        // to any block.
        processor.setStateInformation (c.data, c.size);

        expectValues (processor, changed);
        EXPECT_EQ (state.editorScale.load(), 1.75f);
        EXPECT_TRUE (state.undoManager.canUndo()) << "the history is kept";
        EXPECT_TRUE (state.apvts.copyState().isEquivalentTo (before));
    }
}

// Covers children that are missing, unknown, incomplete or cut off. A missing child and a child
// without a value are treated differently: the first keeps the current value, the second gives the
// default.
TEST (HostState, ChildrenFollowTheValueTreeStateRules)
{
    Processor source;
    setAll (source, changed);
    const auto saved = treeOf (saveState (source));

    {
        SCOPED_TRACE ("missing softness child keeps the current value");
        auto tree = saved.createCopy();
        tree.removeChild (paramChild (tree, "softness"), nullptr);
        Processor processor;
        // Neither the default of 20 nor the saved 75, so the result shows which of the three
        // values won.
        setPlain (processor, "softness", 55.0f);
        restoreState (processor, blobOf (tree));
        EXPECT_NEAR (plain (processor, "softness"), 55.0f, 1.0e-4f);
        EXPECT_NEAR (plain (processor, "drive"), 6.5f, 1.0e-4f);
        EXPECT_TRUE (paramChild (processor.getStateManager().apvts.state, "softness").isValid())
            << "the parameter gets a new child";
    }
    {
        SCOPED_TRACE ("unknown ID stays in the tree without effect");
        auto tree = saved.createCopy();
        juce::ValueTree stranger ("PARAM");
        stranger.setProperty ("id", "mystery", nullptr);
        stranger.setProperty ("value", 3.0, nullptr);
        tree.appendChild (stranger, nullptr);
        Processor processor;
        restoreState (processor, blobOf (tree));
        expectValues (processor, changed);
        // The unknown child must not create a parameter; it is just carried along in the tree, as
        // the next check shows.
        EXPECT_EQ (processor.getParameters().size(), (int) changed.size());
        EXPECT_EQ ((double) paramChild (processor.getStateManager().apvts.state, "mystery")["value"], 3.0);
    }
    {
        SCOPED_TRACE ("a child without a value gives the default");
        auto tree = saved.createCopy();
        paramChild (tree, "drive").removeProperty ("value", nullptr);
        Processor processor;
        // The instance has 12 and the saved tree had 6.5, so a result of 0 can come from the
        // default alone.
        setPlain (processor, "drive", 12.0f);
        restoreState (processor, blobOf (tree));
        EXPECT_NEAR (plain (processor, "drive"), 0.0f, 1.0e-4f);
        EXPECT_NEAR (plain (processor, "ceiling"), -3.0f, 1.0e-4f);
    }
    {
        SCOPED_TRACE ("a truncated blob installs what it still holds");
        // Cut exactly the last child off, as a host that lost the end of the data would.
        const auto blob = blobOf (saved);
        const auto lastChild = saved.getChild (saved.getNumChildren() - 1);
        const auto lastId = lastChild["id"].toString();
        Processor processor;
        // Gives the parameter that is about to be lost its changed value beforehand. All values
        // can then be compared with one map, and a fall back to the default would show.
        setPlain (processor, lastId, changed.at (lastId));
        // The children are written one after another at the end of the blob, so dropping as many
        // bytes as the last child takes when encoded alone cuts exactly at its start.
        processor.setStateInformation (blob.getData(), (int) (blob.getSize() - blobOf (lastChild).getSize()));
        // The count is complete again because the parameter without a child in the blob gets a new
        // one.
        EXPECT_EQ (processor.getStateManager().apvts.state.getNumChildren(), (int) changed.size());
        expectValues (processor, changed); // the lost one kept its value rather than falling back to the default
    }
}

TEST (HostState, BlobsFromBeforeTheGuardLoadItOffAndNewerOnesKeepIt)
{
    // A blob saved before the guard and delta existed has every other
    // parameter and no "guard" or "delta" child; it must sound as it did,
    // whatever the instance had.
    Processor source;
    setAll (source, changed);
    setPlain (source, "guard", 2.0f);
    auto withGuard = treeOf (saveState (source));
    auto old = withGuard.createCopy();
    // The version property stays as it was saved, so the missing children are all that tells this
    // blob from a current one.
    for (const auto* id : { "guard", "delta" })
    {
        old.removeChild (paramChild (old, id), nullptr);
        ASSERT_FALSE (paramChild (old, id).isValid());
    }

    Processor processor;
    // Guard and delta are on before the restore. Other missing children, such as softness, keep
    // the instance's value, but these two must fall to 0.
    setPlain (processor, "guard", 1.0f);
    setPlain (processor, "delta", 1.0f);
    restoreState (processor, blobOf (old));
    auto expected = changed;
    expected["guard"] = 0.0f;
    expected["delta"] = 0.0f;
    expectValues (processor, expected);

    // Goes back to the full blob on the same instance, to show that the fallback does not outlast
    // the old one.
    restoreState (processor, blobOf (withGuard));
    EXPECT_EQ (plain (processor, "guard"), 2.0f);
    EXPECT_EQ (plain (processor, "delta"), 1.0f);

    // A and B each keep their own guard.
    auto& state = processor.getStateManager();
    // Leaving a slot stores its values. A keeps guard at 2 while B gets 0, and the switches back
    // and forth must bring back each in turn.
    state.switchToSlot (1);
    setPlain (processor, "guard", 0.0f);
    state.switchToSlot (0);
    EXPECT_EQ (plain (processor, "guard"), 2.0f);
    state.switchToSlot (1);
    EXPECT_EQ (plain (processor, "guard"), 0.0f);
}

TEST (HostState, BlobsFromBeforeTheFactorLoadAt4xAndTheSlotsKeepTheirOwn)
{
    // A project saved before the factor existed sounds as it did: at 4x,
    // with 4x's latency, whatever the instance had.
    Processor source;
    setAll (source, changed);
    auto old = treeOf (saveState (source));
    old.removeChild (paramChild (old, "osfactor"), nullptr);

    Processor processor;
    // The opposite end from the expected 0, so keeping the instance's factor would be noticed.
    setPlain (processor, "osfactor", 2.0f);
    restoreState (processor, blobOf (old));
    auto expected = changed;
    expected["osfactor"] = 0.0f;
    expectValues (processor, expected);
    // A reference set to the expected values directly. Comparing with its latency avoids writing a
    // number of samples into the test.
    Processor at4x;
    setAll (at4x, expected);
    // Both are prepared with the same rate and block size, so that the two latencies can be
    // compared.
    at4x.prepareToPlay (48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    EXPECT_EQ (processor.getLatencySamples(), at4x.getLatencySamples());

    // A and B each keep their own factor, through a save and a restore.
    auto& state = processor.getStateManager();
    state.switchToSlot (1);
    setPlain (processor, "osfactor", 1.0f);
    // B is active in this save, so its factor of 1 travels in the parameters, while A's 0 has to
    // come from the stored slot.
    Processor reopened;
    restoreState (reopened, saveState (processor));
    EXPECT_EQ (plain (reopened, "osfactor"), 1.0f);
    reopened.getStateManager().switchToSlot (0);
    EXPECT_EQ (plain (reopened, "osfactor"), 0.0f);
}

// Text that reads as not a number, as infinite or as beyond the float range must lead to the
// default and never reach a parameter.
TEST (HostState, ValuesThatAreNoNumberCountAsMissing)
{
    Processor source;
    setAll (source, changed);
    const auto saved = treeOf (saveState (source));

    // Written as the texts a blob carries: JUCE's own conversion of a NaN
    // double to text is undefined behaviour (a cast to int).
    for (const auto& bad : { juce::var ("nan"), juce::var ("inf"), juce::var ("-inf"), juce::var ("1e300") })
    {
        SCOPED_TRACE (bad.toString());
        auto tree = saved.createCopy();
        // The loop variable is a copy of a handle, not of the data, so setting the property
        // changes the tree itself. Switches are hit as well as continuous parameters.
        for (auto child : tree)
            child.setProperty ("value", bad, nullptr);

        Processor processor;
        // Starting away from the defaults shows that a bad value resets the parameter and does not
        // keep what the instance had.
        setAll (processor, changed);
        restoreState (processor, blobOf (tree));

        for (auto* p : processor.getParameters())
        {
            EXPECT_TRUE (std::isfinite (p->getValue())) << p->getName (100);
        }
        expectValues (processor, defaults);
    }
}

// Restoring has to take the value that the next save would hold, otherwise a project would change
// its sound between one save and the next.
TEST (HostState, TextThatIsNoValidUtf8ComesBackTheSameAfterASave)
{
    // "-" 0xB9 "inf": read from its raw bytes the number is 0, but a save
    // re-encodes the stray byte as "9", and "-9inf" reads as -9.
    Processor source;
    auto tree = treeOf (saveState (source));
    // The mark holds the place of the stray byte, which is put in after encoding. Replacing one
    // byte by another leaves the lengths stored in the blob correct.
    tree.getChildWithProperty ("id", "ceiling").setProperty ("value", "-#inf", nullptr);
    auto blob = blobOf (tree);
    auto* bytes = static_cast<char*> (blob.getData());
    auto* marker = std::find (bytes, bytes + blob.getSize(), '#');
    // If the mark were not found, the write below would land past the end of the block, so the
    // test stops here.
    ASSERT_NE (marker, bytes + blob.getSize());
    *marker = (char) 0xB9;

    Processor processor;
    restoreState (processor, blob);
    const auto restored = plain (processor, "ceiling");
    EXPECT_EQ (restored, -9.0f) << "the value a save of this state holds";

    // The second trip starts from clean text and must end at the same value, which is the point of
    // the test.
    restoreState (processor, saveState (processor));
    EXPECT_EQ (plain (processor, "ceiling"), restored);
}

/** Records the versions the migration hook is called with, and leaves a mark. */
class RecordingStateManager : public zeph::core::StateManager
{
public:
    using StateManager::StateManager;

    void migrateState (juce::ValueTree& tree, int storedVersion) override
    {
        calls.push_back (storedVersion);
        // Copies a property that just these tests write into the scale. The scale read afterwards
        // then tells whether migration came first.
        if (tree.hasProperty ("migrateScale"))
            tree.setProperty ("editorScale", tree["migrateScale"], nullptr);
    }

    // One entry per call in order; empty means that the hook did not run.
    std::vector<int> calls;
};

/** The smallest processor a state manager can live in. */
class StubProcessor : public juce::AudioProcessor
{
public:
    // The current version is 2 here, independent of the clipper's 3, so a stored 1 is older and a
    // stored 3 is newer.
    StubProcessor() : state (*this, 2, makeLayout()) {}

    static juce::AudioProcessorValueTreeState::ParameterLayout makeLayout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        // The range of -10 to 10 makes expected values easy to work out from normalised ones.
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "gain", 1 }, "Gain",
                                                                 juce::NormalisableRange<float> (-10.0f, 10.0f), 0.0f));
        return layout;
    }

    const juce::String getName() const override { return "Stub"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    // Both state calls go straight to the manager, so the same save and restore helpers serve this
    // processor and the clipper.
    void getStateInformation (juce::MemoryBlock& block) override { state.getState (block); }
    void setStateInformation (const void* data, int size) override { state.setState (data, size); }

    RecordingStateManager state;
};

// The hook is called once with the stored version if that is below 2, and not for the current
// version or a newer one. The parameters are installed in every case.
TEST (HostState, MigrationRunsOnlyForOlderVersions)
{
    struct Case
    {
        juce::var stored;
        std::vector<int> expectedCalls;
    };
    // The second row has no stored version and expects a call with 1, so a missing version counts
    // as the first. A stored 0 is passed on as 0.
    const std::vector<Case> cases { { 1, { 1 } }, { {}, { 1 } }, { 0, { 0 } }, { 2, {} }, { 3, {} } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored.isVoid() ? juce::String ("missing") : c.stored.toString());
        StubProcessor writer;
        // Normalised 0.75 on a range of -10 to 10 is -10 + 0.75 * 20 = 5, the plain value checked
        // after the restore.
        rangedParameter (writer, "gain").setValueNotifyingHost (0.75f);
        auto tree = treeOf (saveState (writer));
        tree.removeProperty ("stateVersion", nullptr);
        if (! c.stored.isVoid())
            tree.setProperty ("stateVersion", c.stored, nullptr);

        StubProcessor reader;
        restoreState (reader, blobOf (tree));
        EXPECT_EQ (reader.state.calls, c.expectedCalls);
        EXPECT_NEAR (plain (reader, "gain"), 5.0f, 1.0e-4f) << "installed whatever the version";
    }
}

TEST (HostState, MigrationSeesTheTreeBeforeTheScaleIsRead)
{
    StubProcessor writer;
    auto tree = treeOf (saveState (writer));
    // Has to be below the stub's version 2, or the hook would not run and the scale would stay as
    // saved.
    tree.setProperty ("stateVersion", 1, nullptr);
    tree.setProperty ("migrateScale", 1.4, nullptr);

    StubProcessor reader;
    restoreState (reader, blobOf (tree));
    ASSERT_EQ (reader.state.calls, std::vector<int> { 1 });
    EXPECT_FLOAT_EQ (reader.state.editorScale.load(), 1.4f);
}

} // namespace

namespace
{

/** The fuzzers' seed blobs are states as hosts hand them back: one written by
    the first schema (no editor scale, no bypass), current ones, and damaged
    values. Each restores to known values, and the next save is current. */
TEST (HostState, SeedCorpusBlobsRestoreToTheirValues)
{
    struct Case
    {
        const char* file;
        // Lists the values checked for this file; ids left out, such as guard, are not looked at.
        std::map<juce::String, float> values;
        float editorScale;
    };
    const Case cases[] {
        { "version1-no-scale.bin",
          { { "drive", 6.0f }, { "ceiling", -1.0f }, { "softness", 0.0f }, { "os", 1.0f }, { "bypass", 0.0f } },
          1.0f },
        { "defaults.bin", defaults, 1.0f },
        { "loud-off-bypassed.bin",
          { { "drive", 24.0f }, { "ceiling", -24.0f }, { "softness", 100.0f }, { "os", 0.0f }, { "bypass", 1.0f } },
          1.5f },
        // A newer version installs unchanged: values are clamped to their
        // ranges, a text counts as missing, an unknown ID changes nothing.
        { "out-of-range-and-unknown.bin",
          { { "drive", 24.0f }, { "ceiling", -0.3f }, { "softness", 0.0f }, { "os", 1.0f }, { "bypass", 0.0f } },
          1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        juce::MemoryBlock blob;
        ASSERT_TRUE (juce::File (ZEPH_SOURCE_DIR "/tests/fuzz/corpus/state").getChildFile (c.file).loadFileAsData (blob));

        // A new processor for each file, so no value can carry over from the blob before.
        Processor processor;
        restoreState (processor, blob);
        expectValues (processor, c.values);
        EXPECT_EQ (processor.getStateManager().editorScale.load(), c.editorScale);

        // The next save is of the current version and brings the same values back.
        const auto saved = saveState (processor);
        EXPECT_EQ ((int) treeOf (saved)["stateVersion"], 3);
        // The second trip checks the save itself: what was clamped or replaced on loading must
        // come back as the corrected value.
        Processor reopened;
        restoreState (reopened, saved);
        expectValues (reopened, c.values);
        EXPECT_EQ (reopened.getStateManager().editorScale.load(), c.editorScale);
    }
}

} // namespace

namespace
{

/** Every blob kept in the fuzzer's corpus, the faults it found among them:
    each restores without a sanitizer report, and what it installed saves and
    restores unchanged. */
TEST (HostState, EveryCorpusBlobRestoresAndSavesUnchanged)
{
    // Searches this folder without its subfolders, so a blob added there is tested without a
    // change to the code.
    const auto corpus = juce::File (ZEPH_SOURCE_DIR "/tests/fuzz/corpus/state")
                            .findChildFiles (juce::File::findFiles, false, "*.bin");
    // Without this, a wrong path or an empty folder would let the loop below pass without testing
    // anything.
    ASSERT_GE (corpus.size(), 7);

    for (const auto& file : corpus)
    {
        SCOPED_TRACE (file.getFileName());
        juce::MemoryBlock blob;
        ASSERT_TRUE (file.loadFileAsData (blob));

        Processor processor;
        restoreState (processor, blob);
        // Some of these blobs are refused, as the unsavable one used earlier is. The processor
        // then still has its defaults, and those must survive the save too.
        const auto installed = plainValues (processor);

        Processor reopened;
        restoreState (reopened, saveState (processor));
        EXPECT_EQ (plainValues (reopened), installed);
    }
}

} // namespace

namespace
{

/** What the user left is what a reopened project shows: the preset with its
    modified mark, the active A/B slot, and the other slot's values. */
TEST (HostState, AReopenedProjectShowsThePresetAndBothSlots)
{
    // The slots differ in ceiling and oversampling but share drive, so a mix-up of A and B shows
    // in two values.
    const std::map<juce::String, float> a { { "drive", 6.0f }, { "ceiling", -1.0f }, { "softness", 40.0f }, { "os", 1.0f }, { "bypass", 0.0f } };
    const std::map<juce::String, float> b { { "drive", 6.0f }, { "ceiling", -12.0f }, { "softness", 40.0f }, { "os", 0.0f }, { "bypass", 0.0f } };

    Processor processor;
    setAll (processor, a);
    // The preset is saved with drive at 3 and drive then goes to 6, which leaves the name in place
    // with the modified mark set.
    setPlain (processor, "drive", 3.0f);
    ASSERT_TRUE (processor.getPresetManager().savePreset ("Alpha"));
    setPlain (processor, "drive", 6.0f);
    processor.getStateManager().switchToSlot (1);
    setAll (processor, b);

    const auto withBActive = saveState (processor);
    juce::MemoryBlock fromHostThread;
    // Joined at once, so the save runs on another thread but not at the same time as anything
    // here. What is tested is the thread it comes from.
    std::thread ([&] { processor.getStateInformation (fromHostThread); }).join();
    EXPECT_EQ (fromHostThread, withBActive) << "a save on the host's thread carries the same session";

    struct Case
    {
        const char* name;
        bool restoreOnHostThread;
    };
    // The same checks run for both ways in, since a restore away from the message thread is
    // installed later and must end in the same session.
    for (const auto& c : { Case { "restored on the message thread", false }, Case { "restored on a host thread", true } })
    {
        SCOPED_TRACE (c.name);
        Processor reopened;
        auto& state = reopened.getStateManager();
        auto& presets = reopened.getPresetManager();
        if (c.restoreOnHostThread)
        {
            std::thread ([&] { restoreState (reopened, withBActive); }).join();
            // A save made in between has to return the state just handed in, not the values the
            // instance had before it.
            EXPECT_EQ (saveState (reopened), withBActive) << "saved before the message thread installed it";
        }
        else
        {
            restoreState (reopened, withBActive);
        }

        EXPECT_EQ (presets.getCurrentPresetName(), "Alpha");
        EXPECT_TRUE (presets.isModified());
        EXPECT_EQ (state.getActiveSlot(), 1);
        expectValues (reopened, b);
        // Compares whole blobs, so a restore that reordered or dropped anything in the session
        // would fail even if the parameters match.
        EXPECT_EQ (saveState (reopened), withBActive) << "saves as it was restored";

        state.switchToSlot (0);
        expectValues (reopened, a);
        // Back to the drive that the preset was saved with. The mark can clear only if the
        // preset's values were restored along with its name.
        setPlain (reopened, "drive", 3.0f);
        EXPECT_FALSE (presets.isModified()) << "the snapshot came back with the name";

        // Saved with A active, B is the slot the session keeps.
        Processor again;
        // Now the roles are reversed: A travels as the parameters and B as the stored slot.
        restoreState (again, saveState (reopened));
        EXPECT_EQ (again.getStateManager().getActiveSlot(), 0);
        again.getStateManager().switchToSlot (1);
        expectValues (again, b);
    }
}

// What the fixture should load as. Parameters that this map does not name are not checked.
const std::map<juce::String, float> version2Values { { "drive", 11.0f }, { "ceiling", -6.0f }, { "softness", 10.0f }, { "os", 1.0f }, { "bypass", 0.0f } };

// A file that cannot be read gives an empty block, which the test using it rules out by checking
// the size first.
juce::MemoryBlock version2Project()
{
    juce::MemoryBlock blob;
    juce::File (ZEPH_SOURCE_DIR "/tests/state/fixtures/version2-project.bin").loadFileAsData (blob);
    return blob;
}

/** A project saved before the state carried a session: written by the build
    of state version 2 after loading "Drums - Smash", turning drive to 11,
    switching to B and the ceiling to -6 dB. It loads as it always did: its
    values and scale, no preset, one slot; an instance in use forgets its own. */
TEST (HostState, AVersion2ProjectLoadsWithoutPresetOnOneSlot)
{
    const auto blob = version2Project();
    ASSERT_GT (blob.getSize(), 0u);
    ASSERT_EQ ((int) treeOf (blob)["stateVersion"], 2);

    Processor processor;
    auto& state = processor.getStateManager();
    auto& presets = processor.getPresetManager();
    // Gives the instance a preset and slot B of its own first, so the test can see that the old
    // project clears both.
    ASSERT_TRUE (presets.loadPreset ("Bus - Glue Clip"));
    state.switchToSlot (1);

    restoreState (processor, blob);
    expectValues (processor, version2Values);
    EXPECT_FLOAT_EQ (state.editorScale.load(), 1.25f);
    EXPECT_TRUE (presets.getCurrentPresetName().isEmpty());
    EXPECT_TRUE (presets.isModified()) << "no preset: compared with the defaults";
    EXPECT_EQ (state.getActiveSlot(), 0);
    // The active slot lives in the parameters, so it has no stored tree; B has none because the
    // project never carried one.
    EXPECT_FALSE (state.getSlot (0).isValid());
    EXPECT_FALSE (state.getSlot (1).isValid());

    const auto saved = treeOf (saveState (processor));
    EXPECT_EQ ((int) saved["stateVersion"], 3);
    EXPECT_FALSE (saved.getChildWithName (zeph::core::StateManager::sessionType).isValid())
        << "nothing beyond the parameters to carry";
}

/** A build of state version 2 keeps a session it does not know when it saves
    the project again, under its own version; by then the session no longer
    describes the state, and it is dropped. */
TEST (HostState, ASessionReSavedByAVersion2BuildIsDropped)
{
    Processor processor;
    ASSERT_TRUE (processor.getPresetManager().loadPreset ("Drums - Smash"));
    processor.getStateManager().switchToSlot (1);
    setPlain (processor, "drive", 20.0f);
    auto tree = treeOf (saveState (processor));
    // Makes sure there is a session to drop; otherwise the checks below would pass for the wrong
    // reason.
    ASSERT_TRUE (tree.getChildWithName (zeph::core::StateManager::sessionType).isValid());
    // Just the root's version is lowered. The session child stays as the current build wrote it,
    // which is how a re-saved project looks.
    tree.setProperty ("stateVersion", 2, nullptr);

    Processor reopened;
    restoreState (reopened, blobOf (tree));
    EXPECT_NEAR (plain (reopened, "drive"), 20.0f, 1.0e-4f);
    EXPECT_TRUE (reopened.getPresetManager().getCurrentPresetName().isEmpty());
    EXPECT_EQ (reopened.getStateManager().getActiveSlot(), 0);
    EXPECT_FALSE (reopened.getStateManager().getSlot (0).isValid());
    // The session must also be gone from the live tree, or the next save could carry the outdated
    // one along.
    EXPECT_FALSE (reopened.getStateManager().apvts.state.getChildWithName (zeph::core::StateManager::sessionType).isValid());
}

/** The clipper's parameters in JUCE's value tree state, as a build without
    sessions holds them. */
class OlderBuild : public juce::AudioProcessor
{
public:
    static juce::AudioProcessorValueTreeState::ParameterLayout makeLayout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        for (auto& parameter : Processor::makeParameters())
            layout.add (std::move (parameter));
        // The bypass is added by hand, since the expected values include it and the list above
        // does not supply it.
        layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "bypass", 1 }, "Bypass", false));
        return layout;
    }

    const juce::String getName() const override { return "Older"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    // Declared before the state, which keeps a pointer to it: members are built in this order and
    // destroyed in reverse, so the manager outlives its user.
    juce::UndoManager undo;
    juce::AudioProcessorValueTreeState state { *this, &undo, "PARAMS", makeLayout() };
};

/** A build without sessions installs a project with one through JUCE's value
    tree state as it is: the parameters come back, the session child is
    ignored, and preset files written from that state read as before. */
TEST (HostState, ABuildWithoutSessionsTakesTheParametersAlone)
{
    Processor writer;
    ASSERT_TRUE (writer.getPresetManager().loadPreset ("Drums - Smash"));
    writer.getStateManager().switchToSlot (1);
    setAll (writer, changed);
    const auto tree = treeOf (saveState (writer));
    ASSERT_TRUE (tree.getChildWithName (zeph::core::StateManager::sessionType).isValid());

    OlderBuild host;
    auto& olderState = host.state;

    // The tree goes in whole, session child included, without passing through the clipper's own
    // state manager.
    olderState.replaceState (tree);
    for (const auto& [id, value] : changed)
    {
        auto* parameter = olderState.getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        EXPECT_NEAR (parameter->convertFrom0to1 (parameter->getValue()), value, 1.0e-4f) << id;
    }

    // The exported text still comes from a state that was given a session, so the parser has to
    // pick out the preset's parameters and skip the rest.
    const auto values = zeph::core::PresetFile::parse (olderState.copyState().toXmlString());
    ASSERT_TRUE (values.has_value());
    EXPECT_EQ (values->size(), 6u) << "the six parameters of a preset (all but bypass and delta), no more";
}

/** Damaged sessions restore what is usable and never more than two slots. */
TEST (HostState, ADamagedSessionRestoresWhatIsUsable)
{
    Processor writer;
    ASSERT_TRUE (writer.getPresetManager().loadPreset ("Drums - Smash"));
    writer.getStateManager().switchToSlot (1);
    // B is active in this save, so the session holds A as its SLOT child beside the preset's name
    // and snapshot. Each case damages one thing in a copy of it.
    const auto good = treeOf (saveState (writer));

    struct Case
    {
        const char* name;
        // Gets a handle that shares its data with the tree, so whatever it changes ends up in the
        // blob.
        std::function<void (juce::ValueTree& session)> damage;
        int activeSlot;
        // Whether the inactive slot is expected to hold values after the restore.
        bool otherSlot;
        juce::String preset;
    };
    // The rows show how far each kind of damage reaches. An unusable active slot falls back to 0
    // and drops the other slot but keeps the preset; a bad slot child costs that slot alone; a
    // session without its version is ignored entirely.
    const Case cases[] {
        { "active slot out of range", [] (auto& s) { s.setProperty ("activeSlot", 7, nullptr); }, 0, false, "Drums - Smash" },
        { "active slot a text", [] (auto& s) { s.setProperty ("activeSlot", "b", nullptr); }, 0, false, "Drums - Smash" },
        { "slot without values", [] (auto& s) { s.getChildWithName ("SLOT").removeAllChildren (nullptr); }, 1, false, "Drums - Smash" },
        { "slot index out of range", [] (auto& s) { s.getChildWithName ("SLOT").setProperty ("slot", 5, nullptr); }, 1, false, "Drums - Smash" },
        { "slot index that of the active slot", [] (auto& s) { s.getChildWithName ("SLOT").setProperty ("slot", 1, nullptr); }, 1, false, "Drums - Smash" },
        { "no preset name", [] (auto& s) { s.removeProperty ("presetName", nullptr); }, 1, true, "" },
        { "snapshot values out of range", [] (auto& s) { s.getChildWithName ("SNAPSHOT").setProperty ("drive", 5.0, nullptr); }, 1, true, "Drums - Smash" },
        { "no version", [] (auto& s) { s.removeProperty ("stateVersion", nullptr); }, 0, false, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto tree = good.createCopy();
        auto session = tree.getChildWithName (zeph::core::StateManager::sessionType);
        c.damage (session);

        Processor processor;
        restoreState (processor, blobOf (tree));
        auto& state = processor.getStateManager();
        EXPECT_EQ (state.getActiveSlot(), c.activeSlot);
        // With two slots, 1 minus the active index is the other one: 1 gives 0 and 0 gives 1.
        EXPECT_EQ (state.getSlot (1 - c.activeSlot).isValid(), c.otherSlot);
        EXPECT_FALSE (state.getSlot (c.activeSlot).isValid()) << "the active slot is the parameters";
        EXPECT_EQ (processor.getPresetManager().getCurrentPresetName(), c.preset);
        // The parameters are stored outside the session, so the loaded preset's values must come
        // through whatever the damage was.
        expectValues (processor, { { "drive", 9.0f }, { "softness", 10.0f } });

        // Whatever was taken saves and restores unchanged.
        const auto saved = saveState (processor);
        Processor reopened;
        restoreState (reopened, saved);
        // Equal blobs mean that what was repaired on loading is stable and is not altered again by
        // the next save and restore.
        EXPECT_EQ (saveState (reopened), saved);
    }
}

} // namespace

/*
 * Pins the clipper's factory presets to a hand-written table, then drives a real processor through
 * its preset manager to check listing, loading, saving and stepping. The table is the source of
 * expected values: one test compares it with what makeFactoryPresets returns, and others load
 * presets by a row's name and read the parameters back. Tests that build a Processor create a
 * ScopedUserFolders first, so the folder set-up is in place before the processor starts and
 * outlives it. Parameters are set and read in plain units, such as a drive of 9, through the test
 * support helpers.
 */
#include "PresetTestSupport.h"

#include "plugins/zephclipper/FactoryPresets.h"
#include "plugins/zephclipper/Processor.h"

#include <gtest/gtest.h>

#include <array>

namespace
{
using zeph::plugins::zephclipper::makeFactoryPresets;
using zeph::plugins::zephclipper::Processor;

// One expected preset. The numbers are plain parameter values, not normalised ones; os is a switch
// held as a float, 1 or 0.
struct BankRow
{
    const char* name;
    float drive, ceiling, softness, os;
};

// The shipped bank, in display order.
constexpr std::array<BankRow, 17> bank { {
    { "Default", 0.0f, -0.3f, 20.0f, 1.0f },
    { "Drums - Smash", 9.0f, -0.3f, 10.0f, 1.0f },
    { "Drums - Peak Shave", 3.0f, -1.0f, 15.0f, 1.0f },
    { "Drums - Snare Crack", 6.0f, -0.5f, 5.0f, 1.0f },
    { "Drums - Kick Control", 4.0f, -1.0f, 25.0f, 1.0f },
    { "Drums - Room Crush", 12.0f, -0.3f, 30.0f, 1.0f },
    { "Bus - Glue Clip", 2.0f, -1.0f, 35.0f, 1.0f },
    { "Bus - Drum Bus Heat", 5.0f, -0.5f, 40.0f, 1.0f },
    { "Bus - Gentle Rounding", 1.5f, -2.0f, 60.0f, 1.0f },
    { "Vocals - Peak Tamer", 2.0f, -2.0f, 50.0f, 1.0f },
    { "Vocals - Presence Push", 4.0f, -1.0f, 30.0f, 1.0f },
    { "Master - Pre-Limiter -0.3", 1.0f, -0.3f, 20.0f, 1.0f },
    { "Master - Pre-Limiter -1", 1.0f, -1.0f, 25.0f, 1.0f },
    { "Master - Transparent Ceiling", 0.5f, -0.5f, 10.0f, 1.0f },
    { "Creative - Hard Edge", 8.0f, -0.3f, 0.0f, 1.0f },
    { "Creative - Soft Warmth", 5.0f, -2.0f, 80.0f, 1.0f },
    { "Creative - Lo-Fi Crunch", 15.0f, -3.0f, 5.0f, 0.0f },
} };

// Keeps the table's order. juce::StringArray compares element by element, so the listing test that
// uses this checks order as well as content.
juce::StringArray bankNames()
{
    juce::StringArray names;
    for (const auto& row : bank)
        names.add (row.name);
    return names;
}

TEST (FactoryBank, MatchesTheShippedTableExactly)
{
    const auto presets = makeFactoryPresets();
    // Fatal, because the loop below indexes presets by the bank's positions.
    ASSERT_EQ (presets.size(), bank.size());

    int withoutOversampling = 0;
    for (size_t i = 0; i < bank.size(); ++i)
    {
        SCOPED_TRACE (bank[i].name);
        const auto& preset = presets[i];
        EXPECT_EQ (preset.name, juce::String (bank[i].name));
        // Fatal as well: values[0] to values[3] are read below.
        ASSERT_EQ (preset.values.size(), 4u);

        const std::array<std::pair<const char*, float>, 4> expected {
            { { "drive", bank[i].drive }, { "ceiling", bank[i].ceiling }, { "softness", bank[i].softness }, { "os", bank[i].os } }
        };
        for (size_t v = 0; v < expected.size(); ++v)
        {
            EXPECT_EQ (preset.values[v].paramId, juce::String (expected[v].first));
            // Compared without a tolerance, since these are the numbers in the preset list itself
            // and no parameter range has converted them.
            EXPECT_EQ (preset.values[v].value, expected[v].second) << expected[v].first;
        }
        // Index 3 is os in the order checked above, so this counts the presets that have it at 0.
        withoutOversampling += preset.values[3].value == 0.0f ? 1 : 0;
    }
    // Together the two checks say that the one preset with os at 0 is also the last in the list.
    EXPECT_EQ (withoutOversampling, 1);
    EXPECT_EQ (presets.back().values[3].value, 0.0f);
}

TEST (FactoryBank, FreshInstallationListsExactlyTheBank)
{
    zeph::test::ScopedUserFolders folders;
    Processor processor;
    auto& presets = processor.getPresetManager();

    EXPECT_EQ (presets.getAllPresetNames(), bankNames());
    EXPECT_EQ (presets.getFactoryPresetNames(), bankNames());
    EXPECT_TRUE (presets.getUserPresetNames().isEmpty());
    // Nothing has been loaded yet, so the list is full but there is no current name, and untouched
    // parameters do not count as modified.
    EXPECT_TRUE (presets.getCurrentPresetName().isEmpty());
    EXPECT_FALSE (presets.isModified());
    EXPECT_EQ (presets.presetDirectory(), folders.presetFolder());
    EXPECT_FALSE (folders.presetFolder().exists()) << "listing must not create the folder";
}

TEST (FactoryBank, EveryPresetLoadsItsValuesAndLeavesBypassAlone)
{
    zeph::test::ScopedUserFolders folders;
    Processor processor;
    auto& presets = processor.getPresetManager();

    // Preset rows hold no bypass value. Running the bank once with bypass off and once with it on
    // shows that a load forces it neither way.
    for (const bool bypassed : { false, true })
    {
        for (const auto& row : bank)
        {
            SCOPED_TRACE (juce::String (row.name) + (bypassed ? " (bypassed)" : ""));
            // Start from the far end of every range so each value really has to move.
            zeph::test::setPlain (processor, "drive", 24.0f);
            zeph::test::setPlain (processor, "ceiling", -24.0f);
            zeph::test::setPlain (processor, "softness", 100.0f);
            // os has two states, so the opposite of the row's value is one minus it: 1 gives 0,
            // and 0 gives 1.
            zeph::test::setPlain (processor, "os", 1.0f - row.os);
            zeph::test::setPlain (processor, "bypass", bypassed ? 1.0f : 0.0f);

            ASSERT_TRUE (presets.loadPreset (row.name));
            // The tolerance covers float rounding on the way through the normalised range; os and
            // bypass are 0 or 1 and are compared exactly.
            EXPECT_NEAR (zeph::test::plain (processor, "drive"), row.drive, 1.0e-4f);
            EXPECT_NEAR (zeph::test::plain (processor, "ceiling"), row.ceiling, 1.0e-4f);
            EXPECT_NEAR (zeph::test::plain (processor, "softness"), row.softness, 1.0e-4f);
            EXPECT_EQ (zeph::test::plain (processor, "os"), row.os);
            EXPECT_EQ (zeph::test::plain (processor, "bypass"), bypassed ? 1.0f : 0.0f);
            EXPECT_EQ (presets.getCurrentPresetName(), juce::String (row.name));
            // The load itself moved the parameters, yet that must not count as an edit by the
            // user.
            EXPECT_FALSE (presets.isModified());
        }
    }
}

// A project saved with a factory preset reopens as the same bytes, and the
// preset kept as a user file reloads and saves as the same file.
TEST (FactoryBank, EveryPresetSurvivesSaveRestoreSaveByteForByte)
{
    zeph::test::ScopedUserFolders folders;
    Processor processor;
    auto& presets = processor.getPresetManager();

    for (const auto& row : bank)
    {
        SCOPED_TRACE (row.name);
        ASSERT_TRUE (presets.loadPreset (row.name));
        juce::MemoryBlock first, second;
        processor.getStateInformation (first);

        // Knows nothing but the saved blob, so whatever it saves again must have come from there.
        Processor reopened;
        reopened.setStateInformation (first.getData(), (int) first.getSize());
        reopened.getStateInformation (second);
        EXPECT_EQ (first, second);
        EXPECT_NEAR (zeph::test::plain (reopened, "drive"), row.drive, 1.0e-4f);

        const auto userName = juce::String ("Copy of ") + row.name;
        ASSERT_TRUE (presets.savePreset (userName));
        const auto file = folders.presetFolder().getChildFile (juce::File::createLegalFileName (userName) + ".zephpreset");
        const auto written = file.loadFileAsString();
        ASSERT_TRUE (written.isNotEmpty()) << file.getFullPathName();

        // Moves the parameters away, so that the values found afterwards come from the user file.
        // For the Default row itself this load changes no value.
        ASSERT_TRUE (presets.loadPreset ("Default"));
        ASSERT_TRUE (presets.loadPreset (userName));
        juce::MemoryBlock fromUserFile;
        processor.getStateInformation (fromUserFile);
        // The sessions differ only in the preset's name.
        const auto withoutSession = [] (const juce::MemoryBlock& blob) {
            // The state blob is a serialised ValueTree, which lets the session child be cut out
            // and the rest compared as XML text.
            auto tree = juce::ValueTree::readFromData (blob.getData(), blob.getSize());
            tree.removeChild (tree.getChildWithName (zeph::core::StateManager::sessionType), nullptr);
            return tree.toXmlString();
        };
        EXPECT_EQ (withoutSession (fromUserFile), withoutSession (first)) << "the user file holds the same values";
        ASSERT_TRUE (presets.savePreset (userName));
        EXPECT_EQ (file.loadFileAsString(), written);
    }
}

TEST (FactoryBank, PreviousFromDefaultWrapsToTheLastEntry)
{
    zeph::test::ScopedUserFolders folders;
    Processor processor;
    auto& presets = processor.getPresetManager();

    ASSERT_TRUE (presets.loadPreset ("Default"));
    // Default is the first entry, so one step back wraps to the end of the list. Without user
    // presets that is the last row of the bank.
    presets.selectAdjacentPreset (-1);
    EXPECT_EQ (presets.getCurrentPresetName(), "Creative - Lo-Fi Crunch");
    EXPECT_EQ (zeph::test::plain (processor, "os"), 0.0f);

    // User presets come after the factory ones, so the same step back must now end on this one.
    ASSERT_TRUE (presets.savePreset ("Zz User"));
    ASSERT_TRUE (presets.loadPreset ("Default"));
    presets.selectAdjacentPreset (-1);
    EXPECT_EQ (presets.getCurrentPresetName(), "Zz User");
}

} // namespace

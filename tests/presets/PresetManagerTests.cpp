/*
 * Drives real processors and real preset files through saving, loading, stepping, deleting,
 * naming, undo and A/B slots. A fixture owns one Processor; a test typically sets parameters in
 * plain units, acts through the PresetManager, then reads back parameters, files, change messages
 * and host callbacks. Change messages are queued and the host counts add up, so a test drains or
 * resets them before the action it wants to measure. A second processor with a single continuous
 * parameter covers the small differences that loading and the modified mark ignore.
 */
#include "PresetTestSupport.h"

#include "plugins/zephclipper/Processor.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{
using zeph::plugins::zephclipper::Processor;
using zeph::test::plain;
using zeph::test::setPlain;

// Members are built top to bottom and destroyed bottom up, and the order matters. The folders are
// in place before the processor exists, and both listeners detach while the processor and its
// manager are still alive. A listener declared above the processor would bind to an object that is
// not there yet.
class PresetManagerTest : public ::testing::Test
{
protected:
    zeph::test::ScopedUserFolders folders;
    std::unique_ptr<Processor> processor = std::make_unique<Processor>();
    zeph::core::PresetManager& presets = processor->getPresetManager();
    zeph::test::ChangeCounter changes { presets };
    zeph::test::HostSpy host { *processor };

    // Leaves guard, osfactor and delta as they are, so a test that depends on those sets them
    // itself. Bypass goes to 0 unless it is passed, which means a call without it also switches
    // bypass off.
    void setAll (float drive, float ceiling, float softness, float os, float bypass = 0.0f)
    {
        setPlain (*processor, "drive", drive);
        setPlain (*processor, "ceiling", ceiling);
        setPlain (*processor, "softness", softness);
        setPlain (*processor, "os", os);
        setPlain (*processor, "bypass", bypass);
    }

    // The continuous values get a tolerance of 1.0e-4 for float rounding on their way through text
    // and the parameter range; the switches have to match exactly.
    void expectAll (float drive, float ceiling, float softness, float os, float bypass)
    {
        EXPECT_NEAR (plain (*processor, "drive"), drive, 1.0e-4f);
        EXPECT_NEAR (plain (*processor, "ceiling"), ceiling, 1.0e-4f);
        EXPECT_NEAR (plain (*processor, "softness"), softness, 1.0e-4f);
        EXPECT_EQ (plain (*processor, "os"), os);
        EXPECT_EQ (plain (*processor, "bypass"), bypass);
    }

    // Only builds a path and creates nothing, so it also serves to check that a file is absent.
    // The name has to include the extension.
    juce::File userFile (const juce::String& fileName) const { return folders.presetFolder().getChildFile (fileName); }
};

TEST_F (PresetManagerTest, SavedFileHasTheStateLayoutWithoutBypass)
{
    // Bypass is on here so that its absence from the file is proof of filtering, not of a default
    // being skipped.
    setAll (7.5f, -4.0f, 33.3f, 0.0f, 1.0f);
    changes.take();

    ASSERT_TRUE (presets.savePreset ("My Mix"));
    // A juce::ChangeBroadcaster merges messages that are still pending, so 1 means that the save
    // announced itself, not that it sent exactly one message.
    EXPECT_EQ (changes.take(), 1);
    EXPECT_EQ (presets.getCurrentPresetName(), "My Mix");
    EXPECT_FALSE (presets.isModified());

    const auto file = userFile ("My Mix.zephpreset");
    ASSERT_TRUE (file.existsAsFile());
    const auto text = file.loadFileAsString();
    // Pins the declaration and the CRLF line ending as bytes, since the XML parser further down
    // would accept other spellings.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << text;
    EXPECT_FALSE (text.contains ("bypass")) << text;

    const auto xml = juce::XmlDocument::parse (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PARAMS");
    juce::StringArray ids;
    for (auto* child : xml->getChildIterator())
    {
        EXPECT_EQ (child->getTagName(), "PARAM");
        ids.add (child->getStringAttribute ("id"));
    }
    // One child per parameter in the state's own order, bypass and delta left out.
    juce::StringArray stateIds;
    for (const auto& child : processor->getStateManager().apvts.copyState())
        if (const auto id = child.getProperty ("id").toString(); id != "bypass" && id != "delta")
            stateIds.add (id);
    // Compares the unsorted lists, so a file with the right parameters in another order fails
    // here.
    EXPECT_EQ (ids.joinIntoString (","), stateIds.joinIntoString (",")) << text;
    // The order has been checked by now; sorting lets the next line name the expected ids whatever
    // order the state uses.
    ids.sort (false);
    EXPECT_EQ (ids.joinIntoString (","), "ceiling,drive,guard,os,osfactor,softness") << text;
    // The file holds plain units, so a drive of 7.5 is written as 7.5 and not as a position
    // between 0 and 1.
    EXPECT_EQ (xml->getChildByAttribute ("id", "drive")->getDoubleAttribute ("value"), 7.5);

    // Round trip: another state, then back; bypass stays where the user has it now.
    setAll (0.0f, -24.0f, 100.0f, 1.0f, 0.0f);
    ASSERT_TRUE (presets.loadPreset ("My Mix"));
    // Four values return from the file. Bypass was 1 when the file was saved and 0 just before the
    // load, and it has to stay 0.
    expectAll (7.5f, -4.0f, 33.3f, 0.0f, 0.0f);
    EXPECT_EQ (presets.getUserPresetNames(), juce::StringArray ({ "My Mix" }));
}

TEST_F (PresetManagerTest, TheGuardTravelsWithUserPresetsAndOlderFilesAndTheFactoryBankTurnItOff)
{
    setPlain (*processor, "guard", 2.0f);
    ASSERT_TRUE (presets.savePreset ("Guarded"));
    // Moves the guard away from the saved value; otherwise the 2 expected after loading could
    // simply be left over.
    setPlain (*processor, "guard", 0.0f);
    ASSERT_TRUE (presets.loadPreset ("Guarded"));
    EXPECT_EQ (plain (*processor, "guard"), 2.0f);

    // A file written before the guard existed.
    ASSERT_TRUE (userFile ("Older.zephpreset")
                     .replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PARAMS>\r\n"
                                       "  <PARAM id=\"drive\" value=\"4.0\"/>\r\n  <PARAM id=\"ceiling\" value=\"-1.0\"/>\r\n"
                                       "  <PARAM id=\"softness\" value=\"30.0\"/>\r\n  <PARAM id=\"os\" value=\"1.0\"/>\r\n"
                                       "</PARAMS>\r\n"));
    ASSERT_TRUE (presets.loadPreset ("Older"));
    // The guard stood at 2 from the load before, so 0 shows that a parameter missing from the file
    // is actively set back and not left alone.
    EXPECT_EQ (plain (*processor, "guard"), 0.0f);
    expectAll (4.0f, -1.0f, 30.0f, 1.0f, 0.0f);

    for (const auto& name : presets.getFactoryPresetNames())
    {
        // Set again for each name, because the load before has already turned the guard off and
        // would hide a preset that leaves it alone.
        setPlain (*processor, "guard", 1.0f);
        ASSERT_TRUE (presets.loadPreset (name));
        EXPECT_EQ (plain (*processor, "guard"), 0.0f) << name;
    }
}

// The oversampling factor is part of the sound: it travels with user presets
// like the guard, while files from before it and the factory bank keep 4x.
TEST_F (PresetManagerTest, TheFactorTravelsWithUserPresetsWhileOlderFilesAndTheFactoryBankKeep4x)
{
    // The value is the index of a choice: 2 is one of the other factors, and 0 is the 4x that
    // older files and the factory bank are expected to give.
    setPlain (*processor, "osfactor", 2.0f);
    ASSERT_TRUE (presets.savePreset ("Clean"));
    setPlain (*processor, "osfactor", 0.0f);
    ASSERT_TRUE (presets.loadPreset ("Clean"));
    EXPECT_EQ (plain (*processor, "osfactor"), 2.0f);

    ASSERT_TRUE (userFile ("Older.zephpreset")
                     .replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PARAMS>\r\n"
                                       "  <PARAM id=\"drive\" value=\"4.0\"/>\r\n  <PARAM id=\"os\" value=\"1.0\"/>\r\n"
                                       "</PARAMS>\r\n"));
    // The older file and the factory presets go through the same loop, as both lack the factor and
    // must end at index 0.
    std::vector<juce::String> names { "Older" };
    for (const auto& name : presets.getFactoryPresetNames())
        names.push_back (name);
    for (const auto& name : names)
    {
        // Starting each round from 2 makes the 0 below the work of this load and not of the one
        // before.
        setPlain (*processor, "osfactor", 2.0f);
        ASSERT_TRUE (presets.loadPreset (name));
        EXPECT_EQ (plain (*processor, "osfactor"), 0.0f) << name;
    }
}

// Delta chooses what the user listens to, like bypass: presets neither store
// nor change it, and A/B leaves it where it is, while the host state keeps it.
TEST_F (PresetManagerTest, DeltaStaysWhereTheUserPutItThroughPresetsResetAndAB)
{
    setPlain (*processor, "delta", 1.0f);
    setPlain (*processor, "drive", 5.0f);
    ASSERT_TRUE (presets.savePreset ("Listening"));
    // Delta is on while saving, so the file would have to mention it if presets stored it.
    EXPECT_FALSE (userFile ("Listening.zephpreset").loadFileAsString().contains ("delta"));

    struct Step
    {
        // Names the failing action in the output, since both loops report from the same EXPECT
        // line.
        const char* what;
        std::function<void()> act;
    };
    auto& state = processor->getStateManager();
    // The steps run in this order on one processor and build on each other. An ASSERT inside a
    // lambda returns from that lambda only, so a failed load is reported but the remaining steps
    // still run.
    const Step steps[] = {
        { "user preset", [&] { ASSERT_TRUE (presets.loadPreset ("Listening")); } },
        { "factory preset", [&] { ASSERT_TRUE (presets.loadPreset (presets.getFactoryPresetNames()[0])); } },
        { "stepping", [&] { presets.selectAdjacentPreset (1); } },
        { "reset", [&] { presets.resetToDefaults(); } },
        { "A/B", [&] { state.switchToSlot (1 - state.getActiveSlot()); } },
    };
    // Both values are needed: with 1 alone, an action that always switched delta on would pass,
    // and with 0 alone, one that always switched it off would.
    for (const auto delta : { 1.0f, 0.0f })
        for (const auto& step : steps)
        {
            setPlain (*processor, "delta", delta);
            step.act();
            EXPECT_EQ (plain (*processor, "delta"), delta) << step.what;
        }

    // A/B still carries bypass, and everything else, as before.
    setPlain (*processor, "drive", 3.0f);
    // The loop above switched slots twice, so slot 0 is active again and keeps drive 3 with bypass
    // 0. Slot 1 then gets drive 9 and bypass 1, and the switch back has to restore 3 and 0 while
    // delta keeps the 1 set in slot 1.
    state.switchToSlot (1 - state.getActiveSlot());
    setPlain (*processor, "drive", 9.0f);
    setPlain (*processor, "bypass", 1.0f);
    setPlain (*processor, "delta", 1.0f);
    state.switchToSlot (1 - state.getActiveSlot());
    EXPECT_EQ (plain (*processor, "drive"), 3.0f);
    EXPECT_EQ (plain (*processor, "bypass"), 0.0f);
    EXPECT_EQ (plain (*processor, "delta"), 1.0f);

    // A file that names delta (written by hand) does not switch it either.
    ASSERT_TRUE (userFile ("Hand.zephpreset")
                     .replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PARAMS>\r\n"
                                       "  <PARAM id=\"drive\" value=\"2.0\"/>\r\n  <PARAM id=\"delta\" value=\"0.0\"/>\r\n"
                                       "</PARAMS>\r\n"));
    // The file says 0 for delta while the processor has 1, so loading has to skip the entry and
    // still take drive from the same file.
    ASSERT_TRUE (presets.loadPreset ("Hand"));
    EXPECT_EQ (plain (*processor, "drive"), 2.0f);
    EXPECT_EQ (plain (*processor, "delta"), 1.0f);

    // The host state keeps it.
    juce::MemoryBlock saved;
    processor->getStateInformation (saved);
    Processor restored;
    // Restores into a fresh processor, so the delta value can only come from the saved block and
    // not from what this one already holds.
    restored.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (plain (restored, "delta"), 1.0f);
}

TEST_F (PresetManagerTest, OneNameForHeaderListFileAndStepping)
{
    using Check = zeph::core::PresetManager::NameCheck;
    // What the user types, the verdict on it, and the cleaned name that comes back even when the
    // name is refused.
    struct Case
    {
        juce::String typed;
        Check::Verdict verdict;
        juce::String name;
    };
    // Longer than the 128 characters that a name keeps, so the case below shows that it is cut and
    // reported as adjusted.
    const juce::String longName = juce::String::repeatedString ("x", 300);
    // Trimming outer spaces alone still counts as accepted, while dropping a character or cutting
    // the length counts as adjusted. The other verdicts apply to the cleaned name: "Drums -
    // Smash/" loses its slash and is then reserved, and "/.x" becomes ".x" and starts with a dot.
    // Empty means that nothing but spaces was typed, unusable that nothing legal was left. Dots
    // elsewhere, as in "a.b.", are fine.
    const Case cases[] {
        { "  Kick 2  ", Check::accepted, "Kick 2" },
        { "a/b", Check::adjusted, "ab" },
        { "My/Preset?", Check::adjusted, "MyPreset" },
        { longName, Check::adjusted, longName.substring (0, 128) },
        { " / Lead", Check::adjusted, "Lead" },
        { "", Check::empty, "" },
        { "   ", Check::empty, "" },
        { "?/*", Check::unusable, "" },
        { "default", Check::reserved, "default" },
        { " DEFAULT ", Check::reserved, "DEFAULT" },
        { "drums - smash", Check::reserved, "drums - smash" },
        { "Drums - Smash/", Check::reserved, "Drums - Smash" },
        { "...", Check::startsWithDot, "..." },
        { " .hidden", Check::startsWithDot, ".hidden" },
        { "/.x", Check::startsWithDot, ".x" },
        { "a.b.", Check::accepted, "a.b." },
    };
    for (const auto& c : cases)
    {
        // Cut to 20 characters so that the 300-character case does not flood a failure message.
        SCOPED_TRACE (c.typed.substring (0, 20));
        const auto check = presets.checkName (c.typed);
        EXPECT_EQ (check.verdict, c.verdict);
        EXPECT_EQ (check.name, c.name);
        // Only these two verdicts allow a save; the others have to make savePreset return false.
        EXPECT_EQ (check.canSave(), c.verdict == Check::accepted || c.verdict == Check::adjusted);
    }

    // Saved under the adjusted name: the header, the list, the file and stepping agree.
    ASSERT_TRUE (presets.savePreset ("Alpha"));
    ASSERT_TRUE (presets.savePreset ("a/b"));
    EXPECT_EQ (presets.getCurrentPresetName(), "ab");
    EXPECT_TRUE (userFile ("ab.zephpreset").existsAsFile());
    // The list is sorted without regard to case: "ab" comes before "Alpha" because b sorts before
    // l. A case-sensitive sort would put the capital A first.
    EXPECT_EQ (presets.getUserPresetNames(), juce::StringArray ({ "ab", "Alpha" }));
    presets.selectAdjacentPreset (+1);
    EXPECT_EQ (presets.getCurrentPresetName(), "Alpha");

    ASSERT_TRUE (presets.savePreset (longName));
    EXPECT_EQ (presets.getCurrentPresetName(), longName.substring (0, 128));

    // Looks the current name up in the list, which fails if the header kept the typed 300
    // characters while the file got 128.
    EXPECT_TRUE (presets.getUserPresetNames().contains (presets.getCurrentPresetName()));
    presets.selectAdjacentPreset (-1);
    EXPECT_EQ (presets.getCurrentPresetName(), "Alpha") << "the long name sits after Alpha in the list";

    // Refused names write nothing and change nothing.
    changes.take();
    for (const auto* refused : { "default", "Default", "drums - smash", "   " })
        EXPECT_FALSE (presets.savePreset (refused)) << refused;
    EXPECT_EQ (changes.take(), 0);
    EXPECT_EQ (presets.getCurrentPresetName(), "Alpha");
    // The three are "ab", "Alpha" and the shortened long name.
    EXPECT_EQ (presets.getUserPresetNames().size(), 3);

    // Names that only the case sets apart would be one file on Windows: the
    // second is refused and names the first; the same name again overwrites.
    const auto clash = presets.checkName ("ALPHA");
    EXPECT_EQ (clash.verdict, Check::caseClash);
    EXPECT_EQ (clash.existing, "Alpha");
    EXPECT_FALSE (presets.savePreset ("ALPHA"));
    EXPECT_FALSE (userFile ("ALPHA.zephpreset").existsAsFile());
    EXPECT_EQ (presets.checkName ("Alpha").verdict, Check::accepted);
    EXPECT_TRUE (presets.savePreset ("Alpha"));
    EXPECT_FALSE (presets.savePreset ("..."));
    // Still three: saving "Alpha" again replaced its file, and the two refused names added none.
    EXPECT_EQ (presets.getUserPresetNames().size(), 3);
}

TEST_F (PresetManagerTest, NamesWithoutAnyLegalCharacterAreRefused)
{
    changes.take();
    EXPECT_FALSE (presets.savePreset ("?/*"));
    EXPECT_FALSE (presets.savePreset (""));
    EXPECT_FALSE (presets.loadPreset (""));
    EXPECT_EQ (changes.take(), 0);
    // Accepts a folder that was never created as well as an empty one; what counts is that the
    // refused saves left no file or directory behind.
    EXPECT_FALSE (folders.presetFolder().exists() && folders.presetFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories) > 0);

    // A stray nameless file is not offered either.
    folders.presetFolder().createDirectory();
    // Taking the extension off this name leaves an empty string, which could be neither shown in
    // the list nor loaded.
    userFile (".zephpreset").replaceWithText ("<PARAMS/>");
    EXPECT_TRUE (presets.getUserPresetNames().isEmpty());
}

TEST_F (PresetManagerTest, UserFileNamedLikeAFactoryPresetNeverShadowsIt)
{
    // Such a file can no longer be saved, but one copied into the folder is listed.
    setAll (20.0f, -6.0f, 90.0f, 0.0f);
    // Saved under a free name and then renamed on disk, because savePreset refuses the name of a
    // factory preset.
    ASSERT_TRUE (presets.savePreset ("Smash Copy"));
    ASSERT_TRUE (userFile ("Smash Copy.zephpreset").moveFileTo (userFile ("Drums - Smash.zephpreset")));

    const auto all = presets.getAllPresetNames();
    // The bank has 17 presets, so the one user file makes 18. The name appears twice: indexOf
    // finds the factory entry at 1, and the file takes the last place, 17.
    EXPECT_EQ (all.size(), 18);
    EXPECT_EQ (all.indexOf ("Drums - Smash"), 1);
    EXPECT_EQ (all[17], "Drums - Smash");

    ASSERT_TRUE (presets.loadPreset ("Drums - Smash"));
    // These are the factory values. The file holds a drive of 20 and a ceiling of -6, so loading
    // it by mistake would show at once.
    expectAll (9.0f, -0.3f, 10.0f, 1.0f, 0.0f);

    changes.take();
    // The name belongs to the factory preset, so deleting does nothing at all: the file stays, the
    // current preset stays, and no message goes out.
    presets.deletePreset ("Drums - Smash");
    EXPECT_TRUE (userFile ("Drums - Smash.zephpreset").existsAsFile());
    EXPECT_EQ (presets.getCurrentPresetName(), "Drums - Smash");
    EXPECT_EQ (changes.take(), 0);
}

TEST_F (PresetManagerTest, SavingAgainReplacesTheFile)
{
    setPlain (*processor, "drive", 3.0f);
    ASSERT_TRUE (presets.savePreset ("Keeper"));
    setPlain (*processor, "drive", 7.0f);
    ASSERT_TRUE (presets.savePreset ("Keeper"));

    EXPECT_EQ (presets.getUserPresetNames(), juce::StringArray ({ "Keeper" }));
    // Counts files and directories of any name, so a temporary or backup file left by the second
    // save would fail the test.
    EXPECT_EQ (folders.presetFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    // Neither saved value is 0, so the 7 below has to come from the file, and from its second
    // version, not the 3 of the first.
    setPlain (*processor, "drive", 0.0f);
    ASSERT_TRUE (presets.loadPreset ("Keeper"));
    EXPECT_NEAR (plain (*processor, "drive"), 7.0f, 1.0e-4f);
}

TEST_F (PresetManagerTest, FailedSaveChangesNothing)
{
    // A file where the plug-in's folder should be makes the preset folder impossible to create.
    const auto blocker = folders.presetFolder().getParentDirectory();
    // The blocker needs a parent directory to sit in, and that one may not exist yet in a new set
    // of user folders.
    ASSERT_TRUE (blocker.getParentDirectory().createDirectory());
    ASSERT_TRUE (blocker.replaceWithText ("in the way"));
    ASSERT_TRUE (presets.loadPreset ("Drums - Smash"));
    // The preset has a drive of 9, so this marks it as modified. A save that failed halfway could
    // show itself by clearing the mark or by changing the name.
    setPlain (*processor, "drive", 1.0f);
    changes.take();

    EXPECT_FALSE (presets.savePreset ("Lost"));
    EXPECT_EQ (presets.getCurrentPresetName(), "Drums - Smash");
    EXPECT_TRUE (presets.isModified());
    EXPECT_EQ (changes.take(), 0);
    // The file in the way has to survive with its content; a save must not clear a path for itself
    // by replacing it.
    EXPECT_EQ (blocker.loadFileAsString(), "in the way");
}

TEST_F (PresetManagerTest, SteppingWrapsAroundBothWays)
{
    ASSERT_TRUE (presets.savePreset ("Zeta"));
    // Saved after "Zeta" but expected before it, so the user part of the list follows the names
    // and not the time of saving.
    ASSERT_TRUE (presets.savePreset ("Alpha"));
    const auto all = presets.getAllPresetNames();
    ASSERT_EQ (all.size(), 19);
    EXPECT_EQ (all[17], "Alpha");
    EXPECT_EQ (all[18], "Zeta");

    struct Step
    {
        const char* from;
        int delta;
        const char* to;
    };
    // Covers both ends of the list of 19 and the seam between the banks: "Default" is first at 0,
    // "Creative - Lo-Fi Crunch" is the last factory preset at 16, and "Alpha" at 17 is the first
    // user preset.
    const Step steps[] = {
        { "Zeta", +1, "Default" },
        { "Default", -1, "Zeta" },
        { "Drums - Smash", +1, "Drums - Peak Shave" },
        { "Drums - Smash", -1, "Default" },
        { "Creative - Lo-Fi Crunch", +1, "Alpha" },
        { "Alpha", -1, "Creative - Lo-Fi Crunch" },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (juce::String (step.from) + " " + juce::String (step.delta));
        // Loading sets the starting point, so each row stands alone and does not depend on where
        // the row before ended.
        ASSERT_TRUE (presets.loadPreset (step.from));
        presets.selectAdjacentPreset (step.delta);
        EXPECT_EQ (presets.getCurrentPresetName(), juce::String (step.to));
    }

    // With no current preset there is no position to step from, and both directions lead to
    // "Default" rather than to a neighbour or to the last entry.
    for (const int delta : { +1, -1 })
    {
        // Deleting the current preset leaves none current.
        ASSERT_TRUE (presets.savePreset ("Temporary"));
        presets.deletePreset ("Temporary");
        ASSERT_TRUE (presets.getCurrentPresetName().isEmpty());
        // Moves drive off its default, so the 0 below shows that "Default" was really loaded and
        // not just named.
        setPlain (*processor, "drive", 12.0f);
        presets.selectAdjacentPreset (delta);
        EXPECT_EQ (presets.getCurrentPresetName(), "Default") << delta;
        EXPECT_EQ (plain (*processor, "drive"), 0.0f);
    }
}

TEST_F (PresetManagerTest, DeletingAUserPreset)
{
    ASSERT_TRUE (presets.savePreset ("Other"));
    ASSERT_TRUE (presets.savePreset ("Current"));
    changes.take();

    presets.deletePreset ("Other");
    EXPECT_FALSE (userFile ("Other.zephpreset").exists());
    EXPECT_EQ (presets.getCurrentPresetName(), "Current");
    // The list of presets changed although the current one did not, so listeners still have to
    // hear of it.
    EXPECT_EQ (changes.take(), 1);

    presets.deletePreset ("Current");
    EXPECT_FALSE (userFile ("Current.zephpreset").exists());
    EXPECT_TRUE (presets.getCurrentPresetName().isEmpty());
    EXPECT_EQ (changes.take(), 1);
    // With no current preset the mark compares with the defaults, and the values have not moved
    // from them in this test.
    EXPECT_FALSE (presets.isModified()) << "Current held the defaults";

    // There is no such file, yet a message still goes out, in contrast to a factory name, where
    // deleting stays silent.
    presets.deletePreset ("Never Saved");
    EXPECT_EQ (changes.take(), 1);
    EXPECT_TRUE (presets.getUserPresetNames().isEmpty());
}

TEST_F (PresetManagerTest, LoadingEqualValuesTellsTheHostNothingButStillNotifies)
{
    // This reaches the host as one value change without a gesture, which is the extra 1 in the
    // count after the load.
    setPlain (*processor, "bypass", 1.0f);
    ASSERT_TRUE (presets.loadPreset ("Drums - Smash"));
    EXPECT_GT (host.gestureBegins, 0);
    // Every gesture that was begun has to be ended, or a host could go on treating the parameter
    // as held.
    EXPECT_EQ (host.gestureBegins, host.gestureEnds);
    EXPECT_EQ (host.valueChanges, host.gestureBegins + 1) << "one change per moved parameter plus the bypass set";
    EXPECT_EQ (changes.take(), 1);

    host.reset();
    ASSERT_TRUE (presets.loadPreset ("Drums - Smash"));
    // All values are equal already, so the load sends the host nothing, which keeps it from
    // recording automation for a parameter that did not move. The change message still goes out,
    // as listeners may have to refresh the name.
    EXPECT_EQ (host.valueChanges, 0);
    EXPECT_EQ (host.gestureBegins, 0);
    EXPECT_EQ (host.gestureEnds, 0);
    EXPECT_EQ (changes.take(), 1);
    EXPECT_EQ (presets.getCurrentPresetName(), "Drums - Smash");

    // The same holds for a user file holding the current values.
    ASSERT_TRUE (presets.savePreset ("Same"));
    // Saving sends a message of its own; without this call it could be taken for the one that the
    // load has to send.
    changes.take();
    host.reset();
    ASSERT_TRUE (presets.loadPreset ("Same"));
    EXPECT_EQ (host.valueChanges, 0);
    EXPECT_EQ (changes.take(), 1);
    EXPECT_EQ (presets.getCurrentPresetName(), "Same");
    EXPECT_EQ (plain (*processor, "bypass"), 1.0f);
}

TEST_F (PresetManagerTest, ModifiedTracksTheSoundButNotTheMonitoringSwitches)
{
    ASSERT_TRUE (presets.loadPreset ("Bus - Glue Clip"));

    struct Move
    {
        const char* id;
        // A step off the preset's value and the way back to exactly that value.
        float away, back;
        bool marks;
    };
    // Each move is one step of the parameter's grid, the smallest a user can
    // make. Presets store no monitoring switch, so those change nothing of it.
    const Move moves[] = {
        { "drive", 2.01f, 2.0f, true },
        { "ceiling", -1.01f, -1.0f, true },
        { "softness", 35.1f, 35.0f, true },
        { "os", 0.0f, 1.0f, true },
        { "guard", 2.0f, 0.0f, true },
        { "bypass", 1.0f, 0.0f, false },
        { "delta", 1.0f, 0.0f, false },
    };
    for (const auto& move : moves)
    {
        SCOPED_TRACE (move.id);
        // Checked before the move as well, so a mark left by the row before is not taken for the
        // effect of this one.
        EXPECT_FALSE (presets.isModified());
        setPlain (*processor, move.id, move.away);
        EXPECT_EQ (presets.isModified(), move.marks);
        setPlain (*processor, move.id, move.back);
        EXPECT_FALSE (presets.isModified());
    }

    // Both switched on together still leave the preset as it was.
    setPlain (*processor, "bypass", 1.0f);
    setPlain (*processor, "delta", 1.0f);
    EXPECT_FALSE (presets.isModified());
    setPlain (*processor, "bypass", 0.0f);
    setPlain (*processor, "delta", 0.0f);

    setPlain (*processor, "drive", 5.0f);
    // Saving makes the current values the new reference: a drive of 5 differs from the loaded
    // preset but not from "Saved".
    ASSERT_TRUE (presets.savePreset ("Saved"));
    EXPECT_FALSE (presets.isModified());
}

// Each A/B slot has the preset it was set up from, with its own modified
// mark, in the editor and in a reopened project.
TEST_F (PresetManagerTest, EachSlotKeepsItsOwnPresetAndMark)
{
    auto& state = processor->getStateManager();
    ASSERT_TRUE (presets.loadPreset ("Drums - Peak Shave"));
    state.switchToSlot (1);
    EXPECT_EQ (presets.getCurrentPresetName(), "Drums - Peak Shave") << "b starts as a copy of a";
    ASSERT_TRUE (presets.loadPreset ("Bus - Glue Clip"));
    // The preset has a drive of 2, so slot 1 is now modified while slot 0 keeps an unmodified
    // preset. The checks below need the two to differ.
    setPlain (*processor, "drive", 7.0f);

    state.switchToSlot (0);
    EXPECT_EQ (presets.getCurrentPresetName(), "Drums - Peak Shave");
    EXPECT_FALSE (presets.isModified());
    EXPECT_NEAR (plain (*processor, "drive"), 3.0f, 1.0e-4f);

    state.switchToSlot (1);
    EXPECT_EQ (presets.getCurrentPresetName(), "Bus - Glue Clip");
    EXPECT_TRUE (presets.isModified());

    // The host state carries both: the active slot's and the other's.
    juce::MemoryBlock saved;
    // Saved while slot 1 is active, so the reopened processor should start in the modified preset
    // and find the other one behind the switch.
    processor->getStateInformation (saved);
    Processor reopened;
    reopened.setStateInformation (saved.getData(), (int) saved.getSize());
    auto& reopenedPresets = reopened.getPresetManager();
    EXPECT_EQ (reopenedPresets.getCurrentPresetName(), "Bus - Glue Clip");
    EXPECT_TRUE (reopenedPresets.isModified());
    reopened.getStateManager().switchToSlot (0);
    EXPECT_EQ (reopenedPresets.getCurrentPresetName(), "Drums - Peak Shave");
    EXPECT_FALSE (reopenedPresets.isModified());

    // A slot left with no preset comes back with none.
    state.switchToSlot (0);
    // Resetting first means that "Mine" holds the defaults. Deleting it then leaves a slot with no
    // preset whose values still equal the defaults, as the last check expects.
    presets.resetToDefaults();
    ASSERT_TRUE (presets.savePreset ("Mine"));
    presets.deletePreset ("Mine");
    ASSERT_TRUE (presets.getCurrentPresetName().isEmpty());
    state.switchToSlot (1);
    EXPECT_EQ (presets.getCurrentPresetName(), "Bus - Glue Clip");
    state.switchToSlot (0);
    EXPECT_TRUE (presets.getCurrentPresetName().isEmpty());
    EXPECT_FALSE (presets.isModified()) << "the defaults, compared with the defaults";
}

TEST_F (PresetManagerTest, StateRestoreKeepsTheNameAndShowsTheDifference)
{
    ASSERT_TRUE (presets.loadPreset ("Vocals - Peak Tamer"));
    juce::MemoryBlock state;
    setPlain (*processor, "drive", 11.0f);
    // Captures the preset's name together with a drive of 11, which is not the preset's own value.
    processor->getStateInformation (state);
    // Puts the preset's own drive back and clears the mark, so both the 11 and the mark below have
    // to come from restoring the state.
    ASSERT_TRUE (presets.loadPreset ("Vocals - Peak Tamer"));

    processor->setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (presets.getCurrentPresetName(), "Vocals - Peak Tamer");
    EXPECT_NEAR (plain (*processor, "drive"), 11.0f, 1.0e-4f);
    EXPECT_TRUE (presets.isModified());
}

TEST_F (PresetManagerTest, AfterDeletingTheCurrentPresetTheMarkComparesWithTheDefaults)
{
    setAll (12.0f, -6.0f, 70.0f, 0.0f);
    ASSERT_TRUE (presets.savePreset ("Loud"));
    ASSERT_FALSE (presets.isModified());

    presets.deletePreset ("Loud");
    EXPECT_TRUE (presets.getCurrentPresetName().isEmpty());
    // No value has moved since the save; the mark changes because the reference changed from the
    // deleted preset to the defaults.
    EXPECT_TRUE (presets.isModified()) << "the values are not the defaults that no preset stands for";

    presets.resetToDefaults();
    EXPECT_FALSE (presets.isModified());
    setPlain (*processor, "bypass", 1.0f);
    EXPECT_FALSE (presets.isModified()) << "bypass is monitoring, not a change of the defaults";
}

/** Each preset action is one undo step: undo takes back that action alone,
    never the click made before it in a step that was still open. */
TEST_F (PresetManagerTest, EachPresetActionIsAnUndoStepOfItsOwn)
{
    ASSERT_TRUE (presets.loadPreset ("Bus - Glue Clip"));
    // Differs from the values set by hand in the loop, so loading "Mine" there really moves
    // parameters and leaves something to undo.
    setAll (1.0f, -2.0f, 3.0f, 1.0f);
    ASSERT_TRUE (presets.savePreset ("Mine"));

    struct Case
    {
        const char* name;
        // Takes the manager as an argument because each case runs on a processor of its own; the
        // fixture's only wrote the file for "Mine".
        std::function<void (zeph::core::PresetManager&)> act;
    };
    const Case cases[] {
        { "load a factory preset", [] (auto& p) { p.loadPreset ("Drums - Smash"); } },
        { "load a user preset", [] (auto& p) { p.loadPreset ("Mine"); } },
        { "previous", [] (auto& p) { p.selectAdjacentPreset (-1); } },
        { "next", [] (auto& p) { p.selectAdjacentPreset (+1); } },
        { "reset to defaults", [] (auto& p) { p.resetToDefaults(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Processor p;
        auto& state = p.getStateManager();
        auto& manager = p.getPresetManager();
        ASSERT_TRUE (manager.loadPreset ("Bus - Glue Clip"));

        // Groups drive and softness into one step of their own, which the second undo below must
        // not touch.
        state.beginUndoStep();
        setPlain (p, "drive", 12.0f);
        setPlain (p, "softness", 70.0f);

        // A click on the off/4x switch: its own step, which stays open.
        state.beginUndoStep();
        setPlain (p, "os", 0.0f);
        // The reference for the first undo: every parameter as it was just before the action, not
        // only those changed by hand.
        const auto afterClick = zeph::test::plainValues (p);

        c.act (manager);
        // An action that moved nothing would leave no step of its own, and the undo below would
        // then take back the click.
        ASSERT_NE (zeph::test::plainValues (p), afterClick) << "the action moves something";
        EXPECT_TRUE (state.undoManager.undo());
        for (const auto& [id, value] : afterClick)
            EXPECT_NEAR (plain (p, id), value, 1.0e-4f) << id;

        // The second undo takes back only the click: os returns to the preset's 1, while the drive
        // of 12 from the step before it stays.
        EXPECT_TRUE (state.undoManager.undo());
        EXPECT_EQ (plain (p, "os"), 1.0f) << "the click is a step of its own";
        EXPECT_EQ (plain (p, "drive"), 12.0f);
    }
}

//==============================================================================
// A plug-in with one continuous parameter shows the two thresholds, which the clipper's
// stepped parameters cannot get close to.
class FineProcessor : public zeph::core::ProcessorBase
{
public:
    // The list passed here holds "fine" alone, yet the processor also answers to "bypass", which
    // the base class adds and the reset test below uses.
    FineProcessor() : ProcessorBase ({ "FineTest", "0.0.1", 1, false }, makeParameters(), makePresets()) {}

    juce::AudioProcessorEditor* createEditor() override { return nullptr; }

private:
    static ParameterList makeParameters()
    {
        ParameterList list;
        // The range has no interval, so values are not snapped to a grid. It runs from 0 to 1,
        // which makes plain and normalised values the same and lets the tests pass them straight
        // to setValueNotifyingHost.
        list.push_back (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "fine", 1 }, "Fine",
                                                                     juce::NormalisableRange<float> (0.0f, 1.0f), 0.25f));
        return list;
    }

    // The preset's 0.5 differs from the parameter's default of 0.25, so a load can be told from a
    // reset.
    static std::vector<zeph::core::FactoryPreset> makePresets() { return { { "Half", { { "fine", 0.5f } } } }; }

    void prepareDsp (double, int) override {}
    void processDsp (juce::AudioBuffer<float>&) override {}
};

TEST (PresetThresholds, TinyDifferencesAreNeitherSentNorCountedAsModified)
{
    zeph::test::ScopedUserFolders folders;
    FineProcessor processor;
    auto& presets = processor.getPresetManager();
    auto& fine = zeph::test::rangedParameter (processor, "fine");
    zeph::test::HostSpy host (processor);

    struct Case
    {
        float start;
        bool sent;
    };
    // The limit for sending lies between the two sizes: 5.0e-7 away from 0.5 counts as equal, and
    // 5.0e-6 is sent, above as well as below the preset's value.
    for (const auto& c : { Case { 0.5f + 5.0e-7f, false }, Case { 0.5f + 5.0e-6f, true }, Case { 0.5f - 5.0e-6f, true } })
    {
        SCOPED_TRACE (c.start);
        fine.setValueNotifyingHost (c.start);
        // Clears the change that setting the start value has just caused, so the counts belong to
        // the load alone.
        host.reset();
        ASSERT_TRUE (presets.loadPreset ("Half"));
        EXPECT_EQ (host.gestureBegins, c.sent ? 1 : 0);
        EXPECT_EQ (host.valueChanges, c.sent ? 1 : 0);
        // A difference too small to send is not written either: the parameter keeps its start
        // value instead of moving to 0.5 unannounced.
        EXPECT_EQ (fine.getValue(), c.sent ? 0.5f : c.start);
    }

    ASSERT_TRUE (presets.loadPreset ("Half"));
    // The mark is coarser than the sending limit: 0.50005 and 0.49995 still count as the preset,
    // 0.5002 and 0.4998 do not. A difference of 5.0e-6 is therefore sent on a load but never shown
    // as a modification.
    for (const auto& [offset, modified] : { std::pair { 5.0e-5f, false }, std::pair { 2.0e-4f, true } })
    {
        SCOPED_TRACE (offset);
        fine.setValueNotifyingHost (0.5f + offset);
        EXPECT_EQ (presets.isModified(), modified);
        fine.setValueNotifyingHost (0.5f - offset);
        EXPECT_EQ (presets.isModified(), modified);
    }
}

TEST (PresetThresholds, ResetLeavesBypassAndSendsOnlyRealChanges)
{
    zeph::test::ScopedUserFolders folders;
    FineProcessor processor;
    auto& presets = processor.getPresetManager();
    zeph::test::HostSpy host (processor);

    zeph::test::setPlain (processor, "bypass", 1.0f);
    host.reset();
    presets.resetToDefaults();
    // "fine" is still at its default and bypass is not part of a reset, so there is nothing to
    // send even though bypass is on.
    EXPECT_EQ (host.valueChanges, 0);

    zeph::test::setPlain (processor, "fine", 0.9f);
    host.reset();
    presets.resetToDefaults();
    // One change for "fine", from 0.9 back to 0.25; a second would mean that the reset had touched
    // bypass.
    EXPECT_EQ (host.valueChanges, 1);
    EXPECT_EQ (host.gestureBegins, 1);
    EXPECT_EQ (zeph::test::plain (processor, "fine"), 0.25f);
    EXPECT_EQ (zeph::test::plain (processor, "bypass"), 1.0f);
}

} // namespace

/*
 * Exercises the reading of user preset files, from odd but loadable ones to files that must be
 * refused, and the choice of the folder they live in. PresetFileTest puts files straight into the
 * preset folder, loads them through the preset manager, and checks parameter values, current name
 * and change notifications. The refusal tests also watch the host side, since a rejected file must
 * leave no trace there. PresetFolderTest instead varies HOME, XDG_CONFIG_HOME and the working
 * directory, which belong to the whole process, so each case sets its environment before it builds
 * a Processor.
 */
#include "PresetTestSupport.h"

#include "core/PresetFile.h"
#include "plugins/zephclipper/Processor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sys/stat.h>

namespace
{
using zeph::plugins::zephclipper::Processor;
using zeph::test::plain;
using zeph::test::setPlain;

// Wraps parameter elements in an XML declaration and a PARAMS root with CRLF line ends. Empty
// children give a well-formed preset that lists no values.
juce::String presetDocument (const juce::String& children)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<PARAMS>\r\n" + children + "</PARAMS>\r\n";
}

class PresetFileTest : public ::testing::Test
{
protected:
    // Tests write files here without going through savePreset, so the folder is made up front.
    void SetUp() override { folders.presetFolder().createDirectory(); }

    void write (const juce::String& name, const juce::String& text)
    {
        // The flags turn off UTF-16 and the byte order mark, and the null line ending leaves line
        // breaks as they are, so the file holds the text just as the case spells it. A failed
        // assertion leaves only this helper, not the test that called it.
        ASSERT_TRUE (folders.presetFolder().getChildFile (name + ".zephpreset").replaceWithText (text, false, false, nullptr));
    }

    // Far from every default and from every value the cases load, so each change is visible.
    void moveEverything()
    {
        setPlain (*processor, "drive", 17.0f);
        setPlain (*processor, "ceiling", -13.0f);
        setPlain (*processor, "softness", 77.0f);
        setPlain (*processor, "os", 0.0f);
    }

    // The order of these members matters. The folders come before the processor, presets refers
    // into the processor, and changes is built on presets; destruction runs the other way, so
    // nothing outlives what it refers to.
    zeph::test::ScopedUserFolders folders;
    std::unique_ptr<Processor> processor = std::make_unique<Processor>();
    zeph::core::PresetManager& presets = processor->getPresetManager();
    zeph::test::ChangeCounter changes { presets };
};

TEST_F (PresetFileTest, ReadingIsLenient)
{
    // children goes inside the root element, and the four numbers are the plain values expected
    // after the load. A parameter that the file leaves out or gives no usable value is expected at
    // its default (0, -0.3, 20, 1), not where moveEverything put it.
    struct Case
    {
        const char* label;
        juce::String children;
        float drive, ceiling, softness, os;
    };
    // Reading as 0 and being skipped are different outcomes. An empty softness gives 0, while a
    // softness of -inf is skipped and gives the default of 20. Snapping takes a drive of 3.004 to
    // 3 and an os of 0.4 to 0, and clamping takes an os of 7 to 1.
    const Case cases[] = {
        { "bypass is ignored", "<PARAM id=\"bypass\" value=\"1\"/><PARAM id=\"drive\" value=\"5\"/>", 5.0f, -0.3f, 20.0f, 1.0f },
        { "unknown id is ignored", "<PARAM id=\"wobble\" value=\"3\"/><PARAM id=\"softness\" value=\"40\"/>", 0.0f, -0.3f, 40.0f, 1.0f },
        { "out of range is clamped", "<PARAM id=\"drive\" value=\"99\"/><PARAM id=\"ceiling\" value=\"-50\"/>"
                                     "<PARAM id=\"softness\" value=\"-3\"/><PARAM id=\"os\" value=\"7\"/>",
          24.0f, -24.0f, 0.0f, 1.0f },
        { "only drive", "<PARAM id=\"drive\" value=\"6\"/>", 6.0f, -0.3f, 20.0f, 1.0f },
        { "values snap to the grid", "<PARAM id=\"drive\" value=\"3.004\"/><PARAM id=\"os\" value=\"0.4\"/>", 3.0f, -0.3f, 20.0f, 0.0f },
        { "text that is no number reads as 0", "<PARAM id=\"drive\" value=\"loud\"/><PARAM id=\"softness\" value=\"\"/>", 0.0f, -0.3f, 0.0f, 1.0f },
        { "children without id or value are skipped", "<PARAM value=\"9\"/><PARAM id=\"\" value=\"9\"/><PARAM id=\"drive\"/>", 0.0f, -0.3f, 20.0f, 1.0f },
        { "non-finite values are skipped", "<PARAM id=\"drive\" value=\"nan\"/><PARAM id=\"ceiling\" value=\"inf\"/>"
                                           "<PARAM id=\"softness\" value=\"-inf\"/><PARAM id=\"os\" value=\"0\"/>",
          0.0f, -0.3f, 20.0f, 0.0f },
        { "beyond float range is clamped", "<PARAM id=\"drive\" value=\"1e300\"/><PARAM id=\"ceiling\" value=\"-1e300\"/>", 24.0f, -24.0f, 20.0f, 1.0f },
        { "later duplicates win", "<PARAM id=\"drive\" value=\"2\"/><PARAM id=\"drive\" value=\"4\"/>", 4.0f, -0.3f, 20.0f, 1.0f },
    };

    for (const bool bypassed : { false, true })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.label) + (bypassed ? " (bypassed)" : ""));
            // The same file name is reused for each case, so every load has to read the file
            // afresh instead of reusing an earlier result.
            write ("Case", presetDocument (c.children));
            moveEverything();
            setPlain (*processor, "bypass", bypassed ? 1.0f : 0.0f);
            // Drops the notifications caused by the set-up moves, so that the count taken after
            // the load is the load's own.
            changes.take();

            ASSERT_TRUE (presets.loadPreset ("Case"));
            EXPECT_NEAR (plain (*processor, "drive"), c.drive, 1.0e-4f);
            EXPECT_NEAR (plain (*processor, "ceiling"), c.ceiling, 1.0e-4f);
            EXPECT_NEAR (plain (*processor, "softness"), c.softness, 1.0e-4f);
            EXPECT_EQ (plain (*processor, "os"), c.os);
            EXPECT_EQ (plain (*processor, "bypass"), bypassed ? 1.0f : 0.0f);
            // Goes through all the processor's parameters, not just the four in the table, so a
            // nan or inf that reached any of them shows up.
            for (auto* p : processor->getParameters())
                EXPECT_TRUE (std::isfinite (p->getValue()));
            EXPECT_EQ (presets.getCurrentPresetName(), "Case");
            // One load gives one notification, however many parameters it moves.
            EXPECT_EQ (changes.take(), 1);
        }
    }

    // Neither the tags nor the root's attributes are checked.
    write ("Other Tags", "<Something stateVersion=\"9\"><X id=\"drive\" value=\"8\"/></Something>");
    ASSERT_TRUE (presets.loadPreset ("Other Tags"));
    EXPECT_NEAR (plain (*processor, "drive"), 8.0f, 1.0e-4f);
}

TEST_F (PresetFileTest, UnreadableFilesChangeNothing)
{
    const auto folder = folders.presetFolder();
    juce::MemoryBlock garbage (4096);
    // The fixed seed produces the same bytes on every run, so a failure can be repeated.
    juce::Random random (7);
    for (size_t i = 0; i < garbage.getSize(); ++i)
        garbage[i] = (char) random.nextInt (256);
    ASSERT_TRUE (folder.getChildFile ("Binary.zephpreset").replaceWithData (garbage.getData(), garbage.getSize()));

    write ("Broken", "<PARAMS><PARAM id=\"drive\" value=\"5\"></PARAMS>");
    write ("Empty", "");
    write ("Text", "drive = 5");
    // Looks like a preset, but its entity refers to itself; JUCE 7 expands that until the stack ends.
    write ("Entity", "<?xml version=\"1.0\"?><!DOCTYPE PARAMS [<!ENTITY e \"&&e;\">]>"
                     "<PARAMS><PARAM id=\"drive\" value=\"&e;\"/></PARAMS>");
    // A processing instruction followed by text inside an element: JUCE 7's parser loops forever.
    write ("Instruction", "<?xml version=\"1.0\"?><PARAMS><?x?>b<PARAM id=\"drive\" value=\"5\"/></PARAMS>");
    // A valid document, but far beyond any preset's size.
    write ("Oversized", presetDocument ("<PARAM id=\"drive\" value=\"5\"/><!--" + juce::String::repeatedString ("x", 2 << 20) + "-->"));
    // Sparse, so it costs no disk space; reading it whole would need gigabytes of memory.
    ASSERT_TRUE (folder.getChildFile ("Huge.zephpreset").create());
    // 6ull << 30 is 6 GiB. The unsigned long long literal is needed because the result does not
    // fit in a 32-bit int.
    std::filesystem::resize_file (folder.getChildFile ("Huge.zephpreset").getFullPathName().toStdString(), 6ull << 30);
    ASSERT_TRUE (folder.getChildFile ("Folder.zephpreset").createDirectory());
    // Opening a FIFO for reading normally blocks until a writer appears, and this one never gets a
    // writer, so a load that simply opened it would hang the test.
    ASSERT_EQ (::mkfifo (folder.getChildFile ("Pipe.zephpreset").getFullPathName().toRawUTF8(), 0600), 0);

    // Starts from a loaded preset with one edit, softness 44 instead of 30, so there is a name, a
    // modified flag and an edited value that a failed load could disturb.
    ASSERT_TRUE (presets.loadPreset ("Drums - Room Crush"));
    setPlain (*processor, "softness", 44.0f);
    changes.take();
    // Attached after the set-up moves. Its count is not reset in the loop, so it must stay at 0
    // across all the names.
    zeph::test::HostSpy host (*processor);

    // Listing does not judge contents: the broken files and the pipe appear, and only the
    // directory with the preset extension is left out.
    EXPECT_EQ (presets.getUserPresetNames(),
               juce::StringArray ({ "Binary", "Broken", "Empty", "Entity", "Huge", "Instruction", "Oversized", "Pipe", "Text" }));

    // Folder and Missing are not in the list above, but a caller can still ask for them by name.
    for (const auto* name : { "Binary", "Broken", "Empty", "Text", "Entity", "Instruction", "Oversized", "Huge", "Folder", "Pipe", "Missing" })
    {
        SCOPED_TRACE (name);
        EXPECT_FALSE (presets.loadPreset (name));
        EXPECT_EQ (host.valueChanges, 0);
        EXPECT_EQ (presets.getCurrentPresetName(), "Drums - Room Crush");
        EXPECT_TRUE (presets.isModified());
        EXPECT_NEAR (plain (*processor, "softness"), 44.0f, 1.0e-4f);
        EXPECT_NEAR (plain (*processor, "drive"), 12.0f, 1.0e-4f);
        EXPECT_EQ (changes.take(), 0);
    }

    // An oversized file is refused by size alone: trimmed to a normal preset it loads.
    write ("Oversized", presetDocument ("<PARAM id=\"drive\" value=\"5\"/>"));
    EXPECT_TRUE (presets.loadPreset ("Oversized"));
}

// Each level of an XML document costs the parser, the tree conversion and
// the destructor a stack frame: a small file nesting thousands of elements
// would overflow a host thread's stack, so such files are refused unread.
TEST_F (PresetFileTest, DeeplyNestedDocumentsAreRefusedBeforeParsing)
{
    // Opens all levels and then closes them: nested (2) gives <x><x></x></x>.
    const auto nested = [] (int levels) {
        return juce::String::repeatedString ("<x>", levels) + juce::String::repeatedString ("</x>", levels);
    };
    using zeph::core::PresetFile;
    constexpr auto limit = PresetFile::maxNestingDepth;

    // The root is the first level.
    EXPECT_TRUE (PresetFile::parse (presetDocument ("<PARAM id=\"drive\" value=\"5\"/>" + nested (limit - 1))).has_value());
    // PARAMS and the nested elements together make limit + 1 levels here, one too many.
    EXPECT_FALSE (PresetFile::parse (presetDocument ("<PARAM id=\"drive\" value=\"5\"/>" + nested (limit))).has_value());

    // Elements that close themselves, markup inside quotes, comments and
    // character data add no level.
    const auto notLevels = juce::String::repeatedString ("<y a=\"<z>\" b='>'/><!-- <x> --><![CDATA[<x>]]>", 20);
    // The filler stands before a nest that already uses up the allowed depth, so a single tag in
    // it wrongly counted as an open level would get the document refused.
    const auto parsed = PresetFile::parse (presetDocument ("<PARAM id=\"drive\" value=\"5\"/>" + notLevels + nested (limit - 1)));
    ASSERT_TRUE (parsed.has_value());
    // The y and x elements carry no id, so drive is the only value left.
    ASSERT_EQ (parsed->size(), 1u);
    EXPECT_EQ ((*parsed)[0].paramId, "drive");

    // A broken quote hides the levels from a scan that follows quotes, though
    // JUCE's parser still nests them (found by the preset fuzzer): a file with
    // more angle brackets than a preset ever has is refused whatever it means.
    EXPECT_FALSE (PresetFile::parse (presetDocument ("<PARAM id=\"d" + nested (600))).has_value());

    // What a hostile file looks like: 30,000 levels in 90 KB, closed or not.
    write ("Deep", presetDocument ("<PARAM id=\"drive\" value=\"5\"/>" + nested (30000)));
    // The unclosed variant. Its levels are PARAM elements with valid attributes, so a reader that
    // took values as it went would already have changed drive to 5.
    write ("Deep Open", "<PARAMS>" + juce::String::repeatedString ("<PARAM id=\"drive\" value=\"5\">", 30000));
    ASSERT_TRUE (presets.loadPreset ("Drums - Room Crush"));
    changes.take();
    // As above, the spy comes after the preset load, so that it counts only what the refused files
    // cause.
    zeph::test::HostSpy host (*processor);
    for (const auto* name : { "Deep", "Deep Open" })
    {
        SCOPED_TRACE (name);
        EXPECT_FALSE (presets.loadPreset (name));
        EXPECT_EQ (host.valueChanges, 0);
        // 12 is the drive of Drums - Room Crush, loaded above.
        EXPECT_NEAR (plain (*processor, "drive"), 12.0f, 1.0e-4f);
        EXPECT_EQ (presets.getCurrentPresetName(), "Drums - Room Crush");
        EXPECT_EQ (changes.take(), 0);
    }
}

TEST_F (PresetFileTest, UserNamesAreListedInNaturalOrder)
{
    for (const auto* name : { "Preset 10", "preset 2", "Preset 1", "Alpha", "beta", "Mix 1.5" })
        write (name, presetDocument ({}));
    const auto folder = folders.presetFolder();
    // Three decoys that must stay out of the list: another extension, the preset extension
    // followed by .bak, and a preset inside a subfolder. They show that the extension must end the
    // name and that subfolders are not searched.
    folder.getChildFile ("notes.txt").replaceWithText ("not a preset");
    folder.getChildFile ("Old.zephpreset.bak").replaceWithText (presetDocument ({}));
    folder.getChildFile ("Nested").getChildFile ("Inner.zephpreset").create();

    // Natural order ignores case and compares runs of digits as numbers, so preset 2 stands
    // between Preset 1 and Preset 10. Plain text order would put 10 ahead of 2.
    EXPECT_EQ (presets.getUserPresetNames(),
               juce::StringArray ({ "Alpha", "beta", "Mix 1.5", "Preset 1", "preset 2", "Preset 10" }));

    // The folder is read on every call.
    folder.getChildFile ("Preset 3.zephpreset").replaceWithText (presetDocument ({}));
    // Counting from 0, the new name follows Alpha, beta, Mix 1.5, Preset 1 and preset 2.
    EXPECT_EQ (presets.getUserPresetNames().indexOf ("Preset 3"), 5);
}

//==============================================================================
class PresetFolderTest : public ::testing::Test
{
protected:
    // The working directory is shared by the whole process, so it is put back for the tests that
    // follow. TearDown runs before the members are destroyed, so this happens while folders still
    // exists.
    void TearDown() override { originalDirectory.setAsCurrentWorkingDirectory(); }

    zeph::test::ScopedUserFolders folders;
    // Read when the fixture is built, before a test body can move the directory.
    const juce::File originalDirectory = juce::File::getCurrentWorkingDirectory();
};

TEST_F (PresetFolderTest, FollowsTheUserConfigurationFolder)
{
    const auto home = folders.root.getChildFile ("home");
    const auto xdg = folders.root.getChildFile ("xdg");
    const juce::String tail = "Zeph Audio/ZephClipper/Presets";

    // A configHome of nullopt unsets the variable, while an empty string sets it to nothing. The
    // two are different environments, but both must fall back to .config under HOME.
    struct Case
    {
        const char* label;
        std::optional<juce::String> configHome;
        juce::File expected;
    };
    const Case cases[] = {
        { "XDG_CONFIG_HOME wins", xdg.getFullPathName(), xdg.getChildFile (tail) },
        { "HOME/.config without it", std::nullopt, home.getChildFile (".config").getChildFile (tail) },
        { "empty XDG_CONFIG_HOME is unset", juce::String(), home.getChildFile (".config").getChildFile (tail) },
        { "relative XDG_CONFIG_HOME is ignored", juce::String ("relative/config"), home.getChildFile (".config").getChildFile (tail) },
    };

    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        if (c.configHome.has_value())
            ::setenv ("XDG_CONFIG_HOME", c.configHome->toRawUTF8(), 1);
        else
            ::unsetenv ("XDG_CONFIG_HOME");

        // Built anew for each case, after the variables are set, so that the folder it reports
        // belongs to this case.
        Processor processor;
        EXPECT_EQ (processor.getPresetManager().presetDirectory(), c.expected);
        EXPECT_EQ (zeph::core::PresetFile::folderFor ("ZephClipper"), c.expected);
    }
}

TEST_F (PresetFolderTest, WithoutAUserFolderOnlyTheFactoryBankWorks)
{
    const auto workingDirectory = folders.root.getChildFile ("cwd");
    // An empty working directory acts as a trap: a relative value such as config, if accepted,
    // could lead to files being created here, and the last check in the loop would find them.
    ASSERT_TRUE (workingDirectory.createDirectory());
    ASSERT_TRUE (workingDirectory.setAsCurrentWorkingDirectory());

    // Each pair holds XDG_CONFIG_HOME and then HOME, with null for unset. Relative and empty
    // values must count as no folder at all. So must a tilde, which shells expand but which is
    // passed on literally here.
    const std::pair<const char*, const char*> environments[] = {
        { nullptr, nullptr },
        { "config", "home" },
        { "", "" },
        { "~/config", "~" },
    };
    for (const auto& [configHome, home] : environments)
    {
        SCOPED_TRACE (juce::String (configHome == nullptr ? "unset" : configHome) + " / " + (home == nullptr ? "unset" : home));
        for (const auto& [variable, value] : { std::pair { "XDG_CONFIG_HOME", configHome }, std::pair { "HOME", home } })
        {
            // setenv needs a string, so null is turned into removing the variable.
            if (value == nullptr)
                ::unsetenv (variable);
            else
                ::setenv (variable, value, 1);
        }

        Processor processor;
        auto& presets = processor.getPresetManager();
        zeph::test::ChangeCounter changes (presets);

        // A default-constructed juce::File is the empty path and here means that there is no
        // preset folder.
        EXPECT_EQ (presets.presetDirectory(), juce::File());
        EXPECT_TRUE (presets.getUserPresetNames().isEmpty());
        EXPECT_EQ (presets.getAllPresetNames().size(), 17);
        EXPECT_FALSE (presets.savePreset ("Nowhere"));
        EXPECT_FALSE (presets.loadPreset ("Nowhere"));
        // A save or load that fails must not announce a change.
        EXPECT_EQ (changes.take(), 0);

        EXPECT_TRUE (presets.loadPreset ("Drums - Smash"));
        EXPECT_EQ (plain (processor, "drive"), 9.0f);
        // Peak Shave follows Smash in the bank, so stepping works on the factory entries alone.
        presets.selectAdjacentPreset (+1);
        EXPECT_EQ (presets.getCurrentPresetName(), "Drums - Peak Shave");
        // Deleting a name that does not exist must leave the current preset as it is.
        presets.deletePreset ("Nowhere");
        EXPECT_EQ (presets.getCurrentPresetName(), "Drums - Peak Shave");

        EXPECT_EQ (workingDirectory.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    }
}

} // namespace

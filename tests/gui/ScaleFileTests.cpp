/*
 * Checks how an interface scale is stored as text in a file, from parsing and formatting up to
 * real files on disk. The text functions are run through tables of cases. Reading and writing then
 * work in a throwaway folder, where links in the path, a directory or a FIFO can take the file's
 * place. The two helper structs undo their changes in their destructors, so a test that stops
 * early at a failed ASSERT leaves no files or variables behind for the next one. The calls to
 * mkfifo and setenv need a POSIX system.
 */
#include "gui/zeph_ScaleFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace
{

namespace ScaleFile = zeph::gui::ScaleFile;

/** A private folder for one test, removed afterwards. */
struct TempFolder
{
    TempFolder() { folder.createDirectory(); }
    ~TempFolder() { folder.deleteRecursively(); }

    // This only picks a free name. The folder exists once the constructor body, which runs after
    // this initialiser, has created it.
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("zeph-scale-test", "", false);
};

/** Sets or clears an environment variable for one scope. */
struct ScopedEnvironment
{
    ScopedEnvironment (const char* nameToSet, const char* value) : name (nameToSet)
    {
        // Copied into a string before the change below, because setenv may invalidate the pointer
        // that getenv returned.
        if (const auto* old = std::getenv (name))
            previous = old;
        if (value != nullptr)
            ::setenv (name, value, 1);
        else
            ::unsetenv (name);
    }
    ~ScopedEnvironment()
    {
        // An empty optional means the variable did not exist before. It is then removed, since a
        // variable set to "" is not the same as none.
        if (previous)
            ::setenv (name, previous->c_str(), 1);
        else
            ::unsetenv (name);
    }

    // Only the pointer is kept, so the name must outlive this object. The string literals used
    // here do.
    const char* name;
    std::optional<std::string> previous;
};

// Passes the length along with the data, so text with a zero byte inside reaches the parser uncut.
std::optional<float> parse (const std::string& text)
{
    return ScaleFile::parse (text.data(), text.size());
}

TEST (ScaleFile, ParsesTheNumberAtTheStartAndKeepsOnlyAcceptedValues)
{
    struct Case
    {
        std::string text;
        std::optional<float> expected;
    };
    // The rows near the limits bracket the tolerance: 0.7400 is 0.01 too low and becomes 0.75,
    // while 0.7399 is dropped. At the top 2.0100 becomes 2.0 and 2.0200 is dropped. The last row
    // states its length of 12 (4 + 1 + 7), because a string built from the bare literal would end
    // at the zero byte.
    const Case cases[] = {
        { "1.2500", 1.25f },
        { "1", 1.0f },
        { "  \t\n1.5", 1.5f },           // leading white space
        { "1.75 and more text", 1.75f }, // trailing text ignored
        { "1.5\n", 1.5f },
        { "+1.5", 1.5f },
        { "2.0000", 2.0f },
        { "0.7500", 0.75f },
        { "0.7400", 0.75f }, // just beyond the limits: clamped
        { "2.0100", 2.0f },
        { "0.7399", std::nullopt }, // out of range: ignored
        { "2.0200", std::nullopt },
        { "3", std::nullopt },
        { "-1.0", std::nullopt },
        { "0", std::nullopt },
        { "", std::nullopt },
        { "   ", std::nullopt },
        { "large", std::nullopt }, // a word reads as 0
        { "nan", std::nullopt },
        { "NaN", std::nullopt },
        { "inf", std::nullopt },
        { "-inf", std::nullopt },
        { "infinity", std::nullopt },
        { "1e999", std::nullopt }, // overflows
        { "0x1p0", std::nullopt }, // hexadecimal reads as the 0 before the x
        { std::string ("1.25\0garbage", 12), 1.25f },
    };

    for (const auto& c : cases)
    {
        const auto result = parse (c.text);
        // Must stop the test on a mismatch: dereferencing an empty optional below would be
        // undefined.
        ASSERT_EQ (result.has_value(), c.expected.has_value()) << "text: \"" << c.text << "\"";
        if (c.expected)
        {
            EXPECT_FLOAT_EQ (*result, *c.expected) << "text: \"" << c.text << "\"";
        }
    }
    // A null pointer is refused even though the length claims four bytes.
    EXPECT_FALSE (ScaleFile::parse (nullptr, 4).has_value());
}

TEST (ScaleFile, FormatsFourDecimalsWithoutSignOrLineEnd)
{
    // The last digit is rounded, not cut off: 1.23456 gives 1.2346, and 1.99999 gives 2.0000,
    // which the parser still accepts.
    const std::pair<float, const char*> cases[] = {
        { 1.0f, "1.0000" },
        { 1.25f, "1.2500" },
        { 0.75f, "0.7500" },
        { 2.0f, "2.0000" },
        { 1.23456f, "1.2346" },
        { 1.99999f, "2.0000" },
        { 0.8f, "0.8000" },
    };
    for (const auto& [scale, text] : cases)
        EXPECT_EQ (ScaleFile::format (scale), juce::String (text)) << scale;
}

TEST (ScaleFile, ReadsOnlyTheFirstBytesOfRegularFiles)
{
    TempFolder temp;
    const auto file = temp.folder.getChildFile ("ui-scale.txt");

    struct Case
    {
        const char* what;
        std::string content;
        std::optional<float> expected;
    };
    // Leading white space is skipped by the parser, so the number behind 4 MiB of spaces would be
    // found if the whole file were read. Getting no value shows that reading stops earlier.
    const Case cases[] = {
        { "good value", "1.5000", 1.5f },
        { "empty file", "", std::nullopt },
        { "word", "bigger", std::nullopt },
        { "out of range", "2.5000", std::nullopt },
        { "nan text", "nan", std::nullopt },
        { "inf text", "inf", std::nullopt },
        // A huge file is never read whole: a number at its start still counts,
        // one behind the bytes read does not.
        { "oversized, number first", "1.2500" + std::string (4 * 1024 * 1024, 'x'), 1.25f },
        { "oversized, number late", std::string (4 * 1024 * 1024, ' ') + "1.2500", std::nullopt },
    };

    for (const auto& c : cases)
    {
        // Replacing with no bytes may leave no file, so its result is not relied on for the empty
        // case. The create() below then ensures that an empty file is tested and not a missing
        // one.
        ASSERT_TRUE (file.replaceWithData (c.content.data(), c.content.size()) || c.content.empty()) << c.what;
        if (c.content.empty())
        {
            ASSERT_TRUE (file.create().wasOk());
        }

        const auto result = ScaleFile::read (file);
        ASSERT_EQ (result.has_value(), c.expected.has_value()) << c.what;
        if (c.expected)
        {
            EXPECT_FLOAT_EQ (*result, *c.expected) << c.what;
        }
    }

    // From here the same path is tried with nothing there, then with a directory.
    file.deleteFile();
    EXPECT_FALSE (ScaleFile::read (file).has_value()) << "missing file";

    file.createDirectory();
    EXPECT_FALSE (ScaleFile::read (file).has_value()) << "a directory";
    file.deleteRecursively();

    EXPECT_FALSE (ScaleFile::read (juce::File()).has_value()) << "no path";
}

TEST (ScaleFile, AFifoIsNotReadAndDoesNotBlock)
{
    TempFolder temp;
    const auto fifo = temp.folder.getChildFile ("ui-scale.txt");
    // Mode 0600 lets the owner read and write, so a refusal cannot come from missing access
    // rights.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    // Opening a FIFO for reading would wait for a writer; this returns at once.
    EXPECT_FALSE (ScaleFile::read (fifo).has_value());
}

TEST (ScaleFile, WritesBySafeReplaceAndReadsBack)
{
    TempFolder temp;
    const auto file = temp.folder.getChildFile ("Zeph Audio").getChildFile ("ZephClipper").getChildFile ("ui-scale.txt");

    // Missing folders are created.
    ASSERT_TRUE (ScaleFile::write (file, 1.25f));
    EXPECT_EQ (file.loadFileAsString(), "1.2500");

    // Replaced, not appended; no temporary file stays behind.
    ASSERT_TRUE (ScaleFile::write (file, 0.75f));
    EXPECT_EQ (file.loadFileAsString(), "0.7500");
    // Two counts are needed: this one skips hidden files, and the one with the pattern ".*" finds
    // leftovers whose names start with a dot.
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories
                                                                    | juce::File::ignoreHiddenFiles,
                                                                "*"),
               1);
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, ".*"), 0);

    const auto readBack = ScaleFile::read (file);
    ASSERT_TRUE (readBack.has_value());
    EXPECT_FLOAT_EQ (*readBack, 0.75f);

    // A FIFO in the file's place is replaced, not written into (which would block).
    file.deleteFile();
    // mkfifo fails if the path exists, hence the deletion just before.
    ASSERT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (ScaleFile::write (file, 1.5f));
    EXPECT_EQ (file.loadFileAsString(), "1.5000");

    // Failures are reported as false, never thrown: a directory in the way, a
    // non-finite scale, no path at all.
    file.deleteFile();
    file.createDirectory();
    EXPECT_FALSE (ScaleFile::write (file, 1.0f));
    // The failed write must leave the directory as it was.
    EXPECT_TRUE (file.isDirectory());
    // The folder exists and is writable, so the NaN is the only reason left to fail.
    EXPECT_FALSE (ScaleFile::write (temp.folder.getChildFile ("other.txt"), std::numeric_limits<float>::quiet_NaN()));
    EXPECT_FALSE (ScaleFile::write (juce::File(), 1.0f));
}

TEST (ScaleFile, LivesInThePerUserFolderAndNowhereWithoutOne)
{
    TempFolder temp;
    {
        // The inner scope restores the variable before the same one is cleared below.
        const ScopedEnvironment config ("XDG_CONFIG_HOME", temp.folder.getFullPathName().toRawUTF8());
        EXPECT_EQ (ScaleFile::locate ("ZephClipper"),
                   temp.folder.getChildFile ("Zeph Audio/ZephClipper/ui-scale.txt"));
    }

    // No absolute folder in the environment: no path, so nothing is read or written.
    const ScopedEnvironment config ("XDG_CONFIG_HOME", nullptr);
    // A relative HOME must not be resolved against the working directory. The last check confirms
    // that no such folder was made there.
    const ScopedEnvironment home ("HOME", "relative/home");
    const auto file = ScaleFile::locate ("ZephClipper");
    EXPECT_EQ (file, juce::File());
    EXPECT_FALSE (ScaleFile::write (file, 1.0f));
    EXPECT_FALSE (ScaleFile::read (file).has_value());
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("relative").exists());
}

} // namespace

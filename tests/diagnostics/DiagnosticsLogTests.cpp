/*
 * Checks the diagnostics log and heartbeats, partly through the process-wide Diagnostics instance
 * that Processor objects report to and partly through separate Diagnostics objects that log into
 * temporary config folders. The separate objects give a test an exact list of lines, while the
 * shared instance can already hold output from earlier tests. Cases that need an untouched shared
 * instance, or that test the program's own main, run this executable again as a child with a
 * changed environment and judge it by its exit status.
 */
#include "DiagnosticsTestUtils.h"

#include "core/Diagnostics.h"
#include "core/platform/Platform.h"
#include "plugins/zephclipper/Processor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <spawn.h>
#include <sys/wait.h>

// POSIX leaves this declaration to the program; runSelf() copies the environment from it.
extern char** environ;

namespace
{

using zeph::core::Diagnostics;
using zeph::plugins::zephclipper::Processor;
using namespace zeph::test;
namespace platform = zeph::core::platform;

// The process ID is part of the name, so the result only fits logs of the calling process: "Probe"
// in process 123 gives a file called Probe-123.log.
std::string expectedLogPath (const std::string& configHome, const std::string& name)
{
    return configHome + "/Zeph Audio/diag/" + name + "-" + std::to_string (::getpid()) + ".log";
}

/** A service of its own, logging into a fresh config folder. */
struct FreshLog
{
    explicit FreshLog (const char* name = "Probe")
    {
        // The folder must be in the environment before openSession(), which works out the log path
        // from it.
        environment.set ("XDG_CONFIG_HOME", folder.path().c_str());
        // Held over both steps because the log's file name is built from pluginName, which
        // therefore has to be set before the session opens.
        const std::lock_guard lock (diagnostics.logMutex);
        diagnostics.pluginName = name;
        diagnostics.openSession();
    }

    // Reads the file while the log is still open, so it relies on a line having reached the file
    // by the time log() returns.
    std::vector<std::string> texts() const
    {
        std::vector<std::string> result;
        for (const auto& line : readLines (diagnostics.logPath))
            result.push_back (lineText (line));
        return result;
    }

    // Members are destroyed in reverse order: the service goes first, while its folder still
    // exists, and the folder goes last.
    TemporaryFolder folder;
    ScopedEnvironment environment;
    Diagnostics diagnostics;
};

//==============================================================================
TEST (DiagnosticsLog, TwoProcessorsShareOneFileWithOneSessionStart)
{
    auto& diagnostics = Diagnostics::instance();
    {
        // The inner scope ends before the file is read, so both destructor lines are already in
        // it.
        Processor first;
        Processor second;
        second.prepareToPlay (44100.0, 333);
    }

    const auto path = diagnostics.getLogPath();
    const auto* configHome = std::getenv ("XDG_CONFIG_HOME");
    // Stops here when the variable is unset, because a null pointer must not be turned into the
    // std::string that expectedLogPath() takes.
    ASSERT_NE (configHome, nullptr);
    EXPECT_EQ (path, expectedLogPath (configHome, "ZephClipper"));

    const auto text = readWholeFile (path);
    EXPECT_EQ (text.find ('\r'), std::string::npos) << "lines end in LF only";

    const auto lines = readLines (path);
    int sessionStarts = 0, constructed = 0, destroyed = 0, prepared = 0;
    for (const auto& line : lines)
    {
        const auto body = lineText (line);
        sessionStarts += body == "=== session start ===" ? 1 : 0;
        constructed += body == "processor CTOR ZephClipper v" ZEPH_VERSION ? 1 : 0;
        destroyed += body == "processor DTOR ZephClipper" ? 1 : 0;
        prepared += body == "prepareToPlay sr=44100 block=333" ? 1 : 0;
    }
    // Other tests in the same process may have created Processors as well, so those lines only
    // have a lower bound. The session start must appear exactly once however many there were.
    EXPECT_EQ (sessionStarts, 1);
    EXPECT_GE (constructed, 2);
    EXPECT_GE (destroyed, 2);
    EXPECT_GE (prepared, 1);
    EXPECT_EQ (lineText (lines.front()), "=== session start ===");
}

TEST (DiagnosticsLog, LinesHaveTimeThreadAndText)
{
    FreshLog log;
    log.diagnostics.log ("value %d and %s", 42, "text");

    unsigned long otherThread = 0;
    // Joined at once, which fixes the order of the lines and makes otherThread readable without a
    // race.
    std::thread ([&] {
        otherThread = platform::currentThreadId();
        log.diagnostics.log ("from another thread");
    }).join();

    const auto lines = readLines (log.diagnostics.logPath);
    ASSERT_EQ (lines.size(), 3u);

    // hh:mm:ss.mmm, the thread ID right-aligned in five columns (wider IDs are not cut).
    const std::regex format (R"(^([01]\d|2[0-3]):[0-5]\d:[0-5]\d\.\d{3} \[t( {4}\d| {3}\d{2}| {2}\d{3}| \d{4}|\d{5,})\] (.*)$)");
    std::smatch match;
    for (const auto& line : lines)
        EXPECT_TRUE (std::regex_match (line, match, format)) << line;

    EXPECT_EQ (lineText (lines[1]), "value 42 and text");
    EXPECT_EQ (lineThread (lines[1]), platform::currentThreadId());
    EXPECT_EQ (lineThread (lines[2]), otherThread);

    char column[16];
    // Thread ID 812 gives "[t  812] " with two padding spaces, while a six-digit ID is printed in
    // full.
    std::snprintf (column, sizeof (column), "[t%5lu] ", platform::currentThreadId());
    EXPECT_NE (lines[1].find (column), std::string::npos);
}

TEST (DiagnosticsLog, LongMessagesAreCutTo511Characters)
{
    FreshLog log;
    // 600 characters must lose 89, while 511 is the longest text that stays whole. The short
    // message afterwards shows that a cut line still ends with its own line break.
    const std::string longText (600, 'x');
    log.diagnostics.log ("%s", longText.c_str());
    log.diagnostics.log ("%s", std::string (511, 'y').c_str());
    log.diagnostics.log ("after");

    const auto texts = log.texts();
    ASSERT_EQ (texts.size(), 4u);
    EXPECT_EQ (texts[1], std::string (511, 'x'));
    EXPECT_EQ (texts[2], std::string (511, 'y'));
    EXPECT_EQ (texts[3], "after");
}

TEST (DiagnosticsLog, FileIsEmptiedOncePast8MiBAndContinues)
{
    FreshLog log;
    const auto& path = log.diagnostics.logPath;
    const std::string filler (400, 'f');

    std::uintmax_t largest = 0;
    int written = 0;
    // A line takes about 430 bytes: 22 for time and thread, 407 for the text and one for the line
    // break. 8 MiB is reached after roughly 19,500 lines, so 40000 only stops a log that never
    // empties.
    for (; written < 40000; ++written)
    {
        log.diagnostics.log ("%06d %s", written, filler.c_str());
        const auto size = std::filesystem::file_size (path);
        // A smaller file means it was just emptied. Leaving before the update keeps the peak size
        // in largest for the checks below.
        if (size < largest)
            break;
        largest = size;
    }

    ASSERT_LT (written, 40000) << "the file was never emptied";
    EXPECT_LE (largest, (std::uintmax_t) Diagnostics::maxLogBytes);
    // The peak must lie within two lines, 860 bytes here, of the limit, so emptying the file much
    // too early fails as well.
    EXPECT_GT (largest + 2 * (filler.size() + 30), (std::uintmax_t) Diagnostics::maxLogBytes);
    // Measured right after the log() call that triggered the emptying, so that call's own line is
    // not in the file either.
    EXPECT_EQ (std::filesystem::file_size (path), 0u) << "no marker line after the reopen";

    log.diagnostics.log ("continued");
    const auto texts = log.texts();
    ASSERT_EQ (texts.size(), 1u);
    EXPECT_EQ (texts[0], "continued");
}

TEST (DiagnosticsLog, FolderComesFromXdgConfigHomeOrHome)
{
    TemporaryFolder homeFolder, xdgFolder;
    // Named strings, because the cases below keep c_str() pointers into them.
    const auto home = homeFolder.path(), xdg = xdgFolder.path();
    struct Case
    {
        const char* name;
        // A null pointer means the variable is not set, which is a different case from an empty
        // string.
        const char* xdgValue;
        const char* homeValue;
        std::string expectedRoot; // empty: no folder at all
    };
    const std::vector<Case> cases {
        { "XDG_CONFIG_HOME wins", xdg.c_str(), home.c_str(), xdg },
        { "HOME/.config without it", nullptr, home.c_str(), home + "/.config" },
        { "empty XDG_CONFIG_HOME", "", home.c_str(), home + "/.config" },
        { "relative XDG_CONFIG_HOME", "relative/config", home.c_str(), home + "/.config" },
        { "neither set", nullptr, nullptr, "" },
        { "relative XDG_CONFIG_HOME, no HOME", "relative/config", nullptr, "" },
        { "relative HOME", nullptr, "relative/home", "" },
    };

    TemporaryFolder workingFolder;
    const auto previousFolder = std::filesystem::current_path();
    // An empty working folder makes a file created from a relative path visible in the last check.
    std::filesystem::current_path (workingFolder.path());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Several cases log to the same path under HOME, with the same name and process ID.
        // Leftovers from an earlier case would spoil the count of two lines, session start and
        // "line".
        std::filesystem::remove_all (home + "/.config");
        std::filesystem::remove_all (xdg + "/Zeph Audio");

        ScopedEnvironment environment;
        environment.set ("XDG_CONFIG_HOME", c.xdgValue);
        environment.set ("HOME", c.homeValue);

        Diagnostics diagnostics;
        {
            const std::lock_guard lock (diagnostics.logMutex);
            diagnostics.pluginName = "Probe";
            diagnostics.openSession();
        }
        diagnostics.log ("line");

        if (c.expectedRoot.empty())
        {
            // The log() call above ran without a file, so it also shows that logging is harmless
            // in that state.
            EXPECT_EQ (diagnostics.logFile, nullptr);
            EXPECT_TRUE (diagnostics.diagDirectory.empty());
            EXPECT_TRUE (diagnostics.logPath.empty());
            EXPECT_EQ (diagnostics.pluginName, "Probe") << "the session counts as begun";
        }
        else
        {
            EXPECT_EQ (diagnostics.diagDirectory, c.expectedRoot + "/Zeph Audio/diag");
            EXPECT_EQ (diagnostics.logPath, expectedLogPath (c.expectedRoot, "Probe"));
            EXPECT_EQ (readLines (diagnostics.logPath).size(), 2u);
        }
    }

    // The working folder belongs to the whole process, so it is put back before the temporary one
    // is removed and later tests run.
    std::filesystem::current_path (previousFolder);
    EXPECT_TRUE (std::filesystem::is_empty (workingFolder.path())) << "nothing is created relative to the working folder";
}

//==============================================================================
// Runs only inside a child process started by the test below, where the
// process-wide service is still untouched.
TEST (DiagnosticsLog, ChildWithoutUserFolderRunsNormally)
{
    if (std::getenv ("ZEPH_DIAG_CHILD") == nullptr)
        GTEST_SKIP() << "runs as the child of PluginRunsWithoutUserFolder";

    ::unsetenv ("XDG_CONFIG_HOME");
    ::unsetenv ("HOME");

    {
        // The first Processor opens the process-wide session, so both variables have to be gone
        // before it is built.
        Processor processor;
        processor.prepareToPlay (48000.0, 64);
        juce::AudioBuffer<float> buffer (2, 64);
        buffer.clear();
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
        // The heartbeat has to work even though there is no log file.
        EXPECT_NE (Diagnostics::instance().lastAudioBeat.load(), 0u);
    }

    auto& diagnostics = Diagnostics::instance();
    EXPECT_EQ (diagnostics.logFile, nullptr);
    EXPECT_TRUE (diagnostics.getLogPath().empty());
    EXPECT_TRUE (diagnostics.getDiagDirectory().empty());
    EXPECT_EQ (diagnostics.pluginName, "ZephClipper");
}

/** Runs this test program again with one test and a changed environment,
    in the given working folder; returns the child's exit status. */
int runSelf (const std::string& test, const std::vector<std::string>& extraEnvironment, const std::string& workingFolder)
{
    std::vector<std::string> environment;
    for (auto** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string variable (*entry);
        // GoogleTest reads its settings from GTEST_ variables. An inherited filter, shard or
        // report setting could change what the child runs or where it writes.
        if (variable.rfind ("GTEST_", 0) != 0)
            environment.push_back (variable);
    }
    environment.insert (environment.end(), extraEnvironment.begin(), extraEnvironment.end());
    // Pointers are taken only once the vector has stopped growing, since growth could move the
    // strings. The list must end with a null pointer.
    std::vector<char*> environmentPointers;
    for (auto& variable : environment)
        environmentPointers.push_back (variable.data());
    environmentPointers.push_back (nullptr);

    // Resolving the link gives an absolute path, which still works after the working folder
    // changes.
    std::string executable = std::filesystem::read_symlink ("/proc/self/exe").string();
    std::string filter = "--gtest_filter=" + test;
    char* arguments[] = { executable.data(), filter.data(), nullptr };

    const auto previousFolder = std::filesystem::current_path();
    // The child inherits the working folder at the moment it is spawned, so the parent changes its
    // own just around that call.
    std::filesystem::current_path (workingFolder);
    pid_t child = 0;
    const auto spawned = ::posix_spawn (&child, executable.c_str(), nullptr, nullptr, arguments, environmentPointers.data());
    std::filesystem::current_path (previousFolder);
    if (spawned != 0)
        return -1;

    int status = 0;
    // A child killed by a signal also gives -1. Real exit statuses are 0 to 255, so a crash cannot
    // pass for a result.
    if (::waitpid (child, &status, 0) != child || ! WIFEXITED (status))
        return -1;
    return WEXITSTATUS (status);
}

TEST (DiagnosticsLog, PluginRunsWithoutUserFolder)
{
    if (std::getenv ("ZEPH_DIAG_CHILD") != nullptr)
        GTEST_SKIP();

    TemporaryFolder workingFolder;
    // ZEPH_DIAG_CHILD has to be passed: without it the child would skip its test and still exit
    // with 0.
    EXPECT_EQ (runSelf ("DiagnosticsLog.ChildWithoutUserFolderRunsNormally", { "ZEPH_DIAG_CHILD=1" }, workingFolder.path()), 0)
        << "the child's checks failed";

    // The child's own test home is removed by its main; it wrote nothing here.
    EXPECT_TRUE (std::filesystem::is_empty (workingFolder.path()));
}

TEST (TestMain, RunsNoTestWithoutAPrivateHome)
{
    // A home below /proc can never be made, not even by root: the test main
    // must refuse to run rather than fall back to the developer's folders.
    TemporaryFolder workingFolder;
    // Failed checks make GoogleTest return 1, and without ZEPH_DIAG_CHILD the chosen test would be
    // skipped with 0. A status of 2 therefore comes from the main's refusal.
    EXPECT_EQ (runSelf ("DiagnosticsLog.ChildWithoutUserFolderRunsNormally", { "HOME=/proc/self/no-home", "TMPDIR=/proc/self/no-tmp" },
                        workingFolder.path()),
               2);
    EXPECT_TRUE (std::filesystem::is_empty (workingFolder.path()));
}

//==============================================================================
TEST (DiagnosticsHeartbeat, ProcessBlockBeatsEvenWhenUnprepared)
{
    auto& diagnostics = Diagnostics::instance();
    Processor processor;
    ASSERT_FALSE (processor.isPrepared());

    // Cleared so that a beat left by an earlier test cannot satisfy the check; the new one must
    // fall between the two clock readings.
    diagnostics.lastAudioBeat.store (0);
    juce::AudioBuffer<float> buffer (2, 32);
    buffer.clear();
    juce::MidiBuffer midi;

    const auto before = platform::monotonicMillis();
    processor.processBlock (buffer, midi);
    const auto after = platform::monotonicMillis();

    const auto beat = diagnostics.lastAudioBeat.load();
    EXPECT_GE (beat, before);
    EXPECT_LE (beat, after);
}

TEST (DiagnosticsHeartbeat, EditorCountsAreLoggedAfterTheChange)
{
    FreshLog log;
    auto& diagnostics = log.diagnostics;

    // Taken before the first opening, so it is a lower bound for both that beat and the one from
    // uiBeat() at the end.
    const auto before = platform::monotonicMillis();
    diagnostics.editorOpened();
    EXPECT_GE (diagnostics.lastUiBeat.load(), before) << "opening beats, so no stale beat counts as a freeze";
    diagnostics.editorOpened();
    EXPECT_EQ (diagnostics.openEditors.load(), 2);
    diagnostics.editorClosed();
    diagnostics.editorClosed();
    EXPECT_EQ (diagnostics.openEditors.load(), 0);

    const std::vector<std::string> expected { "=== session start ===", "editor OPEN  (now 1)", "editor OPEN  (now 2)",
                                              "editor CLOSE (now 1)", "editor CLOSE (now 0)" };
    EXPECT_EQ (log.texts(), expected);

    // Overwrites the beat left by the openings, so only uiBeat() can satisfy the next check.
    diagnostics.lastUiBeat.store (1);
    diagnostics.uiBeat();
    EXPECT_GE (diagnostics.lastUiBeat.load(), before);
}

} // namespace

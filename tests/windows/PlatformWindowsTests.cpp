// The Windows side of the diagnostics' platform layer, run under Wine.

#include "core/PresetFile.h"
#include "core/platform/Platform.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <windows.h>
// Needs <windows.h> first.
#include <shlobj.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace
{

using namespace zeph::core::platform;

/** Sets an environment variable for one test and puts the old value back. */
class ScopedVariable
{
public:
    // A null value removes the variable for the test, which is how the case without APPDATA is
    // made. The old value is read before the new one is set, so the destructor can put it back.
    ScopedVariable (const char* nameIn, const char* value) : name (nameIn)
    {
        // A return value below the buffer size is the length without the terminator. One at or
        // above it would be the size needed, with nothing usable in the buffer, so only lengths
        // from 1 to 32767 are kept.
        char buffer[32768];
        const auto length = ::GetEnvironmentVariableA (name, buffer, sizeof (buffer));
        hadValue = length > 0 && length < sizeof (buffer);
        if (hadValue)
            previous.assign (buffer, length);
        ::SetEnvironmentVariableA (name, value);
    }

    // Passing null deletes the variable, so one that was not there before is gone again
    // afterwards.
    ~ScopedVariable() { ::SetEnvironmentVariableA (name, hadValue ? previous.c_str() : nullptr); }

private:
    // The pointer is kept, not a copy of the text, so the name must outlive the object; a string
    // literal does.
    const char* name;
    bool hadValue = false;
    std::string previous;
};

// MAX_PATH is 260 characters with the terminator, so 259 characters must come back unchanged,
// while 260, like a missing variable, must give an empty root.
TEST (PlatformWindows, DiagnosticsRootIsAppDataWhenItFitsAClassicPath)
{
    const std::string longest (259, 'x');
    const std::string tooLong (260, 'x');
    const struct
    {
        const char* value;
        std::string expected;
    } cases[] = {
        { "C:\\Users\\someone\\AppData\\Roaming", "C:\\Users\\someone\\AppData\\Roaming" },
        { longest.c_str(), longest },
        { tooLong.c_str(), "" },
        { nullptr, "" },
    };

    for (const auto& c : cases)
    {
        // Built inside the loop, so each case starts from the real value again and the tests that
        // follow still find it.
        ScopedVariable appData ("APPDATA", c.value);
        // Prints the length rather than the long text; strlen must not see the null of the last
        // case.
        EXPECT_EQ (diagnosticsRoot(), c.expected) << (c.value != nullptr ? std::strlen (c.value) : 0);
    }
    EXPECT_EQ (pathSeparator(), '\\');
}

TEST (PlatformWindows, PresetsLiveInTheRoamingApplicationDataFolder)
{
    // The shell's roaming folder (CSIDL_APPDATA) and the APPDATA variable name
    // the same place, so presets and the session log sit side by side.
    wchar_t roaming[MAX_PATH] {};
    // FALSE asks for the path without creating the folder. The call writes up to MAX_PATH
    // characters, hence the size of the buffer.
    ASSERT_TRUE (::SHGetSpecialFolderPathW (nullptr, roaming, CSIDL_APPDATA, FALSE));
    EXPECT_EQ (juce::String (roaming), juce::String (diagnosticsRoot()));

    EXPECT_EQ (zeph::core::PresetFile::folderFor ("ZephClipper").getFullPathName(),
               juce::String (roaming) + "\\Zeph Audio\\ZephClipper\\Presets");
}

TEST (PlatformWindows, PresetsLoadFromFoldersAndNamesOutsideTheCodePage)
{
    // A profile folder "Jürgen" and a preset "Kräftig": the file opens only
    // when its path reaches Windows as UTF-16, never through the ANSI code page.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile (juce::String::fromUTF8 ("zeph-J\xc3\xbcrgen-\xce\xb1\xce\xb2"));
    ASSERT_TRUE (folder.createDirectory());
    // The literal is split after the umlaut because a hex escape takes every hex digit that
    // follows: the "f" of "ftig" would otherwise become part of \xa4.
    const auto file = zeph::core::PresetFile::fileFor (folder, juce::String::fromUTF8 ("Kr\xc3\xa4"
                                                                                       "ftig \xe2\x80\x93 Drums"));
    ASSERT_TRUE (file.replaceWithText ("<PARAMS><PARAM id=\"drive\" value=\"7.5\"/><PARAM id=\"os\" value=\"0\"/></PARAMS>"));

    const auto values = zeph::core::PresetFile::read (file);
    ASSERT_TRUE (values.has_value()) << file.getFullPathName();
    // Fatal, because the lines below index both entries.
    ASSERT_EQ (values->size(), 2u);
    EXPECT_EQ ((*values)[0].paramId, "drive");
    EXPECT_EQ ((*values)[0].value, 7.5f);
    EXPECT_EQ ((*values)[1].value, 0.0f);

    // A folder is still no preset.
    EXPECT_FALSE (zeph::core::PresetFile::read (folder).has_value());
    folder.deleteRecursively();
}

TEST (PlatformWindows, CreatesFoldersAndAcceptsExistingOnes)
{
    // The random suffix makes the first createDirectory call meet a folder that does not exist
    // yet.
    const auto base = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("zeph-platform-" + juce::String (juce::Random::getSystemRandom().nextInt64()));
    const auto path = base.getFullPathName().toStdString();

    EXPECT_TRUE (createDirectory (path));
    EXPECT_TRUE (createDirectory (path)); // already there
    // Only the last folder of a path is created; a missing parent is a failure.
    EXPECT_FALSE (createDirectory (path + "\\missing-parent\\child"));
    EXPECT_FALSE (createDirectory (""));

    const auto file = base.getChildFile ("plain-file");
    ASSERT_TRUE (file.replaceWithText ("x"));
    // Windows reports an existing file with the same error as an existing folder, so the two have
    // to be told apart.
    EXPECT_FALSE (createDirectory (file.getFullPathName().toStdString()));
    base.deleteRecursively();
}

TEST (PlatformWindows, ClocksAndIdsAreTheSystems)
{
    const auto before = ::GetTickCount64();
    // Read between two calls of the system's tick count, so the value must lie between them if
    // both use the same clock.
    const auto ours = monotonicMillis();
    EXPECT_GE (ours, before);
    EXPECT_LE (ours, ::GetTickCount64());

    const auto time = localTime();
    SYSTEMTIME now {};
    ::GetLocalTime (&now);
    EXPECT_EQ (time.hour, now.wHour); // flaky only across a full hour's turn
    EXPECT_GE (time.millisecond, 0);
    EXPECT_LT (time.millisecond, 1000);

    EXPECT_EQ (processId(), ::GetCurrentProcessId());
    EXPECT_EQ (currentThreadId(), ::GetCurrentThreadId());

    unsigned long otherId = 0;
    // join() comes before otherId is read, so the plain variable needs no lock.
    std::thread ([&otherId] { otherId = currentThreadId(); }).join();
    EXPECT_NE (otherId, currentThreadId());
}

// Kept out of line so that it shows as a frame of its own.
__attribute__ ((noinline)) void parkUntil (std::atomic<bool>& release, std::atomic<bool>& parked)
{
    // Set from inside this function, so whoever sees the flag knows that the frame is already on
    // the worker's stack.
    parked = true;
    while (! release.load())
        ::Sleep (1);
}

TEST (PlatformWindows, CapturesTheOtherThreadsStacks)
{
    std::atomic<bool> release { false }, parked { false };
    std::atomic<unsigned long> parkedId { 0 };
    std::thread worker ([&] {
        // Stored before parkUntil raises the flag, so the ID is valid once the main thread leaves
        // its waiting loop.
        parkedId = currentThreadId();
        parkUntil (release, parked);
    });
    while (! parked.load())
        ::Sleep (1);

    const auto threads = captureThreads (currentThreadId());
    // The worker is released and joined before any check. A fatal assertion returns from the test,
    // and destroying a thread that is still joinable would end the process.
    release = true;
    worker.join();

    bool sawWorker = false;
    for (const auto& thread : threads)
    {
        EXPECT_NE (thread.threadId, currentThreadId()) << "the calling thread is left out";
        if (thread.threadId != parkedId.load())
            continue;

        sawWorker = true;
        ASSERT_FALSE (thread.frames.empty());
        EXPECT_LE (thread.frames.size(), (std::size_t) maxStackFrames);
        EXPECT_GE (thread.context.size(), (std::size_t) 1232);

        // Somewhere below the system's sleep the walk reaches our own code.
        bool sawOwnModule = false;
        // In a stack walk the first frame is the current instruction and later ones are return
        // addresses, which point past their call; the flag keeps them apart. One frame in this
        // program is enough.
        for (std::size_t i = 0; i < thread.frames.size(); ++i)
            sawOwnModule |= describeAddress (thread.frames[i], i > 0).module == "zeph_windows_tests.exe";
        EXPECT_TRUE (sawOwnModule);
    }
    // Without this, an empty list of threads would pass the loop unnoticed.
    EXPECT_TRUE (sawWorker);
}

TEST (PlatformWindows, NamesAddressesInsideAndOutsideModules)
{
    const auto inside = describeAddress ((std::uint64_t) reinterpret_cast<std::uintptr_t> (&parkUntil), false);
    EXPECT_EQ (inside.module, "zeph_windows_tests.exe");

    // The lowest addresses of a Windows process are never mapped, so 0x10 belongs to no module.
    const auto nowhere = describeAddress (0x10, false);
    EXPECT_EQ (nowhere.module, "?");
    EXPECT_TRUE (nowhere.symbol.empty());
}

TEST (PlatformWindows, WritesAMinidumpOfTheProcess)
{
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("zeph-platform-test.dmp");
    // Removes a leftover of an earlier run, so the bytes read below come from this call.
    file.deleteFile();

    ASSERT_TRUE (writeMinidump (file.getFullPathName().toStdString(), {}));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    // Fatal, because the next line reads four bytes for the signature that opens a minidump.
    ASSERT_GE (bytes.getSize(), 32u);
    EXPECT_EQ (std::string (static_cast<const char*> (bytes.getData()), 4), "MDMP");
    file.deleteFile();

    EXPECT_FALSE (writeMinidump ("Z:\\no\\such\\folder\\x.dmp", {}));
}

} // namespace

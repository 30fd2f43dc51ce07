// The freeze watchdog with the real editor: while the clipper's editor is open
// and audio runs, a message handler that hangs stops the editor's heartbeat,
// and the session log gets the freeze report with the stacks of all threads
// and a minidump that lldb opens. A healthy open editor is never reported.
// The threshold is shortened so that the freeze is found about a second after
// the last beat.

#include "support/RunCommand.h"
#include "core/Diagnostics.h"
#include "core/platform/Platform.h"
#include "plugins/zephclipper/editor/Editor.h"
#include "plugins/zephclipper/Processor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace blockedMessageThread
{
std::mutex mutex;
std::condition_variable release;
bool released = false;
} // namespace blockedMessageThread

/** A message handler that never returns until the test lets it: the user
    interface is frozen while it runs. */
extern "C" __attribute__ ((noinline)) void zephTestBlockedMessageHandler()
{
    using namespace blockedMessageThread;
    std::unique_lock lock (mutex);
    release.wait (lock, [] { return released; });
}

namespace
{

using zeph::core::Diagnostics;
using zeph::core::WatchdogTiming;
using zeph::plugins::zephclipper::Editor;
using zeph::plugins::zephclipper::Processor;
namespace platform = zeph::core::platform;

std::vector<std::string> logLines()
{
    std::ifstream in (Diagnostics::instance().getLogPath());
    std::vector<std::string> lines;
    for (std::string line; std::getline (in, line);)
        lines.push_back (line);
    return lines;
}

std::string textOf (const std::string& line)
{
    const auto close = line.find ("] ");
    return close == std::string::npos ? std::string() : line.substr (close + 2);
}

bool startsWith (const std::string& text, const std::string& prefix)
{
    return text.rfind (prefix, 0) == 0;
}

using zeph::test::runCommand;
void runMessageLoopFor (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    while (juce::Time::getMillisecondCounterHiRes() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
}

/** The watchdog's shortened timing for one test, the product's afterwards. */
struct ShortenedWatchdog
{
    explicit ShortenedWatchdog (WatchdogTiming timing) { Diagnostics::instance().setWatchdogTiming (timing); }
    ~ShortenedWatchdog() { Diagnostics::instance().setWatchdogTiming ({}); }
};

TEST (EditorWatchdog, FrozenMessageThreadWithTheEditorOpenIsReported)
{
    auto& diagnostics = Diagnostics::instance();
    ASSERT_FALSE (diagnostics.isWatchdogRunning()) << "the timing applies from the next start";

    // The editor beats every 500 ms, so 1.2 s is more than two missed beats;
    // checked every 50 ms, with the next report a minute away.
    const WatchdogTiming timing { 50, 1200, 60000 };
    ShortenedWatchdog shortened (timing);

    auto processor = std::make_unique<Processor>();
    ASSERT_TRUE (diagnostics.isWatchdogRunning());
    processor->prepareToPlay (48000.0, 256);

    std::atomic<bool> audioRunning { true };
    std::atomic<unsigned long> audioThreadId { 0 };
    std::thread audio ([&] {
        audioThreadId = platform::currentThreadId();
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        for (int block = 0; audioRunning.load(); ++block)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (ch, i, 0.8f * std::sin (0.03f * (float) (block * 256 + i)));
            processor->processBlock (buffer, midi);
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    });

    const auto firstLine = logLines().size();
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
    ASSERT_NE (dynamic_cast<Editor*> (editor.get()), nullptr);
    editor->setVisible (true);
    ASSERT_EQ (diagnostics.openEditors.load(), 1);

    const auto reportsSince = [&] (std::size_t from, const std::string& prefix) {
        const auto lines = logLines();
        return std::count_if (lines.begin() + (std::ptrdiff_t) std::min (from, lines.size()), lines.end(),
                              [&] (const auto& line) { return startsWith (textOf (line), prefix); });
    };

    // Healthy: three thresholds' worth of a running message loop, no report.
    runMessageLoopFor (3 * (int) timing.freezeThresholdMs);
    EXPECT_EQ (reportsSince (firstLine, "!!! FREEZE DETECTED"), 0) << "a beating editor is not frozen";

    // Freeze: a message handler hangs until the report is in the log (the
    // limit only ends a test that failed).
    const auto beforeFreeze = logLines().size();
    blockedMessageThread::released = false;
    std::atomic<bool> reportWritten { false };
    std::thread releaser ([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (90);
        while (std::chrono::steady_clock::now() < deadline && ! reportWritten.load())
        {
            reportWritten = reportsSince (beforeFreeze, "!!! Freeze-Daten geschrieben") > 0;
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }
        {
            const std::lock_guard lock (blockedMessageThread::mutex);
            blockedMessageThread::released = true;
        }
        blockedMessageThread::release.notify_all();
    });

    std::atomic<bool> handled { false };
    juce::MessageManager::callAsync ([&handled] {
        zephTestBlockedMessageHandler();
        handled = true;
    });
    while (! handled.load())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    releaser.join();

    // The editor beats again; closing it and the processor ends the session cleanly.
    runMessageLoopFor (600);
    editor.reset();
    audioRunning = false;
    audio.join();
    processor.reset();

    ASSERT_TRUE (reportWritten.load()) << "no freeze report";

    const auto lines = logLines();
    const std::vector<std::string> report (lines.begin() + (std::ptrdiff_t) beforeFreeze, lines.end());
    const auto freezeLine = std::find_if (report.begin(), report.end(),
                                          [] (const auto& line) { return startsWith (textOf (line), "!!! FREEZE DETECTED: UI-Thread seit "); });
    ASSERT_NE (freezeLine, report.end());
    unsigned long long uiAge = 0, audioAge = 0;
    int editors = 0;
    ASSERT_EQ (std::sscanf (textOf (*freezeLine).c_str(),
                            "!!! FREEZE DETECTED: UI-Thread seit %llu ms ohne Herzschlag (Audio vor %llu ms, Editoren %d)", &uiAge,
                            &audioAge, &editors),
               3);
    EXPECT_GT (uiAge, timing.freezeThresholdMs);
    EXPECT_LT (audioAge, uiAge) << "the audio thread kept beating";
    EXPECT_EQ (editors, 1);
    EXPECT_EQ (std::count_if (report.begin(), report.end(),
                              [] (const auto& line) { return startsWith (textOf (line), "!!! FREEZE DETECTED"); }),
               1);

    // The stacks: one section per thread, the message thread's shows the hanging handler.
    std::map<unsigned long, std::vector<std::string>> stacks;
    unsigned long current = 0;
    for (auto it = freezeLine; it != report.end(); ++it)
    {
        const auto text = textOf (*it);
        unsigned long id = 0;
        if (std::sscanf (text.c_str(), "--- Stack Thread %lu ---", &id) == 1)
            stacks[current = id];
        else if (current != 0 && startsWith (text, "    "))
            stacks[current].push_back (text);
        else
            current = 0;
    }
    const auto messageThread = platform::currentThreadId();
    ASSERT_EQ (stacks.count (messageThread), 1u);
    EXPECT_EQ (stacks.count (audioThreadId.load()), 1u);
    const auto& frozenStack = stacks[messageThread];
    EXPECT_TRUE (std::any_of (frozenStack.begin(), frozenStack.end(),
                              [] (const auto& frame) { return frame.find (" zephTestBlockedMessageHandler +0x") != std::string::npos; }))
        << "the message thread's stack names the handler that hangs";
    EXPECT_NE (std::find_if (report.begin(), report.end(),
                             [] (const auto& line) { return textOf (line) == "!!! Freeze-Daten geschrieben"; }),
               report.end());

    // The minidump, beside the log, opened by a debugger.
    const auto dumpLine = std::find_if (report.begin(), report.end(), [] (const auto& line) { return startsWith (textOf (line), "Minidump: "); });
    ASSERT_NE (dumpLine, report.end());
    const auto dumpPath = textOf (*dumpLine).substr (std::string ("Minidump: ").size());
    EXPECT_TRUE (startsWith (dumpPath, diagnostics.getDiagDirectory() + "/freeze-ZephClipper-" + std::to_string (::getpid()) + "-"));
    EXPECT_TRUE (juce::File (dumpPath).existsAsFile());

    if (runCommand ("command -v lldb").empty())
        GTEST_SKIP() << "lldb is not installed (scripts/setup-debian.sh installs it)";
    const auto output = runCommand ("lldb --no-lldbinit --batch -c '" + dumpPath + "' -o 'thread list' -o 'bt all' 2>&1");
    EXPECT_NE (output.find ("tid = " + std::to_string (messageThread)), std::string::npos) << output;
    EXPECT_NE (output.find ("tid = " + std::to_string (audioThreadId.load())), std::string::npos) << output;
    EXPECT_NE (output.find ("zephTestBlockedMessageHandler"), std::string::npos) << output;
}

} // namespace

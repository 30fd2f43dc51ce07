#include "DiagnosticsTestUtils.h"

#include "core/Diagnostics.h"
#include "core/WatchdogPolicy.h"
#include "core/platform/Platform.h"
#include "plugins/zephclipper/Processor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <dirent.h>
#include <mutex>
#include <map>
#include <regex>
#include <set>
#include <sys/prctl.h>

namespace frozenUi
{
std::mutex freezeMutex;
std::condition_variable freezeRelease;
bool released = false;
} // namespace frozenUi

/** Stands for a message thread that opened an editor, beat once and then hung. */
extern "C" __attribute__ ((noinline)) void zephTestFrozenUiThread()
{
    using namespace frozenUi;
    auto& diagnostics = zeph::core::Diagnostics::instance();
    diagnostics.editorOpened();

    std::unique_lock lock (freezeMutex);
    freezeRelease.wait (lock, [] { return released; });

    diagnostics.editorClosed();
}

namespace
{

using namespace frozenUi;

using zeph::core::Diagnostics;
using zeph::core::WatchdogPolicy;
using zeph::core::WatchdogTiming;
using zeph::plugins::zephclipper::Processor;
using namespace zeph::test;
namespace platform = zeph::core::platform;

//==============================================================================
TEST (WatchdogPolicy, GatingTable)
{
    constexpr std::uint64_t beat = 100000;
    const WatchdogTiming product;
    const WatchdogTiming shortened { 10, 200, 1000 };
    struct Case
    {
        const char* name;
        WatchdogTiming timing;
        int openEditors;
        std::uint64_t lastUiBeat;
        std::uint64_t now;
        bool reports;
    };
    const Case cases[] {
        { "no editor open", product, 0, beat, beat + 60000, false },
        { "editor count below zero", product, -1, beat, beat + 60000, false },
        { "never beaten", product, 1, 0, beat + 60000, false },
        { "beat 4999 ms old", product, 1, beat, beat + 4999, false },
        { "beat exactly 5000 ms old", product, 1, beat, beat + 5000, false },
        { "beat 5001 ms old", product, 1, beat, beat + 5001, true },
        { "two editors, long silence", product, 2, beat, beat + 600000, true },
        { "beat in the future (unsigned wrap)", product, 1, beat + 10, beat, true },
        { "shortened: exactly the threshold", shortened, 1, beat, beat + 200, false },
        { "shortened: just past the threshold", shortened, 1, beat, beat + 201, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        WatchdogPolicy policy (c.timing);
        EXPECT_EQ (policy.shouldReport (c.now, c.openEditors, c.lastUiBeat), c.reports);
        EXPECT_EQ (policy.getLastReport(), c.reports ? c.now : 0u);
    }

    // The product's timing unless a tool or test asks for another.
    EXPECT_EQ (product.pollPeriodMs, 1000);
    EXPECT_EQ (product.freezeThresholdMs, 5000u);
    EXPECT_EQ (product.reportIntervalMs, 30000u);
    EXPECT_EQ (Diagnostics::instance().getWatchdogTiming().freezeThresholdMs, 5000u);
}

TEST (WatchdogPolicy, LastingFreezeIsReportedEvery30Seconds)
{
    // An injected clock stepping like the 1000 ms poll through a freeze that
    // began at `beat`.
    constexpr std::uint64_t beat = 1000000;
    WatchdogPolicy policy;

    std::vector<std::uint64_t> reports;
    for (std::uint64_t now = beat; now <= beat + 70000; now += 1000)
        if (policy.shouldReport (now, 1, beat))
            reports.push_back (now - beat);

    // 5000 ms is not yet a freeze; after the first report the next one needs
    // more than 30000 ms, so 36000 (not 35000) and then 67000.
    const std::vector<std::uint64_t> expected { 6000, 37000, 68000 };
    EXPECT_EQ (reports, expected);

    // Exactly 30000 ms after a report is still too early.
    WatchdogPolicy exact;
    ASSERT_TRUE (exact.shouldReport (beat + 5001, 1, beat));
    EXPECT_FALSE (exact.shouldReport (beat + 5001 + 30000, 1, beat));
    EXPECT_TRUE (exact.shouldReport (beat + 5001 + 30001, 1, beat));

    // Closing the editor stops reports; a new editor beats afresh.
    WatchdogPolicy closing;
    EXPECT_TRUE (closing.shouldReport (beat + 6000, 1, beat));
    EXPECT_FALSE (closing.shouldReport (beat + 50000, 0, beat));
    EXPECT_FALSE (closing.shouldReport (beat + 51000, 1, beat + 50500));
}

//==============================================================================
/** A clock the test sets by hand. Every reading also stands for a watchdog
    check landing at that very moment, and counts the checks that would have
    reported a freeze. */
namespace handClock
{
    Diagnostics* service = nullptr;
    std::uint64_t time = 0;
    int readings = 0;
    int falseReports = 0;

    std::uint64_t read() noexcept
    {
        ++readings;
        WatchdogPolicy check;
        if (check.shouldReport (time, service->openEditors.load(), service->lastUiBeat.load()))
            ++falseReports;
        return time;
    }
} // namespace handClock

TEST (WatchdogHeartbeat, OpeningAnEditorLongAfterTheLastOneIsNoFreeze)
{
    Diagnostics service; // no session: logging does nothing
    handClock::service = &service;
    handClock::time = 1000;
    handClock::readings = handClock::falseReports = 0;
    service.setClock (&handClock::read);

    // A first editor opens, beats and closes; closing beats as well.
    service.editorOpened();
    handClock::time += 2000;
    service.uiBeat();
    handClock::time += 500;
    service.editorClosed();
    EXPECT_EQ (service.lastUiBeat.load(), handClock::time);

    // A minute later the next editor opens over the old beat, then a second
    // one beside it; both close again.
    handClock::time += 60000;
    service.editorOpened();
    EXPECT_EQ (service.lastUiBeat.load(), handClock::time);
    handClock::time += 400;
    service.editorOpened();
    handClock::time += 400;
    service.editorClosed();
    service.editorClosed();
    EXPECT_EQ (service.openEditors.load(), 0);

    // Checks right after each step find nothing either.
    WatchdogPolicy after;
    EXPECT_FALSE (after.shouldReport (handClock::time, 1, service.lastUiBeat.load()));

    EXPECT_EQ (handClock::readings, 7) << "every step reads the clock";
    EXPECT_EQ (handClock::falseReports, 0) << "a check between raising the count and beating sees the old beat";
}

//==============================================================================
std::vector<std::string> logTexts()
{
    std::vector<std::string> texts;
    for (const auto& line : readLines (Diagnostics::instance().getLogPath()))
        texts.push_back (lineText (line));
    return texts;
}

std::ptrdiff_t lastIndexOf (const std::vector<std::string>& texts, const std::string& text)
{
    const auto it = std::find (texts.rbegin(), texts.rend(), text);
    return it == texts.rend() ? -1 : (std::ptrdiff_t) (texts.rend() - it - 1);
}

TEST (Watchdog, RunsWhileAnyProcessorIsAlive)
{
    auto& diagnostics = Diagnostics::instance();
    auto first = std::make_unique<Processor>();
    auto second = std::make_unique<Processor>();
    EXPECT_TRUE (diagnostics.isWatchdogRunning());

    first.reset();
    EXPECT_TRUE (diagnostics.isWatchdogRunning()) << "one processor is still alive";

    const auto beforeStop = logTexts().size();
    second.reset();
    EXPECT_FALSE (diagnostics.isWatchdogRunning());

    auto texts = logTexts();
    const auto destroyed = lastIndexOf (texts, "processor DTOR ZephClipper");
    const auto stopped = lastIndexOf (texts, "watchdog stopped");
    EXPECT_GE (destroyed, (std::ptrdiff_t) beforeStop);
    EXPECT_GT (stopped, destroyed) << "the last destructor stops the thread after logging";

    const auto beforeRestart = texts.size();
    auto third = std::make_unique<Processor>();
    EXPECT_TRUE (diagnostics.isWatchdogRunning());
    ASSERT_TRUE (waitUntil ([&] { return lastIndexOf (logTexts(), "watchdog started") >= (std::ptrdiff_t) beforeRestart; },
                            std::chrono::seconds (60)));
    third.reset();
    EXPECT_FALSE (diagnostics.isWatchdogRunning());
}

//==============================================================================
std::set<unsigned long> currentThreads()
{
    std::set<unsigned long> threads;
    if (auto* dir = ::opendir ("/proc/self/task"))
    {
        while (const auto* entry = ::readdir (dir))
            if (const auto id = std::strtoul (entry->d_name, nullptr, 10); id > 0)
                threads.insert (id);
        ::closedir (dir);
    }
    return threads;
}

/** The clock of the end-to-end test. On the watchdog thread every reading
    first waits until the audio thread has finished two more blocks, so the
    report's last reading (the dump's name, taken after every thread was
    captured) comes after a block that ran during the report. A report that
    held the audio thread would make this wait run into its limit, and the
    block count then shows it. */
namespace reportClock
{
    std::atomic<std::size_t>* audioBlocks = nullptr;

    std::uint64_t read() noexcept
    {
        char name[16] {};
        ::prctl (PR_GET_NAME, name);
        if (auto* blocks = audioBlocks; blocks != nullptr && std::strcmp (name, "zeph-watchdog") == 0)
        {
            const auto start = blocks->load();
            const auto limit = platform::monotonicMillis() + 10000;
            while (blocks->load() < start + 2 && platform::monotonicMillis() < limit)
                std::this_thread::sleep_for (std::chrono::microseconds (50));
        }
        return platform::monotonicMillis();
    }
} // namespace reportClock

/** Gives the process-wide watchdog a shortened timing and the test's clock
    for one test, and the product's back afterwards. */
struct ScopedWatchdog
{
    ScopedWatchdog (WatchdogTiming timing, Diagnostics::Clock clock)
    {
        auto& diagnostics = Diagnostics::instance();
        EXPECT_FALSE (diagnostics.isWatchdogRunning()) << "the timing applies from the next start";
        diagnostics.setWatchdogTiming (timing);
        diagnostics.setClock (clock);
    }

    ~ScopedWatchdog()
    {
        auto& diagnostics = Diagnostics::instance();
        diagnostics.setClock (nullptr);
        diagnostics.setWatchdogTiming ({});
    }
};

TEST (Watchdog, FrozenEditorIsReportedWithStacksAndMinidump)
{
    // A 300 ms threshold checked every 20 ms; the next report would be a
    // minute away, so exactly one is written.
    const WatchdogTiming timing { 20, 300, 60000 };
    ScopedWatchdog shortened (timing, &reportClock::read);

    auto& diagnostics = Diagnostics::instance();
    auto processor = std::make_unique<Processor>();
    processor->prepareToPlay (48000.0, 64);

    // The audio thread keeps processing throughout and notes the monotonic
    // time of every block, so blocks during the report can be found.
    std::atomic<bool> audioRunning { true };
    std::vector<std::uint64_t> blockTimes (1000000, 0);
    std::atomic<std::size_t> blocks { 0 };
    std::atomic<unsigned long> audioThreadId { 0 };
    std::thread audio ([&] {
        audioThreadId = platform::currentThreadId();
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;
        while (audioRunning.load())
        {
            buffer.clear();
            processor->processBlock (buffer, midi);
            const auto n = blocks.load();
            if (n < blockTimes.size())
                blockTimes[n] = platform::monotonicMillis();
            blocks.store (n + 1);
            std::this_thread::sleep_for (std::chrono::microseconds (300));
        }
    });
    waitUntil ([&] { return blocks.load() > 0; }, std::chrono::seconds (60));
    reportClock::audioBlocks = &blocks;

    // Threads alive both before the editor opens and after the report existed
    // throughout it, so each must have a stack in it.
    const auto threadsBefore = currentThreads();
    const auto firstLine = logTexts().size();
    released = false;
    std::atomic<unsigned long> frozenThreadId { 0 };
    std::thread frozen ([&] {
        frozenThreadId = platform::currentThreadId();
        zephTestFrozenUiThread();
    });

    // Waits for the report itself; the limit only ends a test that failed.
    const auto reportWritten = waitUntil (
        [&] {
            const auto texts = logTexts();
            return std::find (texts.begin() + (std::ptrdiff_t) std::min (firstLine, texts.size()), texts.end(),
                              "!!! Freeze-Daten geschrieben")
                   != texts.end();
        },
        std::chrono::seconds (120));
    const auto threadsAfter = currentThreads();
    const auto frozenBeat = diagnostics.lastUiBeat.load();
    const auto blocksAfterReport = blocks.load();

    {
        const std::lock_guard lock (freezeMutex);
        released = true;
    }
    freezeRelease.notify_all();
    frozen.join();

    ASSERT_TRUE (reportWritten) << "no freeze report";

    // The audio thread runs on after the report.
    EXPECT_TRUE (waitUntil ([&] { return blocks.load() > blocksAfterReport + 10; }, std::chrono::seconds (60)));
    reportClock::audioBlocks = nullptr;
    audioRunning = false;
    audio.join();
    processor.reset();

    const auto lines = readLines (diagnostics.getLogPath());
    std::vector<std::string> report (lines.begin() + (std::ptrdiff_t) firstLine, lines.end());

    // The freeze line, written by the watchdog thread.
    const auto freezeAt = std::find_if (report.begin(), report.end(), [] (const auto& line) {
        return lineText (line).rfind ("!!! FREEZE DETECTED: UI-Thread seit ", 0) == 0;
    });
    ASSERT_NE (freezeAt, report.end());
    unsigned long long uiAge = 0, audioAge = 0;
    int editors = 0;
    ASSERT_EQ (std::sscanf (lineText (*freezeAt).c_str(),
                            "!!! FREEZE DETECTED: UI-Thread seit %llu ms ohne Herzschlag (Audio vor %llu ms, Editoren %d)", &uiAge,
                            &audioAge, &editors),
               3);
    EXPECT_GT (uiAge, timing.freezeThresholdMs);
    EXPECT_LT (audioAge, uiAge) << "the audio thread kept beating";
    EXPECT_EQ (editors, 1);
    const auto watchdogThread = lineThread (*freezeAt);

    const auto count = [&] (const std::string& prefix) {
        return std::count_if (report.begin(), report.end(), [&] (const auto& line) { return lineText (line).rfind (prefix, 0) == 0; });
    };
    EXPECT_EQ (count ("!!! FREEZE DETECTED"), 1) << "one report, the next is due only after the interval";
    EXPECT_EQ (count ("!!! Freeze-Daten geschrieben"), 1);

    // One stack section per thread except the watchdog's; the frozen thread's shows where it hangs.
    std::map<unsigned long, std::vector<std::string>> stacks;
    unsigned long current = 0;
    for (auto it = freezeAt; it != report.end(); ++it)
    {
        const auto text = lineText (*it);
        unsigned long id = 0;
        if (std::sscanf (text.c_str(), "--- Stack Thread %lu ---", &id) == 1)
            stacks[current = id];
        else if (current != 0 && text.rfind ("    ", 0) == 0)
            stacks[current].push_back (text);
        else
            current = 0;
    }

    EXPECT_EQ (stacks.count (watchdogThread), 0u);
    for (const auto id : { platform::currentThreadId(), audioThreadId.load(), frozenThreadId.load() })
        EXPECT_EQ (stacks.count (id), 1u) << "thread " << id;
    std::size_t threadsThroughout = 0;
    for (const auto id : threadsBefore)
    {
        if (id == watchdogThread || threadsAfter.count (id) == 0)
            continue;
        ++threadsThroughout;
        EXPECT_EQ (stacks.count (id), 1u) << "thread " << id << " has no stack";
    }
    EXPECT_GE (threadsThroughout, 2u) << "this thread and the audio thread";

    const auto& frozenStack = stacks[frozenThreadId.load()];
    ASSERT_FALSE (frozenStack.empty());
    EXPECT_LE (frozenStack.size(), (std::size_t) platform::maxStackFrames);
    const auto namesFunction = std::any_of (frozenStack.begin(), frozenStack.end(), [] (const auto& line) {
        return line.find (" zephTestFrozenUiThread +0x") != std::string::npos;
    });
    EXPECT_TRUE (namesFunction) << "stack of the frozen thread:\n"
                                << [&] {
                                       std::string all;
                                       for (const auto& line : frozenStack)
                                           all += line + "\n";
                                       return all;
                                   }();

    // Each frame line is "    %-24s %s +0x%llx" or "    %-24s 0x%llx".
    const std::regex frameFormat (R"(^    .{24,} (.+ \+0x[0-9a-f]+|0x[0-9a-f]+)$)");
    for (const auto& [id, frames] : stacks)
        for (const auto& frame : frames)
            EXPECT_TRUE (std::regex_match (frame, frameFormat)) << frame;

    // The minidump lies beside the log and is named after plug-in, process and clock.
    const auto dumpAt = std::find_if (report.begin(), report.end(), [] (const auto& line) { return lineText (line).rfind ("Minidump: ", 0) == 0; });
    ASSERT_NE (dumpAt, report.end());
    const auto dumpPath = lineText (*dumpAt).substr (std::string ("Minidump: ").size());
    const auto prefix = diagnostics.getDiagDirectory() + "/freeze-ZephClipper-" + std::to_string (::getpid()) + "-";
    ASSERT_EQ (dumpPath.rfind (prefix, 0), 0u) << dumpPath;
    ASSERT_GT (dumpPath.size(), prefix.size() + 4);
    ASSERT_EQ (dumpPath.substr (dumpPath.size() - 4), ".dmp");
    const auto dumpMillis = std::stoull (dumpPath.substr (prefix.size(), dumpPath.size() - 4 - prefix.size()));
    EXPECT_EQ (readWholeFile (dumpPath).substr (0, 4), "MDMP");

    // Audio went on while every thread was captured: a block finished after
    // the captures and before the dump was named (see reportClock).
    const auto reportStart = frozenBeat + uiAge;
    std::size_t blocksDuringReport = 0;
    for (std::size_t i = 0; i < std::min (blocks.load(), blockTimes.size()); ++i)
        blocksDuringReport += blockTimes[i] >= reportStart && blockTimes[i] <= dumpMillis ? 1 : 0;
    EXPECT_GT (blocksDuringReport, 0u) << "report from " << reportStart << " to " << dumpMillis << " ms";
}

} // namespace

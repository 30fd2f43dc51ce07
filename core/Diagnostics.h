#pragma once

#include "core/WatchdogPolicy.h"
#include "core/platform/Platform.h"
#include "core/platform/StopEvent.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zeph::core
{

/** The process-wide session log and heartbeat service.

    Every plug-in instance of a host process writes into one log file in the
    per-user diagnostics folder, named after the first processor's plug-in and
    the process. The heartbeats and counters feed the freeze watchdog, a
    background thread that runs while at least one processor is alive and,
    when an open editor stops beating, logs the stacks of all threads and
    writes a minidump beside the log. No failure here ever reaches the user or
    the host: without a folder or a file, logging simply does nothing. */
class Diagnostics
{
public:
    /** The instance shared by the whole process; it is never destroyed, so
        plug-in instances created and destroyed at any time share one log. */
    static Diagnostics& instance();

    /** Separate instances exist for tools and tests that need a clean service. */
    Diagnostics() = default;
    ~Diagnostics();

    static constexpr std::size_t messageCapacity = 512;
    static constexpr long maxLogBytes = 8388608;

    /** Formats one line (cut to 511 characters) and writes it under the log lock. */
    void log (const char* format, ...) __attribute__ ((format (printf, 2, 3)));

    /** Opens the log; the caller holds logMutex and has set pluginName. */
    void openSession();
    /** Writes one time-stamped line and flushes it; the caller holds logMutex. */
    void writeLine (const char* text);

    //==============================================================================
    /** Processor life cycle: the first processor names and opens the session;
        the watchdog runs while any processor is alive. */
    void processorConstructed (const std::string& name, const std::string& version);
    void processorDestroyed (const std::string& name);
    void processorPrepared (double sampleRate, int blockSize);

    /** Called by processBlock on the audio thread: one relaxed store, no lock, no system call. */
    void audioBeat() noexcept { lastAudioBeat.store (now(), std::memory_order_relaxed); }

    /** Editor life cycle and the editor's periodic heartbeat (message thread).
        Opening and closing beat before the count changes, so that a watchdog
        check landing in between never sees an open editor with the previous
        editor's stale heartbeat. */
    void editorOpened();
    void editorClosed();
    void uiBeat() noexcept { lastUiBeat.store (now(), std::memory_order_relaxed); }

    void startWatchdog();
    void stopWatchdog();
    bool isWatchdogRunning();

    //==============================================================================
    /** The millisecond clock behind the heartbeats, the watchdog's checks and
        the dump names; platform::monotonicMillis unless a test injects another.
        It is called on the audio thread, so it must not lock or wait there. */
    using Clock = std::uint64_t (*)() noexcept;
    void setClock (Clock newClock) noexcept { clock.store (newClock != nullptr ? newClock : &platform::monotonicMillis); }
    std::uint64_t now() const noexcept { return clock.load (std::memory_order_relaxed)(); }

    /** Takes effect the next time the watchdog starts. */
    void setWatchdogTiming (const WatchdogTiming& timing);
    WatchdogTiming getWatchdogTiming();

    std::string getLogPath();
    std::string getDiagDirectory();

    //==============================================================================
    std::mutex logMutex;
    std::FILE* logFile = nullptr;
    std::string pluginName;
    std::string logPath;
    std::string diagDirectory;

    std::atomic<std::uint64_t> lastUiBeat { 0 };
    std::atomic<std::uint64_t> lastAudioBeat { 0 };
    std::atomic<int> openEditors { 0 };
    std::atomic<int> liveProcessors { 0 };

private:
    void watchdogLoop (WatchdogTiming timing);
    void writeFreezeReport (std::uint64_t time, std::uint64_t uiBeat, int editors);
    void writeStack (const platform::ThreadCapture& thread);
    void writeMinidump (const std::vector<platform::ThreadCapture>& threads);

    std::atomic<Clock> clock { &platform::monotonicMillis };

    std::mutex watchdogMutex;
    std::thread watchdogThread;
    WatchdogTiming watchdogTiming;
    platform::StopEvent stopEvent;

    Diagnostics (const Diagnostics&) = delete;
    Diagnostics& operator= (const Diagnostics&) = delete;
};

} // namespace zeph::core

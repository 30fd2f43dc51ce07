#include "core/Diagnostics.h"

#include "core/UserFolders.h"

#include <cstdarg>
#include <system_error>

namespace zeph::core
{

Diagnostics& Diagnostics::instance()
{
    // Deliberately leaked: at process exit no destructor may race the
    // watchdog thread or a late log line; the C run-time closes the file.
    static Diagnostics* const diagnostics = new Diagnostics();
    return *diagnostics;
}

Diagnostics::~Diagnostics()
{
    {
        const std::lock_guard lock (watchdogMutex);
        if (watchdogThread.joinable())
        {
            stopEvent.signal();
            watchdogThread.join();
        }
    }

    const std::lock_guard lock (logMutex);
    if (logFile != nullptr)
        std::fclose (logFile);
    logFile = nullptr;
}

//==============================================================================
void Diagnostics::log (const char* format, ...)
{
    char message[messageCapacity];
    va_list args;
    va_start (args, format);
    std::vsnprintf (message, sizeof (message), format, args);
    va_end (args);

    const std::lock_guard lock (logMutex);
    writeLine (message);
}

void Diagnostics::openSession()
{
    // Without a per-user folder the session still counts as begun, so later
    // processors do not retry; every write then does nothing.
    const auto root = platform::diagnosticsRoot();
    if (root.empty())
        return;

    const auto separator = std::string (1, platform::pathSeparator());
    const auto company = root + separator + companyFolderName;
    diagDirectory = company + separator + "diag";

    // The root may be missing on a fresh account; it is the user's own folder.
    platform::createDirectory (root);
    platform::createDirectory (company);
    platform::createDirectory (diagDirectory);

    logPath = diagDirectory + separator + pluginName + "-" + std::to_string (platform::processId()) + ".log";
    logFile = std::fopen (logPath.c_str(), "a");

    writeLine ("=== session start ===");
}

void Diagnostics::writeLine (const char* text)
{
    if (logFile == nullptr)
        return;

    const auto time = platform::localTime();
    std::fprintf (logFile, "%02d:%02d:%02d.%03d [t%5lu] %s\n", time.hour, time.minute, time.second, time.millisecond,
                  platform::currentThreadId(), text);
    std::fflush (logFile);

    if (std::ftell (logFile) > maxLogBytes)
    {
        std::fclose (logFile);
        logFile = std::fopen (logPath.c_str(), "w");
    }
}

//==============================================================================
void Diagnostics::processorConstructed (const std::string& name, const std::string& version)
{
    {
        const std::lock_guard lock (logMutex);
        if (pluginName.empty())
        {
            pluginName = name;
            openSession();
        }
    }

    liveProcessors.fetch_add (1, std::memory_order_relaxed);
    startWatchdog();
    log ("processor CTOR %s v%s", name.c_str(), version.c_str());
}

void Diagnostics::processorDestroyed (const std::string& name)
{
    log ("processor DTOR %s", name.c_str());

    if (liveProcessors.fetch_sub (1, std::memory_order_relaxed) == 1)
        stopWatchdog();
}

void Diagnostics::processorPrepared (double sampleRate, int blockSize)
{
    log ("prepareToPlay sr=%.0f block=%d", sampleRate, blockSize);
}

void Diagnostics::editorOpened()
{
    // The beat goes first: the last beat may be an earlier editor's, long
    // ago, and the watchdog may check between any two of these steps. The
    // release makes a watchdog that sees the new count see this beat too.
    uiBeat();
    const auto count = openEditors.fetch_add (1, std::memory_order_release) + 1;
    log ("editor OPEN  (now %d)", count);
}

void Diagnostics::editorClosed()
{
    // Closing stops this editor's beat; the editors still open beat on.
    uiBeat();
    const auto count = openEditors.fetch_sub (1, std::memory_order_relaxed) - 1;
    log ("editor CLOSE (now %d)", count);
}

std::string Diagnostics::getLogPath()
{
    const std::lock_guard lock (logMutex);
    return logPath;
}

std::string Diagnostics::getDiagDirectory()
{
    const std::lock_guard lock (logMutex);
    return diagDirectory;
}

//==============================================================================
void Diagnostics::setWatchdogTiming (const WatchdogTiming& timing)
{
    const std::lock_guard lock (watchdogMutex);
    watchdogTiming = timing;
}

WatchdogTiming Diagnostics::getWatchdogTiming()
{
    const std::lock_guard lock (watchdogMutex);
    return watchdogTiming;
}

void Diagnostics::startWatchdog()
{
    const std::lock_guard lock (watchdogMutex);
    if (watchdogThread.joinable())
        return;

    stopEvent.reset();
    try
    {
        watchdogThread = std::thread ([this, timing = watchdogTiming] { watchdogLoop (timing); });
    }
    catch (const std::system_error&)
    {
        // Without a thread there is no freeze report; the plug-in runs on.
    }
}

void Diagnostics::stopWatchdog()
{
    // Rechecked under the lock: a processor created meanwhile keeps the thread.
    const std::lock_guard lock (watchdogMutex);
    if (liveProcessors.load (std::memory_order_relaxed) != 0 || ! watchdogThread.joinable())
        return;

    stopEvent.signal();
    watchdogThread.join();
}

bool Diagnostics::isWatchdogRunning()
{
    const std::lock_guard lock (watchdogMutex);
    return watchdogThread.joinable();
}

void Diagnostics::watchdogLoop (WatchdogTiming timing)
{
    platform::setCurrentThreadName ("zeph-watchdog");
    log ("watchdog started");

    WatchdogPolicy policy (timing);
    while (stopEvent.wait (timing.pollPeriodMs) == platform::StopEvent::WaitResult::timedOut)
    {
        // The count is read before the beat: an editor that opens in between
        // has already stored its fresh beat (editorOpened beats first).
        const auto editors = openEditors.load (std::memory_order_acquire);
        const auto uiBeat = lastUiBeat.load (std::memory_order_relaxed);
        const auto time = now();

        if (policy.shouldReport (time, editors, uiBeat))
            writeFreezeReport (time, uiBeat, editors);
    }

    log ("watchdog stopped");
}

void Diagnostics::writeFreezeReport (std::uint64_t time, std::uint64_t uiBeat, int editors)
{
    // The audio thread may have beaten since `time` was read; that is no age.
    const auto audioBeat = lastAudioBeat.load (std::memory_order_relaxed);
    const auto audioAge = time >= audioBeat ? time - audioBeat : 0;
    log ("!!! FREEZE DETECTED: UI-Thread seit %llu ms ohne Herzschlag (Audio vor %llu ms, Editoren %d)",
         (unsigned long long) (time - uiBeat), (unsigned long long) audioAge, editors);

    // Every other thread is held only while its registers and stack are
    // copied; naming and writing happen afterwards, on this thread.
    const auto threads = platform::captureThreads (platform::currentThreadId());
    for (const auto& thread : threads)
        writeStack (thread);

    writeMinidump (threads);
    log ("!!! Freeze-Daten geschrieben");
}

void Diagnostics::writeStack (const platform::ThreadCapture& thread)
{
    static constexpr std::size_t maxSymbolLength = 255;

    // Symbol look-ups read files; they are done before taking the log lock so
    // that other writers are not held up, and the lines still stay together.
    std::vector<std::string> lines;
    char line[messageCapacity];

    char heading[128];
    std::snprintf (heading, sizeof (heading), "--- Stack Thread %lu ---", thread.threadId);
    lines.emplace_back (heading);

    for (std::size_t i = 0; i < thread.frames.size() && i < (std::size_t) platform::maxStackFrames; ++i)
    {
        const auto pc = thread.frames[i];
        if (pc == 0)
            break;

        const auto where = platform::describeAddress (pc, i > 0);
        if (! where.symbol.empty())
            std::snprintf (line, sizeof (line), "    %-24s %s +0x%llx", where.module.c_str(),
                           where.symbol.substr (0, maxSymbolLength).c_str(), (unsigned long long) where.displacement);
        else
            std::snprintf (line, sizeof (line), "    %-24s 0x%llx", where.module.c_str(), (unsigned long long) pc);
        lines.emplace_back (line);
    }

    const std::lock_guard lock (logMutex);
    for (const auto& text : lines)
        writeLine (text.c_str());
}

void Diagnostics::writeMinidump (const std::vector<platform::ThreadCapture>& threads)
{
    std::string path;
    {
        const std::lock_guard lock (logMutex);
        if (diagDirectory.empty())
            return;
        path = diagDirectory + platform::pathSeparator() + "freeze-" + pluginName + "-" + std::to_string (platform::processId())
               + "-" + std::to_string (now()) + ".dmp";
    }

    if (platform::writeMinidump (path, threads))
        log ("Minidump: %s", path.c_str());
}

} // namespace zeph::core

#include "core/Diagnostics.h"

#include "core/WatchdogPolicy.h"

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
    const auto company = root + separator + "Zeph Audio";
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
    const auto now = openEditors.fetch_add (1, std::memory_order_relaxed) + 1;
    log ("editor OPEN  (now %d)", now);
    uiBeat();
}

void Diagnostics::editorClosed()
{
    const auto now = openEditors.fetch_sub (1, std::memory_order_relaxed) - 1;
    log ("editor CLOSE (now %d)", now);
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
void Diagnostics::startWatchdog()
{
    const std::lock_guard lock (watchdogMutex);
    if (watchdogThread.joinable())
        return;

    stopEvent.reset();
    try
    {
        watchdogThread = std::thread ([this] { watchdogLoop(); });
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

void Diagnostics::watchdogLoop()
{
    platform::setCurrentThreadName ("zeph-watchdog");
    log ("watchdog started");

    WatchdogPolicy policy;
    while (stopEvent.wait (WatchdogPolicy::pollPeriodMs) == platform::StopEvent::WaitResult::timedOut)
    {
        const auto now = platform::monotonicMillis();
        const auto editors = openEditors.load (std::memory_order_relaxed);
        const auto uiBeat = lastUiBeat.load (std::memory_order_relaxed);

        if (policy.shouldReport (now, editors, uiBeat))
            writeFreezeReport (now, uiBeat, editors);
    }

    log ("watchdog stopped");
}

void Diagnostics::writeFreezeReport (std::uint64_t now, std::uint64_t uiBeat, int editors)
{
    const auto audioBeat = lastAudioBeat.load (std::memory_order_relaxed);
    log ("!!! FREEZE DETECTED: UI-Thread seit %llu ms ohne Herzschlag (Audio vor %llu ms, Editoren %d)",
         (unsigned long long) (now - uiBeat), (unsigned long long) (now - audioBeat), editors);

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
             + "-" + std::to_string (platform::monotonicMillis()) + ".dmp";
    }

    if (platform::writeMinidump (path, threads))
        log ("Minidump: %s", path.c_str());
}

} // namespace zeph::core

#pragma once

#include <cstdint>
#include <string>
#include <vector>

/** The operating-system services that diagnostics need.

    Everything here is implemented once per system (PlatformLinux.cpp, and a
    Windows counterpart chosen at build time); the log and the watchdog above
    it are written against these functions only. */
namespace zeph::core::platform
{

/** The per-user root under which all per-user files are kept (the session
    log here, and through core/JuceCompat.h the presets and the editor scale),
    without a trailing separator, or an empty string when the user has none
    (then nothing is written anywhere). On Linux: $XDG_CONFIG_HOME, else
    $HOME/.config, absolute values only. On Windows: %APPDATA% as a narrow
    path; the JUCE side asks the shell for the same roaming folder. */
std::string diagnosticsRoot();

/** The separator between folder and file names in paths. */
char pathSeparator() noexcept;

/** Creates one folder; an existing folder is fine. Returns true when it exists afterwards. */
bool createDirectory (const std::string& path);

/** Milliseconds of a monotonic clock; heartbeats and the watchdog use this one clock. */
std::uint64_t monotonicMillis() noexcept;

struct LocalTime
{
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

/** The local wall-clock time of day. */
LocalTime localTime() noexcept;

std::uint32_t processId() noexcept;

/** The system-wide ID of the calling thread, as debuggers and the thread list show it. */
unsigned long currentThreadId() noexcept;

/** Names the calling thread for debuggers; names may be cut to the system's limit. */
void setCurrentThreadName (const char* name) noexcept;

//==============================================================================
/** One thread's state, taken while the thread was held for the moment of capture. */
struct ThreadCapture
{
    unsigned long threadId = 0;

    /** Program counters, innermost first: the interrupted instruction, then return addresses. */
    std::vector<std::uint64_t> frames;

    /** The registers in the 64-bit x86 context layout that minidump readers expect. */
    std::vector<std::uint8_t> context;

    /** A copy of the stack from stackStart upwards. */
    std::uint64_t stackStart = 0;
    std::vector<std::uint8_t> stack;
};

static constexpr int maxStackFrames = 40;

/** Captures every thread of the process except the one with skipThreadId.

    Each thread is stopped only while its registers and stack are copied; a
    thread that cannot be captured is left out. Must not be called from more
    than one thread at a time. */
std::vector<ThreadCapture> captureThreads (unsigned long skipThreadId);

/** Module file name (without folder), symbol and displacement for a code address. */
struct AddressInfo
{
    std::string module = "?";
    std::string symbol; // empty when no symbol is known
    std::uint64_t displacement = 0;
};

/** Names a code address. Set isReturnAddress for every frame but the innermost,
    so that a call at the very end of a function is attributed to that function. */
AddressInfo describeAddress (std::uint64_t address, bool isReturnAddress);

/** Writes a minidump of the own process with the given threads. Returns false
    when the file could not be written. */
bool writeMinidump (const std::string& path, const std::vector<ThreadCapture>& threads);

} // namespace zeph::core::platform

#include "core/platform/Platform.h"

#ifndef NOMINMAX
 #define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
 #define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// Order matters: these need <windows.h> first.
#include <dbghelp.h>
#include <tlhelp32.h>

#include <cstring>

namespace zeph::core::platform
{

//==============================================================================
std::string diagnosticsRoot()
{
    // The narrow value, exactly as the log's paths are built from it; a value
    // that does not fit a classic path is treated as missing.
    char buffer[MAX_PATH] {};
    const auto length = ::GetEnvironmentVariableA ("APPDATA", buffer, (DWORD) sizeof (buffer));
    if (length == 0 || length > sizeof (buffer) - 1)
        return {};
    return std::string (buffer, length);
}

char pathSeparator() noexcept { return '\\'; }

bool createDirectory (const std::string& path)
{
    if (path.empty())
        return false;

    ::CreateDirectoryA (path.c_str(), nullptr);
    const auto attributes = ::GetFileAttributesA (path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::uint64_t monotonicMillis() noexcept { return (std::uint64_t) GetTickCount64(); }

LocalTime localTime() noexcept
{
    SYSTEMTIME now {};
    ::GetLocalTime (&now);
    return { (int) now.wHour, (int) now.wMinute, (int) now.wSecond, (int) now.wMilliseconds };
}

std::uint32_t processId() noexcept { return (std::uint32_t) GetCurrentProcessId(); }

unsigned long currentThreadId() noexcept { return (unsigned long) ::GetCurrentThreadId(); }

void setCurrentThreadName (const char* name) noexcept
{
    // SetThreadDescription exists from Windows 10 1607 on; looked up at run
    // time so the module still loads on systems without it.
    using SetDescription = HRESULT (WINAPI*) (HANDLE, PCWSTR);
    const auto kernel = ::GetModuleHandleA ("kernel32.dll");
    if (kernel == nullptr)
        return;
    const auto setDescription = reinterpret_cast<SetDescription> (
        reinterpret_cast<void*> (::GetProcAddress (kernel, "SetThreadDescription")));
    if (setDescription == nullptr)
        return;

    wchar_t wide[64] {};
    ::MultiByteToWideChar (CP_UTF8, 0, name, -1, wide, (int) std::size (wide) - 1);
    setDescription (::GetCurrentThread(), wide);
}

//==============================================================================
namespace
{
    constexpr DWORD symbolOptions = SYMOPT_UNDNAME | SYMOPT_DEFERRED_LOADS | SYMOPT_LOAD_LINES;
    constexpr DWORD threadAccess = THREAD_QUERY_INFORMATION | THREAD_GET_CONTEXT | THREAD_SUSPEND_RESUME;

    /** The symbol handler is slow to start and is only needed for a report,
        so it starts on first use and stays for the rest of the process. Only
        the watchdog thread gets here. */
    bool symbolsReady = false;

    void ensureSymbols()
    {
        if (symbolsReady)
            return;
        ::SymSetOptions (symbolOptions);
        ::SymInitialize (::GetCurrentProcess(), nullptr, TRUE);
        symbolsReady = true;
    }

    std::vector<std::uint64_t> walkStack (HANDLE thread, const CONTEXT& captured)
    {
        // StackWalk64 updates the context it is given; walk a copy.
        auto context = captured;
        STACKFRAME64 frame {};
        frame.AddrPC.Offset = context.Rip;
        frame.AddrPC.Mode = AddrModeFlat;
        frame.AddrFrame.Offset = context.Rbp;
        frame.AddrFrame.Mode = AddrModeFlat;
        frame.AddrStack.Offset = context.Rsp;
        frame.AddrStack.Mode = AddrModeFlat;

        std::vector<std::uint64_t> frames;
        for (int i = 0; i < maxStackFrames; ++i)
        {
            if (! ::StackWalk64 (IMAGE_FILE_MACHINE_AMD64, ::GetCurrentProcess(), thread, &frame, &context,
                                 nullptr, ::SymFunctionTableAccess64, ::SymGetModuleBase64, nullptr))
                break;
            if (frame.AddrPC.Offset == 0)
                break;
            frames.push_back (frame.AddrPC.Offset);
        }
        return frames;
    }

    std::string baseName (const char* path)
    {
        const auto* slash = std::strrchr (path, '\\');
        const auto* forward = std::strrchr (path, '/');
        if (forward != nullptr && (slash == nullptr || forward > slash))
            slash = forward;
        return slash != nullptr ? std::string (slash + 1) : std::string (path);
    }
} // namespace

std::vector<ThreadCapture> captureThreads (unsigned long skipThreadId)
{
    ensureSymbols();

    std::vector<ThreadCapture> captures;
    const auto snapshot = ::CreateToolhelp32Snapshot (TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return captures;

    const auto ownProcess = ::GetCurrentProcessId();
    THREADENTRY32 entry {};
    entry.dwSize = sizeof (entry);

    for (auto more = ::Thread32First (snapshot, &entry); more; more = ::Thread32Next (snapshot, &entry))
    {
        if (entry.th32OwnerProcessID != ownProcess || entry.th32ThreadID == skipThreadId)
            continue;

        const auto thread = ::OpenThread (threadAccess, FALSE, entry.th32ThreadID);
        if (thread == nullptr)
            continue;

        // The thread is held only while its registers are read; the walk runs
        // on the copy once it is running again.
        alignas (16) CONTEXT context {};
        context.ContextFlags = CONTEXT_FULL;
        auto haveContext = false;
        if (::SuspendThread (thread) != (DWORD) -1)
        {
            haveContext = ::GetThreadContext (thread, &context) != FALSE;
            ::ResumeThread (thread);
        }

        if (haveContext)
        {
            ThreadCapture capture;
            capture.threadId = entry.th32ThreadID;
            capture.context.resize (sizeof (CONTEXT));
            std::memcpy (capture.context.data(), &context, sizeof (CONTEXT));
            capture.frames = walkStack (thread, context);
            captures.push_back (std::move (capture));
        }
        ::CloseHandle (thread);
    }

    ::CloseHandle (snapshot);
    return captures;
}

AddressInfo describeAddress (std::uint64_t address, bool isReturnAddress)
{
    ensureSymbols();

    AddressInfo info;
    // A return address can be the first byte after the function that made
    // the call; the byte before it belongs to the call itself.
    const auto lookup = isReturnAddress && address > 0 ? address - 1 : address;

    HMODULE module = nullptr;
    if (::GetModuleHandleExA (GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              reinterpret_cast<LPCSTR> (lookup), &module)
        && module != nullptr)
    {
        char path[MAX_PATH] {};
        if (::GetModuleFileNameA (module, path, (DWORD) sizeof (path)) > 0)
            info.module = baseName (path);
    }

    constexpr std::size_t nameCapacity = 255;
    alignas (SYMBOL_INFO) unsigned char storage[sizeof (SYMBOL_INFO) + nameCapacity] {};
    auto* symbol = reinterpret_cast<SYMBOL_INFO*> (storage);
    symbol->SizeOfStruct = sizeof (SYMBOL_INFO);
    symbol->MaxNameLen = (ULONG) nameCapacity;

    DWORD64 displacement = 0;
    if (::SymFromAddr (::GetCurrentProcess(), lookup, &displacement, symbol) && symbol->Name[0] != 0)
    {
        info.symbol = symbol->Name;
        info.displacement = address - symbol->Address;
    }
    return info;
}

bool writeMinidump (const std::string& path, const std::vector<ThreadCapture>&)
{
    // The system writes the threads itself. dbghelp.dll is looked up at run
    // time and kept loaded afterwards.
    using WriteDump = BOOL (WINAPI*) (HANDLE, DWORD, HANDLE, MINIDUMP_TYPE, PMINIDUMP_EXCEPTION_INFORMATION,
                                      PMINIDUMP_USER_STREAM_INFORMATION, PMINIDUMP_CALLBACK_INFORMATION);

    const auto library = ::LoadLibraryA ("dbghelp.dll");
    if (library == nullptr)
        return false;
    const auto writeDump = reinterpret_cast<WriteDump> (
        reinterpret_cast<void*> (::GetProcAddress (library, "MiniDumpWriteDump")));
    if (writeDump == nullptr)
        return false;

    const auto file = ::CreateFileA (path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;

    writeDump (::GetCurrentProcess(), ::GetCurrentProcessId(), file, MiniDumpWithThreadInfo, nullptr, nullptr, nullptr);
    ::CloseHandle (file);
    return true;
}

} // namespace zeph::core::platform

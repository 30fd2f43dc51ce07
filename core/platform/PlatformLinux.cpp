#include "core/platform/MinidumpWriter.h"
#include "core/platform/Platform.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cxxabi.h>
#include <dirent.h>
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <thread>
#include <ucontext.h>
#include <unistd.h>
#include <unwind.h>

namespace zeph::core::platform
{

//==============================================================================
std::string diagnosticsRoot()
{
    // Relative values are ignored, as the XDG rules ask: they would make the
    // location depend on the host's working folder.
    if (const auto* config = std::getenv ("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/')
        return config;

    if (const auto* home = std::getenv ("HOME"); home != nullptr && home[0] == '/')
        return std::string (home) + "/.config";

    return {};
}

char pathSeparator() noexcept { return '/'; }

bool createDirectory (const std::string& path)
{
    if (path.empty())
        return false;

    if (::mkdir (path.c_str(), 0700) == 0)
        return true;

    struct stat info = {};
    return errno == EEXIST && ::stat (path.c_str(), &info) == 0 && S_ISDIR (info.st_mode);
}

std::uint64_t monotonicMillis() noexcept
{
    // Served from the vDSO: no system call, safe to read on the audio thread.
    timespec now {};
    ::clock_gettime (CLOCK_MONOTONIC, &now);
    return (std::uint64_t) now.tv_sec * 1000u + (std::uint64_t) now.tv_nsec / 1000000u;
}

LocalTime localTime() noexcept
{
    timespec now {};
    ::clock_gettime (CLOCK_REALTIME, &now);
    tm parts {};
    ::localtime_r (&now.tv_sec, &parts);
    return { parts.tm_hour, parts.tm_min, parts.tm_sec, (int) (now.tv_nsec / 1000000) };
}

std::uint32_t processId() noexcept { return (std::uint32_t) getpid(); }

unsigned long currentThreadId() noexcept { return (unsigned long) gettid(); }

void setCurrentThreadName (const char* name) noexcept
{
    char shortName[16] {};
    std::strncpy (shortName, name, sizeof (shortName) - 1);
    ::pthread_setname_np (::pthread_self(), shortName);
}

//==============================================================================
namespace
{
    std::string readTextFile (const char* path)
    {
        std::string text;
        if (auto* file = std::fopen (path, "r"))
        {
            char chunk[4096];
            for (std::size_t n; (n = std::fread (chunk, 1, sizeof (chunk), file)) > 0;)
                text.append (chunk, n);
            std::fclose (file);
        }
        return text;
    }

    struct Mapping
    {
        std::uintptr_t start = 0, end = 0, offset = 0;
        bool readable = false;
        std::string path;
    };

    std::vector<Mapping> readMappings()
    {
        std::vector<Mapping> mappings;
        const auto text = readTextFile ("/proc/self/maps");

        for (std::size_t pos = 0; pos < text.size();)
        {
            auto lineEnd = text.find ('\n', pos);
            if (lineEnd == std::string::npos)
                lineEnd = text.size();
            const auto line = text.substr (pos, lineEnd - pos);
            pos = lineEnd + 1;

            unsigned long start = 0, end = 0, offset = 0;
            char perms[8] {};
            int nameAt = 0;
            if (std::sscanf (line.c_str(), "%lx-%lx %7s %lx %*s %*s%n", &start, &end, perms, &offset, &nameAt) < 4)
                continue;

            Mapping m;
            m.start = start;
            m.end = end;
            m.offset = offset;
            m.readable = perms[0] == 'r';
            if (nameAt > 0 && (std::size_t) nameAt <= line.size())
            {
                const auto name = line.substr ((std::size_t) nameAt);
                const auto first = name.find_first_not_of (' ');
                if (first != std::string::npos)
                    m.path = name.substr (first);
            }
            mappings.push_back (std::move (m));
        }
        return mappings;
    }

    std::string baseName (const std::string& path)
    {
        const auto slash = path.rfind ('/');
        return slash == std::string::npos ? path : path.substr (slash + 1);
    }

    //==========================================================================
    // Capture. The watchdog sends a reserved real-time signal to one thread at
    // a time; the handler runs on that thread, copies its registers and stack
    // into a buffer that was allocated beforehand, unwinds its own interrupted
    // stack through the unwind tables and returns at once. The handler does
    // nothing but memory copies, atomics and the unwinder, which on this
    // system finds unwind tables without taking locks.
    //
    // Every thread of the process is captured, the host's as well as ours. A
    // frozen message thread almost always waits for something another thread
    // holds (a host lock, the audio thread, a host worker), and the report is
    // there to show that other thread; the message thread and our own threads
    // alone would show only the waiting, not what it waits for. The price is
    // paid during a report only: the signal makes waits that the kernel does
    // not restart after a handler return early with EINTR, SA_RESTART
    // notwithstanding. bench/CaptureBench.cpp counts it: each report cuts
    // short one wait of every thread sleeping in poll, epoll_wait, select or
    // nanosleep, while condition variables (futex waits that the library
    // restarts) are not disturbed; a report over 20 such threads took 3.5 ms
    // on a loaded 2-core machine. Code that retries on EINTR, as
    // the system's documentation asks of it, carries on; a host thread that
    // treats EINTR as an error could fail once per report, which comes at
    // most every 30 seconds and only while an editor is frozen.
    constexpr std::size_t maxReadableRanges = 8192;
    constexpr std::size_t stackCopyBytes = 256 * 1024;
    constexpr std::size_t redZoneBytes = 128;
    constexpr int maxUnwoundFrames = 64;
    constexpr std::size_t fxsaveBytes = 512;

    struct Range
    {
        std::uintptr_t start = 0, end = 0;
    };

    struct CaptureSlot
    {
        // Positive: the thread asked to answer; negative: that thread is answering.
        std::atomic<pid_t> owner { 0 };
        std::atomic<int> done { 0 };

        greg_t registers[NGREG] {};
        unsigned char floatingPoint[fxsaveBytes] {};
        bool hasFloatingPoint = false;
        std::uintptr_t stackStart = 0;
        std::size_t stackSize = 0;
        std::uintptr_t frames[maxUnwoundFrames] {};
        int numFrames = 0;

        Range ranges[maxReadableRanges] {};
        std::size_t numRanges = 0;

        unsigned char stack[stackCopyBytes] {};
    };

    std::atomic<CaptureSlot*> activeSlot { nullptr };
    int captureSignal = 0;

    _Unwind_Reason_Code collectFrame (_Unwind_Context* context, void* arg)
    {
        auto& slot = *static_cast<CaptureSlot*> (arg);
        if (slot.numFrames >= maxUnwoundFrames)
            return _URC_END_OF_STACK;
        slot.frames[slot.numFrames++] = (std::uintptr_t) _Unwind_GetIP (context);
        return _URC_NO_REASON;
    }

    void captureHandler (int, siginfo_t*, void* rawContext)
    {
        const auto savedErrno = errno;
        auto* slot = activeSlot.load (std::memory_order_acquire);
        const auto self = (pid_t) syscall (SYS_gettid);
        auto expected = self;

        // A signal that stayed pending while the thread blocked it arrives
        // after the request was withdrawn; it must not touch the buffer.
        if (slot != nullptr && slot->owner.compare_exchange_strong (expected, -self, std::memory_order_acq_rel))
        {
            const auto* uc = static_cast<const ucontext_t*> (rawContext);
            std::memcpy (slot->registers, uc->uc_mcontext.gregs, sizeof (slot->registers));

            if (uc->uc_mcontext.fpregs != nullptr)
            {
                std::memcpy (slot->floatingPoint, uc->uc_mcontext.fpregs, fxsaveBytes);
                slot->hasFloatingPoint = true;
            }

            const auto sp = (std::uintptr_t) uc->uc_mcontext.gregs[REG_RSP];
            for (std::size_t i = 0; i < slot->numRanges; ++i)
            {
                const auto& range = slot->ranges[i];
                if (sp < range.start || sp >= range.end)
                    continue;
                const auto from = std::max (range.start, sp - redZoneBytes);
                const auto to = std::min (range.end, from + stackCopyBytes);
                std::memcpy (slot->stack, (const void*) from, to - from);
                slot->stackStart = from;
                slot->stackSize = to - from;
                break;
            }

            _Unwind_Backtrace (collectFrame, slot);
            slot->done.store (1, std::memory_order_release);
        }
        errno = savedErrno;
    }

    std::mutex captureMutex;
    bool captureReady = false;

    /** Chooses a real-time signal that nobody else handles and installs the handler. */
    bool prepareCapture()
    {
        if (captureReady)
            return true;

        for (int candidate = SIGRTMIN + 4; candidate <= SIGRTMAX - 4; ++candidate)
        {
            struct sigaction current = {};
            if (::sigaction (candidate, nullptr, &current) != 0)
                continue;
            if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL)
                continue;

            struct sigaction action = {};
            action.sa_sigaction = captureHandler;
            action.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
            sigfillset (&action.sa_mask);
            if (::sigaction (candidate, &action, nullptr) != 0)
                continue;

            captureSignal = candidate;
            captureReady = true;

            // The unwinder sets itself up on first use; do that here rather
            // than inside a signal handler.
            int warmUp = 0;
            _Unwind_Backtrace ([] (_Unwind_Context*, void* count) {
                ++*static_cast<int*> (count);
                return _URC_NO_REASON;
            },
                               &warmUp);
            return true;
        }
        return false;
    }

    /** Restores a harmless disposition when the code goes away: a request that
        is still pending at a thread that blocks the signal must then neither
        kill the process nor jump into unloaded code. */
    struct CaptureSignalReset
    {
        ~CaptureSignalReset()
        {
            if (captureSignal != 0)
                ::signal (captureSignal, SIG_IGN);
        }
    } captureSignalReset;

    CaptureSlot* slotInUse = nullptr;

    void sleepMicros (long micros)
    {
        timespec delay { 0, micros * 1000 };
        ::nanosleep (&delay, nullptr);
    }

    bool waitForAnswer (CaptureSlot& slot, std::chrono::milliseconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (slot.done.load (std::memory_order_acquire) == 0)
        {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            sleepMicros (100);
        }
        return true;
    }

    std::vector<std::uint8_t> makeContext (const CaptureSlot& slot)
    {
        std::vector<std::uint8_t> context (MinidumpWriter::contextSize, 0);
        auto put64 = [&context] (std::size_t at, std::uint64_t v) { std::memcpy (context.data() + at, &v, 8); };
        auto put32 = [&context] (std::size_t at, std::uint32_t v) { std::memcpy (context.data() + at, &v, 4); };
        auto put16 = [&context] (std::size_t at, std::uint16_t v) { std::memcpy (context.data() + at, &v, 2); };
        const auto* r = slot.registers;

        constexpr std::uint32_t contextAmd64Full = 0x10000b; // control, integer and floating point
        put32 (0x30, contextAmd64Full);
        const auto segments = (std::uint64_t) r[REG_CSGSFS];
        put16 (0x38, (std::uint16_t) segments);
        put16 (0x3e, (std::uint16_t) (segments >> 32));
        put16 (0x40, (std::uint16_t) (segments >> 16));
        put16 (0x42, (std::uint16_t) (segments >> 48));
        put32 (0x44, (std::uint32_t) r[REG_EFL]);

        const int order[] = { REG_RAX, REG_RCX, REG_RDX, REG_RBX, REG_RSP, REG_RBP, REG_RSI, REG_RDI,
                              REG_R8, REG_R9, REG_R10, REG_R11, REG_R12, REG_R13, REG_R14, REG_R15, REG_RIP };
        for (std::size_t i = 0; i < std::size (order); ++i)
            put64 (0x78 + i * 8, (std::uint64_t) r[order[i]]);

        if (slot.hasFloatingPoint)
        {
            std::uint32_t mxcsr = 0;
            std::memcpy (&mxcsr, slot.floatingPoint + 24, 4);
            put32 (0x34, mxcsr);
            std::memcpy (context.data() + 0x100, slot.floatingPoint, fxsaveBytes);
        }
        return context;
    }

    /** Follows saved frame pointers through the copied stack, for code that the
        unwind tables do not cover. */
    std::vector<std::uint64_t> walkFramePointers (const CaptureSlot& slot)
    {
        std::vector<std::uint64_t> frames { (std::uint64_t) slot.registers[REG_RIP] };
        auto frame = (std::uintptr_t) slot.registers[REG_RBP];
        const auto low = slot.stackStart, high = slot.stackStart + slot.stackSize;

        while ((int) frames.size() < maxStackFrames && frame >= low && frame + 16 <= high && frame % 8 == 0)
        {
            std::uint64_t next = 0, returnAddress = 0;
            std::memcpy (&next, slot.stack + (frame - low), 8);
            std::memcpy (&returnAddress, slot.stack + (frame - low) + 8, 8);
            if (returnAddress == 0)
                break;
            frames.push_back (returnAddress);
            if (next <= frame)
                break;
            frame = (std::uintptr_t) next;
        }
        return frames;
    }

    std::vector<std::uint64_t> chooseFrames (const CaptureSlot& slot)
    {
        // The unwinder started inside the handler; the interrupted code begins
        // at the frame whose address is the captured instruction pointer.
        const auto pc = (std::uintptr_t) slot.registers[REG_RIP];
        for (int i = 0; i < slot.numFrames; ++i)
        {
            if (slot.frames[i] != pc)
                continue;
            const auto count = std::min (slot.numFrames - i, maxStackFrames);
            return { slot.frames + i, slot.frames + i + count };
        }
        return walkFramePointers (slot);
    }

    std::optional<ThreadCapture> captureOne (CaptureSlot& slot, pid_t thread)
    {
        slot.done.store (0, std::memory_order_relaxed);
        slot.numFrames = 0;
        slot.stackSize = 0;
        slot.stackStart = 0;
        slot.hasFloatingPoint = false;
        slot.owner.store (thread, std::memory_order_release);

        if (::syscall (SYS_tgkill, ::getpid(), thread, captureSignal) != 0)
        {
            slot.owner.store (0, std::memory_order_release);
            return std::nullopt;
        }

        if (! waitForAnswer (slot, std::chrono::milliseconds (100)))
        {
            auto expected = thread;
            if (slot.owner.compare_exchange_strong (expected, 0, std::memory_order_acq_rel))
                return std::nullopt; // the thread blocks the signal or is stopped

            // The handler is running; it finishes in microseconds unless
            // something is badly wrong, in which case the buffer is given up
            // for good so that a late answer cannot hit memory in use.
            if (! waitForAnswer (slot, std::chrono::milliseconds (1000)))
            {
                slotInUse = nullptr;
                return std::nullopt;
            }
        }
        slot.owner.store (0, std::memory_order_release);

        ThreadCapture capture;
        capture.threadId = (unsigned long) thread;
        capture.frames = chooseFrames (slot);
        capture.context = makeContext (slot);
        capture.stackStart = slot.stackStart;
        capture.stack.assign (slot.stack, slot.stack + slot.stackSize);
        return capture;
    }

    std::vector<pid_t> listThreads()
    {
        std::vector<pid_t> threads;
        if (auto* dir = ::opendir ("/proc/self/task"))
        {
            while (const auto* entry = ::readdir (dir))
                if (const auto id = std::atoi (entry->d_name); id > 0)
                    threads.push_back ((pid_t) id);
            ::closedir (dir);
        }
        std::sort (threads.begin(), threads.end());
        return threads;
    }

    //==========================================================================
    // Symbols come from the files' own symbol tables (the full table when the
    // file is not stripped, otherwise the dynamic one), so functions with
    // hidden visibility get names too.
    class SymbolFile
    {
    public:
        explicit SymbolFile (const std::string& path)
        {
            const auto fd = ::open (path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                return;
            struct stat info = {};
            if (::fstat (fd, &info) == 0 && info.st_size > (off_t) sizeof (Elf64_Ehdr))
            {
                size = (std::size_t) info.st_size;
                auto* mapped = ::mmap (nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
                data = mapped == MAP_FAILED ? nullptr : static_cast<const unsigned char*> (mapped);
            }
            ::close (fd);
            if (data != nullptr)
                parse();
        }

        ~SymbolFile()
        {
            if (data != nullptr)
                ::munmap (const_cast<unsigned char*> (data), size);
        }

        bool find (std::uintptr_t fileAddress, std::string& name, std::uintptr_t& start) const
        {
            auto it = std::upper_bound (symbols.begin(), symbols.end(), fileAddress,
                                        [] (std::uintptr_t a, const Symbol& s) { return a < s.value; });
            while (it != symbols.begin())
            {
                --it;
                if (fileAddress < it->value + std::max<std::uintptr_t> (it->size, 1))
                {
                    name = reinterpret_cast<const char*> (data + it->nameOffset);
                    start = it->value;
                    return true;
                }
                if (it->size != 0)
                    break;
            }
            return false;
        }

    private:
        struct Symbol
        {
            std::uintptr_t value = 0, size = 0;
            std::size_t nameOffset = 0;
        };

        template <typename T>
        const T* at (std::size_t offset, std::size_t count = 1) const
        {
            if (offset > size || count > (size - offset) / sizeof (T))
                return nullptr;
            return reinterpret_cast<const T*> (data + offset);
        }

        void parse()
        {
            const auto* header = at<Elf64_Ehdr> (0);
            if (header == nullptr || std::memcmp (header->e_ident, ELFMAG, SELFMAG) != 0 || header->e_ident[EI_CLASS] != ELFCLASS64)
                return;

            const auto* sections = at<Elf64_Shdr> (header->e_shoff, header->e_shnum);
            if (sections == nullptr || header->e_shentsize != sizeof (Elf64_Shdr))
                return;

            for (const Elf64_Word wanted : { SHT_SYMTAB, SHT_DYNSYM })
            {
                for (int i = 0; i < header->e_shnum; ++i)
                {
                    const auto& table = sections[i];
                    if (table.sh_type != wanted || table.sh_link >= header->e_shnum)
                        continue;
                    const auto& strings = sections[table.sh_link];
                    const auto* entries = at<Elf64_Sym> (table.sh_offset, table.sh_size / sizeof (Elf64_Sym));
                    if (entries == nullptr || at<char> (strings.sh_offset, strings.sh_size) == nullptr)
                        continue;

                    for (std::size_t k = 0; k < table.sh_size / sizeof (Elf64_Sym); ++k)
                    {
                        const auto& s = entries[k];
                        if (ELF64_ST_TYPE (s.st_info) != STT_FUNC || s.st_value == 0 || s.st_name >= strings.sh_size)
                            continue;
                        symbols.push_back ({ (std::uintptr_t) s.st_value, (std::uintptr_t) s.st_size, (std::size_t) (strings.sh_offset + s.st_name) });
                    }
                }
                if (! symbols.empty())
                    break;
            }
            std::sort (symbols.begin(), symbols.end(), [] (const Symbol& a, const Symbol& b) { return a.value < b.value; });
        }

        const unsigned char* data = nullptr;
        std::size_t size = 0;
        std::vector<Symbol> symbols;
    };

    std::string demangle (const std::string& name)
    {
        int status = 0;
        std::unique_ptr<char, decltype (&std::free)> plain (abi::__cxa_demangle (name.c_str(), nullptr, nullptr, &status), &std::free);
        return status == 0 && plain != nullptr ? std::string (plain.get()) : name;
    }

    /** A file loaded by the dynamic loader, as the loader sees it. Mappings
        of the same file made for other reasons (such as reading its symbol
        table) are not modules. */
    struct LoadedModule
    {
        std::string path;
        std::uintptr_t bias = 0; // run-time address minus link-time address
        std::uintptr_t start = 0, end = 0;
        std::vector<std::uint8_t> buildId;
    };

    std::vector<std::uint8_t> findBuildId (const dl_phdr_info& info)
    {
        for (int i = 0; i < info.dlpi_phnum; ++i)
        {
            const auto& segment = info.dlpi_phdr[i];
            if (segment.p_type != PT_NOTE)
                continue;
            const auto* p = reinterpret_cast<const unsigned char*> (info.dlpi_addr + segment.p_vaddr);
            const auto* end = p + segment.p_memsz;
            while (p + sizeof (Elf64_Nhdr) <= end)
            {
                const auto* note = reinterpret_cast<const Elf64_Nhdr*> (p);
                const auto* name = p + sizeof (Elf64_Nhdr);
                const auto* desc = name + ((note->n_namesz + 3u) & ~3u);
                if (desc + note->n_descsz > end)
                    break;
                if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 && std::memcmp (name, "GNU", 4) == 0)
                    return { desc, desc + note->n_descsz };
                p = desc + ((note->n_descsz + 3u) & ~3u);
            }
        }
        return {};
    }

    std::vector<LoadedModule> loadedModules()
    {
        std::vector<LoadedModule> modules;
        ::dl_iterate_phdr (
            [] (dl_phdr_info* info, std::size_t, void* arg) {
                LoadedModule module;
                module.bias = (std::uintptr_t) info->dlpi_addr;
                module.start = UINTPTR_MAX;
                for (int i = 0; i < info->dlpi_phnum; ++i)
                {
                    const auto& segment = info->dlpi_phdr[i];
                    if (segment.p_type != PT_LOAD)
                        continue;
                    const auto pageStart = (std::uintptr_t) segment.p_vaddr & ~(std::uintptr_t) 4095;
                    module.start = std::min (module.start, module.bias + pageStart);
                    module.end = std::max (module.end, (std::uintptr_t) (module.bias + segment.p_vaddr + segment.p_memsz));
                }
                if (module.start >= module.end)
                    return 0;

                if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0')
                    module.path = info->dlpi_name;
                else
                {
                    // The program itself has no name in the loader's list.
                    char path[4096] {};
                    const auto length = ::readlink ("/proc/self/exe", path, sizeof (path) - 1);
                    module.path = length > 0 ? std::string (path, (std::size_t) length) : std::string();
                }
                module.buildId = findBuildId (*info);
                static_cast<std::vector<LoadedModule>*> (arg)->push_back (std::move (module));
                return 0;
            },
            &modules);
        return modules;
    }

    struct SymbolCache
    {
        std::mutex mutex;
        std::vector<LoadedModule> modules;
        std::vector<Mapping> mappings;
        std::map<std::string, std::unique_ptr<SymbolFile>> files;

        const LoadedModule* findModule (std::uintptr_t address)
        {
            for (int attempt = 0; attempt < 2; ++attempt)
            {
                for (const auto& m : modules)
                    if (address >= m.start && address < m.end)
                        return &m;
                if (attempt == 0)
                    modules = loadedModules(); // a library may have been loaded since
            }
            return nullptr;
        }

        const Mapping* findMapping (std::uintptr_t address)
        {
            mappings = readMappings();
            for (const auto& m : mappings)
                if (address >= m.start && address < m.end)
                    return &m;
            return nullptr;
        }
    };

    SymbolCache& symbolCache()
    {
        static SymbolCache cache;
        return cache;
    }
} // namespace

//==============================================================================
std::vector<ThreadCapture> captureThreads (unsigned long skipThreadId)
{
    const std::lock_guard lock (captureMutex);
    std::vector<ThreadCapture> captures;

    if (! prepareCapture())
        return captures;

    if (slotInUse == nullptr)
    {
        // Never freed: a handler that is late must always find valid memory.
        slotInUse = new (std::nothrow) CaptureSlot();
        if (slotInUse == nullptr)
            return captures;
        activeSlot.store (slotInUse, std::memory_order_release);
    }

    // The handler may only copy stack memory that is known to be readable.
    auto& slot = *slotInUse;
    slot.numRanges = 0;
    for (const auto& m : readMappings())
        if (m.readable && slot.numRanges < maxReadableRanges)
            slot.ranges[slot.numRanges++] = { m.start, m.end };

    for (const auto thread : listThreads())
    {
        if ((unsigned long) thread == skipThreadId || slotInUse == nullptr)
            continue;
        if (auto capture = captureOne (*slotInUse, thread))
            captures.push_back (std::move (*capture));
    }
    return captures;
}

AddressInfo describeAddress (std::uint64_t address, bool isReturnAddress)
{
    AddressInfo info;
    const auto lookup = (std::uintptr_t) (isReturnAddress && address > 0 ? address - 1 : address);

    auto& cache = symbolCache();
    const std::lock_guard lock (cache.mutex);

    const auto* module = cache.findModule (lookup);
    if (module == nullptr)
    {
        // Anonymous or special memory, such as generated code.
        if (const auto* mapping = cache.findMapping (lookup); mapping != nullptr && ! mapping->path.empty())
            info.module = baseName (mapping->path);
        return info;
    }

    info.module = baseName (module->path);
    if (module->path.empty() || module->path[0] != '/')
        return info;

    auto& file = cache.files[module->path];
    if (file == nullptr)
        file = std::make_unique<SymbolFile> (module->path);

    std::string name;
    std::uintptr_t start = 0;
    if (file->find (lookup - module->bias, name, start))
    {
        info.symbol = demangle (name);
        info.displacement = address - (start + module->bias);
        return info;
    }

    // Code outside every file table (generated code, stripped files): the
    // loader may still know an exported name.
    Dl_info loaderInfo {};
    if (::dladdr ((const void*) lookup, &loaderInfo) != 0 && loaderInfo.dli_sname != nullptr && loaderInfo.dli_saddr != nullptr)
    {
        info.symbol = demangle (loaderInfo.dli_sname);
        info.displacement = address - (std::uint64_t) (std::uintptr_t) loaderInfo.dli_saddr;
    }
    return info;
}

bool writeMinidump (const std::string& path, const std::vector<ThreadCapture>& threads)
{
    MinidumpWriter writer;
    writer.processId = processId();
    writer.timeStamp = (std::uint32_t) std::time (nullptr);
    writer.processorCount = (std::uint8_t) std::clamp<unsigned> (std::thread::hardware_concurrency(), 1u, 255u);

    utsname system {};
    if (::uname (&system) == 0)
        writer.systemVersion = std::string (system.sysname) + " " + system.release + " " + system.version + " " + system.machine;

    for (const auto& module : loadedModules())
        if (! module.path.empty() && module.path[0] == '/')
            writer.modules.push_back ({ module.path, module.start, module.end - module.start, module.buildId });
    writer.rawStreams.push_back ({ MinidumpWriter::streamLinuxProcStatus, readTextFile ("/proc/self/status") });
    writer.rawStreams.push_back ({ MinidumpWriter::streamLinuxMaps, readTextFile ("/proc/self/maps") });

    const auto bytes = writer.build (threads);

    auto* file = std::fopen (path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const auto written = std::fwrite (bytes.data(), 1, bytes.size(), file);
    const auto closed = std::fclose (file) == 0;
    return written == bytes.size() && closed;
}

} // namespace zeph::core::platform

// The Linux side of the diagnostics' platform layer: thread capture, address
// naming and the minidump writer, each checked on its own.

#include "support/RunCommand.h"
#include "DiagnosticsTestUtils.h"

#include "core/platform/MinidumpWriter.h"
#include "core/platform/Platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

// An empty asm statement with a memory clobber: the compiler must assume it
// reads and writes memory, so it can neither drop nor move the code around it.
// clang-format off
#define ZEPH_COMPILER_BARRIER() asm volatile ("" ::: "memory")
// clang-format on

/** Kept out of line and with C linkage, so that it shows as a frame of its own
    under a name that needs no demangling. */
extern "C" __attribute__ ((noinline)) void zephTestParkedThread (std::atomic<bool>* release, std::atomic<bool>* parked)
{
    parked->store (true);
    while (! release->load())
        ::usleep (200);
    ZEPH_COMPILER_BARRIER(); // keeps the frame from becoming a tail call
}

namespace
{

using namespace zeph::test;
namespace platform = zeph::core::platform;
using zeph::core::platform::MinidumpWriter;

/** A thread parked in zephTestParkedThread until the object goes; optionally
    with every signal blocked, as some host threads run. */
class ParkedThread
{
public:
    explicit ParkedThread (bool blockAllSignals = false)
    {
        thread = std::thread ([this, blockAllSignals] {
            if (blockAllSignals)
            {
                sigset_t all;
                sigfillset (&all);
                ::pthread_sigmask (SIG_BLOCK, &all, nullptr);
            }
            id = platform::currentThreadId();
            zephTestParkedThread (&release, &parked);
        });
        while (! parked.load())
            std::this_thread::sleep_for (std::chrono::microseconds (100));
    }

    ~ParkedThread()
    {
        release = true;
        thread.join();
    }

    std::atomic<unsigned long> id { 0 };

private:
    std::atomic<bool> release { false }, parked { false };
    std::thread thread;
};

const platform::ThreadCapture* findThread (const std::vector<platform::ThreadCapture>& threads, unsigned long id)
{
    const auto it = std::find_if (threads.begin(), threads.end(), [id] (const auto& t) { return t.threadId == id; });
    return it == threads.end() ? nullptr : &*it;
}

std::string describeFrames (const platform::ThreadCapture& thread)
{
    std::string text;
    for (std::size_t i = 0; i < thread.frames.size(); ++i)
    {
        const auto where = platform::describeAddress (thread.frames[i], i > 0);
        text += where.module + " " + where.symbol + "\n";
    }
    return text;
}

//==============================================================================
TEST (PlatformLinux, CapturesOtherThreadsWithRegistersStackAndFrames)
{
    ParkedThread parked;
    const auto threads = platform::captureThreads (platform::currentThreadId());

    EXPECT_EQ (findThread (threads, platform::currentThreadId()), nullptr) << "the calling thread is left out";
    const auto* capture = findThread (threads, parked.id.load());
    ASSERT_NE (capture, nullptr);

    ASSERT_FALSE (capture->frames.empty());
    EXPECT_LE (capture->frames.size(), (std::size_t) platform::maxStackFrames);
    ASSERT_EQ (capture->context.size(), MinidumpWriter::contextSize);

    // The context holds the interrupted thread's stack pointer (offset 0x98 of
    // the x64 layout), and the stack copy starts at or just below it.
    std::uint64_t rsp = 0, rip = 0;
    std::memcpy (&rsp, capture->context.data() + 0x98, 8);
    std::memcpy (&rip, capture->context.data() + 0xf8, 8);
    EXPECT_EQ (rip, capture->frames.front()) << "the innermost frame is the interrupted instruction";
    ASSERT_FALSE (capture->stack.empty());
    EXPECT_LE (capture->stackStart, rsp);
    EXPECT_LE (rsp - capture->stackStart, 128u) << "at most the red zone below the stack pointer";

    // Below the sleep the walk reaches the parked function.
    bool sawParkedFunction = false;
    for (std::size_t i = 0; i < capture->frames.size(); ++i)
        sawParkedFunction |= platform::describeAddress (capture->frames[i], i > 0).symbol == "zephTestParkedThread";
    EXPECT_TRUE (sawParkedFunction) << describeFrames (*capture);
}

TEST (PlatformLinux, ThreadThatBlocksTheSignalIsLeftOutWithoutHanging)
{
    ParkedThread deaf (true);
    ParkedThread listening;

    const auto threads = platform::captureThreads (platform::currentThreadId());
    EXPECT_EQ (findThread (threads, deaf.id.load()), nullptr);
    EXPECT_NE (findThread (threads, listening.id.load()), nullptr) << "a thread after the left-out one is still captured";

    // The withdrawn request stays pending at the deaf thread; capturing again
    // must not be confused by it.
    const auto again = platform::captureThreads (platform::currentThreadId());
    EXPECT_NE (findThread (again, listening.id.load()), nullptr);
}

//==============================================================================
// Internal linkage: only the file's full symbol table names it.
__attribute__ ((noinline, used)) int hiddenHelper (int x)
{
    ZEPH_COMPILER_BARRIER();
    return x * 3 + 1;
}

TEST (PlatformLinux, NamesAddressesByModuleSymbolAndDisplacement)
{
    const auto address = [] (auto* function) { return (std::uint64_t) reinterpret_cast<std::uintptr_t> (function); };
    const auto parked = address (&zephTestParkedThread);
    const auto hidden = address (&hiddenHelper);
    const auto inLibc = address (&::getpid);

    struct Case
    {
        const char* name;
        std::uint64_t address;
        bool isReturnAddress;
        std::string module;
        std::string symbol; // empty: none expected
        std::uint64_t displacement;
    };
    const Case cases[] {
        { "start of one of ours", parked, false, "zeph_diagnostics_tests", "zephTestParkedThread", 0 },
        { "inside one of ours", parked + 4, false, "zeph_diagnostics_tests", "zephTestParkedThread", 4 },
        { "return address inside", parked + 4, true, "zeph_diagnostics_tests", "zephTestParkedThread", 4 },
        { "internal linkage", hidden, false, "zeph_diagnostics_tests", "(anonymous namespace)::hiddenHelper(int)", 0 },
        { "nowhere", 0x10, false, "?", "", 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto info = platform::describeAddress (c.address, c.isReturnAddress);
        EXPECT_EQ (info.module, c.module);
        EXPECT_EQ (info.symbol, c.symbol);
        if (! c.symbol.empty())
        {
            EXPECT_EQ (info.displacement, c.displacement);
        }
    }

    // A system library by its file name; its exported name may be an alias.
    const auto libc = platform::describeAddress (inLibc, false);
    EXPECT_EQ (libc.module.rfind ("libc.so", 0), 0u) << libc.module;
    EXPECT_NE (libc.symbol.find ("getpid"), std::string::npos) << libc.symbol;

    // Anonymous executable memory, as generated code lives in, has no module.
    auto* page = ::mmap (nullptr, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE (page, MAP_FAILED);
    const auto anonymous = platform::describeAddress (address (page) + 16, false);
    ::munmap (page, 4096);
    EXPECT_EQ (anonymous.module, "?");
    EXPECT_TRUE (anonymous.symbol.empty());
}

//==============================================================================
/** Reads little-endian fields of a minidump image. */
struct DumpReader
{
    template <typename Int>
    Int get (std::size_t offset) const
    {
        Int value {};
        if (offset + sizeof (Int) <= bytes.size())
            std::memcpy (&value, bytes.data() + offset, sizeof (Int));
        return value;
    }

    /** Offset and size of the first stream of this type; size 0 when missing. */
    std::pair<std::uint32_t, std::uint32_t> stream (std::uint32_t type) const
    {
        const auto count = get<std::uint32_t> (8);
        const auto directory = get<std::uint32_t> (12);
        for (std::uint32_t i = 0; i < count; ++i)
        {
            const auto entry = directory + i * 12;
            if (get<std::uint32_t> (entry) == type)
                return { get<std::uint32_t> (entry + 8), get<std::uint32_t> (entry + 4) };
        }
        return { 0, 0 };
    }

    std::string utf16String (std::uint32_t offset) const
    {
        std::string text;
        const auto length = get<std::uint32_t> (offset);
        for (std::uint32_t i = 0; i < length / 2; ++i)
            text += (char) get<std::uint16_t> (offset + 4 + i * 2);
        return text;
    }

    std::vector<std::uint8_t> bytes;
};

TEST (PlatformLinux, MinidumpLaysOutThreadsModulesAndMemory)
{
    platform::ThreadCapture first, second;
    first.threadId = 4242;
    first.frames = { 0x401000 };
    first.context.assign (MinidumpWriter::contextSize, 0xab);
    first.stackStart = 0x7fff0000;
    first.stack = { 1, 2, 3, 4, 5, 6, 7, 8 };
    second.threadId = 4343; // nothing captured but its ID

    MinidumpWriter writer;
    writer.processId = 777;
    writer.timeStamp = 123456;
    writer.systemVersion = "Linux test";
    writer.modules.push_back ({ "/usr/lib/libexample.so", 0x10000, 0x2000, { 0xde, 0xad, 0xbe, 0xef } });
    writer.rawStreams.push_back ({ MinidumpWriter::streamLinuxMaps, "maps text" });

    DumpReader dump { writer.build ({ first, second }) };

    EXPECT_EQ (dump.get<std::uint32_t> (0), MinidumpWriter::signature);
    EXPECT_EQ (dump.get<std::uint32_t> (4), MinidumpWriter::version);
    EXPECT_EQ (dump.get<std::uint32_t> (8), 6u) << "five streams and the raw one";
    EXPECT_EQ (dump.get<std::uint32_t> (20), 123456u);

    const auto [system, systemSize] = dump.stream (MinidumpWriter::streamSystemInfo);
    ASSERT_GT (systemSize, 0u);
    EXPECT_EQ (dump.get<std::uint16_t> (system), MinidumpWriter::architectureAmd64);
    EXPECT_EQ (dump.get<std::uint32_t> (system + 20), MinidumpWriter::platformLinux);
    EXPECT_EQ (dump.utf16String (dump.get<std::uint32_t> (system + 24)), "Linux test");

    const auto [misc, miscSize] = dump.stream (MinidumpWriter::streamMiscInfo);
    ASSERT_GT (miscSize, 0u);
    EXPECT_EQ (dump.get<std::uint32_t> (misc + 8), 777u);

    // Threads: IDs, the stack where the capture found it and the registers.
    const auto [threads, threadsSize] = dump.stream (MinidumpWriter::streamThreadList);
    ASSERT_GT (threadsSize, 0u);
    ASSERT_EQ (dump.get<std::uint32_t> (threads), 2u);
    const auto entry = threads + 4;
    EXPECT_EQ (dump.get<std::uint32_t> (entry), 4242u);
    EXPECT_EQ (dump.get<std::uint64_t> (entry + 24), 0x7fff0000u);
    EXPECT_EQ (dump.get<std::uint32_t> (entry + 32), 8u);
    const auto stackAt = dump.get<std::uint32_t> (entry + 36);
    EXPECT_EQ (dump.get<std::uint64_t> (stackAt), 0x0807060504030201u);
    EXPECT_EQ (dump.get<std::uint32_t> (entry + 40), (std::uint32_t) MinidumpWriter::contextSize);
    EXPECT_EQ (dump.get<std::uint8_t> (dump.get<std::uint32_t> (entry + 44)), 0xab);
    EXPECT_EQ (dump.get<std::uint32_t> (entry + 48), 4343u);
    EXPECT_EQ (dump.get<std::uint32_t> (entry + 48 + 40), 0u) << "no registers, no context";

    // Modules: name, range and build ID.
    const auto [modules, modulesSize] = dump.stream (MinidumpWriter::streamModuleList);
    ASSERT_GT (modulesSize, 0u);
    ASSERT_EQ (dump.get<std::uint32_t> (modules), 1u);
    EXPECT_EQ (dump.get<std::uint64_t> (modules + 4), 0x10000u);
    EXPECT_EQ (dump.get<std::uint32_t> (modules + 4 + 8), 0x2000u);
    EXPECT_EQ (dump.utf16String (dump.get<std::uint32_t> (modules + 4 + 20)), "/usr/lib/libexample.so");
    const auto codeView = dump.get<std::uint32_t> (modules + 4 + 80);
    EXPECT_EQ (dump.get<std::uint32_t> (modules + 4 + 76), 8u);
    EXPECT_EQ (dump.get<std::uint32_t> (codeView), 0x4270454cu) << "\"BpEL\"";
    EXPECT_EQ (dump.get<std::uint32_t> (codeView + 4), 0xefbeaddeu);

    // Memory: only the thread that had a stack.
    const auto [memory, memorySize] = dump.stream (MinidumpWriter::streamMemoryList);
    ASSERT_GT (memorySize, 0u);
    ASSERT_EQ (dump.get<std::uint32_t> (memory), 1u);
    EXPECT_EQ (dump.get<std::uint64_t> (memory + 4), 0x7fff0000u);
    EXPECT_EQ (dump.get<std::uint32_t> (memory + 4 + 12), stackAt) << "the thread list and the memory list share the bytes";

    const auto [maps, mapsSize] = dump.stream (MinidumpWriter::streamLinuxMaps);
    ASSERT_EQ (mapsSize, 9u);
    EXPECT_EQ (std::string (dump.bytes.begin() + maps, dump.bytes.begin() + maps + mapsSize), "maps text");
}

TEST (PlatformLinux, WritesADumpThatADebuggerOpens)
{
    TemporaryFolder folder;
    ASSERT_FALSE (folder.path().empty());
    const auto path = folder.path() + "/process.dmp";

    ParkedThread parked;
    const auto threads = platform::captureThreads (platform::currentThreadId());
    ASSERT_NE (findThread (threads, parked.id.load()), nullptr);
    ASSERT_TRUE (platform::writeMinidump (path, threads));
    EXPECT_EQ (readWholeFile (path).substr (0, 4), "MDMP");
    EXPECT_FALSE (platform::writeMinidump (folder.path() + "/no/such/folder/x.dmp", threads));

    // scripts/setup-debian.sh installs lldb, so CI always gets this far.
    if (runCommand ("command -v lldb").empty())
        GTEST_SKIP() << "lldb is not installed (scripts/setup-debian.sh installs it)";

    const auto output = runCommand ("lldb --no-lldbinit --batch -c '" + path + "' -o 'thread list' -o 'bt all' 2>&1");
    EXPECT_NE (output.find ("tid = " + std::to_string (parked.id.load())), std::string::npos) << output;
    EXPECT_NE (output.find ("zephTestParkedThread"), std::string::npos) << output;
}

} // namespace

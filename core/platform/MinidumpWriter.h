#pragma once

#include "core/platform/Platform.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zeph::core::platform
{

/** Lays out a minidump file: the "MDMP" header, the stream directory and the
    streams that debuggers need to show the threads of a 64-bit x86 process
    (system information, process ID, thread list with registers and stack
    memory, module list, memory list), plus optional raw streams such as the
    Linux maps text. The input is gathered by the platform code. */
class MinidumpWriter
{
public:
    struct Module
    {
        std::string path;
        std::uint64_t base = 0;
        std::uint64_t size = 0;
        std::vector<std::uint8_t> buildId; // GNU build ID, empty when unknown
    };

    struct RawStream
    {
        std::uint32_t type = 0;
        std::string data;
    };

    // Values as readers of the format expect them.
    static constexpr std::uint32_t signature = 0x504d444d; // "MDMP"
    static constexpr std::uint32_t version = 0xa793;
    static constexpr std::uint16_t architectureAmd64 = 9;
    static constexpr std::uint32_t platformLinux = 0x8201;
    static constexpr std::uint32_t streamThreadList = 3;
    static constexpr std::uint32_t streamModuleList = 4;
    static constexpr std::uint32_t streamMemoryList = 5;
    static constexpr std::uint32_t streamSystemInfo = 7;
    static constexpr std::uint32_t streamMiscInfo = 15;
    static constexpr std::uint32_t streamLinuxProcStatus = 0x47670004;
    static constexpr std::uint32_t streamLinuxMaps = 0x47670009;
    static constexpr std::size_t contextSize = 1232;

    std::uint32_t processId = 0;
    std::uint32_t timeStamp = 0;
    std::uint8_t processorCount = 1;
    std::string systemVersion;
    std::vector<Module> modules;
    std::vector<RawStream> rawStreams;

    /** The complete file contents for these threads. */
    std::vector<std::uint8_t> build (const std::vector<ThreadCapture>& threads) const;
};

} // namespace zeph::core::platform

/*
 * Builds a minidump file image in memory from captured threads and from the writer's own modules,
 * system details and raw streams. The image grows front to back: room for the header and stream
 * directory is reserved first, then each stream's data is added and its type, size and offset are
 * noted in a list. Records refer to each other by offset from the start of the image, so names,
 * contexts and stacks go in before the lists that point at them. The header and directory are
 * filled in last, once every stream's place is known.
 */
#include "core/platform/MinidumpWriter.h"

#include <cstring>

namespace zeph::core::platform
{

namespace
{
    /** A growing little-endian file image with patchable fields. */
    class Image
    {
    public:
        // The next free offset. Offsets in the file are 32 bits wide, so the whole image has to
        // stay below 4 GiB.
        std::uint32_t size() const { return (std::uint32_t) bytes.size(); }

        // Pads with zeros up to the next multiple of alignment, which must not be zero: at size
        // 45, align (8) adds three bytes and leaves 48.
        void align (std::size_t alignment)
        {
            while (bytes.size() % alignment != 0)
                bytes.push_back (0);
        }

        // Returns an offset rather than a pointer because a later resize may move the buffer. The
        // new bytes are zero, so fields that build() never sets read as zero.
        std::uint32_t reserve (std::size_t count)
        {
            const auto offset = size();
            bytes.resize (bytes.size() + count, 0);
            return offset;
        }

        std::uint32_t append (const void* data, std::size_t count)
        {
            const auto offset = reserve (count);
            // An empty source may have a null data pointer, which memcpy must not be given even
            // for zero bytes.
            if (count > 0)
                std::memcpy (bytes.data() + offset, data, count);
            return offset;
        }

        // Overwrites bytes that are already reserved and never grows the image. Writing byte by
        // byte fixes the order on any machine (a 16-bit 0x1234 becomes 34 12) and lets a field sit
        // at an unaligned offset.
        template <typename Int>
        void put (std::uint32_t offset, Int value)
        {
            for (std::size_t i = 0; i < sizeof (Int); ++i)
                bytes[offset + i] = (std::uint8_t) ((std::uint64_t) value >> (8 * i));
        }

        /** A length-prefixed UTF-16 string with a terminating zero; returns its offset. */
        std::uint32_t appendString (const std::string& utf8)
        {
            align (4);
            const auto units = toUtf16 (utf8);
            const auto offset = reserve (4 + units.size() * 2 + 2);
            // The prefix counts bytes without the terminator: "ab" reserves 4 + 4 + 2 = 10 bytes
            // and stores 4. The terminator is the zero that reserve() left.
            put<std::uint32_t> (offset, (std::uint32_t) (units.size() * 2));
            for (std::size_t i = 0; i < units.size(); ++i)
                put<std::uint16_t> (offset + 4 + (std::uint32_t) i * 2, units[i]);
            return offset;
        }

        std::vector<std::uint8_t> bytes;

    private:
        // Decodes UTF-8 without ever failing: a broken or truncated sequence becomes U+FFFD and
        // decoding goes on after it.
        static std::vector<std::uint16_t> toUtf16 (const std::string& text)
        {
            std::vector<std::uint16_t> units;
            const auto* s = reinterpret_cast<const unsigned char*> (text.data());
            const auto n = text.size();

            for (std::size_t i = 0; i < n;)
            {
                std::uint32_t c = s[i];
                int extra = 0;
                if (c >= 0xf0 && c < 0xf8)
                {
                    c &= 0x07;
                    extra = 3;
                }
                else if (c >= 0xe0)
                {
                    c &= 0x0f;
                    extra = 2;
                }
                else if (c >= 0xc0)
                {
                    c &= 0x1f;
                    extra = 1;
                }
                else if (c >= 0x80)
                {
                    c = 0xfffd; // stray continuation byte
                }

                ++i;
                for (int k = 0; k < extra; ++k, ++i)
                {
                    // Leaves i on the offending byte, so that it is decoded as a character of its
                    // own: C3 41 gives U+FFFD and then "A".
                    if (i >= n || (s[i] & 0xc0) != 0x80)
                    {
                        c = 0xfffd;
                        break;
                    }
                    c = (c << 6) | (s[i] & 0x3f);
                }

                if (c >= 0x10000 && c <= 0x10ffff)
                {
                    // Code points above U+FFFF need a surrogate pair. For U+1F600 the remainder is
                    // 0xF600, which gives D83D and DE00.
                    c -= 0x10000;
                    units.push_back ((std::uint16_t) (0xd800 + (c >> 10)));
                    units.push_back ((std::uint16_t) (0xdc00 + (c & 0x3ff)));
                }
                else
                {
                    units.push_back ((std::uint16_t) (c > 0xffff ? 0xfffd : c));
                }
            }
            return units;
        }
    };

    // Size and offset of a block in the image; both stay zero for a block that is absent.
    struct Location
    {
        std::uint32_t size = 0;
        std::uint32_t offset = 0;
    };

    struct Stream
    {
        std::uint32_t type = 0;
        Location location;
    };

    // Field offsets of the fixed records.
    constexpr std::size_t headerSize = 32;
    constexpr std::size_t directoryEntrySize = 12;
    constexpr std::size_t systemInfoSize = 56;
    constexpr std::size_t miscInfoSize = 24;
    constexpr std::size_t threadEntrySize = 48;
    constexpr std::size_t moduleEntrySize = 108;
    constexpr std::size_t memoryDescriptorSize = 16;
    constexpr std::uint32_t cvSignatureElfBuildId = 0x4270454c; // "BpEL"
    constexpr std::uint32_t miscFlagProcessId = 1;
} // namespace

std::vector<std::uint8_t> MinidumpWriter::build (const std::vector<ThreadCapture>& threads) const
{
    Image image;
    std::vector<Stream> streams;

    // The five streams always written are system information, process ID, threads, modules and
    // memory. This count must match the entries pushed below, or the directory would overrun the
    // data behind it; with two raw streams, 32 + 7 * 12 = 116 bytes are reserved.
    const auto numStreams = 5 + rawStreams.size();
    image.reserve (headerSize + numStreams * directoryEntrySize);

    // System information.
    const auto versionString = image.appendString (systemVersion);
    image.align (8);
    {
        const auto at = image.reserve (systemInfoSize);
        image.put<std::uint16_t> (at + 0, architectureAmd64);
        image.put<std::uint8_t> (at + 6, processorCount);
        image.put<std::uint32_t> (at + 20, platformLinux);
        image.put<std::uint32_t> (at + 24, versionString);
        streams.push_back ({ streamSystemInfo, { (std::uint32_t) systemInfoSize, at } });
    }

    // Process ID.
    {
        const auto at = image.reserve (miscInfoSize);
        image.put<std::uint32_t> (at + 0, (std::uint32_t) miscInfoSize);
        image.put<std::uint32_t> (at + 4, miscFlagProcessId);
        image.put<std::uint32_t> (at + 8, processId);
        streams.push_back ({ streamMiscInfo, { (std::uint32_t) miscInfoSize, at } });
    }

    // Thread contexts and stacks; the thread list and the memory list both point at them.
    std::vector<Location> contexts, stacks;
    for (const auto& thread : threads)
    {
        image.align (16);
        Location context;
        // A context of any other size is left out, and the thread keeps its entry with a zero
        // location.
        if (thread.context.size() == contextSize)
            context = { (std::uint32_t) contextSize, image.append (thread.context.data(), contextSize) };
        // Pushed even when empty, so that contexts and stacks share their index with threads.
        contexts.push_back (context);

        image.align (16);
        stacks.push_back ({ (std::uint32_t) thread.stack.size(), image.append (thread.stack.data(), thread.stack.size()) });
    }

    image.align (8);
    {
        const auto at = image.reserve (4 + threads.size() * threadEntrySize);
        image.put<std::uint32_t> (at, (std::uint32_t) threads.size());
        for (std::size_t i = 0; i < threads.size(); ++i)
        {
            const auto entry = at + 4 + (std::uint32_t) (i * threadEntrySize);
            image.put<std::uint32_t> (entry + 0, (std::uint32_t) threads[i].threadId);
            // The list starts on a multiple of 8 but its entries follow a 4-byte count, so this
            // 64-bit field is not 8-byte aligned; put() does not need it to be.
            image.put<std::uint64_t> (entry + 24, threads[i].stackStart);
            image.put<std::uint32_t> (entry + 32, stacks[i].size);
            image.put<std::uint32_t> (entry + 36, stacks[i].offset);
            image.put<std::uint32_t> (entry + 40, contexts[i].size);
            image.put<std::uint32_t> (entry + 44, contexts[i].offset);
        }
        // Nothing has been added since the list was reserved, so the distance to the end is its
        // size: 4 + 2 * 48 = 100 bytes for two threads.
        streams.push_back ({ streamThreadList, { image.size() - at, at } });
    }

    // Modules: names and build IDs first, then the list that refers to them.
    std::vector<std::uint32_t> names;
    std::vector<Location> codeViews;
    for (const auto& module : modules)
    {
        names.push_back (image.appendString (module.path));
        Location codeView;
        // Without a build ID the module stays in the list with a zero code view location.
        if (! module.buildId.empty())
        {
            image.align (4);
            codeView.offset = image.reserve (4);
            image.put<std::uint32_t> (codeView.offset, cvSignatureElfBuildId);
            // Must follow the signature directly, with no padding, since both form one record: a
            // 20-byte ID makes it 24 bytes long.
            image.append (module.buildId.data(), module.buildId.size());
            codeView.size = (std::uint32_t) (4 + module.buildId.size());
        }
        codeViews.push_back (codeView);
    }

    image.align (8);
    {
        const auto at = image.reserve (4 + modules.size() * moduleEntrySize);
        image.put<std::uint32_t> (at, (std::uint32_t) modules.size());
        for (std::size_t i = 0; i < modules.size(); ++i)
        {
            const auto entry = at + 4 + (std::uint32_t) (i * moduleEntrySize);
            image.put<std::uint64_t> (entry + 0, modules[i].base);
            image.put<std::uint32_t> (entry + 8, (std::uint32_t) modules[i].size);
            image.put<std::uint32_t> (entry + 20, names[i]);
            image.put<std::uint32_t> (entry + 76, codeViews[i].size);
            image.put<std::uint32_t> (entry + 80, codeViews[i].offset);
        }
        streams.push_back ({ streamModuleList, { image.size() - at, at } });
    }

    {
        // Counts only the stacks that hold bytes. The loop below has to skip by the same test, or
        // the reserved entries and the count would disagree with what is written.
        std::size_t count = 0;
        for (const auto& stack : stacks)
            count += stack.size > 0 ? 1 : 0;

        const auto at = image.reserve (4 + count * memoryDescriptorSize);
        image.put<std::uint32_t> (at, (std::uint32_t) count);
        auto entry = at + 4;
        for (std::size_t i = 0; i < threads.size(); ++i)
        {
            if (stacks[i].size == 0)
                continue;
            // Points at the stack bytes already stored for the thread list, so they are in the
            // image only once.
            image.put<std::uint64_t> (entry + 0, threads[i].stackStart);
            image.put<std::uint32_t> (entry + 8, stacks[i].size);
            image.put<std::uint32_t> (entry + 12, stacks[i].offset);
            // Advances only for a written entry, which keeps the list free of gaps where a thread
            // was skipped.
            entry += (std::uint32_t) memoryDescriptorSize;
        }
        streams.push_back ({ streamMemoryList, { image.size() - at, at } });
    }

    for (const auto& raw : rawStreams)
    {
        image.align (4);
        streams.push_back ({ raw.type, { (std::uint32_t) raw.data.size(), image.append (raw.data.data(), raw.data.size()) } });
    }

    image.put<std::uint32_t> (0, signature);
    image.put<std::uint32_t> (4, version);
    image.put<std::uint32_t> (8, (std::uint32_t) streams.size());
    image.put<std::uint32_t> (12, (std::uint32_t) headerSize);
    image.put<std::uint32_t> (20, timeStamp);

    // Fills the space reserved at the start, in the order the streams were added.
    for (std::size_t i = 0; i < streams.size(); ++i)
    {
        const auto entry = (std::uint32_t) (headerSize + i * directoryEntrySize);
        image.put<std::uint32_t> (entry + 0, streams[i].type);
        image.put<std::uint32_t> (entry + 4, streams[i].location.size);
        image.put<std::uint32_t> (entry + 8, streams[i].location.offset);
    }

    // The buffer is a member of a local object, so without the move it would be copied on return.
    return std::move (image.bytes);
}

} // namespace zeph::core::platform

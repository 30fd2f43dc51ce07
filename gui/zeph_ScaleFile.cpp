#include "gui/zeph_ScaleFile.h"

#include "core/UserFolders.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#if ! JUCE_WINDOWS
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace zeph::gui::ScaleFile
{

juce::File locate (const juce::String& productName)
{
    const auto folder = core::pluginUserFolder (productName);
    return folder == juce::File() ? juce::File() : folder.getChildFile ("ui-scale.txt");
}

std::optional<float> parse (const char* text, size_t length)
{
    if (text == nullptr)
        return std::nullopt;

    const char* p = text;
    const char* const end = text + length;

    while (p != end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\f' || *p == '\v'))
        ++p;

    // from_chars takes no leading plus; a plus sign is still a plain number.
    if (p != end && *p == '+')
        ++p;

    double value = 0.0;
    const auto result = std::from_chars (p, end, value, std::chars_format::general);

    // Text that is no number reads as 0, which the range below rejects; so do
    // "nan", "inf" and anything that overflows.
    if (result.ec != std::errc() || ! std::isfinite (value))
        return std::nullopt;

    if (value < lowestAccepted || value > highestAccepted)
        return std::nullopt;

    return juce::jlimit (minScale, maxScale, (float) value);
}

std::optional<float> read (const juce::File& file)
{
    if (file == juce::File())
        return std::nullopt;

    char buffer[maxBytesRead];
    size_t length = 0;

#if JUCE_WINDOWS
    if (! file.existsAsFile())
        return std::nullopt;

    juce::FileInputStream in (file);
    if (in.failedToOpen())
        return std::nullopt;

    const auto got = in.read (buffer, (int) sizeof (buffer));
    if (got <= 0)
        return std::nullopt;
    length = (size_t) got;
#else
    // Opened without blocking and checked on the open descriptor: a FIFO would
    // otherwise wait for a writer, and a check by name before opening could be
    // raced by a rename.
    const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;

    struct stat info = {};
    if (::fstat (fd, &info) == 0 && S_ISREG (info.st_mode))
    {
        while (length < sizeof (buffer))
        {
            const auto got = ::read (fd, buffer + length, sizeof (buffer) - length);
            if (got <= 0)
                break;
            length += (size_t) got;
        }
    }
    ::close (fd);
#endif

    return parse (buffer, length);
}

juce::String format (float scale)
{
    // Written digit by digit: a host may have set a locale with a decimal comma.
    const auto tenThousandths = std::llround ((double) scale * 10000.0);
    const auto magnitude = tenThousandths < 0 ? -tenThousandths : tenThousandths;

    char text[48];
    std::snprintf (text, sizeof (text), "%s%lld.%04lld", tenThousandths < 0 ? "-" : "",
                   magnitude / 10000, magnitude % 10000);
    return text;
}

bool write (const juce::File& file, float scale)
{
    if (file == juce::File() || ! std::isfinite (scale))
        return false;

    const auto folder = file.getParentDirectory();
    if (! folder.isDirectory() && ! folder.createDirectory().wasOk())
        return false;

    // Written completely to a hidden file beside the target first, then renamed
    // over it: readers see the old or the new text, never a torn one.
    juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out (temporary.getFile());
        if (! out.openedOk())
            return false;

        const auto text = format (scale);
        if (! out.write (text.toRawUTF8(), text.getNumBytesAsUTF8()))
            return false;

        out.flush();
        if (out.getStatus().failed())
            return false;
    }

#if JUCE_WINDOWS
    return temporary.overwriteTargetFileWithTemporary();
#else
    return ::rename (temporary.getFile().getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()) == 0;
#endif
}

} // namespace zeph::gui::ScaleFile

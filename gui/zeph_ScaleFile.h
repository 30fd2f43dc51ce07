#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace zeph::gui
{

/** The per-user file that remembers the editor's size across projects and instances:
    one ASCII decimal number, the editor's width relative to its design width. */
namespace ScaleFile
{
    constexpr float minScale = 0.75f;
    constexpr float maxScale = 2.0f;

    /** Readers accept a little beyond the limits, so that a value rounded on the
        way to the file still counts; everything accepted is clamped to the limits. */
    constexpr double lowestAccepted = 0.74;
    constexpr double highestAccepted = 2.01;

    /** Only this much of the file is ever read: the number is at its start. */
    constexpr int maxBytesRead = 64;

    /** ".../Zeph Audio/<productName>/ui-scale.txt" under the per-user folder, or an
        invalid File when there is no per-user folder (then nothing is read or written). */
    juce::File locate (const juce::String& productName);

    /** The number at the start of the text (leading white space skipped, trailing text
        ignored), clamped to the limits, or nothing when there is no finite number in
        [lowestAccepted, highestAccepted]. */
    std::optional<float> parse (const char* text, size_t length);

    /** Reads the file's first bytes. Anything but a regular file (missing, a directory,
        a FIFO, a device) is ignored without being opened for long: a FIFO must never
        block the message thread. */
    std::optional<float> read (const juce::File& file);

    /** Exactly four digits after the point, no sign, no exponent, no line end. */
    juce::String format (float scale);

    /** Writes through a temporary file that then replaces the target, so a crash
        never leaves a half-written file. Returns false on any failure (nothing is
        reported: the next close or resize tries again). */
    bool write (const juce::File& file, float scale);
} // namespace ScaleFile

} // namespace zeph::gui

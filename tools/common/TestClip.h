#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

namespace zeph::tools
{

/** A short, deterministic stereo groove (kick, snare, hats, bass and a chord
    pad at 120 BPM) with real transients, so renders and listening checks need
    no audio files of their own. The same arguments always give the same samples. */
struct TestClip
{
    static constexpr double defaultSampleRate = 48000.0;
    static constexpr double defaultSeconds = 8.0;
    /** The loudest sample of the clip, in dBFS. */
    static constexpr float peakDb = -1.0f;

    static juce::AudioBuffer<float> generate (double sampleRate = defaultSampleRate, double seconds = defaultSeconds);

    /** Writes the clip as 24-bit stereo WAV; false with a message on failure. */
    static bool write (const juce::File& file, double sampleRate, double seconds, juce::String& error);
};

} // namespace zeph::tools

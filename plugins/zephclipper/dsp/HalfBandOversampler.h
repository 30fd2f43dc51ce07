#pragma once

#include <array>
#include <vector>

namespace zeph::plugins::zephclipper
{

/** 4x up- and downsampling for one or two channels that gives bit for bit the
    results of juce::dsp::Oversampling<float> (2 channels, factor 2, half-band
    polyphase IIR, maximum quality, no integer latency), called with the same
    blocks.

    It uses JUCE's filter coefficients and performs the same float operations
    in the same order for every channel, but keeps both channels and both
    allpass paths of a stage in the four lanes of one SSE register, so one
    instruction does the work of four. The oversampled signal is stereo
    interleaved (left, right, left, right, ...); a mono block leaves the right
    lanes at zero. */
class HalfBandOversampler
{
public:
    static constexpr int factor = 4;

    /** Designs the filters and sizes the buffers for blocks of up to maxBlockSize
        samples. Allocates; not for the audio thread. */
    void prepare (int maxBlockSize);

    /** Clears all filter memory. */
    void reset() noexcept;

    /** The latency juce::dsp::Oversampling reports for these settings, in base-rate samples. */
    float getLatencyInSamples() const noexcept { return latency; }

    int getMaxBlockSize() const noexcept { return maxBlock; }

    /** Upsamples numSamples (at most the prepared size) of one or two channels
        and returns the 4 * numSamples interleaved stereo frames, which may be
        changed in place before processSamplesDown. */
    float* processSamplesUp (const float* const* channels, int numChannels, int numSamples) noexcept;

    /** Downsamples the oversampled frames back into the channels. */
    void processSamplesDown (float* const* channels, int numChannels, int numSamples) noexcept;

    /** Downsamples 4 * numSamples interleaved stereo frames from elsewhere through
        this instance's down filters, leaving its upsampled frames alone. */
    void processFramesDown (const float* frames4x, float* const* channels, int numChannels, int numSamples) noexcept;

    /** processSamplesDown into channels and other.processFramesDown (otherFrames4x)
        into otherChannels, bit for bit, in one pass over both where the
        processor has AVX (eight lanes: both signals' four). */
    void processSamplesDownWith (HalfBandOversampler& other, const float* otherFrames4x, float* const* channels,
                                 float* const* otherChannels, int numChannels, int numSamples) noexcept;

private:
    static constexpr int maxSections = 8;

    // One direction of one 2x stage. Lanes: direct path left, right, delayed
    // path left, right. JUCE's delayed path has one section fewer than the
    // direct path when the count is odd; that section's delayed lanes then pass
    // their input through.
    struct Allpasses
    {
        int sections = 0;
        bool lastIsDirectOnly = false;
        alignas (16) std::array<std::array<float, 4>, maxSections> alpha {};
        alignas (16) std::array<std::array<float, 4>, maxSections> state {};
        alignas (16) std::array<float, 4> delay {};

        void design (float transitionWidth, float stopbandDb);
        void clear() noexcept;
    };

    struct Stage
    {
        Allpasses up, down;
    };

    void upStage (Allpasses& filters, const float* in, float* out, int numSamples) noexcept;
    void downStage (Allpasses& filters, const float* in, float* out, int numSamples) noexcept;
    static void downStagePair (Allpasses& filters, Allpasses& otherFilters, const float* in, const float* otherIn,
                               float* out, float* otherOut, int numFrames) noexcept;
    static void copyOut (const float* frames, float* const* channels, int numChannels, int numSamples) noexcept;

    std::array<Stage, 2> stages;
    std::vector<float> baseFrames, firstFrames, secondFrames;
    int maxBlock = 0;
    float latency = 0.0f;
};

} // namespace zeph::plugins::zephclipper

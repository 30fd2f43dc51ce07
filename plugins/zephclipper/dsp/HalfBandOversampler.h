#pragma once

#include <array>
#include <vector>

namespace zeph::plugins::zephclipper
{

/** Up- and downsampling by 4, 8 or 16 for one or two channels, in 2x
    half-band polyphase IIR stages.

    At 4x it gives bit for bit the results of juce::dsp::Oversampling<float>
    (2 channels, factor 2, half-band polyphase IIR, maximum quality, no integer
    latency), called with the same blocks: it uses JUCE's filter coefficients
    and performs the same float operations in the same order. At 8x and 16x
    the stages are designed for a curve that is clean to -90 dBc: the stage
    next to the base rate passes 20 kHz at 44.1 kHz and stops more than 110 dB
    from 24.1 kHz, so nothing the curve makes above the band folds back into
    it; the stages above it carry nothing in the audio band and are short.

    Both channels and both allpass paths of a stage sit in the four lanes of
    one SSE register, so one instruction does the work of four. The
    oversampled signal is stereo interleaved (left, right, left, right, ...);
    a mono block leaves the right lanes at zero. */
class HalfBandOversampler
{
public:
    static constexpr int maxFactor = 16;

    /** Designs the filters for the factor (4, 8 or 16) and sizes the buffers
        for blocks of up to maxBlockSize samples. Allocates; not for the audio
        thread. */
    void prepare (int maxBlockSize, int factorToUse = 4);

    int getFactor() const noexcept { return 1 << numStages; }

    /** Clears all filter memory. */
    void reset() noexcept;

    /** The filters' delay at low frequencies in base-rate samples: at 4x what
        juce::dsp::Oversampling reports for these settings. */
    float getLatencyInSamples() const noexcept { return latency; }

    int getMaxBlockSize() const noexcept { return maxBlock; }

    /** Upsamples numSamples (at most the prepared size) of one or two channels
        and returns the factor * numSamples interleaved stereo frames, which may be
        changed in place before processSamplesDown. */
    float* processSamplesUp (const float* const* channels, int numChannels, int numSamples) noexcept;

    /** Downsamples the oversampled frames back into the channels. */
    void processSamplesDown (float* const* channels, int numChannels, int numSamples) noexcept;

    /** Downsamples factor * numSamples interleaved stereo frames from elsewhere through
        this instance's down filters, leaving its upsampled frames alone. */
    void processFramesDown (const float* oversampledFrames, float* const* channels, int numChannels, int numSamples) noexcept;

    /** processSamplesDown into channels and other.processFramesDown (otherFrames)
        into otherChannels, bit for bit, in one pass over both where the
        processor has AVX (eight lanes: both signals' four). */
    void processSamplesDownWith (HalfBandOversampler& other, const float* otherFrames, float* const* channels,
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
        // The recursion written as (1 - a^2) x - a s: our own designs only,
        // since JUCE's must repeat JUCE's float operations.
        bool shortRecursion = false;
        alignas (16) std::array<std::array<float, 4>, maxSections> alpha {};
        alignas (16) std::array<std::array<float, 4>, maxSections> state {};
        alignas (16) std::array<float, 4> delay {};

        void design (float transitionWidth, float stopbandDb);
        /** The delay at low frequencies, in samples of the stage's higher rate. */
        double delayAtLowFrequencies() const;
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

    static constexpr int maxStages = 4;
    std::array<Stage, maxStages> stages;
    int numStages = 2;
    // frames[0] holds the base rate, frames[k] the signal after k stages up.
    std::array<std::vector<float>, maxStages + 1> frames;
    int maxBlock = 0;
    float latency = 0.0f;
};

} // namespace zeph::plugins::zephclipper

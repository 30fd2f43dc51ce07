#pragma once

#include "plugins/zephclipper/dsp/AntiAliasedClipStage.h"
#include "plugins/zephclipper/dsp/BypassCrossfader.h"
#include "plugins/zephclipper/dsp/DelayLine.h"
#include "plugins/zephclipper/dsp/HalfBandOversampler.h"
#include "plugins/zephclipper/dsp/OutputGuard.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstdint>
#include <limits>
#include <memory>

namespace zeph::plugins::zephclipper
{

/** What the signal chain does with a block: the parameters' values as the
    processor reads them, and whether the plug-in is bypassed. */
struct ClipperSettings
{
    float driveDb = 0.0f;
    float ceilingDb = -0.3f;
    /** 0 to 100 %. */
    float softness = 20.0f;
    bool oversampling = true;
    OutputGuard::Mode guard = OutputGuard::Mode::off;
    bool delta = false;
    bool bypass = false;
    /** The rate the curve runs at while oversampling: 4 (JUCE's filters and
        the plain curve), 8 or 16 (filters clean to -110 dB and the
        anti-aliased curve). It sets the latency whether oversampling is on
        or off, so that switching oversampling never moves the audio. */
    int oversamplingFactor = 4;
};

/** The clipper's signal chain: drive, the clip curve at the base rate or
    oversampled 4x, 8x or 16x (crossfaded when oversampling is switched; a
    change of the factor, which changes the latency, fades out and back in),
    a DC blocker, the optional output guard, delta listening and a
    latency-aligned bypass crossfade.

    Plain DSP, free of parameters and editors: prepared with a rate, a block
    size and the settings to start from, it processes blocks in place given
    the settings of each. Changes of the settings are smoothed here. After
    prepare nothing here allocates, locks or waits. */
class ClipperChain
{
public:
    static constexpr int chunkSize = 32;
    static constexpr int maxChannels = 2;
    static constexpr double driveRampSeconds = 0.03;
    static constexpr double ceilingRampSeconds = 0.02;
    static constexpr double softnessRampSeconds = 0.02;
    static constexpr double oversamplingRampSeconds = 0.01;
    /** Fade out and back in around a change of the guard or of the
        oversampling factor, whose latencies differ. */
    static constexpr double guardSwitchRampSeconds = 0.01;
    /** Fade between the output and the delta, as long as the bypass fade. */
    static constexpr double deltaRampSeconds = 0.03;

    /** What one block measured, for the owner to publish. */
    struct Measurements
    {
        /** Channels the meters below cover: the block's, at most maxChannels. */
        int meteredChannels = 0;
        std::array<float, maxChannels> inputPeak {}, inputRms {};
        /** After the clip stage, the DC filter, the guard and delta; before the bypass crossfade. */
        std::array<float, maxChannels> outputPeak {}, outputRms {};
        /** The clip stage's gain change over the block in dB (0 or negative);
            NaN when the block tells nothing of it (non-finite or overflowing input). */
        float clipGainDb = std::numeric_limits<float>::quiet_NaN();
        /** The guard's smallest gain over the block in dB (0 or negative); 0 while it is off. */
        float guardGainDb = 0.0f;
        /** The guard's last-resort clamps since prepare; -1 when the guard did not run. */
        std::int64_t guardSafetyClamps = -1;
        /** The output's delay when it changed in this block (a new guard or
            oversampling factor took over); -1 otherwise. */
        int changedLatency = -1;
    };

    /** Computes every sample through the scalar clip curve and JUCE's
        oversampler instead of the vector kernels and our bit-identical
        oversampler: the straightforward definition, kept for comparisons in
        tests and benchmarks. Takes effect at the next prepare. */
    void setReferenceProcessing (bool shouldUseReference) noexcept { referenceRequested = shouldUseReference; }

    /** Allocates everything for blocks of up to maxBlockSize samples and
        starts from the given settings, unsmoothed. */
    void prepare (double sampleRate, int maxBlockSize, const ClipperSettings& settings);

    /** Processes a block of at most the prepared size in place. Channels
        beyond maxChannels pass through the gain stages only. */
    Measurements process (juce::AudioBuffer<float>& block, const ClipperSettings& settings) noexcept;

    /** The delay of the clip stage for an oversampling factor (4, 8 or 16),
        oversampled or not, as last prepared. */
    int clipLatencyFor (int factor) const noexcept { return clipLatencies[(size_t) factorIndex (factor)]; }
    /** The delay of the clip stage now. */
    int getClipLatency() const noexcept { return clipLatencyFor (activeFactor); }
    /** The guard's look-ahead, added to the delay while the guard is on. */
    int getGuardLookAhead() const noexcept { return guardLookAhead; }
    /** The output's delay for a guard setting and an oversampling factor, as last prepared. */
    int latencyFor (OutputGuard::Mode mode, int factor) const noexcept
    {
        return clipLatencyFor (factor) + (mode == OutputGuard::Mode::off ? 0 : guardLookAhead);
    }
    /** The output's delay for a guard setting at the factor in use. */
    int latencyFor (OutputGuard::Mode mode) const noexcept { return latencyFor (mode, activeFactor); }
    /** The output's delay now: it changes with the guard's setting and the
        factor when the new setting takes over, in the block whose
        measurements say so. */
    int getLatency() const noexcept { return latencyFor (guard.getMode(), activeFactor); }

    /** 0, 1 or 2 for the factors 4, 8 and 16; anything else counts as 4. */
    static int factorIndex (int factor) noexcept { return factor == 16 ? 2 : (factor == 8 ? 1 : 0); }

private:
    void followLatencySettings (OutputGuard::Mode wantedGuard, int wantedFactor, Measurements& measured) noexcept;
    void applyGuard (juce::AudioBuffer<float>& block, Measurements& measured) noexcept;
    void applyGuardSwitchFade (juce::AudioBuffer<float>& block) noexcept;

    bool sanitiseInput (juce::AudioBuffer<float>& block) noexcept;
    void resetFilterStates() noexcept;
    // Each clip step takes an optional buffer for what it removes (the delta);
    // it is null, and nothing of it is computed, while delta is off.
    void clipChunk (juce::AudioBuffer<float>& chunk, juce::AudioBuffer<float>* removedPart) noexcept;
    void clipChannels (juce::AudioBuffer<float>& chunk) noexcept;
    void clipChannelsKeepingRemoved (juce::AudioBuffer<float>& chunk, juce::AudioBuffer<float>* removedPart) noexcept;
    void runOversampledPath (juce::AudioBuffer<float>& chunk, juce::AudioBuffer<float>* removedPart) noexcept;
    void runBaseRatePath (juce::AudioBuffer<float>& chunk, juce::AudioBuffer<float>* removedPart) noexcept;
    void applyDcFilter (juce::AudioBuffer<float>& block, std::array<std::array<float, 2>, 2>& state) noexcept;
    /** The output's and the removed part's DC filters in one pass. */
    void applyDcFilters (juce::AudioBuffer<float>& block, juce::AudioBuffer<float>& removedPart) noexcept;

    void followDeltaSetting (bool wanted) noexcept;
    void clearRemovedPath() noexcept;
    /** Replaces the output with the delta, or fades between them. */
    void applyDelta (juce::AudioBuffer<float>& block, juce::AudioBuffer<float>& removedPart, bool guarded) noexcept;
    /** Measures each metered channel's peak and RMS; returns the largest peak. */
    static float measureLevels (const juce::AudioBuffer<float>& block, std::array<float, maxChannels>& peaks,
                                std::array<float, maxChannels>& rmsLevels) noexcept;

    juce::SmoothedValue<float> driveSmoother { 1.0f };
    float ceilingGain = 1.0f;
    float softnessAmount = 0.2f;
    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler; // reference processing only
    HalfBandOversampler fastOversampler;
    bool referenceRequested = false;
    bool referenceProcessing = false;
    int oversamplerChannels = maxChannels;
    int oversamplerMaxBlock = 1;
    DelayLine latencyDelay;
    std::array<std::array<float, 2>, maxChannels> dcState {};
    float dcCoefficient = 0.999f;
    BypassCrossfader bypassFader;
    juce::SmoothedValue<float> ceilingSmoother { 0.0f };
    juce::SmoothedValue<float> softnessSmoother { 0.0f };
    juce::SmoothedValue<float> oversamplingMix { 0.0f };
    juce::AudioBuffer<float> scratch;

    OutputGuard guard;
    std::array<int, 3> clipLatencies {};
    int guardLookAhead = 0;
    // The factor the oversampled path runs at; a new one takes over while
    // the output is silent, as a new guard setting does.
    int activeFactor = 4;
    // The 8x and 16x paths, and what each removes for delta listening.
    std::array<AntiAliasedClipStage, 2> cleanStages;

    // Changing the guard or the factor changes the delay, so the output fades to silence,
    // stays silent until the delays hold the new signal, and fades back in.
    enum class GuardSwitch
    {
        steady,
        fadingOut,
        silent,
        fadingIn
    };
    GuardSwitch guardSwitch = GuardSwitch::steady;
    float guardSwitchGain = 1.0f;
    float guardSwitchStep = 1.0f;
    int guardSwitchSilence = 0;

    // Delta listening: what the clip stage removes runs through copies of the
    // linear stages after it (downsampling, latency delay, DC filter, the
    // guard's look-ahead), so that output + removed is the driven signal
    // through the linear path. Worked out only while delta is on or fading.
    juce::SmoothedValue<float> deltaMix { 0.0f };
    bool deltaRunning = false;
    juce::AudioBuffer<float> removed, removedBaseRate;
    alignas (16) std::array<float, chunkSize * 4 * maxChannels> removedFrames {};
    HalfBandOversampler removedDownsampler;
    std::unique_ptr<juce::dsp::Oversampling<float>> removedReferenceOversampler; // reference processing only
    DelayLine removedLatencyDelay, removedGuardDelay;
    std::array<std::array<float, 2>, maxChannels> removedDcState {};
};

} // namespace zeph::plugins::zephclipper

#pragma once

#include "core/MeterValues.h"
#include "core/ProcessorBase.h"
#include "plugins/zephclipper/BypassCrossfader.h"
#include "plugins/zephclipper/DelayLine.h"
#include "plugins/zephclipper/HalfBandOversampler.h"
#include "plugins/zephclipper/OutputGuard.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace zeph::plugins::zephclipper
{

/** The clipper: drive, clip curve at the base rate or 4x oversampled, DC
    blocker, an optional output guard, meters and a latency-aligned bypass
    crossfade. */
class Processor : public core::ProcessorBase
{
public:
    Processor();
    ~Processor() override;

    juce::AudioProcessorEditor* createEditor() override;

    static core::PluginDescription makeDescription();
    static ParameterList makeParameters();

    /** Levels of the input as it arrives. */
    core::MeterValues inputMeter;
    /** Levels after clipping and the DC filter, before the bypass crossfade. */
    core::MeterValues outputMeter;
    /** Deepest block gain change seen so far, in dB (0 or negative). */
    std::atomic<float> gainReductionHold { 0.0f };
    /** Deepest gain the output guard applied since the last reset, in dB (0 or
        negative); the editor's read-out resets it to 0. */
    std::atomic<float> guardReductionHold { 0.0f };
    /** Samples the peak guard's last-resort clamp held since prepare. */
    std::atomic<std::int64_t> guardSafetyClamps { 0 };

    static constexpr int chunkSize = 32;
    static constexpr int maxChannels = 2;
    static constexpr double driveRampSeconds = 0.03;
    static constexpr double ceilingRampSeconds = 0.02;
    static constexpr double softnessRampSeconds = 0.02;
    static constexpr double oversamplingRampSeconds = 0.01;
    /** Fade out and back in around a change of the guard, whose latency differs. */
    static constexpr double guardSwitchRampSeconds = 0.01;
    /** Fade between the output and the delta, as long as the bypass fade. */
    static constexpr double deltaRampSeconds = 0.03;

    /** The latency for a guard setting ("guard" index 0, 1, 2) at the last prepare. */
    int latencyForGuard (OutputGuard::Mode mode) const noexcept;

    /** Computes every sample through the scalar clip curve and JUCE's
        oversampler instead of the vector kernels and our bit-identical
        oversampler: the straightforward definition, kept for comparisons in
        tests and benchmarks. Takes effect at the next prepare. */
    void setReferenceProcessing (bool shouldUseReference) noexcept { referenceRequested = shouldUseReference; }

protected:
    void prepareDsp (double sampleRate, int maxBlockSize) override;
    void processDsp (juce::AudioBuffer<float>& block) override;

private:
    struct Settings
    {
        float driveDb, ceilingDb, softness;
        bool oversampling;
        OutputGuard::Mode guard;
        bool delta;
    };
    Settings readSettings() const noexcept;

    /** Tells the host the latency of the stored guard setting (message thread). */
    void reportGuardLatency();

    void followGuardSetting (OutputGuard::Mode wanted) noexcept;
    void applyGuard (juce::AudioBuffer<float>& block) noexcept;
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
    /** Returns the block's largest magnitude over the metered channels. */
    static float updateMeter (core::MeterValues& meter, const juce::AudioBuffer<float>& block) noexcept;

    const std::atomic<float>* driveValue = nullptr;
    const std::atomic<float>* ceilingValue = nullptr;
    const std::atomic<float>* softnessValue = nullptr;
    const std::atomic<float>* osValue = nullptr;
    const std::atomic<float>* guardValue = nullptr;
    const std::atomic<float>* deltaValue = nullptr;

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
    // Latency of the clip stage and the guard's look-ahead as last prepared;
    // the message thread reads them to report a new latency.
    std::atomic<int> clipLatency { 0 }, guardLookAhead { 0 };

    // Changing the guard changes the delay, so the output fades to silence,
    // stays silent until the delays hold the new signal, and fades back in.
    enum class GuardSwitch
    {
        steady,
        fadingOut,
        silent,
        fadingIn
    };
    // In an LV2 host the latency port follows the delay of the audio from
    // the audio thread; other formats hear of it on the message thread.
    const bool latencyFollowsTheAudio = wrapperType == wrapperType_LV2;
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
    alignas (16) std::array<float, chunkSize * HalfBandOversampler::factor * maxChannels> removedFrames {};
    HalfBandOversampler removedDownsampler;
    std::unique_ptr<juce::dsp::Oversampling<float>> removedReferenceOversampler; // reference processing only
    DelayLine removedLatencyDelay, removedGuardDelay;
    std::array<std::array<float, 2>, maxChannels> removedDcState {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Processor)
};

} // namespace zeph::plugins::zephclipper

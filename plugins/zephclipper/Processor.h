#pragma once

#include "core/MeterValues.h"
#include "core/ProcessorBase.h"
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace zeph::plugins::zephclipper
{

class ClipperChain;
struct ClipperSettings;

/** The clipper as a plug-in: its parameters, presets and editor around the
    signal chain (ClipperChain). It reads the parameters into the chain's
    settings once per block, runs the chain, tells the host the latency and
    publishes the chain's measurements for the editor. */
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

    /** Computes every sample through the scalar clip curve and JUCE's
        oversampler instead of the vector kernels and our bit-identical
        oversampler: the straightforward definition, kept for comparisons in
        tests and benchmarks. Takes effect at the next prepare. */
    void setReferenceProcessing (bool shouldUseReference) noexcept;

    /** The clip curve the audio runs through, for the editor to draw: an
        input sample, the ceiling as a gain and the softness from 0 to 1. */
    static float transferCurve (float x, float ceilingGain, float softness) noexcept;

protected:
    void prepareDsp (double sampleRate, int maxBlockSize) override;
    void processDsp (juce::AudioBuffer<float>& block) override;

private:
    ClipperSettings readSettings() const noexcept;

    /** The latency for a guard setting ("guard" index 0, 1, 2) and an
        oversampling factor ("osfactor" index 0, 1, 2) as last prepared. */
    int latencyFor (float guardChoice, float factorChoice) const noexcept;
    /** Tells the host the latency of the stored settings (message thread). */
    void reportLatency();

    const std::atomic<float>* driveValue = nullptr;
    const std::atomic<float>* ceilingValue = nullptr;
    const std::atomic<float>* softnessValue = nullptr;
    const std::atomic<float>* osValue = nullptr;
    const std::atomic<float>* guardValue = nullptr;
    const std::atomic<float>* deltaValue = nullptr;
    const std::atomic<float>* osFactorValue = nullptr;

    // Held apart so that what includes the processor (the editor) sees
    // nothing of the signal chain but what the processor publishes.
    const std::unique_ptr<ClipperChain> chain;
    // Latency of the clip stage for each oversampling factor and the guard's
    // look-ahead as last prepared; the message thread reads them to report a
    // new latency.
    std::array<std::atomic<int>, 3> clipLatencies {};
    std::atomic<int> guardLookAhead { 0 };
    // In an LV2 host the latency port follows the delay of the audio from
    // the audio thread; other formats hear of it on the message thread.
    const bool latencyFollowsTheAudio = wrapperType == wrapperType_LV2;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Processor)
};

} // namespace zeph::plugins::zephclipper

#pragma once

#include "plugins/zephclipper/dsp/DelayLine.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace zeph::plugins::zephclipper
{

/** Crossfades between the processed signal and the dry input, delayed by the
    plug-in's latency so both line up in time. */
class BypassCrossfader
{
public:
    static constexpr int numChannels = 2;
    static constexpr double rampSeconds = 0.03;

    /** maxLatencySamples is the longest latency setLatency() may choose later. */
    void prepare (double sampleRate, int maxBlockSize, int latencySamples, int maxLatencySamples = 0);

    /** Realigns the dry signal to a new latency of the processed one; the dry
        delay starts from silence. Never allocates. */
    void setLatency (int latencySamples) noexcept { dryDelay.setDelay (latencySamples); }

    /** Passes the block's input through the dry delay into the dry buffer. */
    void captureDry (const juce::AudioBuffer<float>& block) noexcept;

    /** Fades the processed block towards dry (bypassed) or back; nothing happens
        while fully processed. */
    void apply (juce::AudioBuffer<float>& block, bool bypassed) noexcept;

    const juce::SmoothedValue<float>& getMix() const noexcept { return mix; }

private:
    juce::SmoothedValue<float> mix { 1.0f };
    juce::AudioBuffer<float> dry;
    DelayLine dryDelay;
};

} // namespace zeph::plugins::zephclipper

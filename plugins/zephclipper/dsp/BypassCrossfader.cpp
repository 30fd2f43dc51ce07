/*
 * Keeps a delayed copy of the input and mixes it with the processed block by one ramped weight, 1
 * for processed and 0 for dry. captureDry has to see the block before it is processed in place,
 * and apply afterwards, as apply reads the copy left in dry. prepare comes first, since it sizes
 * that copy.
 */
#include "plugins/zephclipper/dsp/BypassCrossfader.h"

#include <algorithm>
#include <cmath>

namespace zeph::plugins::zephclipper
{

void BypassCrossfader::prepare (double sampleRate, int maxBlockSize, int latencySamples, int maxLatencySamples)
{
    mix.reset ((int) std::floor (rampSeconds * sampleRate));
    mix.setCurrentAndTargetValue (1.0f);
    dry.setSize (numChannels, maxBlockSize, false, false, false);
    dry.clear();
    dryDelay.prepare (numChannels, latencySamples, maxLatencySamples);
    dryDelay.clear();
}

void BypassCrossfader::captureDry (const juce::AudioBuffer<float>& block) noexcept
{
    const auto channels = juce::jmin (block.getNumChannels(), numChannels);
    const auto samples = juce::jmin (block.getNumSamples(), dry.getNumSamples());

    for (int ch = 0; ch < channels; ++ch)
    {
        const auto* in = block.getReadPointer (ch);
        auto* out = dry.getWritePointer (ch);
        std::copy (in, in + samples, out);
        dryDelay.process (ch, out, samples);
    }
}

void BypassCrossfader::apply (juce::AudioBuffer<float>& block, bool bypassed) noexcept
{
    mix.setTargetValue (bypassed ? 0.0f : 1.0f);

    // Settled at 0 the loop must still run, since it is what replaces the block with dry.
    if (! mix.isSmoothing() && mix.getTargetValue() == 1.0f)
        return;

    const auto channels = juce::jmin (block.getNumChannels(), numChannels);
    const auto samples = juce::jmin (block.getNumSamples(), dry.getNumSamples());

    for (int i = 0; i < samples; ++i)
    {
        // Drawn once per frame, outside the channel loop, so both channels share a weight and the
        // ramp keeps its length.
        const auto w = mix.getNextValue();
        for (int ch = 0; ch < channels; ++ch)
        {
            auto* processed = block.getWritePointer (ch);
            processed[i] = w * processed[i] + (1.0f - w) * dry.getSample (ch, i);
        }
    }
}

} // namespace zeph::plugins::zephclipper

#pragma once

#include "plugins/zephclipper/Processor.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <vector>

namespace zeph::test
{

/** Sets a parameter to a plain value the way a host automation change would. */
inline void setPlain (juce::AudioProcessor& processor, const juce::String& id, float plainValue)
{
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged != nullptr && ranged->getParameterID() == id)
        {
            ranged->setValueNotifyingHost (ranged->convertTo0to1 (plainValue));
            return;
        }
    ADD_FAILURE() << "no parameter " << id;
}

/** Gives the processor the same channel count on its main input and output. */
inline bool setMainLayout (juce::AudioProcessor& processor, int numChannels)
{
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    return processor.setBusesLayout (layout);
}

/** Deterministic white noise in [-amplitude, amplitude]. */
inline std::vector<float> noise (int numSamples, float amplitude, juce::int64 seed = 1234)
{
    juce::Random random (seed);
    std::vector<float> out ((size_t) numSamples);
    for (auto& x : out)
        x = amplitude * (2.0f * random.nextFloat() - 1.0f);
    return out;
}

inline std::vector<float> sine (int numSamples, float amplitude, double frequency, double sampleRate)
{
    std::vector<float> out ((size_t) numSamples);
    for (int i = 0; i < numSamples; ++i)
        out[(size_t) i] = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate);
    return out;
}

/** Runs channel signals through a processor in host blocks of blockSize and returns the output. */
inline std::vector<std::vector<float>> run (juce::AudioProcessor& processor, const std::vector<std::vector<float>>& input,
                                            int blockSize)
{
    auto output = input;
    const auto numChannels = (int) input.size();
    const auto numSamples = (int) input[0].size();
    juce::AudioBuffer<float> buffer (numChannels, blockSize);
    juce::MidiBuffer midi;

    for (int start = 0; start < numSamples; start += blockSize)
    {
        const auto length = juce::jmin (blockSize, numSamples - start);
        buffer.setSize (numChannels, length, false, false, true);
        for (int ch = 0; ch < numChannels; ++ch)
            buffer.copyFrom (ch, 0, input[(size_t) ch].data() + start, length);
        processor.processBlock (buffer, midi);
        for (int ch = 0; ch < numChannels; ++ch)
            std::copy (buffer.getReadPointer (ch), buffer.getReadPointer (ch) + length, output[(size_t) ch].begin() + start);
    }
    return output;
}

} // namespace zeph::test

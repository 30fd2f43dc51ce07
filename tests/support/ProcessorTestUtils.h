#pragma once

#include "plugins/zephclipper/Processor.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <functional>
#include <map>
#include <stdexcept>
#include <vector>

namespace zeph::test
{

/** The parameter with this ID; a test that names an unknown one fails at once. */
inline juce::RangedAudioParameter& rangedParameter (juce::AudioProcessor& processor, const juce::String& id)
{
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged != nullptr && ranged->getParameterID() == id)
            return *ranged;
    throw std::runtime_error ("no parameter " + id.toStdString());
}

/** Sets a parameter to a plain value the way a host automation change would:
    the one way the tests change parameters. */
inline void setPlain (juce::AudioProcessor& processor, const juce::String& id, float plainValue)
{
    auto& parameter = rangedParameter (processor, id);
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (plainValue));
}

/** A parameter's plain value as the host sees it. */
inline float plain (juce::AudioProcessor& processor, const juce::String& id)
{
    auto& parameter = rangedParameter (processor, id);
    return parameter.convertFrom0to1 (parameter.getValue());
}

/** Every parameter's plain value by ID. */
inline std::map<juce::String, float> plainValues (juce::AudioProcessor& processor)
{
    std::map<juce::String, float> values;
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            values[ranged->getParameterID()] = ranged->convertFrom0to1 (ranged->getValue());
    return values;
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

/** Runs channel signals through a processor in host blocks of blockSize and
    returns the output: the one block runner of the tests. beforeBlock, when
    given, is called with each block's index before the block, as a host
    applies its automation. */
inline std::vector<std::vector<float>> run (juce::AudioProcessor& processor, const std::vector<std::vector<float>>& input,
                                            int blockSize, const std::function<void (int block)>& beforeBlock = {});

/** Feeds the input through processBlock in blocks of blockSize samples, as a
    host hands them over in one buffer of its own, and returns the output. */
inline std::vector<std::vector<float>> runBlocks (const std::vector<std::vector<float>>& input, int blockSize,
                                                  const std::function<void (juce::AudioBuffer<float>&, int block)>& processBlock)
{
    auto output = input;
    const auto numChannels = (int) input.size();
    const auto numSamples = (int) input[0].size();
    juce::AudioBuffer<float> buffer (numChannels, blockSize);

    for (int start = 0, block = 0; start < numSamples; start += blockSize, ++block)
    {
        const auto length = juce::jmin (blockSize, numSamples - start);
        buffer.setSize (numChannels, length, false, false, true);
        for (int ch = 0; ch < numChannels; ++ch)
            buffer.copyFrom (ch, 0, input[(size_t) ch].data() + start, length);
        processBlock (buffer, block);
        for (int ch = 0; ch < numChannels; ++ch)
            std::copy (buffer.getReadPointer (ch), buffer.getReadPointer (ch) + length, output[(size_t) ch].begin() + start);
    }
    return output;
}

inline std::vector<std::vector<float>> run (juce::AudioProcessor& processor, const std::vector<std::vector<float>>& input,
                                            int blockSize, const std::function<void (int block)>& beforeBlock)
{
    juce::MidiBuffer midi;
    return runBlocks (input, blockSize, [&] (juce::AudioBuffer<float>& buffer, int block) {
        if (beforeBlock)
            beforeBlock (block);
        processor.processBlock (buffer, midi);
    });
}

} // namespace zeph::test

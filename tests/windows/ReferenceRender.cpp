/*
 * Produces a repeatable test signal, runs it through a hosted VST3 plug-in and stores signals as
 * raw float files. A caller loads an instance, applies the settings and then renders; the buffers
 * go to disk and come back through a matching pair of functions. Signal, block size, file names
 * and sample layout are all fixed here, so the program that writes the references and the tests
 * that read them agree. A change to any of these makes existing reference files stale.
 */
#include "tests/windows/ReferenceRender.h"

#include <cmath>
#include <cstring>

namespace zeph::wintest
{

// Part of the file names: 44100 Hz with oversampling gives "44100-os4x".
juce::String RenderCase::name() const
{
    return juce::String (juce::roundToInt (sampleRate)) + (oversampling ? "-os4x" : "-osoff");
}

std::vector<RenderCase> renderCases()
{
    return { { 44100.0, false }, { 44100.0, true }, { 48000.0, false }, { 48000.0, true } };
}

juce::AudioBuffer<float> makeInput (double sampleRate)
{
    // As many samples as the rate has hertz, which makes one second.
    const auto numSamples = (int) sampleRate;
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    // The fixed seed gives the same noise on every call. Each sample draws twice, left before
    // right, so the order of the two lines below matters.
    juce::Random random (0x5eed);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto t = (double) i / sampleRate;
        // Rising level so every stretch of the curve is reached, plus a DC
        // offset for the DC blocker and noise for the filters.
        const auto level = 0.1 + 1.9 * (double) i / numSamples;
        // The tones peak at no more than 1.3 together. With a level rising from 0.1 to almost 2,
        // the left channel can reach about 2.6.
        const auto tone = std::sin (2.0 * juce::MathConstants<double>::pi * 997.0 * t)
                          + 0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 6011.0 * t);
        buffer.setSample (0, i, (float) (level * tone + 0.05 + 0.02 * (random.nextDouble() - 0.5)));
        // Inverted, quieter and without the offset, so the two channels are never interchangeable.
        buffer.setSample (1, i, (float) (-0.7 * level * tone + 0.02 * (random.nextDouble() - 0.5)));
    }
    return buffer;
}

std::unique_ptr<juce::AudioPluginInstance> loadVst3 (const juce::File& bundle, double sampleRate, juce::String& error)
{
    // On Windows a folder X.vst3 becomes X.vst3/Contents/x86_64-win/X.vst3; a plain file is used
    // as given.
    auto module = bundle;
#if JUCE_WINDOWS
    // JUCE 7.0.5's hosting loads the module file itself on Windows, not the bundle folder.
    if (bundle.isDirectory())
        module = bundle.getChildFile ("Contents/x86_64-win").getChildFile (bundle.getFileName());
#endif

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, module.getFullPathName());
    if (types.isEmpty())
    {
        error = "no plug-in found in " + module.getFullPathName();
        return nullptr;
    }
    return format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
}

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    // The first match in the plug-in's own order wins, so the prefix must be unambiguous.
    for (auto* parameter : plugin.getParameters())
        if (parameter->getName (64).startsWithIgnoreCase (name))
            return parameter;
    return nullptr;
}

bool applySettings (juce::AudioPluginInstance& plugin, const Settings& settings)
{
    const std::pair<const char*, float> values[] = {
        { "Drive", settings.drive }, { "Ceiling", settings.ceiling }, { "Softness", settings.softness }, { "Oversampling", settings.os }
    };
    for (const auto& [name, value] : values)
    {
        auto* parameter = findParameter (plugin, name);
        // Stops at the first missing name; values set before it stay applied.
        if (parameter == nullptr)
            return false;
        parameter->setValueNotifyingHost (value);
    }
    return true;
}

juce::AudioBuffer<float> render (juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& input, double sampleRate)
{
    plugin.enableAllBuses();
    plugin.setRateAndBufferSizeDetails (sampleRate, blockSize);
    plugin.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> output (input.getNumChannels(), input.getNumSamples());
    // processBlock works in place, so the block needs room for every output channel even if that
    // is more than two.
    juce::AudioBuffer<float> block (juce::jmax (numChannels, plugin.getTotalNumOutputChannels()), blockSize);
    juce::MidiBuffer midi;

    for (int start = 0; start < input.getNumSamples(); start += blockSize)
    {
        // The last block is shorter: 44100 samples are 86 blocks of 512 and one of 68.
        const auto n = juce::jmin (blockSize, input.getNumSamples() - start);
        block.setSize (block.getNumChannels(), n, false, false, true);
        block.clear();
        for (int ch = 0; ch < numChannels; ++ch)
            block.copyFrom (ch, 0, input, ch, start, n);
        plugin.processBlock (block, midi);
        for (int ch = 0; ch < numChannels; ++ch)
            output.copyFrom (ch, start, block, ch, 0, n);
    }
    plugin.releaseResources();
    return output;
}

bool writeFloats (const juce::File& file, const juce::AudioBuffer<float>& buffer)
{
    juce::MemoryOutputStream data;
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            data.writeFloat (buffer.getSample (ch, i));
    return file.replaceWithData (data.getData(), data.getDataSize());
}

bool readFloats (const juce::File& file, int channels, juce::AudioBuffer<float>& buffer)
{
    juce::MemoryBlock data;
    // The channel count is tested first because it is part of the divisor. Stereo data must be a
    // multiple of 8 bytes.
    if (channels <= 0 || ! file.loadFileAsData (data) || data.getSize() % (sizeof (float) * (size_t) channels) != 0)
        return false;

    const auto frames = (int) (data.getSize() / (sizeof (float) * (size_t) channels));
    buffer.setSize (channels, frames);
    // The stream reads from data without copying it.
    juce::MemoryInputStream in (data, false);
    for (int i = 0; i < frames; ++i)
        for (int ch = 0; ch < channels; ++ch)
            buffer.setSample (ch, i, in.readFloat());
    return true;
}

juce::File inputFile (const juce::File& folder, double sampleRate)
{
    return folder.getChildFile ("input-" + juce::String (juce::roundToInt (sampleRate)) + ".f32");
}

juce::File expectedFile (const juce::File& folder, const RenderCase& c)
{
    return folder.getChildFile ("expected-" + c.name() + ".f32");
}

juce::File stateFile (const juce::File& folder) { return folder.getChildFile ("state.bin"); }

// Used both to save the blob and to check it, so a change here needs a new state.bin.
Settings referenceStateSettings() { return { 0.25f, 0.4f, 0.9f, 1.0f }; }

} // namespace zeph::wintest

#include "HostTestSupport.h"

#include "tools/common/TestClip.h"

namespace zeph::test
{

namespace
{
    juce::RangedAudioParameter* findParameter (plugins::zephclipper::Processor& processor, const char* id)
    {
        return processor.getStateManager().apvts.getParameter (id);
    }
} // namespace

float normalisedValue (const char* id, float plain)
{
    plugins::zephclipper::Processor processor;
    auto* parameter = findParameter (processor, id);
    jassert (parameter != nullptr);
    return parameter != nullptr ? parameter->convertTo0to1 (plain) : 0.0f;
}

Channels runProcessorDirectly (const Channels& input, double sampleRate, int blockSize,
                               const std::vector<ParameterChange>& changes, int* latency)
{
    plugins::zephclipper::Processor processor;
    const auto numChannels = (int) input.size();
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    processor.setBusesLayout (layout);
    for (const auto& change : changes)
        if (change.block < 0)
            if (auto* parameter = findParameter (processor, change.id))
                parameter->setValueNotifyingHost (parameter->convertTo0to1 (change.plain));
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
    if (latency != nullptr)
        *latency = processor.getLatencySamples();

    auto output = input;
    const auto numSamples = (int) input[0].size();
    juce::AudioBuffer<float> buffer (numChannels, blockSize);
    juce::MidiBuffer midi;

    for (int start = 0, block = 0; start < numSamples; start += blockSize, ++block)
    {
        for (const auto& change : changes)
            if (change.block == block)
                if (auto* parameter = findParameter (processor, change.id))
                    parameter->setValueNotifyingHost (parameter->convertTo0to1 (change.plain));

        const auto length = juce::jmin (blockSize, numSamples - start);
        buffer.setSize (numChannels, length, false, false, true);
        for (int ch = 0; ch < numChannels; ++ch)
            buffer.copyFrom (ch, 0, input[(size_t) ch].data() + start, length);
        processor.processBlock (buffer, midi);
        for (int ch = 0; ch < numChannels; ++ch)
            std::copy (buffer.getReadPointer (ch), buffer.getReadPointer (ch) + length,
                       output[(size_t) ch].begin() + start);
    }
    return output;
}

Channels testSignal (int numChannels, double sampleRate, double seconds)
{
    const auto clip = tools::TestClip::generate (sampleRate, seconds);
    Channels channels ((size_t) numChannels);
    for (int ch = 0; ch < numChannels; ++ch)
        channels[(size_t) ch].assign (clip.getReadPointer (ch), clip.getReadPointer (ch) + clip.getNumSamples());
    return channels;
}

float largestDifference (const Channels& a, const Channels& b)
{
    if (a.size() != b.size())
        return std::numeric_limits<float>::infinity();
    float largest = 0.0f;
    for (size_t ch = 0; ch < a.size(); ++ch)
    {
        if (a[ch].size() != b[ch].size())
            return std::numeric_limits<float>::infinity();
        for (size_t i = 0; i < a[ch].size(); ++i)
        {
            const auto d = std::abs (a[ch][i] - b[ch][i]);
            if (! (d <= largest)) // NaN counts as the largest difference
                largest = std::isnan (d) ? std::numeric_limits<float>::infinity() : d;
        }
    }
    return largest;
}

float peak (const Channels& channels)
{
    float p = 0.0f;
    for (const auto& channel : channels)
        for (auto x : channel)
            p = juce::jmax (p, std::abs (x));
    return p;
}

TemporaryFolder::TemporaryFolder()
    : folder (juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("zeph-host-test", "", false))
{
    folder.createDirectory();
}

TemporaryFolder::~TemporaryFolder()
{
    folder.deleteRecursively();
}

} // namespace zeph::test

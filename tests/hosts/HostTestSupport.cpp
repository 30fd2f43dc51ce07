/*
 * Gives the host tests a reference for hosted audio: a test signal, the clipper's processor run in
 * this process, and measures for comparing the results. Each function that needs a Processor makes
 * its own, so no settings carry over between calls.
 */
#include "HostTestSupport.h"

#include "support/ProcessorTestUtils.h"
#include "tools/common/TestClip.h"

namespace zeph::test
{

float normalisedValue (const char* id, float plain)
{
    plugins::zephclipper::Processor processor;
    return rangedParameter (processor, id).convertTo0to1 (plain);
}

Channels runProcessorDirectly (const Channels& input, double sampleRate, int blockSize,
                               const std::vector<ParameterChange>& changes, int* latency)
{
    plugins::zephclipper::Processor processor;
    setMainLayout (processor, (int) input.size());
    // Changes for the same block are applied in list order, so the later of two for one parameter
    // wins.
    const auto applyChanges = [&] (int block) {
        for (const auto& change : changes)
            if (change.block == block)
                setPlain (processor, change.id, change.plain);
    };
    applyChanges (-1);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
    // Read right after preparing, so it reflects the changes of block -1 but none of block 0 or
    // later.
    if (latency != nullptr)
        *latency = processor.getLatencySamples();

    return run (processor, input, blockSize, applyChanges);
}

Channels testSignal (int numChannels, double sampleRate, double seconds)
{
    const auto clip = tools::TestClip::generate (sampleRate, seconds);
    Channels channels ((size_t) numChannels);
    // numChannels must not exceed the clip's channels; it is not checked here.
    for (int ch = 0; ch < numChannels; ++ch)
        channels[(size_t) ch].assign (clip.getReadPointer (ch), clip.getReadPointer (ch) + clip.getNumSamples());
    return channels;
}

float largestDifference (const Channels& a, const Channels& b)
{
    // Different shapes count as infinitely different, so a tolerance check fails and no index runs
    // past an end.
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
    // Without samples the peak stays 0.
    float p = 0.0f;
    for (const auto& channel : channels)
        for (auto x : channel)
            p = juce::jmax (p, std::abs (x));
    return p;
}

} // namespace zeph::test

// The signal chain on its own, without a processor, parameters or host.

#include "plugins/zephclipper/dsp/ClipperChain.h"
#include "plugins/zephclipper/Processor.h"
#include "support/ProcessorTestUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{

using zeph::plugins::zephclipper::ClipperChain;
using zeph::plugins::zephclipper::ClipperSettings;
using zeph::plugins::zephclipper::OutputGuard;
using zeph::plugins::zephclipper::Processor;
using zeph::test::noise;
using zeph::test::setPlain;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

using Signal = std::vector<std::vector<float>>;

/** Runs the chain over the input in blocks, as the plug-in's audio frame does. */
Signal runChain (ClipperChain& chain, const Signal& input, const ClipperSettings& settings)
{
    const juce::ScopedNoDenormals noDenormals;
    return zeph::test::runBlocks (input, blockSize, [&] (juce::AudioBuffer<float>& block, int) { chain.process (block, settings); });
}

struct Case
{
    const char* name;
    ClipperSettings settings;
};

// The processor only reads its parameters into the settings and runs the
// chain: for any setting the two give the same samples.
TEST (ClipperChain, SoundsExactlyLikeTheProcessorWithTheSameSettings)
{
    const Case cases[] = {
        { "4x", { 12.0f, -1.0f, 20.0f, true, OutputGuard::Mode::off, false, false } },
        { "base rate, hard", { 18.0f, -6.0f, 0.0f, false, OutputGuard::Mode::off, false, false } },
        { "true-peak guard", { 9.0f, -0.3f, 10.0f, true, OutputGuard::Mode::truePeak, false, false } },
        { "peak guard, delta", { 9.0f, -0.3f, 50.0f, true, OutputGuard::Mode::peak, true, false } },
        { "bypassed", { 12.0f, -1.0f, 20.0f, true, OutputGuard::Mode::off, false, true } },
    };
    const Signal input { noise (24000, 0.7f, 1), noise (24000, 0.7f, 2) };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto& s = c.settings;

        Processor processor;
        zeph::test::setMainLayout (processor, 2);
        setPlain (processor, "drive", s.driveDb);
        setPlain (processor, "ceiling", s.ceilingDb);
        setPlain (processor, "softness", s.softness);
        setPlain (processor, "os", s.oversampling ? 1.0f : 0.0f);
        setPlain (processor, "guard", s.guard == OutputGuard::Mode::off ? 0.0f : (s.guard == OutputGuard::Mode::peak ? 1.0f : 2.0f));
        setPlain (processor, "delta", s.delta ? 1.0f : 0.0f);
        setPlain (processor, "bypass", s.bypass ? 1.0f : 0.0f);
        processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
        const auto expected = zeph::test::run (processor, input, blockSize);

        // The values as the parameters hold them, on their own grids.
        auto held = s;
        held.driveDb = zeph::test::plain (processor, "drive");
        held.ceilingDb = zeph::test::plain (processor, "ceiling");
        held.softness = zeph::test::plain (processor, "softness");

        ClipperChain chain;
        chain.prepare (sampleRate, blockSize, held);
        EXPECT_EQ (chain.latencyFor (held.guard), processor.getLatencySamples());
        const auto output = runChain (chain, input, held);
        for (size_t ch = 0; ch < output.size(); ++ch)
        {
            const auto [got, want] = std::mismatch (output[ch].begin(), output[ch].end(), expected[ch].begin());
            EXPECT_EQ (got, output[ch].end()) << "channel " << ch << " first differs at sample "
                                              << std::distance (output[ch].begin(), got) << ": " << *got << " != " << *want;
        }
    }
}

// A new guard setting takes over after a fade to silence; the chain tells in
// which block the output's delay changed, and to what.
TEST (ClipperChain, TellsWhenTheGuardChangesTheDelay)
{
    ClipperChain chain;
    ClipperSettings settings;
    chain.prepare (sampleRate, blockSize, settings);
    const auto withoutGuard = chain.getLatency();
    ASSERT_GT (chain.getGuardLookAhead(), 0);

    settings.guard = OutputGuard::Mode::truePeak;
    juce::AudioBuffer<float> block (2, blockSize);
    int changedIn = -1, changedTo = -1;
    for (int i = 0; i < 20 && changedIn < 0; ++i)
    {
        block.clear();
        const auto measured = chain.process (block, settings);
        if (measured.changedLatency >= 0)
        {
            changedIn = i;
            changedTo = measured.changedLatency;
        }
        EXPECT_EQ (chain.getLatency(), measured.changedLatency >= 0 ? changedTo : withoutGuard);
    }
    EXPECT_GT (changedIn, 0) << "the output fades out before the delay changes";
    EXPECT_EQ (changedTo, withoutGuard + chain.getGuardLookAhead());

    // Steady from then on: nothing more to tell.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (chain.process (block, settings).changedLatency, -1);
}

// What the chain measures is what the editor's meters and read-outs show.
TEST (ClipperChain, MeasuresWhatTheClipStageAndTheGuardDo)
{
    ClipperChain chain;
    ClipperSettings settings { 12.0f, -6.0f, 0.0f, false, OutputGuard::Mode::peak, false, false };
    chain.prepare (sampleRate, blockSize, settings);

    juce::AudioBuffer<float> block (2, blockSize);
    ClipperChain::Measurements measured;
    for (int i = 0; i < 40; ++i)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int n = 0; n < blockSize; ++n)
                block.setSample (ch, n, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 100.0 * (i * blockSize + n) / sampleRate));
        measured = chain.process (block, settings);
    }
    EXPECT_EQ (measured.meteredChannels, 2);
    EXPECT_NEAR (measured.inputPeak[0], 0.5f, 0.01f);
    EXPECT_NEAR (measured.inputRms[0], 0.5f / std::sqrt (2.0f), 0.01f);
    // Driven to +6 dB and clipped at -6 dB: about 12 dB taken away (block
    // by block, against the input's peak in the same block, not aligned).
    EXPECT_NEAR (measured.clipGainDb, -12.0f, 1.0f);
    EXPECT_LE (measured.outputPeak[0], juce::Decibels::decibelsToGain (-6.0f) + 1.0e-4f);
    EXPECT_LE (measured.guardGainDb, 0.0f);
    EXPECT_GE (measured.guardSafetyClamps, 0);

    // Non-finite input tells nothing of the clip stage.
    block.setSample (0, 10, std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE (std::isnan (chain.process (block, settings).clipGainDb));
}

} // namespace

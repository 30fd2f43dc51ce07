// The 8x and 16x oversampling factors: the anti-aliased curve keeps what it
// folds back below -90 dBc, the audio arrives at the reported latency,
// changing the factor while playing fades instead of clicking, and delta
// listening adds up as in the other modes.

#include "plugins/zephclipper/dsp/ClipperChain.h"
#include "plugins/zephclipper/Processor.h"
#include "support/ProcessorTestUtils.h"
#include "tools/common/CeilingSignals.h"
#include "tools/common/TruePeak.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{

using zeph::plugins::zephclipper::ClipperChain;
using zeph::plugins::zephclipper::ClipperSettings;
using zeph::plugins::zephclipper::OutputGuard;
using zeph::plugins::zephclipper::Processor;
using zeph::test::run;
using zeph::test::setPlain;

using Signal = std::vector<std::vector<float>>;

constexpr double pi = juce::MathConstants<double>::pi;

Signal runChain (ClipperChain& chain, const Signal& input, const ClipperSettings& settings, int blockSize = 512)
{
    const juce::ScopedNoDenormals noDenormals;
    return zeph::test::runBlocks (input, blockSize, [&] (juce::AudioBuffer<float>& block, int) { chain.process (block, settings); });
}

struct Aliasing
{
    double strongestDb, totalDb;
};

/** The strongest component further than 6 bins from every harmonic of f0
    between 20 Hz and 20 kHz, and all of them together, relative to the
    fundamental: a 32768-point FFT of the signal's end with a 4-term
    Blackman-Harris window (side lobes below -92 dB). */
Aliasing measureAliasing (const std::vector<float>& signal, double rate, double f0)
{
    constexpr int order = 15;
    constexpr int size = 1 << order;
    juce::dsp::FFT fft (order);
    std::vector<float> data ((size_t) size * 2, 0.0f);
    const auto offset = signal.size() - (size_t) size;
    for (int i = 0; i < size; ++i)
    {
        const auto t = 2.0 * pi * i / (size - 1);
        const auto w = 0.35875 - 0.48829 * std::cos (t) + 0.14128 * std::cos (2 * t) - 0.01168 * std::cos (3 * t);
        data[(size_t) i] = (float) (signal[offset + (size_t) i] * w);
    }
    fft.performFrequencyOnlyForwardTransform (data.data());

    const auto binHz = rate / size;
    auto power = [&] (int k) { return (double) data[(size_t) k] * data[(size_t) k]; };
    auto isHarmonic = [&] (int k) {
        const auto f = k * binHz;
        const auto h = std::round (f / f0);
        return h >= 1.0 && std::abs (f - h * f0) <= 6 * binHz;
    };

    const auto fundamentalBin = (int) std::round (f0 / binHz);
    double fundamental = 0.0;
    for (int k = fundamentalBin - 5; k <= fundamentalBin + 5; ++k)
        fundamental += power (k);

    double total = 0.0, strongest = 0.0;
    for (int k = 1; k < size / 2 - 1; ++k)
    {
        const auto f = k * binHz;
        if (f < 20.0 || f > 20000.0 || isHarmonic (k))
            continue;
        total += power (k);
        if (power (k) >= power (k - 1) && power (k) >= power (k + 1))
        {
            double lobe = 0.0;
            for (int j = k - 4; j <= k + 4; ++j)
                if (! isHarmonic (j))
                    lobe += power (j);
            strongest = std::max (strongest, lobe);
        }
    }
    return { 10.0 * std::log10 (std::max (strongest / fundamental, 1e-30)),
             10.0 * std::log10 (std::max (total / fundamental, 1e-30)) };
}

TEST (OversamplingModes, WhatFoldsBackStaysBelowTheTarget)
{
    // A sine at the ceiling driven by +12 dB, at both common rates, for the
    // softness extremes and the default. 16x is the clean mode (-90 dBc
    // strongest, -85 dBc in all); 8x halves its cost for -80 dBc.
    struct Bound
    {
        int factor;
        double strongestDb, totalDb;
    };
    for (const auto bound : { Bound { 16, -90.0, -85.0 }, Bound { 8, -80.0, -75.0 } })
        for (const auto rate : { 44100.0, 48000.0 })
            for (const auto f0 : { 1000.0, 5000.0, 10000.0 })
                for (const auto softness : { 0.0f, 20.0f, 100.0f })
                {
                    SCOPED_TRACE (juce::String (bound.factor) + "x, " + juce::String (rate) + " Hz, sine "
                                  + juce::String (f0) + " Hz, softness " + juce::String (softness));
                    ClipperSettings settings;
                    settings.driveDb = 12.0f;
                    settings.softness = softness;
                    settings.oversamplingFactor = bound.factor;
                    ClipperChain chain;
                    chain.prepare (rate, 512, settings);

                    const auto length = (int) rate / 4 + 32768;
                    const Signal input { zeph::test::sine (length, juce::Decibels::decibelsToGain (-0.3f), f0, rate) };
                    const auto output = runChain (chain, input, settings);
                    const auto found = measureAliasing (output[0], rate, f0);
                    EXPECT_LT (found.strongestDb, bound.strongestDb);
                    EXPECT_LT (found.totalDb, bound.totalDb);
                }
}

/** Where broadband material comes out: the lag of the largest
    cross-correlation of quiet white noise (nothing clips) with the output,
    between whole samples from a parabola through the peak and its neighbours. */
double measuredDelay (ClipperChain& chain, const ClipperSettings& settings)
{
    const int length = 16384;
    const auto noise = zeph::test::noise (length, 0.25f, 11);
    const auto out = runChain (chain, { noise }, settings)[0];
    std::vector<double> correlation (200);
    for (size_t lag = 0; lag < correlation.size(); ++lag)
        for (size_t i = 0; i + lag < (size_t) length; ++i)
            correlation[lag] += (double) noise[i] * out[i + lag];
    const auto best = (size_t) (std::max_element (correlation.begin(), correlation.end()) - correlation.begin());
    if (best == 0 || best + 1 >= correlation.size())
        return (double) best;
    const auto a = correlation[best - 1], b = correlation[best], c = correlation[best + 1];
    return (double) best + 0.5 * (a - c) / (a - 2.0 * b + c);
}

TEST (OversamplingModes, TheAudioArrivesAtTheReportedLatency)
{
    for (const auto factor : { 4, 8, 16 })
        for (const auto rate : { 44100.0, 48000.0, 96000.0 })
            for (const auto guard : { OutputGuard::Mode::off, OutputGuard::Mode::truePeak })
                for (const auto oversampling : { true, false })
                {
                    SCOPED_TRACE (juce::String (factor) + "x, " + juce::String (rate) + " Hz, guard "
                                  + juce::String ((int) guard) + (oversampling ? ", on" : ", off"));
                    ClipperSettings settings;
                    settings.softness = 0.0f;
                    settings.ceilingDb = 0.0f;
                    settings.oversampling = oversampling;
                    settings.guard = guard;
                    settings.oversamplingFactor = factor;
                    ClipperChain chain;
                    chain.prepare (rate, 512, settings);
                    const auto reported = chain.getLatency();
                    EXPECT_EQ (reported, chain.latencyFor (guard, factor));
                    EXPECT_NEAR (measuredDelay (chain, settings), reported, 0.5);
                }
}

TEST (OversamplingModes, ThePluginReportsTheLatencyOfTheFactorAndTheGuard)
{
    // The factor sets the latency whether "os" is on or off, so that
    // automating "os" never moves the audio; the host hears of a new factor
    // as it hears of a new guard.
    Processor processor;
    processor.prepareToPlay (44100.0, 512);
    const auto at4x = processor.getLatencySamples();

    std::map<float, int> latencies;
    for (const auto choice : { 0.0f, 1.0f, 2.0f })
    {
        setPlain (processor, "osfactor", choice);
        for (const auto os : { 0.0f, 1.0f })
        {
            setPlain (processor, "os", os);
            processor.prepareToPlay (44100.0, 512);
            const auto latency = processor.getLatencySamples();
            if (latencies.count (choice) == 0)
                latencies[choice] = latency;
            EXPECT_EQ (latency, latencies[choice]) << "os " << os;
        }
    }
    EXPECT_EQ (latencies[0.0f], at4x);
    EXPECT_GT (latencies[2.0f], at4x);
    EXPECT_LE (latencies[2.0f], 44) << "at most 1 ms at 44.1 kHz";
    EXPECT_LE (latencies[1.0f], 44);
}

TEST (OversamplingModes, ChangingTheFactorWhilePlayingFadesThroughSilenceWithoutAClick)
{
    // A tone that nothing clips: any jump in it would be the switch.
    constexpr double rate = 48000.0;
    const int length = 188 * 256;
    const auto tone = zeph::test::sine (length, 0.5f, 440.0, rate);
    const auto largestStep = (float) (0.5 * 2.0 * pi * 440.0 / rate);

    ClipperSettings settings;
    settings.ceilingDb = 0.0f;
    settings.softness = 0.0f;
    ClipperChain chain;
    chain.prepare (rate, 256, settings);

    const std::vector<std::pair<int, bool>> sequence { { 16, true }, { 8, true }, { 8, false }, { 4, false }, { 4, true }, { 16, true }, { 4, true } };
    std::vector<int> changes;
    std::vector<float> out;
    size_t position = 0;
    for (int block = 0; block * 256 < length; ++block)
    {
        if (block % 24 == 12)
        {
            const auto& [factor, on] = sequence[(size_t) (block / 24) % sequence.size()];
            settings.oversamplingFactor = factor;
            settings.oversampling = on;
        }
        juce::AudioBuffer<float> buffer (1, 256);
        buffer.copyFrom (0, 0, tone.data() + position, 256);
        const auto measured = chain.process (buffer, settings);
        if (measured.changedLatency >= 0)
            changes.push_back (measured.changedLatency);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 256);
        position += 256;
    }

    EXPECT_GE (changes.size(), 4u) << "each change of factor tells the new latency";
    // From the first change on (the tone's own abrupt start rings in the filters).
    float worstStep = 0.0f;
    for (size_t i = 12 * 256; i < out.size(); ++i)
        worstStep = std::max (worstStep, std::abs (out[i] - out[i - 1]));
    EXPECT_LT (worstStep, 1.05f * largestStep);
}

TEST (OversamplingModes, OutputAndDeltaAddUpToTheLinearPath)
{
    constexpr double rate = 48000.0;
    // Peaks near 0.5 with a little hiss: undriven, nothing reaches a 0 dB
    // ceiling, not even between the samples.
    Signal input { zeph::test::sine (12000, 0.35f, 220.0, rate), zeph::test::sine (12000, 0.35f, 3100.0, rate) };
    const auto hiss = zeph::test::noise (12000, 0.12f, 3);
    for (size_t i = 0; i < hiss.size(); ++i)
    {
        input[0][i] += hiss[i];
        input[1][i] -= hiss[i];
    }

    auto render = [&] (float factorChoice, float softness, float driveDb, float guard, bool delta) {
        Processor processor;
        setPlain (processor, "osfactor", factorChoice);
        setPlain (processor, "softness", softness);
        setPlain (processor, "drive", driveDb);
        setPlain (processor, "ceiling", softness == 0.0f && driveDb == 0.0f ? 0.0f : -12.0f);
        setPlain (processor, "guard", guard);
        setPlain (processor, "delta", delta ? 1.0f : 0.0f);
        processor.prepareToPlay (rate, 512);
        return run (processor, input, 512);
    };

    for (const auto factorChoice : { 1.0f, 2.0f })
        for (const auto& [softness, guard] : { std::pair { 0.0f, 0.0f }, { 20.0f, 0.0f }, { 100.0f, 2.0f } })
        {
            SCOPED_TRACE (juce::String (factorChoice) + ", softness " + juce::String (softness));
            const auto output = render (factorChoice, softness, 12.0f, guard, false);
            const auto delta = render (factorChoice, softness, 12.0f, guard, true);
            // The undriven input through the linear stages alone.
            const auto linear = render (factorChoice, 0.0f, 0.0f, guard, false);
            const auto gain = juce::Decibels::decibelsToGain (12.0f);

            float worst = 0.0f, removed = 0.0f;
            for (size_t ch = 0; ch < input.size(); ++ch)
                for (size_t i = 0; i < input[ch].size(); ++i)
                {
                    worst = std::max (worst, std::abs (output[ch][i] + delta[ch][i] - gain * linear[ch][i]));
                    removed = std::max (removed, std::abs (delta[ch][i]));
                }
            EXPECT_LT (worst, 1.0e-5f * gain) << "-100 dB of the driven signal's scale";
            EXPECT_GT (removed, 0.05f) << "the clip stage really removed something";
        }
}

TEST (OversamplingModes, TheGuardHoldsTheCeilingAtEveryFactor)
{
    // The guard comes after the clip stage, whatever rate that runs at: no
    // sample over the ceiling in peak mode, no true peak over it (within the
    // meters' tolerance) in true-peak mode.
    for (const auto& c : zeph::tools::makeCeilingCases (1.0))
        for (const auto factorChoice : { 1.0f, 2.0f })
        {
            const auto label = c.name + (factorChoice == 1.0f ? ", 8x" : ", 16x");
            const auto ceiling = juce::Decibels::decibelsToGain (c.ceilingDb);
            for (const auto guard : { 1.0f, 2.0f })
            {
                Processor processor;
                setPlain (processor, "drive", c.driveDb);
                setPlain (processor, "ceiling", c.ceilingDb);
                setPlain (processor, "softness", c.softness);
                setPlain (processor, "osfactor", factorChoice);
                setPlain (processor, "guard", guard);
                processor.prepareToPlay (c.sampleRate, 512);
                const auto output = run (processor, c.signal, 512);

                if (guard == 1.0f)
                {
                    int over = 0;
                    for (const auto& channel : output)
                        for (const auto v : channel)
                            over += std::abs (v) > ceiling ? 1 : 0;
                    EXPECT_EQ (over, 0) << label;
                    continue;
                }
                const auto overDb = [&] (auto meter) {
                    return juce::Decibels::gainToDecibels (zeph::tools::peakOf (meter, output), -200.0f) - c.ceilingDb;
                };
                EXPECT_LE (overDb (zeph::tools::makeBs1770Meter (2)), 0.1f) << label << " (BS.1770 meter)";
                EXPECT_LE (overDb (zeph::tools::makeReference8xMeter (2)), 0.1f) << label << " (8x reference)";
            }
        }
}

} // namespace

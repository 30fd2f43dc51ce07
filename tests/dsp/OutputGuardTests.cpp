// The output guard: what leaves the clipper stays at or below the ceiling, in
// sample peaks or in true peaks, by a gain that moves smoothly and alike on
// both channels, at a latency the host is told.

#include "plugins/zephclipper/dsp/GuardKernels.h"
#include "plugins/zephclipper/dsp/OutputGuard.h"
#include "plugins/zephclipper/Processor.h"
#include "support/ProcessorTestUtils.h"
#include "tools/common/CeilingSignals.h"
#include "tools/common/TruePeak.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{

using zeph::plugins::zephclipper::GuardKernels;
using zeph::plugins::zephclipper::isSimdLevelSupported;
using zeph::plugins::zephclipper::OutputGuard;
using zeph::plugins::zephclipper::Processor;
using zeph::plugins::zephclipper::SimdLevel;
using zeph::test::run;
using zeph::test::setPlain;

using Signal = std::vector<std::vector<float>>;

constexpr float truePeakToleranceDb = 0.1f;

float toDb (float gain)
{
    return 20.0f * std::log10 (std::max (gain, 1.0e-30f));
}

float guardIndex (OutputGuard::Mode mode)
{
    return mode == OutputGuard::Mode::off ? 0.0f : (mode == OutputGuard::Mode::peak ? 1.0f : 2.0f);
}

struct Guarded
{
    Signal output;
    int latency = 0;
    float deepestGuardDb = 0.0f;
    std::int64_t safetyClamps = 0;
};

Guarded process (const zeph::tools::CeilingCase& c, bool oversampling, OutputGuard::Mode mode, int blockSize = 512)
{
    Processor processor;
    setPlain (processor, "drive", c.driveDb);
    setPlain (processor, "ceiling", c.ceilingDb);
    setPlain (processor, "softness", c.softness);
    setPlain (processor, "os", oversampling ? 1.0f : 0.0f);
    setPlain (processor, "guard", guardIndex (mode));
    processor.prepareToPlay (c.sampleRate, blockSize);
    Guarded result;
    result.output = run (processor, c.signal, blockSize);
    result.latency = processor.getLatencySamples();
    result.deepestGuardDb = processor.guardReductionHold.load();
    result.safetyClamps = processor.guardSafetyClamps.load();
    return result;
}

TEST (OutputGuard, HoldsTheCeilingOnEverySignalAtBothOversamplingSettings)
{
    const auto cases = zeph::tools::makeCeilingCases (1.0);
    float worstBs1770 = -100.0f, worst8x = -100.0f, deepest = 0.0f;

    for (const auto& c : cases)
    {
        const auto ceiling = juce::Decibels::decibelsToGain (c.ceilingDb);
        for (const auto oversampling : { false, true })
        {
            const auto label = c.name + (oversampling ? ", 4x" : ", os off");

            const auto peak = process (c, oversampling, OutputGuard::Mode::peak);
            int over = 0;
            for (const auto& channel : peak.output)
                for (const auto v : channel)
                    over += std::abs (v) > ceiling ? 1 : 0;
            EXPECT_EQ (over, 0) << label;
            EXPECT_EQ (peak.safetyClamps, 0) << label << ": the gain alone is meant to hold the ceiling";

            const auto truePeak = process (c, oversampling, OutputGuard::Mode::truePeak);
            const auto bs1770 = toDb (zeph::tools::peakOf (zeph::tools::makeBs1770Meter (2), truePeak.output)) - c.ceilingDb;
            const auto reference = toDb (zeph::tools::peakOf (zeph::tools::makeReference8xMeter (2), truePeak.output)) - c.ceilingDb;
            EXPECT_LE (bs1770, truePeakToleranceDb) << label << " (BS.1770 meter)";
            EXPECT_LE (reference, truePeakToleranceDb) << label << " (8x reference)";

            worstBs1770 = std::max (worstBs1770, bs1770);
            worst8x = std::max (worst8x, reference);
            deepest = std::min ({ deepest, peak.deepestGuardDb, truePeak.deepestGuardDb });
        }
    }

    // The set is only a test of the guard if the guard had work to do.
    EXPECT_LT (deepest, -3.0f);
    std::cout << "true peak over the ceiling, worst case: " << worstBs1770 << " dB (BS.1770), " << worst8x
              << " dB (8x reference); deepest guard gain " << deepest << " dB\n";
}

TEST (OutputGuard, LatencyIsTheClipStagesPlusAtMostAMillisecondAndAnImpulseArrivesThen)
{
    struct Case
    {
        double rate;
        int mostLookAhead;
    };
    for (const auto c : { Case { 44100.0, 44 }, Case { 48000.0, 48 }, Case { 96000.0, 96 } })
    {
        int clipStage = -1;
        for (const auto mode : { OutputGuard::Mode::off, OutputGuard::Mode::peak, OutputGuard::Mode::truePeak })
        {
            Processor processor;
            setPlain (processor, "os", 0.0f);
            setPlain (processor, "guard", guardIndex (mode));
            processor.prepareToPlay (c.rate, 512);
            const auto latency = processor.getLatencySamples();
            if (mode == OutputGuard::Mode::off)
                clipStage = latency;
            else
                EXPECT_LE (latency - clipStage, c.mostLookAhead) << c.rate;
            EXPECT_GE (latency, clipStage);

            Signal impulse (2, std::vector<float> (4096, 0.0f));
            impulse[0][1000] = impulse[1][1000] = 0.5f;
            const auto out = run (processor, impulse, 512);
            for (const auto& channel : out)
            {
                const auto loudest = std::max_element (channel.begin(), channel.end(),
                                                       [] (float a, float b) { return std::abs (a) < std::abs (b); });
                EXPECT_EQ (loudest - channel.begin(), 1000 + latency) << c.rate << " guard " << guardIndex (mode);
            }
        }
    }
}

TEST (OutputGuard, OneSmoothGainForBothChannels)
{
    // A steady level with one burst far over the threshold: the gain comes
    // down ahead of the burst in a ramp, never in a step, and both channels
    // get exactly the same gain (the right one is half the left, exactly).
    constexpr double rate = 48000.0;
    OutputGuard guard;
    guard.prepare (rate);
    for (const auto mode : { OutputGuard::Mode::peak, OutputGuard::Mode::truePeak })
    {
        guard.setMode (mode);
        std::vector<float> left (4800, 0.5f), right (4800, 0.25f);
        for (int i = 2000; i < 2010; ++i)
        {
            left[(size_t) i] = 2.0f;
            right[(size_t) i] = 1.0f;
        }
        const auto input = left;
        float* channels[] = { left.data(), right.data() };
        const auto smallest = guard.process (channels, 2, 4800, 1.0f);
        const auto lookAhead = guard.getLatencySamples();

        EXPECT_LE (smallest, 0.5f);
        float largestStep = 0.0f, previous = 1.0f;
        for (size_t i = (size_t) lookAhead; i < left.size(); ++i)
        {
            ASSERT_EQ (right[i], 0.5f * left[i]) << i;
            const auto gain = left[i] / input[i - (size_t) lookAhead];
            ASSERT_LE (gain, 1.0f);
            if (i >= (size_t) lookAhead + 1)
                largestStep = std::max (largestStep, std::abs (gain - previous));
            previous = gain;
            EXPECT_LE (std::abs (left[i]), 1.0f) << i;
        }
        // From 1 down to 0.5 (or a little lower in true-peak mode) in a ramp
        // of at least 20 samples.
        EXPECT_LE (largestStep, (1.0f - smallest) / 20.0f);
        EXPECT_GT (largestStep, 0.0f);
    }
}

TEST (OutputGuard, SwitchingWhilePlayingFadesThroughSilenceWithoutAClick)
{
    // A sine well under the ceiling; the guard goes on and off at several
    // points of a block, with bypass off and on. No sample step may be larger
    // than the sine's own largest step.
    constexpr double rate = 48000.0;
    const auto input = Signal (2, zeph::test::sine (48000, 0.5f, 1000.0, rate));

    for (const auto bypassed : { false, true })
    {
        Processor processor;
        setPlain (processor, "bypass", bypassed ? 1.0f : 0.0f);
        processor.prepareToPlay (rate, 256);
        const auto output = run (processor, input, 256, [&] (int block) {
            if (block == 20)
                setPlain (processor, "guard", 2.0f);
            if (block == 60)
                setPlain (processor, "guard", 1.0f);
            if (block == 100)
                setPlain (processor, "guard", 0.0f);
            if (block == 102) // back on before the last change has finished
                setPlain (processor, "guard", 2.0f);
        });

        for (const auto& channel : output)
        {
            // The output's own steps before the first change (the filters'
            // start-up lies before 2000), against every step after it.
            auto largestStep = [&] (size_t from, size_t to) {
                float largest = 0.0f;
                for (size_t i = from; i < to; ++i)
                    largest = std::max (largest, std::abs (channel[i] - channel[i - 1]));
                return largest;
            };
            const auto ownStep = largestStep (2000, 20 * 256);
            EXPECT_GT (ownStep, 0.06f);
            EXPECT_LE (largestStep (20 * 256, channel.size()), ownStep * 1.02f) << (bypassed ? "bypassed" : "processed");
            // And the sound came back after each change.
            EXPECT_GT (*std::max_element (channel.end() - 2000, channel.end()), 0.45f);
        }
    }
}

TEST (OutputGuard, OffLeavesTheOutputBitForBitAfterBeingOnAndOff)
{
    // Switched on and off again before the signal starts: from then on the
    // output is exactly that of an instance that never had it on.
    const auto input = Signal { zeph::test::noise (20000, 1.5f, 3), zeph::test::noise (20000, 1.5f, 4) };
    Processor never, toggled;
    never.prepareToPlay (48000.0, 512);
    toggled.prepareToPlay (48000.0, 512);
    setPlain (toggled, "guard", 1.0f);
    const Signal silence (2, std::vector<float> (9600, 0.0f));
    run (toggled, silence, 512);
    setPlain (toggled, "guard", 0.0f);
    run (toggled, silence, 512);
    run (never, silence, 512);

    EXPECT_EQ (toggled.getLatencySamples(), never.getLatencySamples());
    EXPECT_EQ (run (toggled, input, 512), run (never, input, 512));
}

TEST (GuardKernels, EveryWidthGivesTheSameBitsAsThePlainSums)
{
    // Odd lengths reach the scalar tails as well as the vector loops.
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> dist (-1.5f, 1.5f);
    constexpr int history = 80, longest = 256;
    std::vector<float> input (history + longest), taps (18);
    for (auto& v : input)
        v = dist (rng);
    for (auto& t : taps)
        t = dist (rng) * 0.1f;
    const auto* x = input.data() + history;

    std::vector<SimdLevel> levels { SimdLevel::sse2 };
    if (isSimdLevelSupported (SimdLevel::avx2))
        levels.push_back (SimdLevel::avx2);

    for (const auto n : { 64, 61, 7, 256 })
    {
        std::vector<std::vector<float>> interpolated, annex, groups;
        for (const auto level : levels)
        {
            const auto& kernels = GuardKernels::forLevel (level);
            std::vector<float> out ((size_t) n), annexLevels ((size_t) n, 0.0f), groupLevels ((size_t) n / 4, 0.25f),
                scratchA ((size_t) n), scratchB ((size_t) n);
            kernels.interpolateSymmetric (taps.data(), (int) taps.size(), x, out.data(), n);
            kernels.raiseByAnnex2 (x, annexLevels.data(), n, scratchA.data(), scratchB.data());
            kernels.raiseByGroupsOfFour (x, x - 1, groupLevels.data(), n / 4);
            interpolated.push_back (out);
            annex.push_back (annexLevels);
            groups.push_back (groupLevels);
        }
        for (size_t l = 1; l < levels.size(); ++l)
        {
            EXPECT_EQ (interpolated[l], interpolated[0]) << n;
            EXPECT_EQ (annex[l], annex[0]) << n;
            EXPECT_EQ (groups[l], groups[0]) << n;
        }

        // Against the filter written out in full, in double.
        const auto span = 2 * (int) taps.size();
        for (int i = 0; i < n; ++i)
        {
            double sum = 0.0;
            for (int k = 0; k < span; ++k)
                sum += (double) taps[(size_t) std::min (k, span - 1 - k)] * x[i - k];
            EXPECT_NEAR (interpolated[0][(size_t) i], sum, 1.0e-5) << i;
        }
        for (int i = 0; i < n / 4; ++i)
        {
            float expected = 0.25f;
            for (int r = 0; r < 4; ++r)
                expected = std::max ({ expected, std::abs (x[4 * i + r]), std::abs (x[4 * i + r - 1]) });
            EXPECT_EQ (groups[0][(size_t) i], expected) << i;
        }
    }

    // The four Annex 2 points, against the BS.1770 meter of the tools: the
    // largest level over a signal is the meter's reading of it.
    const std::vector<float> signal (input.begin() + history - 11, input.end());
    std::vector<float> annexLevels (longest, 0.0f), scratchA (longest), scratchB (longest);
    GuardKernels::forLevel (SimdLevel::sse2).raiseByAnnex2 (x, annexLevels.data(), longest, scratchA.data(), scratchB.data());
    auto meter = zeph::tools::makeBs1770Meter (1);
    meter.push (0, signal.data(), (int) signal.size());
    EXPECT_NEAR (*std::max_element (annexLevels.begin(), annexLevels.end()), meter.getPeak(), 1.0e-5f);
}

} // namespace

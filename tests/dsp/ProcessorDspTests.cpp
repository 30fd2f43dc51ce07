/*
 * Renders noise, sines, silence and damaging samples through the zephclipper Processor and checks
 * audio, latency and meters. Base-rate output is mostly compared sample by sample with
 * referenceBaseRate, a plain scalar model; the 4x path is judged by peak bounds, alignment, or a
 * second Processor fed a matching signal. Drive, ceiling and softness set before prepareToPlay are
 * expected to hold from the first sample, while changes between two runs are expected to ramp or
 * fade. Filter, delay and meter state carries over from one run to the next, so an independent
 * rendering needs a new Processor.
 */
#include "plugins/zephclipper/dsp/ClipCurve.h"
#include "plugins/zephclipper/Processor.h"
#include "support/ProcessorTestUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

using zeph::plugins::zephclipper::clipSample;
using zeph::plugins::zephclipper::Processor;
using zeph::test::noise;
using zeph::test::run;
using zeph::test::setPlain;
using zeph::test::sine;

using Signal = std::vector<std::vector<float>>;

constexpr double sampleRate = 44100.0;

// The processor's vectorised clip may differ from the scalar curve by float rounding.
constexpr float kernelTolerance = 5e-6f;

// Shared by the settings and the reference model: 0 dB gives 1.0 and 24 dB gives about 15.85.
// JUCE's default floor applies, so -100 dB and below become exactly 0.
float dbToGain (float db)
{
    return juce::Decibels::decibelsToGain (db);
}

/** What the base-rate path must give: drive, clip, delay by D, then the DC blocker. */
Signal referenceBaseRate (const Signal& input, const std::vector<float>& drive, const std::vector<float>& ceiling,
                          float softness, int delay, double rate)
{
    // Pole of the one-pole DC blocker. 10 pi is 2 pi times 5, so the corner sits near 5 Hz at
    // whatever rate is passed; at 44100 Hz the value is about 0.99929, a time constant of roughly
    // 1400 samples.
    const auto coefficient = (float) (1.0 - 10.0 * juce::MathConstants<double>::pi / rate);
    Signal out = input;
    for (size_t ch = 0; ch < input.size(); ++ch)
    {
        // The line is a ring as long as the delay and starts at zero, so the first `delay` outputs
        // are silent, just as the processor's must be. Each channel gets its own ring and filter
        // memory.
        std::vector<float> line ((size_t) delay, 0.0f);
        float x1 = 0.0f, y1 = 0.0f;
        for (size_t i = 0; i < input[ch].size(); ++i)
        {
            // Drive and ceiling are indexed by input sample, before the delay. A ramp therefore
            // reaches the output `delay` samples after it begins, which the ramp tests depend on.
            auto y = clipSample (input[ch][i] * drive[i], ceiling[i], softness);
            // Also keeps the modulo below from dividing by zero when there is no latency.
            if (delay > 0)
            {
                // Read before write: the slot still holds the value stored `delay` samples ago.
                // With a delay of 3, sample 3 reads slot 0, written at sample 0, then overwrites
                // it. Swapping the two lines would remove the delay altogether.
                const auto delayed = line[i % (size_t) delay];
                line[i % (size_t) delay] = y;
                y = delayed;
            }
            const auto filtered = y - x1 + coefficient * y1;
            x1 = y;
            y1 = filtered;
            out[ch][i] = filtered;
        }
    }
    return out;
}

// Drive and ceiling are in dB, softness in percent; clipSample wants softness as 0 to 1, hence the
// factor 0.01 where settings meet the reference. Tests fill this by position, so the field order
// matters.
struct Settings
{
    float drive = 0.0f, ceiling = -0.3f, softness = 20.0f;
    bool oversampling = true;
};

// Leaves bypass alone; tests that need it set it themselves. Called before prepareToPlay, so that
// the values are in force from the first sample and no ramp has to be modelled.
void apply (Processor& p, const Settings& s)
{
    setPlain (p, "drive", s.drive);
    setPlain (p, "ceiling", s.ceiling);
    setPlain (p, "softness", s.softness);
    setPlain (p, "os", s.oversampling ? 1.0f : 0.0f);
}

// Compares from index `from` to the end of a, so b must be at least as long as a. The start index
// lets callers skip a fade or the settling of the filters; a start at or past the end gives 0.
float maxAbsDifference (const std::vector<float>& a, const std::vector<float>& b, size_t from = 0)
{
    float worst = 0.0f;
    for (size_t i = from; i < a.size(); ++i)
        worst = std::max (worst, std::abs (a[i] - b[i]));
    return worst;
}

// The base-rate path has to be delayed to match the oversampled one. With equal figures, switching
// the mode leaves the latency the host compensates for unchanged.
TEST (ClipperDsp, LatencyIsTheSameInBothModesAndComesFromTheOversampler)
{
    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        Processor off, on;
        setPlain (off, "os", 0.0f);
        setPlain (on, "os", 1.0f);
        off.prepareToPlay (rate, 512);
        on.prepareToPlay (rate, 512);

        // A factor argument of 2 means two doubling stages, so 4x. The last argument turns integer
        // latency off: the reported latency may be fractional, and the processor's figure is
        // expected to be that value rounded up.
        juce::dsp::Oversampling<float> reference (2, 2, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
        reference.initProcessing (512);

        EXPECT_GT (off.getLatencySamples(), 0);
        EXPECT_EQ (off.getLatencySamples(), on.getLatencySamples()) << rate;
        EXPECT_EQ (on.getLatencySamples(), (int) std::ceil (reference.getLatencyInSamples())) << rate;
    }
}

TEST (ClipperDsp, BaseRatePathIsClipThenDelayThenDcFilter)
{
    struct Case
    {
        const char* label;
        Settings settings;
        int hostBlock;
    };
    // The last case hands over 1000 samples although prepareToPlay announced 512, so the processor
    // has to work through each host block in smaller pieces without changing the result.
    const std::vector<Case> cases {
        { "defaults off", { 0.0f, -0.3f, 20.0f, false }, 512 },
        { "hard clip with drive", { 6.0f, -1.0f, 0.0f, false }, 512 },
        { "fully soft, deep ceiling", { 12.0f, -24.0f, 100.0f, false }, 128 },
        { "odd host blocks get split", { 3.0f, -6.0f, 50.0f, false }, 1000 },
    };

    for (const auto& c : cases)
    {
        Processor processor;
        apply (processor, c.settings);
        processor.prepareToPlay (sampleRate, 512);
        const auto delay = processor.getLatencySamples();

        const Signal input { noise (6000, 1.2f, 1), noise (6000, 0.8f, 2) };
        const auto output = run (processor, input, c.hostBlock);

        // Constant drive and ceiling vectors state that there is no ramp at the start: a processor
        // that glided from its defaults to the prepared values would fail in the first samples.
        const auto expected = referenceBaseRate (input, std::vector<float> (6000, dbToGain (c.settings.drive)),
                                                 std::vector<float> (6000, dbToGain (c.settings.ceiling)),
                                                 c.settings.softness * 0.01f, delay, sampleRate);
        for (size_t ch = 0; ch < 2; ++ch)
            for (size_t i = 0; i < 6000; ++i)
                ASSERT_NEAR (output[ch][i], expected[ch][i], kernelTolerance) << c.label << " ch " << ch << " sample " << i;
    }
}

TEST (ClipperDsp, OversampledPathStaysUnderTheCeilingAndAlignsWithBaseRate)
{
    // A full-scale sine at the defaults peaks close to the clip curve's value at 1.0.
    Processor processor;
    processor.prepareToPlay (sampleRate, 512);
    const Signal input { sine (8820, 1.0f, 441.0, sampleRate), sine (8820, 1.0f, 441.0, sampleRate) };
    const auto output = run (processor, input, 512);

    // No parameter is set on this processor, so the -0.3 dB ceiling (a gain of about 0.966) and
    // the softness of 0.2 used here pin its defaults as well.
    const auto c = dbToGain (-0.3f);
    const auto expectedPeak = clipSample (1.0f, c, 0.2f);
    float peak = 0.0f;
    // The first 4410 samples, about three time constants of the DC blocker, are skipped so that
    // start-up transients do not count towards the peak.
    for (size_t i = 4410; i < 8820; ++i)
        peak = std::max (peak, std::abs (output[0][i]));
    EXPECT_NEAR (peak, expectedPeak, 0.01f);
    // The downsampling filters run after the clip and can overshoot slightly, so the bound is the
    // ceiling plus 0.005, about 0.971, rather than the ceiling itself.
    EXPECT_LT (peak, c + 0.005f);

    // Quiet material is not clipped, so both paths give the same signal at the same time.
    Processor off, on;
    setPlain (off, "os", 0.0f);
    setPlain (off, "softness", 0.0f);
    setPlain (on, "softness", 0.0f);
    off.prepareToPlay (sampleRate, 256);
    on.prepareToPlay (sampleRate, 256);
    const Signal quiet { sine (8820, 0.25f, 1000.0, sampleRate) };
    const auto a = run (off, quiet, 256);
    const auto b = run (on, quiet, 256);
    // The oversampler's latency is fractional and D rounds it up, so the paths may be
    // apart by less than one sample; one whole sample would show as 0.0356 here.
    const auto oneSampleApart = 0.25f * 2.0f * (float) std::sin (juce::MathConstants<double>::pi * 1000.0 / sampleRate);
    // A sine of amplitude A differs from itself one sample later by at most 2A sin(pi f / rate).
    // For small shifts this grows in proportion, so the limit of 0.6 times 0.0356, about 0.021,
    // allows an offset of roughly 0.6 samples and rejects a whole one.
    EXPECT_LT (maxAbsDifference (a[0], b[0], 2000), 0.6f * oneSampleApart) << "paths are time-aligned";
}

TEST (ClipperDsp, BypassFadesToTheInputDelayedByTheLatency)
{
    for (const bool oversampling : { false, true })
    {
        Processor processor;
        apply (processor, { 12.0f, -6.0f, 20.0f, oversampling });
        // Bypass is set before prepareToPlay, yet the test still expects a fade from the processed
        // signal at the start of the run. Drive and ceiling behave differently: they are expected
        // at their full value at once.
        setPlain (processor, "bypass", 1.0f);
        processor.prepareToPlay (sampleRate, 512);
        const auto delay = (size_t) processor.getLatencySamples();

        const Signal input { noise (8000, 0.9f, 7), noise (8000, 0.9f, 8) };
        const auto output = run (processor, input, 512);

        // 30 ms at 44100 Hz is 1323 samples. From there on the comparison is exact, so the dry
        // path may not add even rounding, and a fade that stops just short of the dry signal
        // fails.
        const auto rampEnd = (size_t) std::floor (0.03 * sampleRate);
        for (size_t ch = 0; ch < 2; ++ch)
        {
            for (size_t i = rampEnd; i < 8000; ++i)
                ASSERT_EQ (output[ch][i], i >= delay ? input[ch][i - delay] : 0.0f) << "ch " << ch << " sample " << i;

            // The fade itself is gradual: half way through, the output is neither signal.
            const auto mid = rampEnd / 2;
            // Sample 661 is checked against the delayed input. The index is unsigned, so the
            // latency must not exceed 661 samples.
            EXPECT_NE (output[ch][mid], input[ch][mid - delay]);
        }

        // Meters keep following the processed signal while bypassed.
        EXPECT_GT (processor.outputMeter.peak[0].load(), 0.0f);
        // With 12 dB of drive into a -6 dB ceiling the processed signal peaks near 0.5, well away
        // from the 0.9 noise. This shows that the output meter is fed ahead of the bypass mix and
        // not from what the host hears.
        EXPECT_NE (processor.outputMeter.peak[0].load(), processor.inputMeter.peak[0].load());
        EXPECT_LT (processor.gainReductionHold.load(), -1.0f);
    }
}

TEST (ClipperDsp, BypassReleaseFadesBackOver30ms)
{
    Processor processor;
    apply (processor, { 0.0f, -0.3f, 0.0f, false });
    setPlain (processor, "bypass", 1.0f);
    // Blocks of 441 samples are 10 ms, so the 4410-sample run that follows lasts 100 ms and the
    // fade into bypass is long finished before the release begins.
    processor.prepareToPlay (sampleRate, 441);
    const Signal input { noise (4410, 0.1f, 3) };
    run (processor, input, 441);

    setPlain (processor, "bypass", 0.0f);
    const auto output = run (processor, input, 441);
    // After 30 ms of fade the output is the processed signal; quiet noise is only delayed and DC filtered,
    // so we look at the fade by comparing against the same processor never bypassed.
    Processor never;
    apply (never, { 0.0f, -0.3f, 0.0f, false });
    never.prepareToPlay (sampleRate, 441);
    // This output is dropped on purpose. The run brings the delay line and DC filter of `never` to
    // the point the other processor has reached; the exact match below then also proves that the
    // clipped path kept running during bypass.
    run (never, input, 441);
    const auto reference = run (never, input, 441);
    EXPECT_EQ (maxAbsDifference (output[0], reference[0], (size_t) std::floor (0.03 * sampleRate)), 0.0f);
}

TEST (ClipperDsp, DriveRampsOver30ms)
{
    Processor processor;
    apply (processor, { 0.0f, 0.0f, 0.0f, false });
    processor.prepareToPlay (sampleRate, 512);
    const auto delay = processor.getLatencySamples();

    // Quiet enough that 24 dB of drive stays below the ceiling: the clip is then the identity.
    const Signal input { noise (4096, 0.05f, 11) };
    auto first = input;
    // One block at 0 dB goes first, so that the drive change meets a running processor and starts
    // a ramp instead of being taken over by prepareToPlay.
    first[0].resize (512);
    run (processor, first, 512);

    setPlain (processor, "drive", 24.0f);
    const auto output = run (processor, input, 512);

    const auto steps = (int) std::floor (0.03 * sampleRate);
    // A gain of about 15.85. Noise of 0.05 then reaches about 0.79, below the ceiling of 1.0, so
    // differences come from the ramp and not from the clip.
    const auto target = dbToGain (24.0f);
    // The ramp is linear in gain, not in dB, and its first sample has already moved by one step.
    // Over 1323 steps, index 512 gives 1 + 14.85 / 1323, about 1.011, and index 1834 lands on the
    // target exactly.
    std::vector<float> drive (4096 + 512);
    for (int i = 0; i < (int) drive.size(); ++i)
        drive[(size_t) i] = i < 512 ? 1.0f : (i - 512 < steps ? 1.0f + (target - 1.0f) * (float) (i - 511) / (float) steps : target);

    // The model has no memory between calls, so the warm-up block and the input are joined and
    // rendered in one go. The comparison below then skips the first 512 expected samples.
    Signal whole { first[0] };
    whole[0].insert (whole[0].end(), input[0].begin(), input[0].end());
    const auto expected = referenceBaseRate (whole, drive, std::vector<float> (drive.size(), 1.0f), 0.0f, delay, sampleRate);

    for (size_t i = 0; i < 4096; ++i)
        ASSERT_NEAR (output[0][i], expected[0][i + 512], 1e-4f) << "sample " << i;
}

TEST (ClipperDsp, CeilingFollowsIn32SampleStepsOver20ms)
{
    Processor processor;
    apply (processor, { 0.0f, 0.0f, 0.0f, false });
    processor.prepareToPlay (sampleRate, 1024);
    const auto delay = processor.getLatencySamples();

    // Silence leaves the delay line and the DC filter at zero, so the reference can start fresh at
    // the ceiling change without the warm-up being joined on, as the drive test has to do.
    const Signal warmup { std::vector<float> (1024, 0.0f) };
    run (processor, warmup, 1024);

    setPlain (processor, "ceiling", -24.0f);
    const Signal input { sine (2048, 0.9f, 200.0, sampleRate) };
    const auto output = run (processor, input, 1024);

    const auto steps = std::floor (0.02 * sampleRate);
    std::vector<float> ceiling (2048);
    for (size_t i = 0; i < 2048; ++i)
    {
        // The ceiling is constant within 32 samples and takes its value from the start of the
        // chunk, counted afresh in each 1024-sample block. Sample 100 uses position 96: 96 / 882
        // of -24 dB is about -2.6 dB. The first chunk is still at 0 dB, and the chunk at 896 is
        // the first with the full -24 dB. This ramp is linear in dB, unlike the drive's.
        const auto chunkStart = (double) ((i % 1024) / 32 * 32 + (i / 1024) * 1024);
        const auto progress = std::min (chunkStart, steps) / steps;
        ceiling[i] = dbToGain ((float) (-24.0 * progress));
    }
    const auto expected = referenceBaseRate (input, std::vector<float> (2048, 1.0f), ceiling, 0.0f, delay, sampleRate);

    for (size_t i = 0; i < 2048; ++i)
        ASSERT_NEAR (output[0][i], expected[0][i], 1e-4f) << "sample " << i;
}

TEST (ClipperDsp, OversamplingSwitchCrossfadesWithoutJumps)
{
    for (const bool switchOn : { true, false })
    {
        Processor processor;
        // Starts in the opposite mode, so the parameter change after 11025 samples is a real
        // switch in both directions.
        apply (processor, { 6.0f, -3.0f, 20.0f, ! switchOn });
        processor.prepareToPlay (sampleRate, 512);
        const Signal input { sine (22050, 0.7f, 220.0, sampleRate), sine (22050, 0.7f, 220.0, sampleRate) };

        Signal before { std::vector<float> (input[0].begin(), input[0].begin() + 11025),
                        std::vector<float> (input[1].begin(), input[1].begin() + 11025) };
        Signal after { std::vector<float> (input[0].begin() + 11025, input[0].end()),
                       std::vector<float> (input[1].begin() + 11025, input[1].end()) };
        const auto a = run (processor, before, 512);
        setPlain (processor, "os", switchOn ? 1.0f : 0.0f);
        const auto b = run (processor, after, 512);

        // The largest step between neighbouring samples stays what the signal itself has.
        float steadyStep = 0.0f, switchStep = 0.0f;
        for (size_t i = 5000; i < a[0].size(); ++i)
            steadyStep = std::max (steadyStep, std::abs (a[0][i] - a[0][i - 1]));
        // The step across the two runs is measured separately, since a hard switch would jump
        // right there, between the last old sample and the first new one.
        switchStep = std::abs (b[0][0] - a[0].back());
        for (size_t i = 1; i < 2000; ++i)
            switchStep = std::max (switchStep, std::abs (b[0][i] - b[0][i - 1]));
        EXPECT_LT (switchStep, steadyStep * 1.2f) << (switchOn ? "off to 4x" : "4x to off");

        // Once the 10 ms fade is over, the output is what the new mode gives on its own.
        Processor steady;
        apply (steady, { 6.0f, -3.0f, 20.0f, switchOn });
        steady.prepareToPlay (sampleRate, 512);
        const auto full = run (steady, input, 512);
        // The comparison starts 200 ms after the switch although the fade takes 10 ms. The two
        // processors have different filter histories, and a DC blocker with a time constant of
        // about 1400 samples needs that long to forget them to within 0.001.
        EXPECT_LT (maxAbsDifference (b[0], std::vector<float> (full[0].begin() + 11025, full[0].end()), 8820), 1e-3f);
    }
}

TEST (ClipperDsp, MetersAndGainReductionHold)
{
    Processor processor;
    apply (processor, { 0.0f, 0.0f, 0.0f, false });
    processor.prepareToPlay (sampleRate, 512);

    // 6 dB over full scale, hard clipped to 0 dBFS.
    const Signal loud { sine (4096, 2.0f, 441.0, sampleRate), sine (4096, 1.0f, 441.0, sampleRate) };
    run (processor, loud, 512);

    EXPECT_NEAR (processor.inputMeter.peak[0].load(), 2.0f, 1e-3f);
    EXPECT_NEAR (processor.inputMeter.peak[1].load(), 1.0f, 1e-3f);
    EXPECT_NEAR (processor.inputMeter.rms[0].load(), 2.0f / std::sqrt (2.0f), 0.02f);
    EXPECT_TRUE (processor.inputMeter.clipped.load());
    // The DC blocker follows the clip and tilts the flat tops, so the output can rise a little
    // above the ceiling of 1.0.
    EXPECT_LE (processor.outputMeter.peak[0].load(), 1.05f);
    // A peak of 2.0 held to 1.0 is a gain of 0.5, or -6.02 dB. The hold keeps the deepest value as
    // a negative number.
    EXPECT_NEAR (processor.gainReductionHold.load(), -6.0f, 0.5f);

    // The reader takes the maxima; the hold is never reset by quiet material.
    processor.inputMeter.peak[0].exchange (0.0f);
    processor.inputMeter.clipped.store (false);
    const Signal quiet { sine (4096, 0.1f, 441.0, sampleRate), sine (4096, 0.1f, 441.0, sampleRate) };
    run (processor, quiet, 512);
    EXPECT_NEAR (processor.inputMeter.peak[0].load(), 0.1f, 1e-3f);
    EXPECT_FALSE (processor.inputMeter.clipped.load());
    EXPECT_NEAR (processor.gainReductionHold.load(), -6.0f, 0.5f);

    // Survives a new prepare.
    processor.prepareToPlay (48000.0, 256);
    EXPECT_NEAR (processor.gainReductionHold.load(), -6.0f, 0.5f);
}

// The hold only ever goes down, so one meaningless value would stay on the
// editor for the processor's lifetime: a block whose drive overflowed, or one
// muted because the filters overflowed, must leave it where real signal put it.
TEST (ClipperDsp, GainReductionHoldIgnoresOverflowingAndMutedBlocks)
{
    struct Case
    {
        const char* name;
        float drive;
        bool oversampling;
        float peak;
    };
    // The largest float is about 3.4e38. At 24 dB, 1e38 becomes about 1.6e39 and overflows in the
    // drive itself; at 6 dB it becomes about 2e38, still finite, so the overflow has to arise
    // later, in the filters.
    const Case cases[] = {
        { "drive overflows at the base rate", 24.0f, false, 1.0e38f },
        { "drive overflows at 4x", 24.0f, true, 1.0e38f },
        { "filters overflow, block muted", 0.0f, true, std::numeric_limits<float>::max() },
        { "filters overflow after some drive, block muted", 6.0f, true, 1.0e38f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Processor processor;
        apply (processor, { c.drive, 0.0f, 0.0f, c.oversampling });
        processor.prepareToPlay (sampleRate, 512);

        // Normal loud material comes first to put a known finite value in the hold. The same
        // signal after the damage must lead back to it, which an infinite or NaN reading would
        // prevent.
        const Signal loud { sine (4096, 2.0f, 441.0, sampleRate), sine (4096, 2.0f, 441.0, sampleRate) };
        run (processor, loud, 512);
        const auto held = processor.gainReductionHold.load();
        ASSERT_TRUE (std::isfinite (held));
        ASSERT_LT (held, -1.0f);

        Signal damaging { std::vector<float> (512), std::vector<float> (512) };
        for (auto& channel : damaging)
            for (size_t i = 0; i < channel.size(); ++i)
                channel[i] = (i % 2 == 0 ? 1.0f : -1.0f) * c.peak;
        const auto out = run (processor, damaging, 512);
        for (const auto& channel : out)
            for (auto y : channel)
                ASSERT_TRUE (std::isfinite (y));

        run (processor, loud, 512);
        EXPECT_NEAR (processor.gainReductionHold.load(), held, 0.5f);
    }
}

// Exact zeros are required even with 24 dB of drive and a soft curve, so neither path may add an
// offset or noise of its own. The hold must also stay at 0 when there is no signal to compute a
// ratio from.
TEST (ClipperDsp, SilenceInGivesSilenceOut)
{
    for (const bool oversampling : { false, true })
    {
        Processor processor;
        apply (processor, { 24.0f, -0.3f, 20.0f, oversampling });
        processor.prepareToPlay (sampleRate, 512);
        const Signal silence { std::vector<float> (4096, 0.0f), std::vector<float> (4096, 0.0f) };
        const auto output = run (processor, silence, 512);
        EXPECT_EQ (maxAbsDifference (output[0], silence[0]), 0.0f);
        EXPECT_EQ (maxAbsDifference (output[1], silence[1]), 0.0f);
        EXPECT_EQ (processor.gainReductionHold.load(), 0.0f);
        EXPECT_EQ (processor.outputMeter.peak[0].load(), 0.0f);
    }
}

TEST (ClipperDsp, MonoLayoutUsesChannelZeroOnly)
{
    for (const bool oversampling : { false, true })
    {
        Processor processor;
        // The layout has to be in place before prepareToPlay. The meters still have two channels,
        // and the second must stay at 0 instead of copying the first.
        ASSERT_TRUE (zeph::test::setMainLayout (processor, 1));
        apply (processor, { 6.0f, -1.0f, 20.0f, oversampling });
        processor.prepareToPlay (sampleRate, 512);

        const Signal input { noise (4096, 1.0f, 5) };
        const auto output = run (processor, input, 512);
        float peak = 0.0f;
        for (auto x : output[0])
        {
            ASSERT_TRUE (std::isfinite (x));
            peak = std::max (peak, std::abs (x));
        }
        EXPECT_GT (peak, 0.5f);
        EXPECT_GT (processor.outputMeter.peak[0].load(), 0.5f);
        EXPECT_EQ (processor.outputMeter.peak[1].load(), 0.0f);
        EXPECT_EQ (processor.inputMeter.rms[1].load(), 0.0f);

        if (! oversampling)
        {
            const auto delay = processor.getLatencySamples();
            const auto expected = referenceBaseRate (input, std::vector<float> (4096, dbToGain (6.0f)),
                                                     std::vector<float> (4096, dbToGain (-1.0f)), 0.2f, delay, sampleRate);
            EXPECT_LT (maxAbsDifference (output[0], expected[0]), kernelTolerance);
        }
    }
}

TEST (ClipperDsp, NonFiniteInputIsSilencedAndProcessingRecovers)
{
    const auto inf = std::numeric_limits<float>::infinity();
    const auto nan = std::numeric_limits<float>::quiet_NaN();

    for (const bool oversampling : { false, true })
        for (const bool bypassed : { false, true })
        {
            Processor damaged, clean;
            for (auto* p : { &damaged, &clean })
            {
                apply (*p, { 6.0f, -1.0f, 20.0f, oversampling });
                setPlain (*p, "bypass", bypassed ? 1.0f : 0.0f);
                p->prepareToPlay (sampleRate, 512);
            }

            auto input = Signal { noise (8192, 0.8f, 21), noise (8192, 0.8f, 22) };
            auto zeroed = input;
            // Channel 1 is hit 7 samples later than channel 0, so at each damaged index the other
            // channel holds a good sample. Muting both channels, or a whole block, would therefore
            // fail the comparison.
            for (const auto& [index, value] : std::vector<std::pair<size_t, float>> { { 1000, nan }, { 1001, inf }, { 3000, -inf } })
            {
                input[0][index] = value;
                input[1][index + 7] = value;
                zeroed[0][index] = 0.0f;
                zeroed[1][index + 7] = 0.0f;
            }

            const auto out = run (damaged, input, 512);
            const auto reference = run (clean, zeroed, 512);
            for (size_t ch = 0; ch < 2; ++ch)
                for (size_t i = 0; i < 8192; ++i)
                {
                    ASSERT_TRUE (std::isfinite (out[ch][i])) << "sample " << i;
                    // Equality with the zeroed input means that bad samples are replaced before
                    // they reach a filter, a delay line or the bypass path; otherwise one NaN
                    // would linger in the recursive filters.
                    ASSERT_EQ (out[ch][i], reference[ch][i]) << "sample " << i;
                }
            EXPECT_TRUE (std::isfinite (damaged.inputMeter.peak[0].load()));
        }
}

TEST (ClipperDsp, OverflowingSamplesMuteExactlyTheirBlockAndFiltersRestart)
{
    constexpr int blockSize = 512, numBlocks = 16, damagedBlock = 4;
    const Signal clean { noise (blockSize * numBlocks, 0.5f, 31), noise (blockSize * numBlocks, 0.5f, 32) };
    auto damaged = clean;
    // These 12 samples are finite, so a check for NaN or infinity at the input lets them pass, and
    // the overflow arises inside the processing. The sign alternates from sample to sample.
    for (size_t i = damagedBlock * blockSize; i < damagedBlock * blockSize + 12; ++i)
        damaged[0][i] = damaged[1][i] = (i % 2 == 0 ? 1.0f : -1.0f) * std::numeric_limits<float>::max();

    // Builds a new Processor per call, so the two renderings start from the same state and can be
    // compared bit for bit up to the damage.
    const auto render = [&] (const Signal& input) {
        Processor processor;
        apply (processor, { 24.0f, -0.3f, 20.0f, true });
        processor.prepareToPlay (sampleRate, blockSize);
        return run (processor, input, blockSize);
    };
    const auto reference = render (clean);
    const auto output = render (damaged);

    for (int block = 0; block < numBlocks; ++block)
    {
        SCOPED_TRACE ("block " + std::to_string (block));
        float peak = 0.0f;
        bool sameAsClean = true;
        for (size_t ch = 0; ch < 2; ++ch)
            for (auto i = (size_t) (block * blockSize); i < (size_t) ((block + 1) * blockSize); ++i)
            {
                ASSERT_TRUE (std::isfinite (output[ch][i])) << "sample " << i;
                peak = std::max (peak, std::abs (output[ch][i]));
                sameAsClean &= output[ch][i] == reference[ch][i];
            }

        // Equality is asked for only before the damage. Later blocks come from filters that
        // restarted from zero and may differ from the reference, so audible output is enough
        // there. The muted block is checked over its full length, not just around the 12 bad
        // samples.
        if (block < damagedBlock)
            EXPECT_TRUE (sameAsClean) << "untouched before the damage";
        else if (block == damagedBlock)
            EXPECT_EQ (peak, 0.0f) << "the block that overflowed is muted";
        else
            EXPECT_GT (peak, 0.1f) << "the filters started afresh: audio is back at once";
    }
}

} // namespace

// The vector clip kernels and our own oversampler against the straightforward
// definitions: tanhf through the scalar clip curve, and JUCE's oversampler.

#include "plugins/zephclipper/dsp/ClipCurve.h"
#include "plugins/zephclipper/dsp/ClipKernels.h"
#include "plugins/zephclipper/dsp/HalfBandOversampler.h"
#include "plugins/zephclipper/Processor.h"
#include "support/ProcessorTestUtils.h"

#include <gtest/gtest.h>

#include <array>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

namespace
{

using namespace zeph::plugins::zephclipper;

using zeph::test::noise;
using zeph::test::run;
using zeph::test::setPlain;
using zeph::test::sine;

// Absolute, not relative: near zero it says nothing about the slope, which is why tiny inputs are
// also checked by their ratio of output to input.
constexpr float tolerance = 1.0e-6f;
const float inf = std::numeric_limits<float>::infinity();
const float nan = std::numeric_limits<float>::quiet_NaN();

// SSE2 is taken as the baseline without asking; AVX2 joins only where the machine reports it, so
// the tests that loop over this list run on either kind of machine.
std::vector<SimdLevel> supportedLevels()
{
    std::vector<SimdLevel> levels { SimdLevel::sse2 };
    if (isSimdLevelSupported (SimdLevel::avx2))
        levels.push_back (SimdLevel::avx2);
    return levels;
}

const char* levelName (SimdLevel level)
{
    return level == SimdLevel::avx2 ? "avx2" : "sse2";
}

// Copying the bytes is the defined way to reinterpret them; a pointer cast would break the
// aliasing rules.
float fromBits (std::uint32_t bits)
{
    float x;
    std::memcpy (&x, &bits, sizeof (x));
    return x;
}

// Comparing these patterns is stricter than comparing floats: 0.0f and -0.0f differ here although
// == calls them equal.
std::uint32_t toBits (float x)
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    return bits;
}

// The kernel overwrites its buffer, so x comes by value and the caller keeps its input to compare
// against. With a named vector that is one copy per call.
std::vector<float> clipped (SimdLevel level, std::vector<float> x, float c, float s)
{
    clipBlock (level, x.data(), (int) x.size(), c, s);
    return x;
}

// Positive floats from 0 to infinity: every 127th bit pattern over the whole
// range, and every seventh one where tanh is neither x nor 1.
std::vector<float> denseSweep()
{
    std::vector<float> xs;
    // Positive floats sort in the same order as their bit patterns, so adding to the integer walks
    // upwards through the floats. This loop gives about 16.8 million values, with as many steps in
    // each power of two, subnormals included.
    for (std::uint64_t b = 0; b <= 0x7f800000u; b += 127)
        xs.push_back (fromBits ((std::uint32_t) b));
    // Adds about 19.9 million values, which brings the sweep to some 37 million floats or 147 MB;
    // callers that copy it several times need memory to match.
    for (auto b = toBits (1.0e-4f); b <= toBits (10.0f); b += 7)
        xs.push_back (fromBits (b));
    return xs;
}

// Edge values the sweeps may step over: both zeros, both infinities, NaN, the smallest and the
// largest subnormal (0x007fffff), the smallest normal number and the largest finite ones.
const std::vector<float> specials { 0.0f,
                                    -0.0f,
                                    inf,
                                    -inf,
                                    nan,
                                    std::numeric_limits<float>::denorm_min(),
                                    -std::numeric_limits<float>::denorm_min(),
                                    fromBits (0x007fffffu),
                                    std::numeric_limits<float>::min(),
                                    std::numeric_limits<float>::max(),
                                    -std::numeric_limits<float>::max(),
                                    1.0e30f,
                                    -1.0e30f };

// A render must not depend on the machine it ran on: the wider unit may not
// fuse a multiply and an add where the narrower one rounds twice, so both
// give the same bits for every input, ceiling and softness.
TEST (FastClip, EveryInstructionSetGivesTheSameBits)
{
    if (! isSimdLevelSupported (SimdLevel::avx2))
        GTEST_SKIP() << "this machine has no AVX2 with FMA to compare against";

    // A sparser sweep than the accuracy test's: every contraction shows up
    // on a large share of inputs, not on a few.
    std::vector<float> xs;
    const auto sweep = denseSweep();
    // Taking every 29th value leaves about 1.3 million, which the negation below doubles. That
    // keeps the twelve pairs of ceiling and softness affordable.
    for (size_t i = 0; i < sweep.size(); i += 29)
        xs.push_back (sweep[i]);
    xs.insert (xs.end(), specials.begin(), specials.end());
    // The size is fixed before the loop because the loop itself appends; testing against xs.size()
    // would never end.
    const auto count = xs.size();
    for (size_t i = 0; i < count; ++i)
        xs.push_back (-xs[i]);

    for (const auto c : { 1.0f, 0.9660509f, 0.0630957f })
        for (const auto s : { 0.0f, 0.2f, 0.37f, 1.0f })
        {
            const auto narrow = clipped (SimdLevel::sse2, xs, c, s);
            const auto wide = clipped (SimdLevel::avx2, xs, c, s);
            // Mismatches are counted and only the first index is kept, so a failure gives one line
            // per setting instead of one for each sample.
            size_t differing = 0, first = 0;
            // Two NaNs count as equal whatever their sign and payload bits. Any other difference
            // counts, even between 0.0f and -0.0f.
            for (size_t i = 0; i < xs.size(); ++i)
                if (toBits (narrow[i]) != toBits (wide[i]) && ! (std::isnan (narrow[i]) && std::isnan (wide[i])))
                    if (differing++ == 0)
                        first = i;
            EXPECT_EQ (differing, 0u) << "c " << c << ", s " << s << ": first at x = " << xs[first] << ": sse2 "
                                      << narrow[first] << ", avx2 " << wide[first];
        }
}

// Walks the whole sweep once per instruction set and keeps the largest error with its input, so a
// failure names the worst point. Symmetry, the bound and NaN handling are asserted sample by
// sample on the way.
TEST (FastClip, TanhStaysWithin1e6OfTanhfForEveryFloat)
{
    auto xs = denseSweep();
    xs.insert (xs.end(), specials.begin(), specials.end());

    for (auto level : supportedLevels())
    {
        // With c = 1 and s = 1 the curve is tanh itself.
        const auto positive = clipped (level, xs, 1.0f, 1.0f);
        auto negated = xs;
        for (auto& x : negated)
            x = -x;
        const auto negative = clipped (level, negated, 1.0f, 1.0f);

        float worst = 0.0f;
        float worstAt = 0.0f;
        for (size_t i = 0; i < xs.size(); ++i)
        {
            const auto expected = std::tanh (xs[i]);
            // NaN has to come out as NaN for either sign. The sample is then skipped, since
            // comparisons with NaN are false and the checks below would tell nothing.
            if (std::isnan (expected))
            {
                ASSERT_TRUE (std::isnan (positive[i])) << levelName (level);
                ASSERT_TRUE (std::isnan (negative[i])) << levelName (level);
                continue;
            }
            const auto error = std::abs (positive[i] - expected);
            if (error > worst)
            {
                worst = error;
                worstAt = xs[i];
            }
            // Compared as bits, so the sign of zero has to be mirrored too: if 0.0f gives 0.0f,
            // then -0.0f must give -0.0f.
            ASSERT_EQ (toBits (negative[i]), toBits (-positive[i])) << "odd symmetry at " << xs[i];
            // No tolerance here: an approximation that overshoots 1 by a single ulp would lie
            // within the error limit and still break the ceiling.
            ASSERT_LE (std::abs (positive[i]), 1.0f) << xs[i];
        }
        EXPECT_LE (worst, tolerance) << levelName (level) << " worst at " << worstAt;
    }
}

// Compares the kernels with clipSample for 16 pairs of ceiling and softness. Closeness to the
// scalar curve has a tolerance; the ceiling, the odd symmetry and the hard clip have none.
TEST (FastClip, KeepsTheCurvesExactProperties)
{
    const std::vector<float> ceilings { 1.0f, std::pow (10.0f, -0.3f / 20.0f), 0.5f, std::pow (10.0f, -24.0f / 20.0f) };
    const std::vector<float> softnesses { 0.0f, 0.2f, 0.5f, 1.0f };

    std::vector<float> xs;
    std::mt19937 rng (7);
    // The range is in samples, not in multiples of the ceiling: at c = 1 it reaches 8 times the
    // ceiling, at -24 dB (c = 0.0631) about 127 times. The fixed seed makes each run use the same
    // values.
    std::uniform_real_distribution<float> wide (-8.0f, 8.0f);
    for (int i = 0; i < 20000; ++i)
        xs.push_back (wide (rng));
    xs.insert (xs.end(), specials.begin(), specials.end());

    for (auto level : supportedLevels())
        for (auto c : ceilings)
            for (auto s : softnesses)
            {
                SCOPED_TRACE (testing::Message() << levelName (level) << " c " << c << " s " << s);
                auto negated = xs;
                for (auto& x : negated)
                    x = -x;
                const auto y = clipped (level, xs, c, s);
                const auto yNegated = clipped (level, negated, c, s);

                for (size_t i = 0; i < xs.size(); ++i)
                {
                    const auto reference = clipSample (xs[i], c, s);
                    if (std::isnan (reference))
                    {
                        ASSERT_TRUE (std::isnan (y[i]));
                        continue;
                    }
                    ASSERT_NEAR (y[i], reference, tolerance) << xs[i];
                    ASSERT_LE (std::abs (y[i]), c) << xs[i];
                    ASSERT_EQ (toBits (yNegated[i]), toBits (-y[i])) << xs[i];
                    if (s == 0.0f)
                    {
                        // At softness 0 the result is x or the ceiling with its sign, so nothing
                        // needs rounding and the bits can be required to match.
                        ASSERT_EQ (toBits (y[i]), toBits (reference)) << "a hard clip is exact at " << xs[i];
                    }
                }

                // Infinity must land exactly on the ceiling even when fully soft. A calculation
                // that let infinity into a product with 0 or a difference of infinities would give
                // NaN here instead.
                const auto ends = clipped (level, { 0.0f, -0.0f, inf, -inf }, c, s);
                EXPECT_EQ (ends[0], 0.0f);
                EXPECT_EQ (ends[1], 0.0f);
                EXPECT_EQ (ends[2], c);
                EXPECT_EQ (ends[3], -c);

                // Slope 1 at zero: tiny samples come out as x up to rounding.
                std::vector<float> tiny;
                // Steps by a factor of 3.7 through 26 decades, 46 values in all. Even the
                // smallest, about 6e-32 at the lowest ceiling, is a normal float, so the ratio
                // taken below has full precision.
                for (float x = 1.0e-30f * c; x < 1.0e-4f * c; x *= 3.7f)
                    tiny.push_back (x);
                const auto small = clipped (level, tiny, c, s);
                for (size_t i = 0; i < tiny.size(); ++i)
                {
                    ASSERT_NEAR (small[i] / tiny[i], 1.0f, 1.0e-6f) << tiny[i];
                }
            }
}

// SSE2 holds 4 floats and AVX2 holds 8, so lengths 0 to 19 cover the empty block, blocks shorter
// than one vector, and each possible remainder after whole vectors.
TEST (FastClip, BlocksOfAnyLengthMatchSampleBySample)
{
    for (auto level : supportedLevels())
        for (int length = 0; length <= 19; ++length)
        {
            const auto input = noise (length, 3.0f, length + 1);
            auto buffer = input;
            // A kernel that rounded the length up to a whole vector would clip this value to about
            // 0.7, and the check after the loop would see it.
            buffer.push_back (123.0f); // must stay untouched
            clipBlock (level, buffer.data(), length, 0.7f, 0.3f);
            for (int i = 0; i < length; ++i)
                ASSERT_NEAR (buffer[(size_t) i], clipSample (input[(size_t) i], 0.7f, 0.3f), tolerance);
            EXPECT_EQ (buffer.back(), 123.0f);
        }
}

TEST (FastClip, FiniteCheckAndSumOfSquares)
{
    // 37 is 4 * 8 + 5 and also 9 * 4 + 1, so samples are left over at either vector width. The
    // squares are 0.25 and add up to 9.25 without rounding, in whatever order they are summed.
    std::vector<float> x (37, 0.5f);
    EXPECT_TRUE (allFinite (x.data(), (int) x.size()));
    EXPECT_DOUBLE_EQ (sumOfSquares (x.data(), (int) x.size()), 37 * 0.25);
    // Index 0 is the first sample, 17 lies among the whole vectors, and 36 is the last one, left
    // over after groups of 4 or of 8.
    for (auto bad : { inf, -inf, nan })
        for (size_t at : { (size_t) 0, (size_t) 17, (size_t) 36 })
        {
            auto y = x;
            y[at] = bad;
            EXPECT_FALSE (allFinite (y.data(), (int) y.size())) << at;
        }
    // The largest finite float must still pass; a check that squared the samples in float would
    // overflow to infinity and reject it.
    x[36] = std::numeric_limits<float>::max();
    EXPECT_TRUE (allFinite (x.data(), (int) x.size()));
}

//==============================================================================
// Our oversampler must reproduce JUCE's bit for bit, block by block.

std::vector<float> sweep (int numSamples)
{
    std::vector<float> out ((size_t) numSamples);
    double phase = 0.0;
    for (int i = 0; i < numSamples; ++i)
    {
        // Rises exponentially by a factor of 980, from 0.0005 to almost 0.49 cycles per sample,
        // just under Nyquist; halfway it is at about 0.0157. Adding up the phase keeps the sine
        // continuous while the frequency changes.
        const auto frequency = 0.5 * std::pow (0.49 / 0.5e-3, (double) i / numSamples) * 1.0e-3; // cycles per sample
        phase += juce::MathConstants<double>::twoPi * frequency;
        out[(size_t) i] = (float) (0.9 * std::sin (phase));
    }
    return out;
}

std::vector<float> impulses (int numSamples)
{
    std::vector<float> out ((size_t) numSamples, 0.0f);
    // The step is odd, so positions alternate between odd and even and the pulses between -0.75
    // and 1: sample 3 gets -0.75, sample 1780 gets 1. They also fall at changing places within the
    // blocks.
    for (int i = 3; i < numSamples; i += 1777)
        out[(size_t) i] = (i % 2 == 0) ? 1.0f : -0.75f;
    return out;
}

// Runs both oversamplers over the signal in blocks whose sizes cycle through
// blockSizes, with a clip between up and down so the inner buffers matter too.
void expectIdenticalToJuce (const std::vector<std::vector<float>>& input, const std::vector<int>& blockSizes,
                            const char* label)
{
    const auto numChannels = (int) input.size();
    const auto numSamples = (int) input[0].size();
    int maxBlock = 1;
    for (auto b : blockSizes)
        maxBlock = juce::jmax (maxBlock, b);

    // The second argument is an exponent: 2 stages of doubling make 4x. The last two ask for the
    // maximum-quality filters and for latency left fractional, so the comparison of latencies
    // below is between unrounded values.
    juce::dsp::Oversampling<float> juceOversampler (2, 2, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR,
                                                    true, false);
    // Both are prepared for the largest block in the plan, then fed shorter ones, as a host may
    // do.
    juceOversampler.initProcessing ((size_t) maxBlock);
    juceOversampler.reset();
    HalfBandOversampler ours;
    ours.prepare (maxBlock);
    ours.reset();
    ASSERT_EQ (ours.getLatencyInSamples(), juceOversampler.getLatencyInSamples());

    juce::AudioBuffer<float> a (numChannels, maxBlock), b (numChannels, maxBlock);
    int start = 0;
    for (size_t n = 0; start < numSamples; ++n)
    {
        // Sizes repeat in order and the last block is cut to what remains: with blocks of 4096,
        // 48000 samples end in one of 2944.
        const auto length = juce::jmin (blockSizes[n % blockSizes.size()], numSamples - start);
        for (int ch = 0; ch < numChannels; ++ch)
        {
            a.copyFrom (ch, 0, input[(size_t) ch].data() + start, length);
            b.copyFrom (ch, 0, input[(size_t) ch].data() + start, length);
        }

        // The block only refers to the memory of a, so the downsampled result lands in a itself.
        juce::dsp::AudioBlock<float> block (a.getArrayOfWritePointers(), (size_t) numChannels, (size_t) length);
        auto up = juceOversampler.processSamplesUp (block);
        auto* frames = ours.processSamplesUp (b.getArrayOfReadPointers(), numChannels, length);
        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < length * 4; ++i)
            {
                // Our frames interleave two slots per oversampled sample, also for mono: sample i
                // of channel ch is at 2 * i + ch. The check comes before the clip overwrites the
                // value.
                ASSERT_EQ (toBits (up.getSample (ch, i)), toBits (frames[2 * i + ch]))
                    << label << " up, ch " << ch << " at " << start * 4 + i;
                const auto y = clipSample (up.getSample (ch, i), 0.8f, 0.0f);
                up.setSample (ch, i, y);
                // Both get the same clipped value, written into the buffers that the downsampling
                // reads. Any difference found after it therefore comes from the downsampling and
                // not from the clip.
                frames[2 * i + ch] = y;
            }
        juceOversampler.processSamplesDown (block);
        ours.processSamplesDown (b.getArrayOfWritePointers(), numChannels, length);
        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < length; ++i)
                ASSERT_EQ (toBits (a.getSample (ch, i)), toBits (b.getSample (ch, i)))
                    << label << " down, ch " << ch << " at " << start + i;
        start += length;
    }
}

TEST (HalfBandOversampler, BitIdenticalToJuceForNoiseImpulsesAndSweeps)
{
    const int length = 48000;
    // Besides fixed sizes from one sample to 4096, the mixed plan changes size at each call, so
    // filter state must carry over between blocks of unequal and odd lengths.
    const std::vector<std::vector<int>> blockPlans { { 32 }, { 1 }, { 4096 }, { 512, 31, 1, 4096, 7, 33, 1000 } };

    for (const bool flushDenormals : { true, false })
    {
        // The processor runs with denormals flushed; tests and other hosts may not.
        std::unique_ptr<juce::ScopedNoDenormals> noDenormals;
        // Held by pointer so that the mode lasts for the whole pass over the plans; a plain local
        // inside the if would restore the old mode at its closing brace.
        if (flushDenormals)
            noDenormals = std::make_unique<juce::ScopedNoDenormals>();

        for (const auto& plan : blockPlans)
        {
            expectIdenticalToJuce ({ noise (length, 1.5f, 11), noise (length, 0.5f, 12) }, plan, "stereo noise");
            expectIdenticalToJuce ({ impulses (length), sweep (length) }, plan, "impulses and sweep");
            expectIdenticalToJuce ({ sweep (length) }, plan, "mono sweep");
        }
    }
}

// Compares processSamplesDownWith, which takes two signals at once, with processSamplesDown and
// processFramesDown called one after the other. Forty blocks follow each other without a reset, so
// a wrong filter state left by one block shows up in the next.
TEST (HalfBandOversampler, DownsamplingTwoSignalsInOnePassGivesTheSameBitsAsOneAfterTheOther)
{
    // Two signals' oversampled frames: the first instance's own (clipped) and
    // frames from elsewhere (another instance's upsampling of other noise).
    for (const int channels : { 2, 1 })
    {
        // paired and single upsample the same input and so hold equal frames. pairedOther and
        // singleOther never upsample; they only lend their downsampling state to the second
        // signal. source makes that signal's frames.
        HalfBandOversampler paired, pairedOther, single, singleOther, source;
        for (auto* o : { &paired, &pairedOther, &single, &singleOther, &source })
            o->prepare (32);

        const auto left = noise (32 * 40, 1.5f, 21), right = noise (32 * 40, 0.7f, 22), other = noise (32 * 40, 1.0f, 23);
        for (int start = 0; start < 32 * 40; start += 32)
        {
            const float* in[] = { left.data() + start, right.data() + start };
            const float* otherIn[] = { other.data() + start, left.data() + start };
            const auto* sourceFrames = source.processSamplesUp (otherIn, channels, 32);
            // 32 samples * 4 * 2 slots are 256 floats. The copy lets both ways of downsampling
            // read the same frames, independent of the source's own buffer.
            const std::vector<float> otherFrames (sourceFrames, sourceFrames + 32 * 8);
            for (auto* o : { &paired, &single })
            {
                auto* frames = o->processSamplesUp (in, channels, 32);
                for (int i = 0; i < 32 * 8; ++i)
                    frames[i] = clipSample (frames[i], 0.5f, 0.2f);
            }

            std::array<std::array<float, 32>, 2> a {}, aOther {}, b {}, bOther {};
            float* aOut[] = { a[0].data(), a[1].data() };
            float* aOtherOut[] = { aOther[0].data(), aOther[1].data() };
            float* bOut[] = { b[0].data(), b[1].data() };
            float* bOtherOut[] = { bOther[0].data(), bOther[1].data() };
            // Writes two results: the frames paired holds go to aOut, the frames passed in go to
            // aOtherOut. Swapped outputs or mixed-up filter states would fail the comparison, as
            // the two signals differ.
            paired.processSamplesDownWith (pairedOther, otherFrames.data(), aOut, aOtherOut, channels, 32);
            single.processSamplesDown (bOut, channels, 32);
            singleOther.processFramesDown (otherFrames.data(), bOtherOut, channels, 32);
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < 32; ++i)
                {
                    ASSERT_EQ (toBits (a[(size_t) ch][(size_t) i]), toBits (b[(size_t) ch][(size_t) i])) << start + i;
                    ASSERT_EQ (toBits (aOther[(size_t) ch][(size_t) i]), toBits (bOther[(size_t) ch][(size_t) i])) << start + i;
                }
        }
    }
}

TEST (HalfBandOversampler, ResetStartsFromSilence)
{
    HalfBandOversampler oversampler;
    oversampler.prepare (64);
    auto signal = noise (64, 1.0f, 3);
    const float* in[] = { signal.data() };
    // The returned frames are not needed; the call is there to fill the filters with noise, which
    // would ring on into the next block without the reset.
    oversampler.processSamplesUp (in, 1, 64);
    oversampler.reset();

    std::vector<float> silence (64, 0.0f);
    const float* quiet[] = { silence.data() };
    const auto* frames = oversampler.processSamplesUp (quiet, 1, 64);
    // Covers both slots of each frame, 512 floats, so the slot that mono input leaves unused has
    // to be silent as well.
    for (int i = 0; i < 64 * 4 * 2; ++i)
        ASSERT_EQ (frames[i], 0.0f) << i;
}

//==============================================================================
// The processor with its fast paths against the same processor computing every
// sample through tanhf and JUCE's oversampler.

using Signal = std::vector<std::vector<float>>;

// One run of the processor in the parameters' own units: drive and ceiling in dB, softness in
// percent. The number of input signals chooses mono or stereo. midway, if set, changes a parameter
// between the two halves of the input.
struct Scenario
{
    const char* label;
    float drive, ceiling, softness;
    bool oversampling;
    Signal input;
    std::function<void (juce::AudioProcessor&)> midway = nullptr;
};

// Builds a fresh processor for each call, so the fast and the reference run share no state. The
// reference switch, the bus layout and the parameters are set before prepareToPlay, which makes
// them the starting state and not a change to be faded in.
Signal runScenario (const Scenario& scenario, bool reference, double rate, int blockSize)
{
    Processor processor;
    processor.setReferenceProcessing (reference);
    if (scenario.input.size() == 1)
    {
        juce::AudioProcessor::BusesLayout mono;
        mono.inputBuses.add (juce::AudioChannelSet::mono());
        mono.outputBuses.add (juce::AudioChannelSet::mono());
        processor.setBusesLayout (mono);
    }
    setPlain (processor, "drive", scenario.drive);
    setPlain (processor, "ceiling", scenario.ceiling);
    setPlain (processor, "softness", scenario.softness);
    setPlain (processor, "os", scenario.oversampling ? 1.0f : 0.0f);
    processor.prepareToPlay (rate, blockSize);

    if (scenario.midway == nullptr)
        return run (processor, scenario.input, blockSize);

    // Both halves go through the same processor without preparing it again, so filters and ramps
    // carry on and the change meets a running signal, as under automation. The halves are then
    // joined, so the comparison includes the transition.
    const auto half = scenario.input[0].size() / 2;
    Signal first, second;
    for (const auto& channel : scenario.input)
    {
        first.emplace_back (channel.begin(), channel.begin() + (long) half);
        second.emplace_back (channel.begin() + (long) half, channel.end());
    }
    auto out = run (processor, first, blockSize);
    scenario.midway (processor);
    const auto rest = run (processor, second, blockSize);
    for (size_t ch = 0; ch < out.size(); ++ch)
        out[ch].insert (out[ch].end(), rest[ch].begin(), rest[ch].end());
    return out;
}

float maxDifference (const Signal& a, const Signal& b)
{
    float worst = 0.0f;
    for (size_t ch = 0; ch < a.size(); ++ch)
        for (size_t i = 0; i < a[ch].size(); ++i)
        {
            // A NaN on one side only must count as a difference. Without this, std::max (worst,
            // NaN) would return worst and hide it. NaN on both sides counts as agreement.
            if (std::isnan (a[ch][i]) != std::isnan (b[ch][i]))
                return inf;
            worst = std::max (worst, std::abs (a[ch][i] - b[ch][i]));
        }
    return worst;
}

// Each scenario is rendered twice, with and without reference processing, and judged by its
// largest difference. The list covers the ends of the softness range, parameters changed mid-way,
// mono, silence and very large samples.
TEST (FastProcessor, EdgeCasesStayCloseToTheScalarReference)
{
    // The clip differs from the reference by at most 1e-6 (see above), but the
    // DC blocker's float recursion turns any difference of one ulp into
    // rounding noise of a few 1e-6 that decays only over ~1400 samples; the
    // bound allows for that and still catches any real change of the signal.
    constexpr float processorTolerance = 1.0e-5f;
    constexpr double rate = 44100.0;
    const int n = 8820;
    // 441 Hz at 44.1 kHz is a period of exactly 100 samples, so the 8820 samples hold a little
    // over 88 periods.
    const Signal fullScaleSine { sine (n, 1.0f, 441.0, rate), sine (n, 1.0f, 441.0, rate) };
    const Signal loudNoise { noise (n, 1.0f, 21), noise (n, 1.0f, 22) };
    // Only 64 samples, less than one block of 512. Squaring 1e30 overflows a float, so
    // intermediate results may reach infinity although the input is finite; the channels have
    // opposite signs to try both ends.
    const Signal huge { std::vector<float> (64, 1.0e30f), std::vector<float> (64, -1.0e30f) };

    const std::vector<Scenario> scenarios {
        { "defaults, full-scale sine", 0.0f, -0.3f, 20.0f, true, fullScaleSine },
        { "softness 0, base rate", 6.0f, -0.3f, 0.0f, false, loudNoise },
        { "softness 0, 4x", 6.0f, -0.3f, 0.0f, true, loudNoise },
        { "softness 100, base rate", 6.0f, -0.3f, 100.0f, false, loudNoise },
        { "softness 100, 4x", 6.0f, -0.3f, 100.0f, true, loudNoise },
        { "softness 50, ceiling -24, base rate", 12.0f, -24.0f, 50.0f, false, loudNoise },
        { "drive ramps to 24 dB", 0.0f, -0.3f, 20.0f, true, loudNoise,
          [] (auto& p) { setPlain (p, "drive", 24.0f); } },
        { "ceiling moves from 0 to -24 dB", 0.0f, 0.0f, 20.0f, true, loudNoise,
          [] (auto& p) { setPlain (p, "ceiling", -24.0f); } },
        { "oversampling switched off", 6.0f, -0.3f, 20.0f, true, loudNoise,
          [] (auto& p) { setPlain (p, "os", 0.0f); } },
        { "oversampling switched on", 6.0f, -0.3f, 20.0f, false, loudNoise,
          [] (auto& p) { setPlain (p, "os", 1.0f); } },
        { "bypass on", 6.0f, -0.3f, 20.0f, true, loudNoise, [] (auto& p) { setPlain (p, "bypass", 1.0f); } },
        { "silence", 0.0f, -0.3f, 20.0f, true, { std::vector<float> (n, 0.0f), std::vector<float> (n, 0.0f) } },
        { "mono, 4x", 6.0f, -1.0f, 20.0f, true, { noise (n, 1.0f, 23) } },
        { "mono, base rate", 6.0f, -1.0f, 20.0f, false, { noise (n, 1.0f, 23) } },
        { "very large input, 4x", 0.0f, -0.3f, 20.0f, true, huge },
        { "very large input, base rate", 0.0f, -0.3f, 20.0f, false, huge },
    };

    for (const auto& scenario : scenarios)
    {
        const auto fast = runScenario (scenario, false, rate, 512);
        const auto reference = runScenario (scenario, true, rate, 512);
        EXPECT_LE (maxDifference (fast, reference), processorTolerance) << scenario.label;
    }
}

TEST (FastProcessor, HardClipIsBitIdenticalToTheReferenceAtEveryRateAndBlockSize)
{
    // Softness 0 takes no tanh, so the fast path must match the reference exactly,
    // which checks our oversampler inside the processor as well.
    const std::vector<double> rates { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0 };
    // 31, 32 and 33 lie just below, on and just above a power of two, and 1 is the shortest block.
    // 8192 is not a multiple of 31 or 33, so those runs do not divide into whole blocks.
    const std::vector<int> blockSizes { 1, 31, 32, 33, 512, 4096 };
    for (auto rate : rates)
        for (auto blockSize : blockSizes)
            for (const bool oversampling : { true, false })
            {
                // Noise on one channel and a sweep on the other, so mixed-up channels would show.
                // At -3 dB with 6 dB of drive, both are loud enough to be clipped.
                const Scenario scenario { "hard clip", 6.0f, -3.0f, 0.0f, oversampling, { noise (8192, 1.0f, 31), sweep (8192) } };
                const auto fast = runScenario (scenario, false, rate, blockSize);
                const auto reference = runScenario (scenario, true, rate, blockSize);
                // A difference of 0 means equal values, with 0.0f and -0.0f taken as the same.
                // ASSERT ends the test at the first failing combination, which spares the rest of
                // the 72 pairs of runs.
                ASSERT_EQ (maxDifference (fast, reference), 0.0f)
                    << rate << " Hz, blocks of " << blockSize << (oversampling ? ", 4x" : ", off");
            }
}

} // namespace

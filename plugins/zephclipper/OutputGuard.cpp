/*
 * Turns peak levels into a gain that is already low when the delayed peak comes out. Each chunk
 * goes through detectChunk() for levels, then sample by sample through one or two gain paths, and
 * the smaller gain multiplies the audio leaving the delay ring. The smooth and exact paths have
 * their own reconstruction, window and box, but share the look-ahead, so their gains refer to the
 * same output sample. prepare() must come before process(); it allocates, while setMode() and
 * reset() only refill what exists. History carries over between chunks and calls.
 */
#include "plugins/zephclipper/OutputGuard.h"

#include <algorithm>
#include <cmath>

namespace zeph::plugins::zephclipper
{

namespace
{
    // The interpolator of ITU-R BS.1770-4, Annex 2: four phases of twelve taps,
    // as published (first tap for the newest sample). Its four outputs lie at
    // 1/8, 3/8, 5/8 and 7/8 of the way between the samples 6 and 5 back.
    constexpr float annex2[4][12] = {
        { 0.0017089843750f, 0.0109863281250f, -0.0196533203125f, 0.0332031250000f, -0.0594482421875f,
          0.1373291015625f, 0.9721679687500f, -0.1022949218750f, 0.0476074218750f, -0.0266113281250f,
          0.0148925781250f, -0.0083007812500f },
        { -0.0291748046875f, 0.0292968750000f, -0.0517578125000f, 0.0891113281250f, -0.1665039062500f,
          0.4650878906250f, 0.7797851562500f, -0.2003173828125f, 0.1015625000000f, -0.0582275390625f,
          0.0330810546875f, -0.0189208984375f },
        { -0.0189208984375f, 0.0330810546875f, -0.0582275390625f, 0.1015625000000f, -0.2003173828125f,
          0.7797851562500f, 0.4650878906250f, -0.1665039062500f, 0.0891113281250f, -0.0517578125000f,
          0.0292968750000f, -0.0291748046875f },
        { -0.0083007812500f, 0.0148925781250f, -0.0266113281250f, 0.0476074218750f, -0.1022949218750f,
          0.9721679687500f, 0.1373291015625f, -0.0594482421875f, 0.0332031250000f, -0.0196533203125f,
          0.0109863281250f, 0.0017089843750f },
    };

    /** The taps for the sample halfway between the middle two of 2 * half
        samples (first tap for the newest): a Kaiser-windowed sinc with a DC
        gain of exactly 1. */
    template <size_t size>
    void designHalfBand (std::array<float, size>& taps, double beta)
    {
        constexpr double pi = 3.14159265358979323846;
        // The power series of the modified Bessel function of order zero: each term is the one
        // before times (x / 2k) squared. Forty terms are ample for the small betas used here.
        auto besselI0 = [] (double x) {
            double sum = 1.0, term = 1.0;
            for (int k = 1; k < 40; ++k)
            {
                term *= (x / (2.0 * k)) * (x / (2.0 * k));
                sum += term;
            }
            return sum;
        };
        const auto half = (double) size / 2.0;
        std::array<double, size> values {};
        double sum = 0.0;
        for (size_t k = 0; k < size; ++k)
        {
            // For four taps m is -3, -1, 1, 3. An even tap count never gives m = 0, so sin (x) / x
            // needs no special case, and |r| stays below 1, which keeps the square root real.
            const auto m = 2.0 * (double) k - ((double) size - 1.0); // odd offsets in half samples
            const auto x = pi * m / 2.0;
            const auto r = m / (2.0 * half);
            values[k] = std::sin (x) / x * besselI0 (beta * std::sqrt (1.0 - r * r)) / besselI0 (beta);
            sum += values[k];
        }
        for (size_t k = 0; k < size; ++k)
            taps[k] = (float) (values[k] / sum);
    }

    /** out[i] = sum of taps[k] * in[i - k] for i in [0, n): taps outermost so
        the inner loop runs along the samples, side by side. */
    template <size_t size>
    void interpolate (const std::array<float, size>& taps, const float* in, float* out, int n) noexcept
    {
        // The caller must provide size - 1 valid samples before in[0], because the last tap reads
        // that far back.
        std::fill (out, out + n, 0.0f);
        for (size_t k = 0; k < size; ++k)
        {
            const auto tap = taps[k];
            const auto* source = in - k;
            for (int i = 0; i < n; ++i)
                out[i] += tap * source[i];
        }
    }

    // Room for the exact path's reconstruction, its halo and a short ramp.
    constexpr int minimumLookAhead = 44;
    // The bounds are in samples: 1 ms at 44.1 kHz is 44.1, floored to 44, which is just the
    // minimum.
    constexpr int maximumLookAhead = 16384;
} // namespace

//==============================================================================
template <int firstHalf>
void OutputGuard::Reconstruction<firstHalf>::design (double beta)
{
    designHalfBand (firstTaps, beta);
    designHalfBand (secondTaps, 4.55);
    designHalfBand (thirdTaps, 4.55);
}

template <int firstHalf>
void OutputGuard::Reconstruction<firstHalf>::reset() noexcept
{
    // Only the sample histories are cleared; the designed taps stay valid.
    for (auto& s : stages)
        s = {};
}

template <int firstHalf>
void OutputGuard::Reconstruction<firstHalf>::raiseLevels (int channel, const float* x, int length, float* levels) noexcept
{
    // The scratch arrays fit one chunk: a length of 64 becomes 128, 256 and then 512 points. A
    // longer length would overrun them.
    alignas (16) std::array<float, 4 * chunk> odd {};
    alignas (16) std::array<float, 8 * chunk> eighth {};
    auto& s = stages[(size_t) channel];

    // 2x: the samples (delayed to line up) and the points between them.
    interpolate (firstTaps, x, odd.data(), length);
    // The stage's newest samples from the last chunk sit just before u, so the taps can reach back
    // across the chunk border.
    auto* u = s.second.data() + secondHistory;
    for (int i = 0; i < length; ++i)
    {
        // The symmetric taps put the new point halfway between x[i - firstHalf] and the sample
        // after it. The original must be delayed by firstHalf to come directly before that point;
        // the later stages line up the same way.
        u[2 * i] = x[i - firstHalf];
        u[2 * i + 1] = odd[(size_t) i];
    }
    // 4x
    interpolate (secondTaps, u, odd.data(), 2 * length);
    auto* v = s.third.data() + thirdHistory;
    for (int j = 0; j < 2 * length; ++j)
    {
        v[2 * j] = u[j - secondHalf];
        v[2 * j + 1] = odd[(size_t) j];
    }
    // 8x
    interpolate (thirdTaps, v, odd.data(), 4 * length);
    for (int l = 0; l < 4 * length; ++l)
    {
        eighth[(size_t) (2 * l)] = v[l - thirdHalf];
        eighth[(size_t) (2 * l + 1)] = odd[(size_t) l];
    }
    // Sample i owns the points 8i to 8i + 7. Levels are only raised, so earlier detections and
    // other channels are kept.
    for (int i = 0; i < length; ++i)
    {
        auto level = levels[i];
        for (int q = 0; q < 8; ++q)
            level = std::max (level, std::abs (eighth[(size_t) (8 * i + q)]));
        levels[i] = level;
    }

    // Keep the newest samples of each stage for the next chunk.
    std::copy (s.second.begin() + 2 * length, s.second.begin() + 2 * length + secondHistory, s.second.begin());
    // The source lies after the destination, so this forward copy is right even when a short chunk
    // makes the two ranges overlap.
    std::copy (s.third.begin() + 4 * length, s.third.begin() + 4 * length + thirdHistory, s.third.begin());
}

//==============================================================================
void OutputGuard::GainPath::allocate (int lookAhead)
{
    // One entry more than the longest window, since next() stores a new candidate before it drops
    // the expired one. In peak mode a look-ahead of 44 gives a window of 45 and up to 46
    // candidates.
    minimumGains.assign ((size_t) lookAhead + 2, 1.0f);
    minimumIndices.assign ((size_t) lookAhead + 2, 0);
    box.assign ((size_t) lookAhead + 1, 1.0f);
}

// A look-ahead of 44, a detection delay of 22 and a halo of 3 give a box of 20 and a window of 26.
// Every box entry averaged for an output sample then comes from a window that covers the needs up
// to 3 samples either side of it, so the average cannot exceed what that sample needs.
void OutputGuard::GainPath::configure (int lookAhead, int detectionDelay, int halo) noexcept
{
    // The box takes what is left of the look-ahead.
    boxLength = std::max (1, lookAhead + 1 - detectionDelay - halo);
    windowLength = boxLength + 2 * halo;
    boxScale = 1.0 / (double) boxLength;
    reset();
}

void OutputGuard::GainPath::reset() noexcept
{
    minimumHead = minimumSize = 0;
    detected = 0;
    released = 1.0f;
    std::fill (box.begin(), box.end(), 1.0f);
    boxPosition = 0;
    // Must equal the sum of the ones just filled in, as next() only updates it by differences.
    boxSum = (double) boxLength;
}

// Advances the path by one sample, so it must be called exactly once per sample and in order. The
// steps are windowed minimum, release, then box average.
float OutputGuard::GainPath::next (float neededGain, float releaseStep) noexcept
{
    // Sliding minimum over the last windowLength needed gains: a ring of
    // candidates in ascending order (indices stay below twice its size, so
    // one subtraction wraps them).
    const auto capacity = (int) minimumGains.size();
    const auto wrap = [capacity] (int i) { return i >= capacity ? i - capacity : i; };
    const auto index = detected++;
    // An older candidate that is no smaller than the new one can never be the minimum again,
    // because it also expires sooner. After 0.9, 0.5, 0.7 the ring holds 0.5 and 0.7.
    while (minimumSize > 0 && minimumGains[(size_t) wrap (minimumHead + minimumSize - 1)] >= neededGain)
        --minimumSize;
    const auto slot = wrap (minimumHead + minimumSize);
    minimumGains[(size_t) slot] = neededGain;
    minimumIndices[(size_t) slot] = index;
    ++minimumSize;
    // The head is the oldest candidate, and each call moves the window by one, so at most one can
    // expire. With a window of 45, index 0 leaves when index 45 arrives.
    if (minimumIndices[(size_t) minimumHead] <= index - windowLength)
    {
        minimumHead = wrap (minimumHead + 1);
        --minimumSize;
    }
    const auto windowMinimum = minimumGains[(size_t) minimumHead];

    // Down at once, back up slowly; never above what the window needs.
    released = std::min ({ windowMinimum, released * releaseStep, 1.0f });

    // Swapping the oldest entry for the newest keeps the cost per sample independent of the box
    // length.
    boxSum += (double) released - (double) box[(size_t) boxPosition];
    box[(size_t) boxPosition] = released;
    if (++boxPosition == boxLength)
    {
        // A fresh sum once per turn keeps rounding from piling up.
        boxPosition = 0;
        boxSum = 0.0;
        for (int i = 0; i < boxLength; ++i)
            boxSum += (double) box[(size_t) i];
    }
    // Rounding could lift an average of ones slightly above 1, which would amplify.
    return std::min (1.0f, (float) (boxSum * boxScale));
}

//==============================================================================
int OutputGuard::lookAheadFor (double sampleRate) noexcept
{
    const auto samples = sampleRate * lookAheadSeconds;
    // An infinite rate takes the maximum; NaN fails the comparison and takes the minimum. Clamping
    // finite values before the cast keeps the conversion to int in range.
    if (! std::isfinite (samples))
        return sampleRate > 0.0 ? maximumLookAhead : minimumLookAhead;
    return (int) std::clamp (std::floor (samples), (double) minimumLookAhead, (double) maximumLookAhead);
}

void OutputGuard::prepare (double sampleRate)
{
    // Even at the shortest look-ahead this leaves the exact path a box of at least two entries.
    static_assert (ExactReconstruction::delay + exactHalo < minimumLookAhead, "the exact path needs room for a ramp");
    lookAhead = lookAheadFor (sampleRate);
    // A zero, negative or non-finite rate would spoil the release factor, so it falls back to 44.1
    // kHz.
    const auto rate = std::isfinite (sampleRate) && sampleRate > 0.0 ? sampleRate : 44100.0;
    // A factor per sample: 400 dB per second at 44.1 kHz is about 0.009 dB per sample, or
    // 1.001045.
    releaseStep = (float) std::pow (10.0, releaseDbPerSecond / (20.0 * rate));

    for (auto& line : delay)
        line.assign ((size_t) lookAhead, 0.0f);
    smoothReconstruction.design (4.55);
    exactReconstruction.design (3.5);
    smoothPath.allocate (lookAhead);
    exactPath.allocate (lookAhead);
    // Comes last because it derives the box lengths from the new look-ahead and resets buffers
    // that must already have their size.
    setMode (mode);
}

void OutputGuard::setMode (Mode newMode) noexcept
{
    mode = newMode;
    if (mode == Mode::truePeak)
    {
        smoothPath.configure (lookAhead, SmoothReconstruction::delay, smoothHalo);
        exactPath.configure (lookAhead, ExactReconstruction::delay, exactHalo);
    }
    else
    {
        // Samples are seen without delay, so the box and the window both span lookAhead + 1. The
        // exact path is left alone, as process() advances it only in true-peak mode.
        smoothPath.configure (lookAhead, 0, 0);
    }
    reset();
}

void OutputGuard::reset() noexcept
{
    for (auto& line : delay)
        std::fill (line.begin(), line.end(), 0.0f);
    delayPosition = 0;
    for (auto& base : bases)
        base = {};
    smoothReconstruction.reset();
    exactReconstruction.reset();
    smoothPath.reset();
    exactPath.reset();
}

void OutputGuard::detectChunk (const float* const* channels, int numChannels, int start, int length, float* smoothLevels,
                               float* exactLevels) noexcept
{
    // Starting from zero means that a run without channels needs no reduction.
    std::fill (smoothLevels, smoothLevels + length, 0.0f);
    if (mode == Mode::peak)
    {
        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < length; ++i)
                smoothLevels[i] = std::max (smoothLevels[i], std::abs (channels[ch][start + i]));
        // The sample histories are not fed in this mode. A switch to true peak goes through
        // setMode(), which clears them, so no stale audio is read.
        return;
    }

    std::fill (exactLevels, exactLevels + length, 0.0f);
    alignas (16) std::array<float, chunk> annex {};
    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto& base = bases[(size_t) ch];
        std::copy (channels[ch] + start, channels[ch] + start + length, base.begin() + baseHistory);
        const auto* x = base.data() + baseHistory; // x[-baseHistory] is the oldest sample kept

        // The sample itself, and the four points of the Annex 2 meter between
        // it and the next, on the smooth path's time.
        constexpr auto smoothDelay = SmoothReconstruction::delay;
        for (int i = 0; i < length; ++i)
            smoothLevels[i] = std::max (smoothLevels[i], std::abs (x[i - smoothDelay]));
        for (const auto& phase : annex2)
        {
            // annex sums one phase at a time, so it has to be emptied before each.
            std::fill (annex.begin(), annex.begin() + length, 0.0f);
            for (int k = 0; k < annexTaps; ++k)
            {
                const auto tap = phase[k];
                const auto* source = x - annexDelay - k;
                for (int i = 0; i < length; ++i)
                    annex[(size_t) i] += tap * source[i];
            }
            for (int i = 0; i < length; ++i)
                smoothLevels[i] = std::max (smoothLevels[i], std::abs (annex[(size_t) i]));
        }
        // Both reconstructions read the same history, but each raises only its own path's levels;
        // the Annex 2 points count for the smooth path alone.
        smoothReconstruction.raiseLevels (ch, x, length, smoothLevels);
        exactReconstruction.raiseLevels (ch, x, length, exactLevels);

        std::copy (base.begin() + length, base.begin() + length + baseHistory, base.begin());
    }
}

float OutputGuard::process (float* const* channels, int numChannels, int numSamples, float ceilingGain) noexcept
{
    // When off or not yet prepared, the audio passes unchanged and without delay.
    if (mode == Mode::off || lookAhead == 0)
        return 1.0f;

    // There are only maxChannels delay rings, so further channels are left untouched.
    numChannels = std::clamp (numChannels, 0, maxChannels);
    // The peak mode aims a hair below the ceiling, so that the rounding of
    // gain times sample cannot carry a sample over it.
    const auto threshold = mode == Mode::peak ? ceilingGain * (1.0f - 1.0e-6f)
                                              : ceilingGain * std::pow (10.0f, -truePeakMarginDb / 20.0f);
    // With a ceiling of 1 the true-peak threshold is about 0.9886, and a level of 1.5 needs a gain
    // of about 0.659. A level at or below the threshold needs none, which also avoids dividing by
    // zero.
    const auto neededFor = [threshold] (float level) { return level > threshold ? threshold / level : 1.0f; };
    float smallest = 1.0f;

    alignas (16) std::array<float, chunk> smoothLevels {}, exactLevels {};
    for (int start = 0; start < numSamples; start += chunk)
    {
        const auto length = std::min (chunk, numSamples - start);
        detectChunk (channels, numChannels, start, length, smoothLevels.data(), exactLevels.data());

        for (int i = 0; i < length; ++i)
        {
            // Levels are the maximum over the channels, so one gain serves them all and the stereo
            // balance does not shift.
            auto gain = smoothPath.next (neededFor (smoothLevels[(size_t) i]), releaseStep);
            if (mode == Mode::truePeak)
                gain = std::min (gain, exactPath.next (neededFor (exactLevels[(size_t) i]), releaseStep));
            smallest = std::min (smallest, gain);

            for (int ch = 0; ch < numChannels; ++ch)
            {
                // The slot is read before it is overwritten, so it yields the sample from
                // lookAhead steps ago, the one this gain was computed for.
                auto& slot = delay[(size_t) ch][(size_t) delayPosition];
                const auto delayed = slot;
                auto& sample = channels[ch][start + i];
                slot = sample;
                auto y = delayed * gain;
                if (mode == Mode::peak && std::abs (y) > ceilingGain)
                {
                    y = std::copysign (ceilingGain, y);
                    ++safetyClamps;
                }
                sample = y;
            }
            // Advances after the channel loop because all rings share this position.
            if (++delayPosition == lookAhead)
                delayPosition = 0;
        }
    }
    return smallest;
}

} // namespace zeph::plugins::zephclipper

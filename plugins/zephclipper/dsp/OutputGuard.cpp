#include "plugins/zephclipper/dsp/OutputGuard.h"

#include <algorithm>
#include <cmath>

namespace zeph::plugins::zephclipper
{

namespace
{
    /** The first half of the taps for the sample halfway between the middle
        two of 2 * half samples (first tap for the newest; the other half
        mirrors it): a Kaiser-windowed sinc with a DC gain of exactly 1. */
    template <size_t half>
    void designHalfBand (std::array<float, half>& taps, double beta)
    {
        constexpr auto size = 2 * half;
        constexpr double pi = 3.14159265358979323846;
        auto besselI0 = [] (double x) {
            double sum = 1.0, term = 1.0;
            for (int k = 1; k < 40; ++k)
            {
                term *= (x / (2.0 * k)) * (x / (2.0 * k));
                sum += term;
            }
            return sum;
        };
        std::array<double, size> values {};
        double sum = 0.0;
        for (size_t k = 0; k < size; ++k)
        {
            const auto m = 2.0 * (double) k - ((double) size - 1.0); // odd offsets in half samples
            const auto x = pi * m / 2.0;
            const auto r = m / (double) size;
            values[k] = std::sin (x) / x * besselI0 (beta * std::sqrt (1.0 - r * r)) / besselI0 (beta);
            sum += values[k];
        }
        for (size_t k = 0; k < half; ++k)
            taps[k] = (float) (values[k] / sum);
    }

    // Room for the exact path's reconstruction, its halo and a short ramp.
    constexpr int minimumLookAhead = 44;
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
    for (auto& s : stages)
        s = {};
}

template <int firstHalf>
void OutputGuard::Reconstruction<firstHalf>::raiseLevels (const GuardKernels& kernels, int channel, const float* x,
                                                          int length, float* levels) noexcept
{
    std::array<float, 4 * chunk> odd;
    auto& s = stages[(size_t) channel];

    // 2x: the samples (delayed to line up) and the points between them.
    kernels.interpolateSymmetric (firstTaps.data(), firstHalf, x, odd.data(), length);
    auto* u = s.second.data() + secondHistory;
    for (int i = 0; i < length; ++i)
    {
        u[2 * i] = x[i - firstHalf];
        u[2 * i + 1] = odd[(size_t) i];
    }
    // 4x
    kernels.interpolateSymmetric (secondTaps.data(), secondHalf, u, odd.data(), 2 * length);
    auto* v = s.third.data() + thirdHistory;
    for (int j = 0; j < 2 * length; ++j)
    {
        v[2 * j] = u[j - secondHalf];
        v[2 * j + 1] = odd[(size_t) j];
    }
    // 8x: the 4x points (delayed to line up) and the points between them.
    kernels.interpolateSymmetric (thirdTaps.data(), thirdHalf, v, odd.data(), 4 * length);
    kernels.raiseByGroupsOfFour (v - thirdHalf, odd.data(), levels, length);

    // Keep the newest samples of each stage for the next chunk.
    std::copy (s.second.begin() + 2 * length, s.second.begin() + 2 * length + secondHistory, s.second.begin());
    std::copy (s.third.begin() + 4 * length, s.third.begin() + 4 * length + thirdHistory, s.third.begin());
}

//==============================================================================
void OutputGuard::GainPath::allocate (int lookAhead)
{
    // The longest window: the box takes at most lookAhead + 1, and a halo is
    // never more than a few samples either side.
    const auto longest = (size_t) lookAhead + 16;
    blockValues.assign (longest, 1.0f);
    tailMinimums.assign (longest + 1, 1.0f);
    box.assign ((size_t) lookAhead + 1, 1.0f);
}

void OutputGuard::GainPath::configure (int lookAhead, int detectionDelay, int halo) noexcept
{
    // The box takes what is left of the look-ahead.
    boxLength = std::max (1, lookAhead + 1 - detectionDelay - halo);
    windowLength = std::min (boxLength + 2 * halo, (int) blockValues.size());
    boxScale = 1.0 / (double) boxLength;
    reset();
}

void OutputGuard::GainPath::reset() noexcept
{
    std::fill (blockValues.begin(), blockValues.end(), 1.0f);
    std::fill (tailMinimums.begin(), tailMinimums.end(), 1.0f);
    blockPosition = 0;
    blockMinimum = 1.0f;
    released = 1.0f;
    std::fill (box.begin(), box.end(), 1.0f);
    boxPosition = 0;
    boxSum = (double) boxLength;
}

inline float OutputGuard::GainPath::next (float neededGain, float releaseStep) noexcept
{
    // The window ending here is the current block so far and the tail of the
    // block before that it still reaches (none at a block's end, where the
    // tail entry past the last is 1).
    blockValues[(size_t) blockPosition] = neededGain;
    blockMinimum = std::min (blockMinimum, neededGain);
    const auto windowMinimum = std::min (blockMinimum, tailMinimums[(size_t) blockPosition + 1]);
    if (++blockPosition == windowLength)
    {
        for (int k = windowLength; --k >= 0;)
            tailMinimums[(size_t) k] = std::min (tailMinimums[(size_t) k + 1], blockValues[(size_t) k]);
        blockPosition = 0;
        blockMinimum = 1.0f;
    }

    // Down at once, back up slowly; never above what the window needs (which
    // is never above 1).
    released = std::min (windowMinimum, released * releaseStep);

    boxSum += (double) released - (double) box[(size_t) boxPosition];
    box[(size_t) boxPosition] = released;
    if (++boxPosition == boxLength)
    {
        // A fresh sum once per turn keeps rounding from piling up.
        boxPosition = 0;
        boxSum = 0.0;
        for (int k = 0; k < boxLength; ++k)
            boxSum += (double) box[(size_t) k];
    }
    return std::min (1.0f, (float) (boxSum * boxScale));
}

//==============================================================================
int OutputGuard::lookAheadFor (double sampleRate) noexcept
{
    const auto samples = sampleRate * lookAheadSeconds;
    if (! std::isfinite (samples))
        return sampleRate > 0.0 ? maximumLookAhead : minimumLookAhead;
    return (int) std::clamp (std::floor (samples), (double) minimumLookAhead, (double) maximumLookAhead);
}

void OutputGuard::prepare (double sampleRate)
{
    static_assert (ExactReconstruction::delay + exactHalo < minimumLookAhead, "the exact path needs room for a ramp");
    static_assert (baseHistory >= annexHistory && baseHistory >= SmoothReconstruction::baseHistory);
    lookAhead = lookAheadFor (sampleRate);
    const auto rate = std::isfinite (sampleRate) && sampleRate > 0.0 ? sampleRate : 44100.0;
    releaseStep = (float) std::pow (10.0, releaseDbPerSecond / (20.0 * rate));

    delay.prepare (maxChannels, lookAhead);
    smoothReconstruction.design (4.55);
    exactReconstruction.design (3.5);
    smoothPath.allocate (lookAhead);
    exactPath.allocate (lookAhead);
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
        smoothPath.configure (lookAhead, 0, 0);
    }
    reset();
}

void OutputGuard::reset() noexcept
{
    delay.clear();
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
    std::fill (smoothLevels, smoothLevels + length, 0.0f);
    if (mode == Mode::peak)
    {
        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < length; ++i)
                smoothLevels[i] = std::max (smoothLevels[i], std::abs (channels[ch][start + i]));
        return;
    }

    std::fill (exactLevels, exactLevels + length, 0.0f);
    std::array<float, chunk> scratchA, scratchB;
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
        kernels->raiseByAnnex2 (x - annexDelay, smoothLevels, length, scratchA.data(), scratchB.data());
        smoothReconstruction.raiseLevels (*kernels, ch, x, length, smoothLevels);
        exactReconstruction.raiseLevels (*kernels, ch, x, length, exactLevels);

        std::copy (base.begin() + length, base.begin() + length + baseHistory, base.begin());
    }
}

float OutputGuard::process (float* const* channels, int numChannels, int numSamples, float ceilingGain) noexcept
{
    if (mode == Mode::off || lookAhead == 0)
        return 1.0f;

    numChannels = std::clamp (numChannels, 0, maxChannels);
    // The peak mode aims a hair below the ceiling, so that the rounding of
    // gain times sample cannot carry a sample over it.
    const auto threshold = mode == Mode::peak ? ceilingGain * (1.0f - 1.0e-6f)
                                              : ceilingGain * std::pow (10.0f, -truePeakMarginDb / 20.0f);
    float smallest = 1.0f;

    std::array<float, chunk> smoothLevels, exactLevels, gains;
    for (int start = 0; start < numSamples; start += chunk)
    {
        const auto length = std::min (chunk, numSamples - start);
        detectChunk (channels, numChannels, start, length, smoothLevels.data(), exactLevels.data());

        // Levels into the gains they need, in place: exactly 1 up to the
        // threshold (also for a level that is no number), then less.
        const auto toNeeded = [threshold, length] (float* levels) {
            for (int i = 0; i < length; ++i)
                levels[i] = threshold / std::max (threshold, levels[i]);
        };
        toNeeded (smoothLevels.data());
        if (mode == Mode::truePeak)
        {
            // Both paths in one loop, so that their recursions overlap.
            toNeeded (exactLevels.data());
            for (int i = 0; i < length; ++i)
                gains[(size_t) i] = std::min (smoothPath.next (smoothLevels[(size_t) i], releaseStep),
                                              exactPath.next (exactLevels[(size_t) i], releaseStep));
        }
        else
        {
            for (int i = 0; i < length; ++i)
                gains[(size_t) i] = smoothPath.next (smoothLevels[(size_t) i], releaseStep);
        }
        smallest = std::min (smallest, *std::min_element (gains.begin(), gains.begin() + length));

        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto* samples = channels[ch] + start;
            delay.process (ch, samples, length);
            for (int i = 0; i < length; ++i)
                samples[i] *= gains[(size_t) i];
            if (mode == Mode::peak)
                for (int i = 0; i < length; ++i)
                    if (std::abs (samples[i]) > ceilingGain)
                    {
                        samples[i] = std::copysign (ceilingGain, samples[i]);
                        ++safetyClamps;
                    }
        }
    }
    return smallest;
}

} // namespace zeph::plugins::zephclipper

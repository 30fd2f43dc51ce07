// The anti-aliased clip kernel against its definition in double: the mean of
// the clip curve over each step, at every vector width, for steps from zero
// to overflowing and inputs from silence to infinity.

#include "plugins/zephclipper/dsp/AdaaKernels.h"
#include "plugins/zephclipper/dsp/ClipCurve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{

using namespace zeph::plugins::zephclipper;

std::vector<SimdLevel> supportedLevels()
{
    std::vector<SimdLevel> levels { SimdLevel::sse2 };
    if (isSimdLevelSupported (SimdLevel::avx2))
        levels.push_back (SimdLevel::avx2);
    return levels;
}

/** Runs the kernel on one channel's steps (the other channel carries the same
    values) and returns the left outputs. */
std::vector<float> runSteps (SimdLevel level, const std::vector<float>& inputs, float c, float s)
{
    std::vector<float> interleaved;
    for (const auto x : inputs)
    {
        interleaved.push_back (x);
        interleaved.push_back (x);
    }
    std::vector<float> out (interleaved.size() - 2);
    adaaClipBlock (level, interleaved.data(), out.data(), (int) out.size(), c, s);

    std::vector<float> left;
    for (size_t i = 0; i < out.size(); i += 2)
    {
        EXPECT_EQ (std::memcmp (&out[i], &out[i + 1], sizeof (float)), 0) << "channels differ at " << i;
        left.push_back (out[i]);
    }
    return left;
}

struct Shape
{
    const char* name;
    float c, s;
};
const std::vector<Shape> shapes { { "hard", 1.0f, 0.0f }, { "soft", 1.0f, 1.0f }, { "mixed", 0.5f, 0.2f }, { "deep ceiling", 0.063f, 0.65f } };

TEST (AdaaKernel, FollowsTheMeanOfTheCurveOverEveryStep)
{
    // Steps of every size from every region of the curve: tiny steps where the
    // antiderivative's difference cancels, steps around the switch to the
    // midpoint formula, steps across the corners, and steps in saturation.
    std::mt19937 random (20261215);
    std::vector<float> inputs { 0.0f };
    for (int i = 0; i < 20000; ++i)
    {
        const auto centre = std::uniform_real_distribution<float> (-12.0f, 12.0f) (random);
        const auto step = std::pow (10.0f, std::uniform_real_distribution<float> (-9.0f, 0.5f) (random));
        inputs.push_back (centre);
        inputs.push_back (centre + (i % 2 == 0 ? step : -step));
    }

    for (const auto& shape : shapes)
    {
        SCOPED_TRACE (shape.name);
        std::vector<float> first;
        std::vector<float> scaled;
        for (const auto u : inputs)
            scaled.push_back (u * shape.c);
        for (const auto level : supportedLevels())
        {
            const auto out = runSteps (level, scaled, shape.c, shape.s);
            double worst = 0.0;
            for (size_t i = 0; i < out.size(); ++i)
            {
                const auto expected = adaaClipReference (scaled[i], scaled[i + 1], shape.c, shape.s);
                ASSERT_TRUE (std::isfinite (out[i]));
                ASSERT_LE (std::abs (out[i]), shape.c);
                worst = std::max (worst, std::abs (out[i] - expected) / shape.c);
            }
            // Relative to the ceiling: about -105 dB at the worst step.
            EXPECT_LT (worst, 6.0e-6) << "width " << (int) level;

            if (first.empty())
                first = out;
            else
                EXPECT_EQ (std::memcmp (first.data(), out.data(), out.size() * sizeof (float)), 0) << "widths differ";
        }
    }
}

TEST (AdaaKernel, ShrinkingStepsApproachTheCurveWithoutAJump)
{
    // From a fixed sample, steps from 1 down to 0 (the ill-conditioned case,
    // and the switch between the two tanh formulas on the way) move the
    // output smoothly onto the curve at that sample.
    for (const auto& shape : shapes)
        for (const auto from : { 0.3f, 0.97f, 1.02f, -2.5f, 7.0f })
        {
            SCOPED_TRACE (std::string (shape.name) + " from " + std::to_string (from));
            std::vector<float> inputs;
            for (int k = 0; k <= 4000; ++k)
            {
                const auto step = std::pow (10.0f, -10.0f * (float) k / 4000.0f) * (k == 4000 ? 0.0f : 1.0f);
                inputs.push_back (from * shape.c);
                inputs.push_back ((from + step) * shape.c);
            }
            const auto out = runSteps (activeSimdLevel(), inputs, shape.c, shape.s);

            // Each change from one step to the next is the definition's change:
            // no jump where the formulas hand over.
            double largestJump = 0.0;
            for (size_t k = 2; k + 2 < out.size(); k += 2)
            {
                const auto change = (double) out[k + 2] - out[k];
                const auto expected = adaaClipReference (inputs[k + 2], inputs[k + 3], shape.c, shape.s)
                                      - adaaClipReference (inputs[k], inputs[k + 1], shape.c, shape.s);
                largestJump = std::max (largestJump, std::abs (change - expected) / shape.c);
            }
            EXPECT_LT (largestJump, 1.0e-5);
            EXPECT_NEAR (out.back(), clipSample (from * shape.c, shape.c, shape.s), 2.0e-6f * shape.c)
                << "a step of zero gives the curve itself";
        }
}

TEST (AdaaKernel, ExtremeInputsStayBoundedAndNaNStaysNaN)
{
    const auto inf = std::numeric_limits<float>::infinity();
    const auto largest = std::numeric_limits<float>::max();
    const std::vector<float> inputs { 0.0f, largest, -largest, largest, inf, inf, -inf, 1.0e30f,
                                      -1.0e30f, 1.0e-40f, -1.0e-40f, 0.0f, 1.0e20f, 0.5f, 0.5f };
    for (const auto& shape : shapes)
        for (const auto level : supportedLevels())
        {
            SCOPED_TRACE (shape.name);
            const auto out = runSteps (level, inputs, shape.c, shape.s);
            for (size_t i = 0; i < out.size(); ++i)
            {
                EXPECT_TRUE (std::isfinite (out[i])) << i;
                EXPECT_LE (std::abs (out[i]), shape.c) << i;
            }
            // Saturated on both sides of a step: exactly the ceiling.
            EXPECT_EQ (out[4], shape.c) << "inf to inf";
            EXPECT_EQ (out[5], -shape.c) << "inf to -inf";

            const auto nan = std::numeric_limits<float>::quiet_NaN();
            EXPECT_TRUE (std::isnan (runSteps (level, { 0.0f, nan }, shape.c, shape.s)[0]));
        }
}

TEST (AdaaKernel, TheLinearPartIsTheAverageOfTwoSamplesAndTheCompensationFlattensIt)
{
    // Below the corners the hard curve's mean is the two-sample average.
    const std::vector<float> quiet { 0.1f, -0.2f, 0.35f, 0.8f, -0.9f };
    const auto out = runSteps (activeSimdLevel(), quiet, 1.0f, 0.0f);
    std::vector<float> interleaved;
    for (const auto x : quiet)
        interleaved.insert (interleaved.end(), { x, x });
    std::vector<float> averaged (interleaved.size() - 2);
    averageWithPrevious (interleaved.data(), averaged.data(), (int) averaged.size());
    for (size_t i = 0; i < out.size(); ++i)
        EXPECT_NEAR (out[i], averaged[2 * i], 1.0e-7f);

    // The average and its compensation together: flat to a hundredth of a dB
    // up to 20 kHz at 44.1 kHz, 8x and 16x, delayed by 1.5 samples.
    for (const auto factor : { 8, 16 })
        for (const auto frequency : { 1000.0, 10000.0, 20000.0 })
        {
            // A whole number of cycles in the half that is analysed.
            const int n = 4096;
            const auto cycles = std::max (1.0, std::round (frequency / (44100.0 * factor) * (n / 2)));
            const auto w = 2.0 * M_PI * cycles / (n / 2);
            std::vector<float> signal { 0.0f, 0.0f };
            for (int i = 0; i < n; ++i)
                signal.insert (signal.end(), 2, (float) std::sin (w * i));
            std::vector<float> averaged ((size_t) n * 2 + 4), filtered ((size_t) n * 2);
            averageWithPrevious (signal.data(), averaged.data() + 4, n * 2);
            compensateAdaaDroop (averaged.data(), filtered.data(), n * 2);

            // The response at w, from the settled second half of the left channel.
            std::complex<double> sum;
            for (int i = n / 2; i < n; ++i)
                sum += (double) filtered[(size_t) i * 2] * std::polar (1.0, -w * i);
            const auto response = sum * (2.0 / (n / 2)) * std::complex<double> (0.0, 1.0);
            EXPECT_NEAR (20.0 * std::log10 (std::abs (response)), 0.0, 0.01) << factor << "x " << frequency;
            EXPECT_NEAR (-std::arg (response) / w, 1.5, 0.01) << factor << "x " << frequency;
        }
}

} // namespace

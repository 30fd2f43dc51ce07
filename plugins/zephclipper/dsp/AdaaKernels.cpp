#include "plugins/zephclipper/dsp/AdaaKernels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace zeph::plugins::zephclipper
{

namespace
{
    namespace sse2
    {
        using V = float __attribute__ ((vector_size (16)));
        using VI = std::int32_t __attribute__ ((vector_size (16)));
        constexpr int lanes = 4;
#include "plugins/zephclipper/dsp/AdaaKernelsBody.inl"
    } // namespace sse2
} // namespace

// The Windows compilers of this family do not align the stack for 32-byte
// spills, which this kernel has more of than registers to hold: there it
// runs at the SSE2 width only, which gives the same bits.
#if defined(_WIN32)
 #define ZEPH_ADAA_AVX2 0
#else
 #define ZEPH_ADAA_AVX2 1
#endif

#if ZEPH_ADAA_AVX2
 #pragma GCC push_options
 #pragma GCC target("avx2,fma")
namespace
{
    namespace avx2
    {
        using V = float __attribute__ ((vector_size (32)));
        using VI = std::int32_t __attribute__ ((vector_size (32)));
        constexpr int lanes = 8;
 #include "plugins/zephclipper/dsp/AdaaKernelsBody.inl"
    } // namespace avx2
} // namespace
 #pragma GCC pop_options
#endif

void adaaClipBlock (SimdLevel level, const float* previousAndInput, float* output, int numValues, float c,
                    float s) noexcept
{
#if ZEPH_ADAA_AVX2
    if (level == SimdLevel::avx2)
    {
        avx2::adaaClip (previousAndInput, output, numValues, c, s);
        return;
    }
#endif
    static_cast<void> (level);
    sse2::adaaClip (previousAndInput, output, numValues, c, s);
}

void adaaClipBlock (const float* previousAndInput, float* output, int numValues, float c, float s) noexcept
{
    adaaClipBlock (activeSimdLevel(), previousAndInput, output, numValues, c, s);
}

double adaaClipReference (double previous, double x, double c, double s) noexcept
{
    const auto u0 = previous / c;
    const auto u1 = x / c;
    const auto d = u1 - u0;
    const auto clampUnit = [] (double u) { return std::clamp (u, -1.0, 1.0); };
    const auto logCosh = [] (double u) { return std::abs (u) + std::log1p (std::exp (-2.0 * std::abs (u))) - std::log (2.0); };

    double hard, soft;
    if (! std::isfinite (d))
    {
        hard = clampUnit (u1);
        soft = std::tanh (u1);
    }
    else if (std::abs (d) < 1.0e-7)
    {
        const auto m = 0.5 * (u0 + u1);
        hard = clampUnit (m);
        soft = std::tanh (m);
    }
    else
    {
        const auto integral = [] (double u) {
            // The antiderivative of the hard clip: u^2 / 2 inside, |u| - 1/2 outside.
            return std::abs (u) <= 1.0 ? 0.5 * u * u : std::abs (u) - 0.5;
        };
        hard = (integral (u1) - integral (u0)) / d;
        soft = (logCosh (u1) - logCosh (u0)) / d;
    }
    return (s * soft + (1.0 - s) * hard) * c;
}

void averageWithPrevious (const float* previousAndInput, float* output, int numValues) noexcept
{
    for (int i = 0; i < numValues; ++i)
        output[i] = 0.5f * (previousAndInput[i] + previousAndInput[i + 2]);
}

void compensateAdaaDroop (const float* historyAndInput, float* output, int numValues) noexcept
{
    // Independent outputs from a separate input: a loop the compiler vectorises.
    constexpr float edge = 0.125f;
    constexpr float centre = 1.0f + 2.0f * edge;
    for (int i = 0; i < numValues; ++i)
        output[i] = centre * historyAndInput[i + 2] - edge * (historyAndInput[i + 4] + historyAndInput[i]);
}

} // namespace zeph::plugins::zephclipper

#include "plugins/zephclipper/dsp/ClipKernels.h"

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
#include "plugins/zephclipper/dsp/ClipKernelsBody.inl"
    } // namespace sse2
} // namespace

#pragma GCC push_options
#pragma GCC target("avx2,fma")
namespace
{
    namespace avx2
    {
        using V = float __attribute__ ((vector_size (32)));
        using VI = std::int32_t __attribute__ ((vector_size (32)));
        constexpr int lanes = 8;
#include "plugins/zephclipper/dsp/ClipKernelsBody.inl"
    } // namespace avx2
} // namespace
#pragma GCC pop_options

namespace
{
    SimdLevel detectSimdLevel() noexcept
    {
        __builtin_cpu_init();
        return (__builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma")) ? SimdLevel::avx2
                                                                                   : SimdLevel::sse2;
    }

    // Decided while the library loads, so the audio thread only reads it.
    const SimdLevel detectedLevel = detectSimdLevel();
} // namespace

SimdLevel activeSimdLevel() noexcept
{
    return detectedLevel;
}

bool isSimdLevelSupported (SimdLevel level) noexcept
{
    return level == SimdLevel::sse2 || detectedLevel == SimdLevel::avx2;
}

void clipBlock (SimdLevel level, float* data, int numSamples, float c, float s) noexcept
{
    if (level == SimdLevel::avx2)
        avx2::clip (data, numSamples, c, s);
    else
        sse2::clip (data, numSamples, c, s);
}

void clipBlock (float* data, int numSamples, float c, float s) noexcept
{
    clipBlock (detectedLevel, data, numSamples, c, s);
}

bool allFinite (const float* data, int numSamples) noexcept
{
    // A float is NaN or infinite exactly when all its exponent bits are set.
    constexpr std::uint32_t exponent = 0x7f800000u;
    std::uint32_t found = 0;
    for (int i = 0; i < numSamples; ++i)
    {
        std::uint32_t bits;
        std::memcpy (&bits, data + i, sizeof (bits));
        found |= (std::uint32_t) ((bits & exponent) == exponent);
    }
    return found == 0;
}

double sumOfSquares (const float* data, int numSamples) noexcept
{
    // Four running sums instead of one keep the adds from waiting on each other.
    double sums[4] = {};
    int i = 0;
    for (; i + 4 <= numSamples; i += 4)
        for (int k = 0; k < 4; ++k)
            sums[k] += (double) data[i + k] * (double) data[i + k];
    for (; i < numSamples; ++i)
        sums[0] += (double) data[i] * (double) data[i];
    return (sums[0] + sums[1]) + (sums[2] + sums[3]);
}

} // namespace zeph::plugins::zephclipper

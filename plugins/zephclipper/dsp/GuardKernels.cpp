#include "plugins/zephclipper/dsp/GuardKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zeph::plugins::zephclipper
{

namespace
{
    // The interpolator of ITU-R BS.1770-4, Annex 2, as published: four phases
    // of twelve taps (first tap for the newest sample), whose outputs lie at
    // 1/8, 3/8, 5/8 and 7/8 of the way between the samples 6 and 5 back. The
    // last phase is the first read backwards, the third the second; each pair
    // is kept as the even and odd halves of its first phase.
    constexpr double annex2[2][12] = {
        { 0.0017089843750, 0.0109863281250, -0.0196533203125, 0.0332031250000, -0.0594482421875, 0.1373291015625,
          0.9721679687500, -0.1022949218750, 0.0476074218750, -0.0266113281250, 0.0148925781250, -0.0083007812500 },
        { -0.0291748046875, 0.0292968750000, -0.0517578125000, 0.0891113281250, -0.1665039062500, 0.4650878906250,
          0.7797851562500, -0.2003173828125, 0.1015625000000, -0.0582275390625, 0.0330810546875, -0.0189208984375 },
    };

    struct Annex2Halves
    {
        float even[2][6] {}, odd[2][6] {};
    };

    constexpr Annex2Halves makeAnnex2Halves()
    {
        Annex2Halves halves;
        for (int pair = 0; pair < 2; ++pair)
            for (int k = 0; k < 6; ++k)
            {
                halves.even[pair][k] = (float) ((annex2[pair][k] + annex2[pair][11 - k]) / 2.0);
                halves.odd[pair][k] = (float) ((annex2[pair][k] - annex2[pair][11 - k]) / 2.0);
            }
        return halves;
    }

    constexpr Annex2Halves annex2Halves = makeAnnex2Halves();

    namespace sse2
    {
        using V = float __attribute__ ((vector_size (16)));
        constexpr int lanes = 4;
#include "plugins/zephclipper/dsp/GuardKernelsBody.inl"
    } // namespace sse2
} // namespace

#pragma GCC push_options
#pragma GCC target("avx2")
namespace
{
    namespace avx2
    {
        using V = float __attribute__ ((vector_size (32)));
        constexpr int lanes = 8;
#include "plugins/zephclipper/dsp/GuardKernelsBody.inl"
    } // namespace avx2
} // namespace
#pragma GCC pop_options

namespace
{
    const GuardKernels sse2Kernels { sse2::interpolateSymmetric, sse2::raiseByAnnex2, sse2::raiseByGroupsOfFour };
    const GuardKernels avx2Kernels { avx2::interpolateSymmetric, avx2::raiseByAnnex2, avx2::raiseByGroupsOfFour };
} // namespace

const GuardKernels& GuardKernels::forLevel (SimdLevel level) noexcept
{
    return level == SimdLevel::avx2 ? avx2Kernels : sse2Kernels;
}

const GuardKernels& GuardKernels::best() noexcept
{
    return forLevel (activeSimdLevel());
}

} // namespace zeph::plugins::zephclipper

#pragma once

#include "plugins/zephclipper/dsp/ClipKernels.h"

namespace zeph::plugins::zephclipper
{

/** The output guard's detection loops, built for each vector width
    (SimdLevel). Both widths give bit-identical results; the wider one is
    only faster. Negative indices reach back into the history the caller
    keeps before each input. */
struct GuardKernels
{
    /** out[i] = sum over k < half of taps[k] * (in[i - k] + in[i - (2 half - 1 - k)]). */
    void (*interpolateSymmetric) (const float* taps, int half, const float* in, float* out, int n) noexcept;

    /** Raises levels[i] to the largest magnitude of the four points of the
        ITU-R BS.1770-4 Annex 2 interpolator between x[i - 6] and x[i - 5]
        (scratch: two arrays of n). */
    void (*raiseByAnnex2) (const float* x, float* levels, int n, float* scratchA, float* scratchB) noexcept;

    /** levels[i] = max (levels[i], |a[4i + r]|, |b[4i + r]| for r < 4). */
    void (*raiseByGroupsOfFour) (const float* a, const float* b, float* levels, int n) noexcept;

    /** The kernels of one level, which must be supported on this machine. */
    static const GuardKernels& forLevel (SimdLevel level) noexcept;
    /** The widest this machine runs, chosen once at load time. */
    static const GuardKernels& best() noexcept;
};

} // namespace zeph::plugins::zephclipper

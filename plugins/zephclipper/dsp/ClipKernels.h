#pragma once

namespace zeph::plugins::zephclipper
{

/** Block versions of the clip curve for the audio thread.

    clipBlock computes clipSample for every sample of a buffer, several samples
    at once, with a rational tanh approximation that stays within 1e-6 of the C
    library's tanhf and keeps the curve's exact properties (odd symmetry,
    |y| <= c, 0 -> 0, +-inf -> +-c, slope 1 at zero). Softness 0 and 1 skip the
    half of the curve they do not need, which leaves those results bit-identical
    to clipSample. The widest vector unit the processor offers (AVX2 with FMA,
    else SSE2) is chosen once at load time. */
enum class SimdLevel
{
    sse2,
    avx2
};

/** The level the dispatching functions use on this machine. */
SimdLevel activeSimdLevel() noexcept;

/** True if this machine can run the given level. */
bool isSimdLevelSupported (SimdLevel level) noexcept;

/** y = clipSample (x, c, s) for every sample, in place. */
void clipBlock (float* data, int numSamples, float c, float s) noexcept;

/** The same with an explicit level, which must be supported (for tests). */
void clipBlock (SimdLevel level, float* data, int numSamples, float c, float s) noexcept;

/** True if no sample is NaN or infinite. */
bool allFinite (const float* data, int numSamples) noexcept;

/** Sum of the squared samples, accumulated in double. */
double sumOfSquares (const float* data, int numSamples) noexcept;

} // namespace zeph::plugins::zephclipper

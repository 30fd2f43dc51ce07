#pragma once

#include "plugins/zephclipper/dsp/ClipKernels.h"

namespace zeph::plugins::zephclipper
{

/** The clip curve with first-order antiderivative anti-aliasing, for signals
    oversampled 8x and more.

    Each output is the mean of the curve over the straight line from the
    previous input to this one, rather than the curve at this input: in the
    curve's linear region that is the average of the two samples, and at its
    corners it rounds off what would otherwise fold back as inharmonic tones.
    The hard part's mean is worked out from the clamped end points (a weighted
    sum of the middle, +1 and -1 with weights that add up to the step, so it
    never cancels); the tanh part's from log cosh written as |u| plus a
    bounded term, and close to a point of its own as the curve at the midpoint
    with its second-order correction. Steps too large to hold (an overflowing
    drive) take the plain curve at the sample.

    Works on stereo interleaved frames. `previousAndInput` holds the two
    channels' previous inputs (left, right) and then numValues interleaved
    inputs; the outputs go to `output`, which may not overlap it. The result
    is the same bits at every vector width. */
void adaaClipBlock (const float* previousAndInput, float* output, int numValues, float c, float s) noexcept;

/** The same with an explicit vector width, which must be supported (for tests). */
void adaaClipBlock (SimdLevel level, const float* previousAndInput, float* output, int numValues, float c,
                    float s) noexcept;

/** The anti-aliased curve for one step, computed directly in double: the
    definition the kernels are compared with. */
double adaaClipReference (double previous, double x, double c, double s) noexcept;

/** The linear part the anti-aliasing adds: each interleaved value averaged
    with its channel's previous one, from the same `previousAndInput` layout. */
void averageWithPrevious (const float* previousAndInput, float* output, int numValues) noexcept;

/** Undoes the droop of that two-sample average to within a few thousandths of
    a dB in the audio band: y[n] = (1 + 2a) x[n-1] - a (x[n] + x[n-2]) per
    channel, with a = 1/8, on interleaved frames. `historyAndInput` holds
    the two channels' last two inputs (x[n-2] left, right, x[n-1] left,
    right) and then numValues inputs; `output` may not overlap it. */
void compensateAdaaDroop (const float* historyAndInput, float* output, int numValues) noexcept;

} // namespace zeph::plugins::zephclipper

/*
 * Evaluates the clip curve for one sample: x = 2, c = 0.5, s = 0 gives 0.5.
 */
#include "plugins/zephclipper/dsp/ClipCurve.h"

#include <algorithm>
#include <cmath>

namespace zeph::plugins::zephclipper
{

float clipSample (float x, float c, float s) noexcept
{
    const float u = x / c;
    const float h = u < -1.0f ? -1.0f : std::min (u, 1.0f);
    const float t = std::tanh (u);
    return (t * s + (1.0f - s) * h) * c;
}

} // namespace zeph::plugins::zephclipper

#pragma once

namespace zeph::plugins::zephclipper
{

/** The clip curve: the sample is scaled so the ceiling sits at 1, a hard clip
    and a tanh saturation of it are mixed by the softness, and the result is
    scaled back. Pure; callable from any thread.

    @param x  the sample, already multiplied by the drive gain
    @param c  the ceiling as a linear gain (> 0)
    @param s  the softness as a fraction, 0 (hard) to 1 (tanh)
*/
float clipSample (float x, float c, float s) noexcept;

} // namespace zeph::plugins::zephclipper

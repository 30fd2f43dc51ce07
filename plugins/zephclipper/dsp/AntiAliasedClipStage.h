#pragma once

#include "plugins/zephclipper/dsp/HalfBandOversampler.h"

#include <array>
#include <cstddef>
#include <vector>

namespace zeph::plugins::zephclipper
{

/** The clip curve run 8x or 16x oversampled with antiderivative anti-aliasing:
    up, the anti-aliased curve (AdaaKernels.h), a short filter that undoes the
    droop of the anti-aliasing's two-sample average, and down.

    What it removes can be kept for delta listening: the linear path here is
    the oversampled signal through the same average and the same droop filter,
    so the output plus the removed part is that linear path, and the removed
    part is silent while nothing is clipped. */
class AntiAliasedClipStage
{
public:
    /** Designs the filters for the factor (8 or 16) and sizes everything for
        blocks of up to maxBlockSize samples. Allocates; not for the audio thread. */
    void prepare (int maxBlockSize, int factor);

    /** Clears all filter memory. */
    void reset() noexcept;

    int getFactor() const noexcept { return oversampler.getFactor(); }
    int getMaxBlockSize() const noexcept { return oversampler.getMaxBlockSize(); }

    /** The delay at low frequencies in base-rate samples: the filters', the
        average's half sample and the droop filter's one sample at the
        oversampled rate. */
    float getLatencyInSamples() const noexcept { return latency; }

    /** Clips one or two channels of at most the prepared size in place with
        the ceiling c (a gain) and the softness s (0 to 1). With removed
        channels, writes there what the curve took away. */
    void process (float* const* channels, int numChannels, int numSamples, float c, float s,
                  float* const* removed) noexcept;

private:
    /** The droop filter in one streaming pass: `line` holds the history
        and then numValues new values; the history for the next block moves
        to its front. */
    void compensateDroop (std::vector<float>& line, float* output, int numValues) const noexcept;

    HalfBandOversampler oversampler, removedDownsampler;
    // The two channels' previous inputs followed by a block's inputs, as the
    // anti-aliased curve reads them.
    std::vector<float> previousAndInput;
    std::array<float, 2> previousFrame {};
    // The curve's output and the removed part, each behind the droop
    // filter's history of two frames.
    static constexpr std::size_t historyValues = 4;
    std::vector<float> clippedLine, removedLine;
    float latency = 0.0f;
};

} // namespace zeph::plugins::zephclipper

#include "plugins/zephclipper/dsp/AntiAliasedClipStage.h"

#include "plugins/zephclipper/dsp/AdaaKernels.h"

#include <algorithm>
#include <cmath>

namespace zeph::plugins::zephclipper
{

void AntiAliasedClipStage::prepare (int maxBlockSize, int factor)
{
    oversampler.prepare (maxBlockSize, factor);
    removedDownsampler.prepare (maxBlockSize, factor);

    // The anti-aliasing's average delays by half an oversampled sample and
    // the droop filter by one. The whole is fractional, as 4x's is, and is
    // reported rounded up as 4x's: that is where the cross-correlation of
    // broadband material puts it, the filters delaying the top of the band
    // a little more than the bass.
    latency = oversampler.getLatencyInSamples() + 1.5f / (float) oversampler.getFactor();

    const auto values = (size_t) oversampler.getMaxBlockSize() * (size_t) oversampler.getFactor() * 2;
    previousAndInput.assign (values + 2, 0.0f);
    clippedLine.assign (values + historyValues, 0.0f);
    removedLine.assign (values + historyValues, 0.0f);
    reset();
}

void AntiAliasedClipStage::reset() noexcept
{
    oversampler.reset();
    removedDownsampler.reset();
    std::fill (previousAndInput.begin(), previousAndInput.end(), 0.0f);
    previousFrame = {};
    std::fill (clippedLine.begin(), clippedLine.end(), 0.0f);
    std::fill (removedLine.begin(), removedLine.end(), 0.0f);
}

void AntiAliasedClipStage::compensateDroop (std::vector<float>& line, float* output, int numValues) const noexcept
{
    compensateAdaaDroop (line.data(), output, numValues);
    std::copy (line.begin() + numValues, line.begin() + numValues + historyValues, line.begin());
}

void AntiAliasedClipStage::process (float* const* channels, int numChannels, int numSamples, float c, float s,
                                    float* const* removed) noexcept
{
    if (numChannels < 1 || numSamples < 1)
        return;

    auto* frames = oversampler.processSamplesUp (channels, numChannels, numSamples);
    const auto numValues = numSamples * oversampler.getFactor() * 2;

    // The last block's final frame goes in front as the previous inputs.
    std::copy (previousFrame.begin(), previousFrame.end(), previousAndInput.begin());
    std::copy (frames, frames + numValues, previousAndInput.begin() + 2);
    std::copy (frames + numValues - 2, frames + numValues, previousFrame.begin());

    auto* clipped = clippedLine.data() + historyValues;
    adaaClipBlock (previousAndInput.data(), clipped, numValues, c, s);
    compensateDroop (clippedLine, frames, numValues);

    if (removed == nullptr)
    {
        oversampler.processSamplesDown (channels, numChannels, numSamples);
        return;
    }

    auto* removedPart = removedLine.data() + historyValues;
    averageWithPrevious (previousAndInput.data(), removedPart, numValues);
    for (int i = 0; i < numValues; ++i)
        removedPart[i] -= clipped[i];
    // The removed part goes down through a second downsampler; the input
    // line is free again, so it holds the filtered removed part meanwhile.
    auto* removedFrames = previousAndInput.data();
    compensateDroop (removedLine, removedFrames, numValues);
    oversampler.processSamplesDownWith (removedDownsampler, removedFrames, channels, removed, numChannels, numSamples);
}

} // namespace zeph::plugins::zephclipper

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

    // The filters' delay is fractional; a whole number of oversampled
    // samples more brings it to within one of a whole number of base-rate
    // samples, so the reported latency is the delay. Rounded down, so the
    // delay never passes the whole sample it reports.
    const auto factorAsFloat = (float) oversampler.getFactor();
    const auto unaligned = oversampler.getLatencyInSamples() + 1.5f / factorAsFloat;
    const auto alignFrames = (int) std::floor ((std::ceil (unaligned) - unaligned) * factorAsFloat);
    latency = unaligned + (float) alignFrames / factorAsFloat;
    historyValues = 4 + 2 * alignFrames;

    const auto values = (size_t) oversampler.getMaxBlockSize() * (size_t) oversampler.getFactor() * 2;
    previousAndInput.assign (values + 2, 0.0f);
    clippedLine.assign (values + (size_t) historyValues, 0.0f);
    removedLine.assign (values + (size_t) historyValues, 0.0f);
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

void AntiAliasedClipStage::compensateAndAlign (std::vector<float>& line, float* output, int numValues) const noexcept
{
    // With the alignment's frames in the history, the filter's taps reach
    // that much further back: the same filter, delayed.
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
    compensateAndAlign (clippedLine, frames, numValues);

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
    compensateAndAlign (removedLine, removedFrames, numValues);
    oversampler.processSamplesDownWith (removedDownsampler, removedFrames, channels, removed, numChannels, numSamples);
}

} // namespace zeph::plugins::zephclipper

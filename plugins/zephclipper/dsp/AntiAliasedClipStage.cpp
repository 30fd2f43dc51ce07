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
    const auto values = (size_t) oversampler.getMaxBlockSize() * (size_t) oversampler.getFactor() * 2;
    previousAndInput.assign (values + 2, 0.0f);
    linearPath.assign (values, 0.0f);

    // The filters' delay is fractional; a whole number of oversampled
    // samples more brings it to within one of a whole number of base-rate
    // samples, so the reported latency is the delay.
    const auto factorAsFloat = (float) factor;
    const auto unaligned = oversampler.getLatencyInSamples() + 1.5f / factorAsFloat;
    // Rounded down, so the delay never passes the whole sample it reports.
    const auto frames = (int) std::floor ((std::ceil (unaligned) - unaligned) * factorAsFloat);
    latency = unaligned + (float) frames / factorAsFloat;
    alignLine.assign ((size_t) frames * 2, 0.0f);
    removedAlignLine.assign ((size_t) frames * 2, 0.0f);
    reset();
}

void AntiAliasedClipStage::reset() noexcept
{
    oversampler.reset();
    removedDownsampler.reset();
    previousFrame = {};
    std::fill (alignLine.begin(), alignLine.end(), 0.0f);
    std::fill (removedAlignLine.begin(), removedAlignLine.end(), 0.0f);
    alignPosition = removedAlignPosition = 0;
    droopHistory = {};
    removedDroopHistory = {};
}

float AntiAliasedClipStage::getLatencyInSamples() const noexcept
{
    return latency;
}

void AntiAliasedClipStage::alignFrames (float* frames, int numValues, std::vector<float>& line, int& position) noexcept
{
    const auto length = (int) line.size();
    if (length == 0)
        return;
    for (int i = 0; i < numValues; ++i)
    {
        std::swap (frames[i], line[(size_t) position]);
        if (++position == length)
            position = 0;
    }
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

    adaaClipBlock (previousAndInput.data(), frames, numValues, c, s);

    if (removed == nullptr)
    {
        compensateAdaaDroop (frames, numValues, droopHistory.data());
        alignFrames (frames, numValues, alignLine, alignPosition);
        oversampler.processSamplesDown (channels, numChannels, numSamples);
        return;
    }

    averageWithPrevious (previousAndInput.data(), linearPath.data(), numValues);
    for (int i = 0; i < numValues; ++i)
        linearPath[(size_t) i] -= frames[i];
    compensateAdaaDroop (frames, numValues, droopHistory.data());
    compensateAdaaDroop (linearPath.data(), numValues, removedDroopHistory.data());
    alignFrames (frames, numValues, alignLine, alignPosition);
    alignFrames (linearPath.data(), numValues, removedAlignLine, removedAlignPosition);
    oversampler.processSamplesDownWith (removedDownsampler, linearPath.data(), channels, removed, numChannels,
                                        numSamples);
}

} // namespace zeph::plugins::zephclipper

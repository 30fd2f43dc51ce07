#include "plugins/zephclipper/dsp/DelayLine.h"

#include <algorithm>

namespace zeph::plugins::zephclipper
{

void DelayLine::prepare (int numChannels, int delaySamples, int capacity)
{
    delay = std::max (0, delaySamples);
    lines.assign ((size_t) std::max (0, numChannels), std::vector<float> ((size_t) std::max ({ 1, delay, capacity }), 0.0f));
    positions.assign (lines.size(), 0);
    tail.assign ((size_t) std::max ({ 1, delay, capacity }), 0.0f);
}

void DelayLine::setDelay (int delaySamples) noexcept
{
    const auto room = lines.empty() ? 0 : (int) lines.front().size();
    delay = std::clamp (delaySamples, 0, room);
    clear();
}

void DelayLine::clear() noexcept
{
    for (auto& line : lines)
        std::fill (line.begin(), line.end(), 0.0f);
    std::fill (positions.begin(), positions.end(), 0);
}

void DelayLine::process (int channel, float* data, int numSamples) noexcept
{
    if (delay == 0)
        return;

    // Swapping the run with the ring, one contiguous stretch at a time, is the
    // per-sample exchange done in bulk.
    auto& line = lines[(std::size_t) channel];
    auto& position = positions[(std::size_t) channel];

    if (numSamples >= delay)
    {
        // A run at least as long as the delay: its last samples become the
        // ring, the rest moves up by the delay, and the ring, oldest first,
        // fills the front. Three block copies instead of one exchange per
        // sample; the ring's oldest sample is at index 0 afterwards.
        std::rotate (line.begin(), line.begin() + position, line.begin() + delay);
        const auto keep = numSamples - delay;
        std::copy (data + keep, data + numSamples, tail.begin());
        std::copy_backward (data, data + keep, data + numSamples);
        std::copy (line.begin(), line.begin() + delay, data);
        std::copy (tail.begin(), tail.begin() + delay, line.begin());
        position = 0;
        return;
    }

    while (numSamples > 0)
    {
        const auto run = std::min (numSamples, delay - position);
        std::swap_ranges (data, data + run, line.begin() + position);
        data += run;
        numSamples -= run;
        position += run;
        if (position == delay)
            position = 0;
    }
}

} // namespace zeph::plugins::zephclipper

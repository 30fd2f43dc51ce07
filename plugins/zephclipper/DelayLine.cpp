/*
 * Delays each channel by a fixed number of samples, in place, by swapping audio with a ring of the
 * same length. prepare() sizes the rings, clear() silences them, and process() carries its
 * position from one block to the next.
 */
#include "plugins/zephclipper/DelayLine.h"

#include <algorithm>

namespace zeph::plugins::zephclipper
{

void DelayLine::prepare (int numChannels, int delaySamples)
{
    delay = std::max (0, delaySamples);
    lines.assign ((size_t) std::max (0, numChannels), std::vector<float> ((size_t) std::max (1, delay), 0.0f));
    positions.assign (lines.size(), 0);
}

void DelayLine::clear() noexcept
{
    for (auto& line : lines)
        std::fill (line.begin(), line.end(), 0.0f);
    std::fill (positions.begin(), positions.end(), 0);
}

// The channel must be below the count given to prepare(), as it is not checked here.
void DelayLine::process (int channel, float* data, int numSamples) noexcept
{
    if (delay == 0)
        return;

    // Swapping the run with the ring, one contiguous stretch at a time, is the
    // per-sample exchange done in bulk.
    auto& line = lines[(std::size_t) channel];
    auto& position = positions[(std::size_t) channel];
    // With a delay of 3 and a block of 5, the runs are 3 and 2 samples long: after clear() the
    // output is three zeros, then the first two inputs, and position ends at 2.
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

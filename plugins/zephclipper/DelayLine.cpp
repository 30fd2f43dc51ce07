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

} // namespace zeph::plugins::zephclipper

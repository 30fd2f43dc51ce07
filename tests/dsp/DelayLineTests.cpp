#include "plugins/zephclipper/dsp/DelayLine.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace
{
using zeph::plugins::zephclipper::DelayLine;

// Runs of every length, shorter and longer than the delay and in any order,
// give exactly what the sample-by-sample delay gives, on each channel.
TEST (DelayLine, RunsOfAnyLengthDelayLikeSampleBySample)
{
    // Also a line prepared with room for longer delays and set to this one
    // later, as the output guard's switch does with the bypass's dry delay.
    for (const auto& [delay, roomy] : { std::pair { 0, false }, { 1, false }, { 5, false }, { 7, false }, { 5, true }, { 53, true } })
    {
        DelayLine runs, samples;
        if (roomy)
        {
            runs.prepare (2, 1, 64);
            runs.setDelay (delay);
        }
        else
        {
            runs.prepare (2, delay);
        }
        samples.prepare (2, delay);

        float next = 1.0f;
        for (const auto length : { 1, 3, 5, 6, 32, 2, 7, 512, 4, 8, 1 })
        {
            for (int ch = 0; ch < 2; ++ch)
            {
                std::vector<float> data ((size_t) length), expected ((size_t) length);
                for (int i = 0; i < length; ++i)
                {
                    data[(size_t) i] = next++ * (ch == 0 ? 1.0f : -1.0f);
                    expected[(size_t) i] = samples.process (ch, data[(size_t) i]);
                }
                runs.process (ch, data.data(), length);
                EXPECT_EQ (data, expected) << "delay " << delay << ", run of " << length << ", channel " << ch;
            }
        }
    }
}

} // namespace

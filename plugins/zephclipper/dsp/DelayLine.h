#pragma once

#include <cstddef>
#include <vector>

namespace zeph::plugins::zephclipper
{

/** A per-channel circular delay of a fixed number of samples.
    Sized by prepare() only; process() never allocates. */
class DelayLine
{
public:
    /** Sizes every channel to the delay; a delay of 0 or less passes samples
        through. Room is made for setDelay() to choose up to capacity later. */
    void prepare (int numChannels, int delaySamples, int capacity = 0);
    void clear() noexcept;

    /** Changes the delay within the prepared room (clamped to it) and clears
        the line; never allocates. */
    void setDelay (int delaySamples) noexcept;

    /** Returns the sample stored delaySamples ago on this channel and stores x. */
    float process (int channel, float x) noexcept
    {
        if (delay == 0)
            return x;

        auto& line = lines[(std::size_t) channel];
        auto& position = positions[(std::size_t) channel];
        const float out = line[(std::size_t) position];
        line[(std::size_t) position] = x;
        if (++position == delay)
            position = 0;
        return out;
    }

    /** process() for a run of samples of one channel, in place. */
    void process (int channel, float* data, int numSamples) noexcept;

    int getDelay() const noexcept { return delay; }
    int getNumChannels() const noexcept { return (int) lines.size(); }

private:
    std::vector<std::vector<float>> lines;
    std::vector<int> positions;
    std::vector<float> tail; // a run's last samples, on their way into the ring
    int delay = 0;
};

} // namespace zeph::plugins::zephclipper

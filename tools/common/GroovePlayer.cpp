/*
 * Feeds a looping clip to a processor from a worker thread, one block per period of real time.
 * start() launches run(), which fills a buffer, processes it in place and sleeps until the next
 * deadline; stop() clears the shared atomic flag and waits for the thread. The processor must be
 * prepared beforehand and outlive the player.
 */
#include "tools/common/GroovePlayer.h"

#include "tools/common/TestClip.h"

#include <chrono>

namespace zeph::tools
{

GroovePlayer::GroovePlayer (juce::AudioProcessor& processorToPlay, double rate, int block)
    : processor (processorToPlay), sampleRate (rate), blockSize (juce::jmax (1, block)), groove (TestClip::generate (rate))
{
}

GroovePlayer::~GroovePlayer()
{
    stop();
}

void GroovePlayer::start()
{
    // Assigning over a joinable std::thread would terminate the program.
    if (thread.joinable())
        return;
    running = true;
    thread = std::thread ([this] { run(); });
}

void GroovePlayer::stop()
{
    // Cleared before the join, or run() would never leave its loop.
    running = false;
    if (thread.joinable())
        thread.join();
}

void GroovePlayer::run()
{
    const auto channels = juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels(), 1);
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;
    const auto period = std::chrono::duration<double> ((double) blockSize / sampleRate);
    auto next = std::chrono::steady_clock::now();
    int position = 0;

    while (running.load())
    {
        for (int i = 0; i < blockSize; ++i)
        {
            // Channels beyond the groove's own wrap round and repeat them.
            for (int ch = 0; ch < channels; ++ch)
                buffer.setSample (ch, i, groove.getSample (ch % groove.getNumChannels(), position));
            position = (position + 1) % groove.getNumSamples();
        }

        processor.processBlock (buffer, midi);
        ++blocksProcessed;

        // Real-time pace: a block per block's worth of time, without drifting.
        next += std::chrono::duration_cast<std::chrono::steady_clock::duration> (period);
        std::this_thread::sleep_until (next);
    }
}

} // namespace zeph::tools

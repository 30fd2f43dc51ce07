#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <thread>

namespace zeph::tools
{

/** Plays the test groove (TestClip) through a prepared plug-in instance on a
    thread of its own, block by block at the pace of real time and in a loop,
    the way a host's audio thread would while the user listens. The output goes
    nowhere; the plug-in's meters and read-outs move as they would in a session. */
class GroovePlayer
{
public:
    GroovePlayer (juce::AudioProcessor& processor, double sampleRate, int blockSize);
    ~GroovePlayer();

    void start();
    void stop();
    bool isPlaying() const noexcept { return thread.joinable(); }

    /** Blocks processed since construction. */
    long long getBlocksProcessed() const noexcept { return blocksProcessed.load(); }

private:
    void run();

    juce::AudioProcessor& processor;
    const double sampleRate;
    const int blockSize;
    juce::AudioBuffer<float> groove;
    std::atomic<bool> running { false };
    std::atomic<long long> blocksProcessed { 0 };
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE (GroovePlayer)
};

} // namespace zeph::tools

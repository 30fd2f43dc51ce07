// The audio thread stays free of allocations and locks also while everything
// else happens at the same time: host automation of every parameter from
// another thread (drive ramps, oversampling and bypass crossfades), host saves
// and restores from a third, and preset loads, A/B switches and undo on the
// message thread. Only processBlock on the audio thread is armed; the other
// threads may allocate and lock as they like, but nothing they hold may ever
// make the audio thread take a lock or wait.

#include "AudioThreadProbe.h"
#include "plugins/zephclipper/Processor.h"

#include "support/ProcessorTestUtils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace
{
using zeph::plugins::zephclipper::Processor;
using zeph::test::AudioThreadProbe;

struct Scenario
{
    const char* name;
    int channels;
    int preparedBlock;
    bool automation, hostState, messageThread;
};

void PrintTo (const Scenario& scenario, std::ostream* os)
{
    *os << scenario.name;
}

class RealtimeWithOtherThreads : public ::testing::TestWithParam<Scenario>
{
};

TEST_P (RealtimeWithOtherThreads, AudioThreadNeitherAllocatesNorLocks)
{
    if (! AudioThreadProbe::isAvailable())
        GTEST_SKIP() << "the allocator belongs to the sanitizer in this build";

    const auto& scenario = GetParam();
    Processor processor;
    ASSERT_TRUE (zeph::test::setMainLayout (processor, scenario.channels));
    processor.prepareToPlay (48000.0, scenario.preparedBlock);

    std::vector<juce::RangedAudioParameter*> parameters;
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            parameters.push_back (ranged);
    ASSERT_EQ (parameters.size(), 8u); // the guard, delta and factor among them: switched from another thread too

    std::atomic<bool> stop { false };
    AudioThreadProbe::Counts total;
    std::atomic<int> blocks { 0 };

    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (scenario.channels, 4 * scenario.preparedBlock);
        juce::MidiBuffer midi;
        juce::Random random (7);
        AudioThreadProbe::Counts counts;
        while (! stop.load())
        {
            // Host blocks of every size up to four times the prepared one.
            const auto length = 1 + random.nextInt (buffer.getNumSamples());
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), scenario.channels, length);
            for (int ch = 0; ch < scenario.channels; ++ch)
                for (int i = 0; i < length; ++i)
                    block.setSample (ch, i, 1.5f * (2.0f * random.nextFloat() - 1.0f));

            {
                AudioThreadProbe::Scope probe (counts);
                processor.processBlock (block, midi);
            }
            ++blocks;
        }
        total = counts;
    });

    std::thread automation;
    if (scenario.automation)
        automation = std::thread ([&] {
            juce::Random random (8);
            while (! stop.load())
            {
                auto* parameter = parameters[(size_t) random.nextInt ((int) parameters.size())];
                const auto value = random.nextInt (3) == 0 ? (float) random.nextInt (2) : random.nextFloat();
                parameter->beginChangeGesture();
                parameter->setValueNotifyingHost (value);
                parameter->endChangeGesture();
                std::this_thread::sleep_for (std::chrono::microseconds (300));
            }
        });

    std::thread host;
    if (scenario.hostState)
        host = std::thread ([&] {
            juce::MemoryBlock saved;
            int round = 0;
            while (! stop.load())
            {
                if (++round % 3 == 0 && ! saved.isEmpty())
                    processor.setStateInformation (saved.getData(), (int) saved.getSize());
                else
                {
                    saved.reset();
                    processor.getStateInformation (saved);
                }
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        });

    // This thread is the message thread.
    juce::Random random (9);
    auto& state = processor.getStateManager();
    auto& presets = processor.getPresetManager();
    const auto names = presets.getAllPresetNames();
    while (blocks.load() < 1500)
    {
        if (scenario.messageThread)
        {
            switch (random.nextInt (4))
            {
                case 0: presets.loadPreset (names[random.nextInt (names.size())]); break;
                case 1: state.switchToSlot (random.nextInt (2)); break;
                case 2: state.undoManager.undo(); break;
                default: presets.selectAdjacentPreset (1); break;
            }
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    stop = true;
    audio.join();
    if (automation.joinable())
        automation.join();
    if (host.joinable())
        host.join();

    EXPECT_EQ (total.allocations, 0) << scenario.name;
    EXPECT_EQ (total.deallocations, 0) << scenario.name;
    EXPECT_EQ (total.locks, 0) << scenario.name;
    EXPECT_EQ (total.waits, 0) << scenario.name;
}

INSTANTIATE_TEST_SUITE_P (
    Situations, RealtimeWithOtherThreads,
    ::testing::Values (Scenario { "automation from another thread", 2, 256, true, false, false },
                       Scenario { "host saves and restores on another thread", 2, 256, false, true, false },
                       Scenario { "presets A-B and undo on the message thread", 2, 256, false, false, true },
                       Scenario { "everything at once stereo", 2, 128, true, true, true },
                       Scenario { "everything at once mono", 1, 64, true, true, true }),
    [] (const auto& info) {
        auto name = juce::String (info.param.name).replaceCharacters (" -", "__").retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
        return name.toStdString();
    });

} // namespace

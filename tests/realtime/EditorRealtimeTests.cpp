// The audio thread stays free of allocations, locks and waits while the
// editor is open. A host applies its automation on the audio thread, right
// before processBlock, and JUCE tells every listener of the parameter there
// and then; a control that listened to its parameter and posted a message
// from that callback would lock and allocate on the audio thread. The editor
// here is the real one, open (headless) with its timers running on this
// message thread, painted now and then, while another thread feeds the audio
// thread automation of every parameter.

#include "AudioThreadProbe.h"
#include "plugins/zephclipper/Processor.h"

#include "support/ProcessorTestUtils.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <iostream>
#include <memory>
#include <thread>
#include <vector>

namespace
{
using zeph::plugins::zephclipper::Processor;
using zeph::test::AudioThreadProbe;

/** Parameter changes handed from the automation thread to the audio thread, lock-free. */
class AutomationQueue
{
public:
    struct Change
    {
        int parameter = 0;
        float value = 0.0f;
    };

    bool push (Change change) noexcept
    {
        const auto write = writeIndex.load (std::memory_order_relaxed);
        const auto next = (write + 1) % capacity;
        if (next == readIndex.load (std::memory_order_acquire))
            return false;
        changes[write] = change;
        writeIndex.store (next, std::memory_order_release);
        return true;
    }

    bool pop (Change& change) noexcept
    {
        const auto read = readIndex.load (std::memory_order_relaxed);
        if (read == writeIndex.load (std::memory_order_acquire))
            return false;
        change = changes[read];
        readIndex.store ((read + 1) % capacity, std::memory_order_release);
        return true;
    }

private:
    static constexpr std::size_t capacity = 256;
    std::array<Change, capacity> changes {};
    std::atomic<std::size_t> writeIndex { 0 }, readIndex { 0 };
};

struct RunCounts
{
    AudioThreadProbe::Counts processing;    // processBlock
    AudioThreadProbe::Counts notifications; // the parameter changes and every listener JUCE calls for them
    std::vector<std::int64_t> locksPerChange;
    int changes = 0;
    int blocks = 0;
};

/** The automation: every parameter in turn, with values that cross the switches' thresholds. */
std::vector<AutomationQueue::Change> makeAutomation (int numParameters, int length)
{
    std::vector<AutomationQueue::Change> changes;
    juce::Random random (12);
    for (int i = 0; i < length; ++i)
        changes.push_back ({ i % numParameters, random.nextInt (3) == 0 ? (float) random.nextInt (2) : random.nextFloat() });
    return changes;
}

/** Runs audio with automation of every parameter applied on the audio
    thread, while this thread (the message thread) runs the editor if there
    is one, and returns what the probe saw on the audio thread. */
RunCounts runWithAutomation (Processor& processor, juce::Component* editor)
{
    // Hosts automate what may be automated; the guard, which changes the
    // latency, is switched on the message thread meanwhile, as a user would.
    std::vector<juce::RangedAudioParameter*> parameters;
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged != nullptr && ranged->isAutomatable())
            parameters.push_back (ranged);
    EXPECT_EQ (parameters.size(), 6u);
    auto* guard = processor.getStateManager().apvts.getParameter ("guard");
    EXPECT_NE (guard, nullptr);

    const auto automationChanges = makeAutomation ((int) parameters.size(), 1500);
    AutomationQueue queue;
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<int> changesApplied { 0 };
    RunCounts result;

    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        juce::Random random (11);
        RunCounts counts;
        counts.locksPerChange.assign (automationChanges.size(), 0);
        while (! stop.load())
        {
            // What a host's process call does with its parameter queue first:
            // set each changed value and let JUCE notify its listeners.
            for (AutomationQueue::Change change; queue.pop (change);)
            {
                auto* parameter = parameters[(size_t) change.parameter];
                AudioThreadProbe::Counts seen;
                {
                    AudioThreadProbe::Scope probe (seen);
                    parameter->setValueNotifyingHost (change.value);
                }
                counts.notifications.allocations += seen.allocations;
                counts.notifications.deallocations += seen.deallocations;
                counts.notifications.locks += seen.locks;
                counts.notifications.waits += seen.waits;
                if ((size_t) counts.changes < counts.locksPerChange.size())
                    counts.locksPerChange[(size_t) counts.changes] = seen.locks;
                ++counts.changes;
                ++changesApplied;
            }

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    buffer.setSample (ch, i, 1.2f * (2.0f * random.nextFloat() - 1.0f));
            {
                AudioThreadProbe::Scope probe (counts.processing);
                processor.processBlock (buffer, midi);
            }
            ++counts.blocks;
            ++blocks;
        }
        result = counts;
    });

    std::thread automation ([&] {
        for (size_t next = 0; next < automationChanges.size() && ! stop.load();)
        {
            if (queue.push (automationChanges[next]))
                ++next;
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });

    // The message thread: the editor's timers (meters, curve, parameter
    // polls, heartbeat) run here, and every few rounds it paints in full. It
    // runs until enough of everything has happened, however fast that is.
    int rounds = 0;
    while (blocks.load() < 3000 || changesApplied.load() < (int) automationChanges.size() || rounds < 100)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        if (guard != nullptr && rounds % 15 == 0)
            guard->setValueNotifyingHost ((float) ((rounds / 15) % 3) / 2.0f);
        if (editor != nullptr && rounds % 20 == 0)
            editor->createComponentSnapshot (editor->getLocalBounds());
        ++rounds;
    }

    stop = true;
    audio.join();
    automation.join();
    return result;
}

TEST (RealtimeWithEditorOpen, AudioThreadNeitherAllocatesNorLocksNorWaits)
{
    if (! AudioThreadProbe::isAvailable())
        GTEST_SKIP() << "the allocator belongs to the sanitizer in this build";

    // JUCE itself takes the parameter's listener lock for every change it
    // announces, whoever listens (uncontended: listeners are added and removed
    // only on the message thread). That is the host's side of the contract and
    // the same with the editor closed, so the closed run, fed the same
    // automation, gives the figure the open one must match change for change:
    // the editor may add no listener that locks, allocates or waits.
    RunCounts closed;
    {
        Processor processor;
        ASSERT_TRUE (zeph::test::setMainLayout (processor, 2));
        processor.prepareToPlay (48000.0, 256);
        closed = runWithAutomation (processor, nullptr);
    }

    RunCounts open;
    {
        Processor processor;
        ASSERT_TRUE (zeph::test::setMainLayout (processor, 2));
        processor.prepareToPlay (48000.0, 256);
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->setVisible (true);
        open = runWithAutomation (processor, editor.get());
        editor.reset();
    }

    ASSERT_EQ (open.changes, 1500) << "the automation reached the audio thread";
    ASSERT_EQ (closed.changes, 1500);

    for (const auto* run : { &closed, &open })
    {
        const auto* name = run == &open ? "editor open" : "editor closed";
        EXPECT_EQ (run->processing.allocations, 0) << name;
        EXPECT_EQ (run->processing.deallocations, 0) << name;
        EXPECT_EQ (run->processing.locks, 0) << name;
        EXPECT_EQ (run->processing.waits, 0) << name;
        EXPECT_EQ (run->notifications.allocations, 0) << name;
        EXPECT_EQ (run->notifications.deallocations, 0) << name;
        EXPECT_EQ (run->notifications.waits, 0) << name;
    }

    // Locks per announced change: JUCE's own, and nothing of the editor's.
    EXPECT_EQ (open.locksPerChange, closed.locksPerChange);
    EXPECT_EQ (open.notifications.locks, closed.notifications.locks);
    std::cout << "JUCE's own locks while announcing " << closed.changes << " changes: " << closed.notifications.locks << "\n";
}

} // namespace

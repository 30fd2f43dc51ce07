// Every thread a host and the editor drive the processor from, all at once:
// the audio thread, host automation of every parameter from another thread,
// host saves and restores from a third, and on the message thread (this
// test's main thread, which also runs JUCE's dispatch loop) preset loads and
// saves, A/B switches, knob-like edits with undo and redo. Built with
// ThreadSanitizer this proves the threads share nothing unguarded; in every
// build it proves no parameter ever leaves its range and the audio stays sane.
//
// ZEPH_STRESS_SECONDS sets the duration (default 2); ZEPH_SEED replays one.

#include "plugins/zephclipper/Processor.h"
#include "support/ProcessorTestUtils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace
{
using zeph::plugins::zephclipper::Processor;

double stressSeconds()
{
    if (const char* text = std::getenv ("ZEPH_STRESS_SECONDS"))
        return juce::jmax (0.1, std::atof (text));
    return 2.0;
}

juce::int64 stressSeed()
{
    if (const char* text = std::getenv ("ZEPH_SEED"))
        return (juce::int64) std::strtoll (text, nullptr, 10);
    return 20261213; // fixed so runs are comparable; ZEPH_SEED explores others
}

/** Violations seen by any thread; only ever written when something is wrong. */
class Findings
{
public:
    void add (const juce::String& line)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        if (lines.size() < 20)
            lines.add (line);
        ++count;
    }

    juce::String summary()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return juce::String (count) + " violations:\n" + lines.joinIntoString ("\n");
    }

    bool empty()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return count == 0;
    }

private:
    std::mutex mutex;
    juce::StringArray lines;
    int count = 0;
};

struct ParameterBounds
{
    juce::RangedAudioParameter* parameter;
    const std::atomic<float>* raw;
    float low, high;
};

std::vector<ParameterBounds> boundsOf (Processor& processor)
{
    std::vector<ParameterBounds> bounds;
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
        {
            const auto& range = ranged->getNormalisableRange();
            bounds.push_back ({ ranged, processor.getStateManager().apvts.getRawParameterValue (ranged->getParameterID()),
                                range.start, range.end });
        }
    return bounds;
}

/** Reads only atomics, so it is safe from every thread. */
void checkRanges (const std::vector<ParameterBounds>& bounds, const char* thread, Findings& findings)
{
    for (const auto& b : bounds)
    {
        const auto raw = b.raw->load();
        if (! std::isfinite (raw) || raw < b.low || raw > b.high)
            findings.add (juce::String (thread) + ": " + b.parameter->getParameterID() + " raw value " + juce::String (raw));
        const auto normalised = b.parameter->getValue();
        if (! std::isfinite (normalised) || normalised < 0.0f || normalised > 1.0f)
            findings.add (juce::String (thread) + ": " + b.parameter->getParameterID() + " normalised " + juce::String (normalised));
    }
}

/** How far the linear stages alone (oversampling filters, delays, DC filter)
    can raise a signal's peak: the sum of the magnitudes of their impulse
    response, the larger of the two oversampling settings. */
float linearStagesLargestGain()
{
    float largest = 0.0f;
    for (const auto os : { 0.0f, 1.0f })
    {
        Processor processor;
        zeph::test::setPlain (processor, "os", os);
        zeph::test::setPlain (processor, "ceiling", 0.0f);
        zeph::test::setPlain (processor, "softness", 0.0f);
        processor.prepareToPlay (48000.0, 512);
        std::vector<std::vector<float>> impulse (2, std::vector<float> (48000, 0.0f));
        impulse[0][100] = 0.5f;
        const auto response = zeph::test::run (processor, impulse, 512);
        float sum = 0.0f;
        for (const auto v : response[0])
            sum += std::abs (v) / 0.5f;
        largest = std::max (largest, sum);
    }
    return largest;
}

TEST (Stress, AudioAutomationStateAndMessageThreadAllAtOnce)
{
    const auto seed = stressSeed();
    std::cout << "[ seed ] ZEPH_SEED=" << seed << std::endl;
    RecordProperty ("ZEPH_SEED", std::to_string (seed));

    Processor processor;
    auto& state = processor.getStateManager();
    auto& presets = processor.getPresetManager();
    const auto bounds = boundsOf (processor);
    ASSERT_EQ (bounds.size(), 8u);

    constexpr int blockSize = 256;
    processor.prepareToPlay (48000.0, blockSize);
    // Delta plays what the clip removes: at most the input (1.5) driven by
    // 24 dB through the linear stages.
    const auto largestOutput = 1.5f * 15.85f * linearStagesLargestGain();
    std::cout << "largest possible output " << largestOutput << std::endl;

    Findings findings;
    std::atomic<bool> stop { false };
    std::atomic<juce::int64> audioBlocks { 0 }, automationChanges { 0 }, saves { 0 }, restores { 0 };

    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        juce::Random random (seed + 1);
        while (! stop.load())
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (ch, i, 1.5f * (2.0f * random.nextFloat() - 1.0f));
            processor.processBlock (buffer, midi);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    if (const auto y = buffer.getSample (ch, i); ! std::isfinite (y) || std::abs (y) > largestOutput)
                    {
                        findings.add ("audio: output sample " + juce::String (y));
                        break;
                    }
            checkRanges (bounds, "audio", findings);
            ++audioBlocks;
        }
    });

    // Host automation: every parameter, edges and values in between, as a host
    // plays back automation lanes on a thread of its own.
    std::thread automation ([&] {
        juce::Random random (seed + 2);
        while (! stop.load())
        {
            const auto& b = bounds[(size_t) random.nextInt ((int) bounds.size())];
            const auto value = random.nextInt (4) == 0 ? (float) random.nextInt (2) : random.nextFloat();
            b.parameter->beginChangeGesture();
            b.parameter->setValueNotifyingHost (value);
            b.parameter->endChangeGesture();
            ++automationChanges;
            std::this_thread::sleep_for (std::chrono::microseconds (100));
        }
    });

    // Host saves, and restores of what it saved (sometimes damaged), from a
    // thread that is neither the audio nor the message thread.
    std::thread host ([&] {
        juce::Random random (seed + 3);
        juce::MemoryBlock saved;
        while (! stop.load())
        {
            if (saved.isEmpty() || random.nextInt (3) != 0)
            {
                saved.reset();
                processor.getStateInformation (saved);
                ++saves;
            }
            else
            {
                auto restored = saved;
                if (random.nextInt (4) == 0)
                    for (int i = 0; i < 3; ++i)
                        restored[(size_t) random.nextInt ((int) restored.getSize())] = (char) random.nextInt (256);
                processor.setStateInformation (restored.getData(), (int) restored.getSize());
                ++restores;
            }
            checkRanges (bounds, "host", findings);
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    });

    // The message thread: what the editor's header bar, preset panel and knobs do.
    juce::Random random (seed + 4);
    int actions = 0;
    const auto end = juce::Time::getMillisecondCounterHiRes() + stressSeconds() * 1000.0;
    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        switch (random.nextInt (8))
        {
            case 0:
            {
                const auto names = presets.getAllPresetNames();
                if (! names.isEmpty())
                    presets.loadPreset (names[random.nextInt (names.size())]);
                break;
            }
            case 1: presets.savePreset ("Stress " + juce::String (random.nextInt (4))); break;
            case 2: presets.deletePreset ("Stress " + juce::String (random.nextInt (4))); break;
            case 3: presets.selectAdjacentPreset (random.nextBool() ? 1 : -1); break;
            case 4: state.switchToSlot (random.nextInt (2)); break;
            case 5:
            {
                // A knob drag: a new transaction, then a few values.
                state.undoManager.beginNewTransaction();
                auto& b = bounds[(size_t) random.nextInt ((int) bounds.size() - 1)];
                b.parameter->beginChangeGesture();
                for (int i = 0; i < 3; ++i)
                    b.parameter->setValueNotifyingHost (random.nextFloat());
                b.parameter->endChangeGesture();
                break;
            }
            case 6: state.undoManager.undo(); break;
            default: state.undoManager.redo(); break;
        }
        ++actions;
        checkRanges (bounds, "message", findings);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    stop = true;
    audio.join();
    automation.join();
    host.join();

    std::cout << "[ stats ] " << actions << " message-thread actions, " << audioBlocks.load() << " audio blocks, "
              << automationChanges.load() << " automation changes, " << saves.load() << " saves, " << restores.load()
              << " restores" << std::endl;

    EXPECT_TRUE (findings.empty()) << findings.summary();
    EXPECT_GT (actions, 10);
    EXPECT_GT (audioBlocks.load(), 10);
    EXPECT_GT (automationChanges.load(), 10);
    EXPECT_GT (restores.load(), 0);
    checkRanges (bounds, "end", findings);
    EXPECT_TRUE (findings.empty()) << findings.summary();
}

// What a host sees when it saves and restores from a thread of its own: the
// restored values at once, in the parameters and in its next save, and the
// parameter tree (with a cleared undo history) once the message thread ran.
TEST (HostThreadState, RestoreAndSaveFromAnotherThread)
{
    using zeph::test::setPlain;
    Processor source, target;
    setPlain (source, "drive", 12.5f);
    setPlain (source, "ceiling", -6.0f);
    setPlain (source, "os", 0.0f);
    juce::MemoryBlock saved;
    source.getStateInformation (saved);

    auto& state = target.getStateManager();
    state.undoManager.beginNewTransaction();
    setPlain (target, "softness", 70.0f);
    state.apvts.copyState(); // flushes the edit into the value tree, as the tree's timer would
    ASSERT_TRUE (state.undoManager.canUndo());

    juce::MemoryBlock savedByHost;
    std::thread host ([&] {
        target.setStateInformation (saved.getData(), (int) saved.getSize());
        target.getStateInformation (savedByHost);
    });
    host.join();

    EXPECT_FLOAT_EQ (state.apvts.getRawParameterValue ("drive")->load(), 12.5f);
    EXPECT_FLOAT_EQ (state.apvts.getRawParameterValue ("ceiling")->load(), -6.0f);
    EXPECT_FLOAT_EQ (state.apvts.getRawParameterValue ("softness")->load(), 20.0f);
    EXPECT_FLOAT_EQ (state.apvts.getRawParameterValue ("os")->load(), 0.0f);

    Processor check;
    check.setStateInformation (savedByHost.getData(), (int) savedByHost.getSize());
    EXPECT_FLOAT_EQ (check.getStateManager().apvts.getRawParameterValue ("drive")->load(), 12.5f);
    EXPECT_FLOAT_EQ (check.getStateManager().apvts.getRawParameterValue ("softness")->load(), 20.0f);

    // The install is queued for the message thread: run it until it happened.
    for (int i = 0; i < 6000 && state.undoManager.canUndo(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    EXPECT_FALSE (state.undoManager.canUndo());
    const auto drive = state.apvts.state.getChildWithProperty ("id", "drive");
    EXPECT_FLOAT_EQ ((float) drive.getProperty ("value"), 12.5f);
}

} // namespace

namespace
{
// A host thread that creates a processor, restores a project into it and
// destroys it again at once, over and over, while the message thread runs:
// the install a restore leaves for the message thread must never run on a
// processor that is gone or going.
TEST (HostThreadState, RestoreThenDestroyOnAHostThreadWhileTheMessageThreadRuns)
{
    juce::MemoryBlock saved;
    {
        Processor source;
        auto* drive = source.getStateManager().apvts.getParameter ("drive");
        drive->setValueNotifyingHost (drive->convertTo0to1 (9.0f));
        source.getStateInformation (saved);
    }

    std::atomic<bool> done { false };
    std::atomic<int> rounds { 0 };
    std::thread host ([&] {
        for (int i = 0; i < 300; ++i)
        {
            auto processor = std::make_unique<Processor>();
            processor->setStateInformation (saved.getData(), (int) saved.getSize());
            if (processor->getStateManager().apvts.getRawParameterValue ("drive")->load() != 9.0f)
                break;
            processor.reset();
            ++rounds;
        }
        done = true;
    });

    while (! done.load())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    host.join();

    // What the last rounds left queued finds nothing to work on.
    std::atomic<bool> delivered { false };
    juce::MessageManager::callAsync ([&delivered] { delivered = true; });
    while (! delivered.load())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    EXPECT_EQ (rounds.load(), 300);
}

// The same, with the timing forced: the host thread destroys the processor
// exactly while the message thread is installing the restored tree. The
// destruction has to wait for the install to finish; the install must never
// go on inside a processor that is already gone.
TEST (HostThreadState, DestroyingWaitsForTheRestoreBeingInstalled)
{
    juce::MemoryBlock saved;
    {
        Processor source;
        source.getStateInformation (saved);
    }

    std::atomic<bool> destroyNow { false }, destroyed { false };

    /** Sees the install from inside it, hands the host thread its cue and
        waits there for a while to give the destruction every chance to overtake. */
    struct InstallWatch : juce::ValueTree::Listener
    {
        std::atomic<bool>* destroyNow = nullptr;
        std::atomic<bool>* destroyed = nullptr;
        bool installSeen = false;
        bool destroyedDuringInstall = false;

        void valueTreeRedirected (juce::ValueTree&) override
        {
            if (std::exchange (installSeen, true))
                return;
            *destroyNow = true;
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (200);
            while (! destroyed->load() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            destroyedDuringInstall = destroyed->load();
        }
    } watch;
    watch.destroyNow = &destroyNow;
    watch.destroyed = &destroyed;

    auto processor = std::make_unique<Processor>();
    processor->getStateManager().apvts.state.addListener (&watch);

    std::thread host ([&] {
        processor->setStateInformation (saved.getData(), (int) saved.getSize());
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (10);
        while (! destroyNow.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        processor.reset();
        destroyed = true;
    });

    while (! destroyed.load())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    host.join();

    EXPECT_TRUE (watch.installSeen) << "the restore was never installed";
    EXPECT_FALSE (watch.destroyedDuringInstall) << "the processor was destroyed while its restore was being installed";
}
} // namespace

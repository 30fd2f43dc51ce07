// The audio thread must never allocate, free or lock. These tests arm a probe
// around every processBlock call of the clipper through the situations that
// touch the most code: steady state, crossfades, parameter ramps, block
// splitting, mono and non-finite input.

#include "AudioThreadProbe.h"
#include "plugins/zephclipper/Processor.h"

#include "support/ProcessorTestUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
using zeph::plugins::zephclipper::Processor;
using zeph::test::AudioThreadProbe;

// At this rate the 480-sample fades the scenarios rely on last 10 ms, a little less than one block
// of 512.
constexpr double sampleRate = 48000.0;

// Takes the value in the parameter's own units and converts it to the 0 to 1 that hosts use. With
// an unknown id the assertion leaves this helper alone, so the calling test runs on with the
// failure recorded.
void setPlain (Processor& processor, const char* id, float plain)
{
    auto* parameter = processor.getStateManager().apvts.getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
}

struct Scenario
{
    const char* name;
    int channels;
    // The size announced to prepareToPlay; entries of hostBlocks may be larger, which makes the
    // processor cope with more than it prepared for.
    int preparedBlock;
    // Must not be empty: the test takes its maximum and divides by its size.
    std::vector<int> hostBlocks; // cycled
    // May be null. It runs while the probe is disarmed, so locks taken in announcing a parameter
    // change are not held against processBlock.
    std::function<void (Processor&, int block)> beforeBlock;
};

void PrintTo (const Scenario& scenario, std::ostream* os)
{
    *os << scenario.name;
}

class RealtimeSafety : public ::testing::TestWithParam<Scenario>
{
};

// Feeds 200 blocks of noise to a new processor and adds up what the probe saw, so a single heap
// call or lock in one block fails the scenario.
TEST_P (RealtimeSafety, ProcessBlockNeitherAllocatesNorLocks)
{
    if (! AudioThreadProbe::isAvailable())
        GTEST_SKIP() << "the allocator belongs to the sanitizer in this build";

    const auto& scenario = GetParam();
    Processor processor;
    ASSERT_TRUE (zeph::test::setMainLayout (processor, scenario.channels));

    setPlain (processor, "drive", 6.0f);
    processor.prepareToPlay (sampleRate, scenario.preparedBlock);

    // Sizing the buffer for the largest block lets the setSize calls below, which ask to avoid
    // reallocating, reuse the same memory.
    const auto largest = *std::max_element (scenario.hostBlocks.begin(), scenario.hostBlocks.end());
    juce::AudioBuffer<float> buffer (scenario.channels, largest);
    juce::MidiBuffer midi;
    juce::Random random (42);

    AudioThreadProbe::Counts total;
    for (int block = 0; block < 200; ++block)
    {
        // With the sizes 1000, 1, 37, 256 and 4096, block 7 takes index 2 and is 37 samples long.
        const auto length = scenario.hostBlocks[(size_t) block % scenario.hostBlocks.size()];
        buffer.setSize (scenario.channels, length, false, false, true);
        for (int ch = 0; ch < scenario.channels; ++ch)
            for (int i = 0; i < length; ++i)
                buffer.setSample (ch, i, 1.5f * (2.0f * random.nextFloat() - 1.0f));

        if (scenario.beforeBlock)
            scenario.beforeBlock (processor, block);

        // Armed after the noise and the parameter changes, and disarmed by its destructor at the
        // end of each round, so the test's own work stays uncounted.
        AudioThreadProbe::Scope probe (total);
        processor.processBlock (buffer, midi);
    }

    EXPECT_EQ (total.allocations, 0) << scenario.name;
    EXPECT_EQ (total.deallocations, 0) << scenario.name;
    EXPECT_EQ (total.locks, 0) << scenario.name;
    EXPECT_EQ (total.waits, 0) << scenario.name;
}

INSTANTIATE_TEST_SUITE_P (
    Situations, RealtimeSafety,
    ::testing::Values (
        Scenario { "steady 4x", 2, 512, { 512 }, nullptr },
        Scenario { "steady off", 2, 512, { 512 }, [] (Processor& p, int block) {
                      // Set once, so the change is over after the first blocks and the rest run
                      // steadily with it off.
                      if (block == 0)
                          setPlain (p, "os", 0.0f);
                  } },
        // The crossfade runs for 480 samples, so toggling every second block
        // keeps both paths busy most of the time.
        Scenario { "os switching", 2, 512, { 512 }, [] (Processor& p, int block) {
                      if (block % 2 == 0)
                          setPlain (p, "os", (block / 2) % 2 == 0 ? 0.0f : 1.0f);
                  } },
        Scenario { "bypass switching", 2, 512, { 512 }, [] (Processor& p, int block) {
                      if (block % 4 == 0)
                          setPlain (p, "bypass", (block / 4) % 2 == 0 ? 1.0f : 0.0f);
                  } },
        Scenario { "parameter ramps", 2, 512, { 512 }, [] (Processor& p, int block) {
                      // The cycles of 25, 13 and 101 blocks share no factor, so no combination of
                      // targets comes twice in 200 blocks. Softness jumps by 7 and wraps: block 15
                      // gives 105 % 101 = 4.
                      setPlain (p, "drive", (float) (block % 25));
                      setPlain (p, "ceiling", -(float) (block % 13) * 2.0f);
                      setPlain (p, "softness", (float) ((block * 7) % 101));
                  } },
        Scenario { "host blocks larger and smaller than prepared", 2, 256, { 1000, 1, 37, 256, 4096 }, [] (Processor& p, int block) {
                      // Three shares no factor with the five block sizes, so the switch falls on
                      // each size in turn: 1000 at block 0, 256 at block 3, 1 at block 6.
                      if (block % 3 == 0)
                          setPlain (p, "os", (block / 3) % 2 == 0 ? 0.0f : 1.0f);
                  } },
        Scenario { "true-peak guard steady", 2, 512, { 512 }, [] (Processor& p, int block) {
                      if (block == 0)
                          setPlain (p, "guard", 2.0f);
                  } },
        // A change of the guard fades out for 480 samples, waits for the new
        // latency and fades in again; every third block keeps that busy.
        Scenario { "guard switching", 2, 256, { 256, 1000, 37 }, [] (Processor& p, int block) {
                      // Steps through 0, 1 and 2. One cycle of sizes is 1293 samples, longer than
                      // the two fades of 480 together.
                      if (block % 3 == 0)
                          setPlain (p, "guard", (float) ((block / 3) % 3));
                      if (block % 5 == 0)
                          setPlain (p, "os", (block / 5) % 2 == 0 ? 0.0f : 1.0f);
                  } },
        Scenario { "mono", 1, 512, { 512, 300 }, [] (Processor& p, int block) {
                      // Periods of five and seven blocks make the two switches overlap in changing
                      // ways; they coincide at blocks 0, 35, 70 and so on.
                      if (block % 5 == 0)
                          setPlain (p, "os", (block / 5) % 2 == 0 ? 0.0f : 1.0f);
                      if (block % 7 == 0)
                          setPlain (p, "bypass", (block / 7) % 2 == 0 ? 1.0f : 0.0f);
                  } }),
    [] (const auto& info) {
        // GoogleTest wants letters, digits and underscores in names, so "true-peak guard steady"
        // becomes "truepeak_guard_steady".
        auto name = juce::String (info.param.name).replaceCharacters (" ", "_").retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
        return name.toStdString();
    });

// Bad blocks alternate with clean ones, so the way back to normal output is measured as well as
// the bad input itself.
TEST (RealtimeSafetyInput, NonFiniteSamplesNeitherAllocateNorLock)
{
    if (! AudioThreadProbe::isAvailable())
        GTEST_SKIP() << "the allocator belongs to the sanitizer in this build";

    Processor processor;
    processor.prepareToPlay (sampleRate, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;

    AudioThreadProbe::Counts total;
    for (int block = 0; block < 40; ++block)
    {
        // The phase counts on across blocks, which keeps the clean signal free of jumps at block
        // edges.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (ch, i, 0.5f * std::sin (0.01f * (float) (block * 512 + i)));
        if (block % 4 == 1)
        {
            buffer.setSample (0, 17, std::numeric_limits<float>::quiet_NaN());
            buffer.setSample (1, 300, std::numeric_limits<float>::infinity());
        }
        if (block % 4 == 3)
            buffer.setSample (0, 5, 3.0e38f); // finite, but overflows once driven and filtered

        // Raises the drive halfway, so the later huge samples meet more gain than the earlier
        // ones.
        if (block == 20)
            setPlain (processor, "drive", 24.0f);

        AudioThreadProbe::Scope probe (total);
        processor.processBlock (buffer, midi);
    }

    EXPECT_EQ (total.allocations, 0);
    EXPECT_EQ (total.deallocations, 0);
    EXPECT_EQ (total.locks, 0);
    EXPECT_EQ (total.waits, 0);
}

// The probe itself must see what it is meant to catch, or the tests above prove nothing.
TEST (AudioThreadProbeSelfCheck, SeesAllocationsFreesAndLocks)
{
    if (! AudioThreadProbe::isAvailable())
        GTEST_SKIP() << "the allocator belongs to the sanitizer in this build";

    std::mutex mutex;
    AudioThreadProbe::Counts seen;
    {
        // Declared first and so destroyed last: the vector and the string free their memory while
        // the probe is still armed, which the deallocation check needs.
        AudioThreadProbe::Scope probe (seen);
        std::vector<float> grown;
        grown.resize (1000);
        juce::String built ("made on the audio thread ");
        built << 42;
        const std::lock_guard<std::mutex> lock (mutex);
        juce::CriticalSection section;
        const juce::ScopedLock sectionLock (section);
        std::this_thread::sleep_for (std::chrono::microseconds (1));
        juce::WaitableEvent event;
        // Nobody signals the event, so this times out after a millisecond and gives the second
        // wait beside the sleep.
        event.wait (1);
    }

    // Lower bounds, because the libraries may allocate or lock more often than the statements
    // above show.
    EXPECT_GE (seen.allocations, 2);
    EXPECT_GE (seen.deallocations, 2);
    EXPECT_GE (seen.locks, 2);
    EXPECT_GE (seen.waits, 2);

    // Nothing is counted while disarmed.
    AudioThreadProbe::arm();
    const auto before = AudioThreadProbe::disarm();
    auto* unseen = new int (7);
    delete unseen;
    AudioThreadProbe::arm();
    const auto after = AudioThreadProbe::disarm();
    EXPECT_EQ (before.allocations, 0);
    EXPECT_EQ (after.allocations, 0);
}

} // namespace

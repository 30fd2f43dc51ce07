// The built VST3, loaded through JUCE's hosting classes exactly as a DAW loads
// it: what the host sees (parameters, layouts, latency) and what it hears
// (the same samples as the processor run directly).

#include "HostTestSupport.h"
#include "support/ProcessorTestUtils.h"
#include "tools/common/PluginHost.h"

#include <gtest/gtest.h>

namespace
{
using zeph::test::Channels;
using zeph::test::ParameterChange;
using zeph::tools::PluginHost;

// Blocks in the change lists count from the prepared start: at this rate and block size, block 10
// begins at sample 5120, about 107 ms in.
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// Each test gets a fixture of its own, so the plug-in is loaded anew and no setting made by one
// test reaches the next.
class HostedVst3 : public ::testing::Test
{
protected:
    // A failed load ends this method before plugin is set; GoogleTest then skips the test body, so
    // the tests can use the pointer without checking it.
    void SetUp() override
    {
        ASSERT_TRUE (host.load (ZEPH_VST3_BUNDLE, PluginHost::Format::vst3, sampleRate, blockSize)) << host.getLastError();
        plugin = host.getInstance();
    }

    // Plays input through the plug-in and returns output of the same length, with the latency left
    // in: the sound comes out late and its tail is cut off. Needs at least one channel, all of
    // equal length. A change with a negative block takes effect before prepare, any other at the
    // start of its block; one whose block lies beyond the end of the input is never applied.
    Channels process (const Channels& input, const std::vector<ParameterChange>& changes)
    {
        const auto numChannels = (int) input.size();
        // EXPECT rather than ASSERT, because GoogleTest's fatal assertions cannot be used in a
        // function that returns a value.
        EXPECT_TRUE (host.setChannelCount (numChannels));
        for (const auto& change : changes)
            if (change.block < 0)
                setParameter (change);
        host.prepare (sampleRate, blockSize);

        // The copy only gives output its shape; the loop overwrites every sample.
        auto output = input;
        const auto numSamples = (int) input[0].size();
        juce::AudioBuffer<float> buffer (numChannels, blockSize);
        juce::MidiBuffer midi;
        for (int start = 0, block = 0; start < numSamples; start += blockSize, ++block)
        {
            // Changes for the same block are applied in list order, so the later of two for one
            // parameter wins.
            for (const auto& change : changes)
                if (change.block == block)
                    setParameter (change);

            // The last block may be shorter: 1200 samples are played as 512, 512 and 176.
            const auto length = juce::jmin (blockSize, numSamples - start);
            // Shrinks without reallocating and without keeping the contents, which the copy below
            // replaces anyway.
            buffer.setSize (numChannels, length, false, false, true);
            for (int ch = 0; ch < numChannels; ++ch)
                buffer.copyFrom (ch, 0, input[(size_t) ch].data() + start, length);
            // Works in place: the buffer holds the input before the call and the output after it.
            plugin->processBlock (buffer, midi);
            for (int ch = 0; ch < numChannels; ++ch)
                std::copy (buffer.getReadPointer (ch), buffer.getReadPointer (ch) + length,
                           output[(size_t) ch].begin() + start);
        }
        return output;
    }

    // An unknown ID fails the test but returns from this method only, so process() carries on with
    // the remaining changes and blocks.
    void setParameter (const ParameterChange& change)
    {
        auto* parameter = host.findParameter (change.id);
        ASSERT_NE (parameter, nullptr) << change.id;
        // Hosts set parameters in the range 0 to 1, while the change lists hold plain values such
        // as 6 dB.
        parameter->setValueNotifyingHost (zeph::test::normalisedValue (change.id, change.plain));
    }

    PluginHost host;
    // Borrowed from host in SetUp; never deleted here.
    juce::AudioPluginInstance* plugin = nullptr;
};

TEST_F (HostedVst3, IdentifiesItselfAsTheClipper)
{
    const auto description = plugin->getPluginDescription();
    EXPECT_EQ (description.name, "ZephClipper");
    EXPECT_EQ (description.manufacturerName, "Zeph Audio");
    EXPECT_EQ (description.version, ZEPH_VERSION);
    // A substring match, so further words in the category do not fail the test.
    EXPECT_TRUE (description.category.contains ("Distortion")) << description.category;
    EXPECT_FALSE (description.isInstrument);
}

TEST_F (HostedVst3, ShowsTheParametersInOrderWithTheirDefaultTexts)
{
    struct Expected
    {
        const char* id;
        const char* name;
        const char* defaultText;
    };
    // The row number is the parameter's index in the plug-in. A new row before "guard" also shifts
    // the fixed indices 3 and 4 used at the end of this test.
    const Expected expected[] = {
        { "drive", "Drive", "0.0 dB" },
        { "ceiling", "Ceiling", "-0.3 dB" },
        { "softness", "Softness", "20 %" },
        { "os", "Oversampling", "4x" },
        { "guard", "Guard", "off" },
        { "delta", "Delta", "Off" },
        { "osfactor", "Oversampling Factor", "4x" },
        { "bypass", "Bypass", "Off" },
    };

    const auto& parameters = plugin->getParameters();
    // Fatal, because the loop indexes expected by the plug-in's own count and would otherwise read
    // past its end.
    ASSERT_EQ (parameters.size(), (int) std::size (expected));
    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto& e = expected[i];
        // The parameter ID is not part of the base parameter class, only of the hosted one.
        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameters[i]);
        ASSERT_NE (hosted, nullptr);
        // Automation in saved projects refers to these IDs: they must stay derived from our IDs.
        EXPECT_EQ (hosted->getParameterID(), PluginHost::vst3ParameterId (e.id)) << e.id;
        EXPECT_EQ (hosted->getName (64), e.name) << e.id;
        EXPECT_EQ (hosted->getCurrentValueAsText(), e.defaultText) << e.id;
    }

    // The host's own bypass switch is the "bypass" parameter.
    EXPECT_EQ (plugin->getBypassParameter(), parameters.getLast());
    // The guard changes the latency: a setting, not something to automate.
    EXPECT_FALSE (parameters[4]->isAutomatable());
    // The counterpart to the guard: shows that the plug-in does not simply report everything as
    // not automatable.
    EXPECT_TRUE (parameters[3]->isAutomatable());
}

TEST_F (HostedVst3, ParsesAndShowsValueTextsThroughTheWrapper)
{
    struct Case
    {
        const char* id;
        const char* typed;
        const char* shown;
    };
    // Besides plain round trips: a value below the range is held at its end (drive "-3" shows 0.0
    // dB), a typed unit is accepted ("-1 dB"), and softness shows whole percents ("12.5" becomes
    // 13 %).
    const Case cases[] = {
        { "drive", "24", "24.0 dB" },
        { "drive", "6", "6.0 dB" },
        { "drive", "-3", "0.0 dB" },
        { "ceiling", "-0.3", "-0.3 dB" },
        { "ceiling", "-24", "-24.0 dB" },
        { "ceiling", "-1 dB", "-1.0 dB" },
        { "softness", "13", "13 %" },
        { "softness", "100", "100 %" },
        { "softness", "12.5", "13 %" },
        { "os", "off", "off" },
        { "os", "4x", "4x" },
        { "bypass", "On", "On" },
    };

    for (const auto& c : cases)
    {
        auto* parameter = host.findParameter (c.id);
        ASSERT_NE (parameter, nullptr) << c.id;
        // Converts text to value and back without setting the parameter, so the cases do not
        // affect each other.
        EXPECT_EQ (parameter->getText (parameter->getValueForText (c.typed), 64), c.shown) << c.id << " " << c.typed;
    }
}

TEST_F (HostedVst3, AcceptsMonoAndStereoOnly)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
        bool accepted;
    };
    // Input and output must match, and matching alone is not enough: 5.1 to 5.1 is refused too.
    const Case cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::create5point1(), Set::create5point1(), false },
    };

    for (const auto& c : cases)
    {
        // Made anew for each case because add() appends. The check only asks; it does not change
        // the plug-in's layout.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (plugin->checkBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST_F (HostedVst3, ReportsTheSameLatencyWithOversamplingOffAnd4xAndDelaysByIt)
{
    // Prepares after each change, so the latency read is that of a fresh start with the setting.
    auto latencyFor = [&] (float os) {
        host.findParameter ("os")->setValueNotifyingHost (zeph::test::normalisedValue ("os", os));
        host.prepare (sampleRate, blockSize);
        return plugin->getLatencySamples();
    };

    const auto latencyOff = latencyFor (0.0f);
    const auto latency4x = latencyFor (1.0f);
    // Keeps the equality below from passing with two zeros.
    EXPECT_GT (latency4x, 0);
    EXPECT_EQ (latencyOff, latency4x);

    // With oversampling off, an impulse comes out exactly the reported latency
    // later (placed after the 10 ms crossfade from the 4x path prepared above).
    Channels impulse (2, std::vector<float> (4096, 0.0f));
    // Sample 2000 is about 42 ms in, well past the crossfade's 480 samples. The output has 4096
    // samples, so the delayed impulse must still fit in it.
    impulse[0][2000] = impulse[1][2000] = 0.5f;
    const auto out = process (impulse, { { 0, "os", 0.0f } });
    for (const auto& channel : out)
    {
        const auto loudest = std::max_element (channel.begin(), channel.end(),
                                               [] (float a, float b) { return std::abs (a) < std::abs (b); });
        EXPECT_EQ (loudest - channel.begin(), 2000 + latencyOff);
        // In a silent channel the search above would return the first sample, so the level is
        // checked as well.
        EXPECT_GT (std::abs (*loudest), 0.4f);
    }
}

TEST_F (HostedVst3, TheGuardsLatencyReachesTheHostAndAnImpulseArrivesExactlyThen)
{
    // What the host is told and when an impulse really comes out, for every
    // guard setting and rate, with the clip stage at the base rate where an
    // impulse keeps its shape.
    auto waitForLatency = [&] (int expected) {
        // Runs the message loop in steps of 10 ms, about 10 s at most, and not at all if the value
        // is already there. On a timeout it returns whatever is reported, so callers must compare.
        for (int i = 0; i < 1000 && plugin->getLatencySamples() != expected; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        return plugin->getLatencySamples();
    };

    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        int withoutGuard = -1;
        // Guard 0 has to come first: its latency is the baseline for the other two. The allowed
        // extra is 44, 48 and 96 samples at the three rates.
        for (const auto guard : { 0.0f, 1.0f, 2.0f })
        {
            // A processor run without the wrapper, with the same settings and rate, supplies the
            // expected latency.
            zeph::plugins::zephclipper::Processor direct;
            zeph::test::setPlain (direct, "os", 0.0f);
            zeph::test::setPlain (direct, "guard", guard);
            direct.prepareToPlay (rate, blockSize);
            const auto expected = direct.getLatencySamples();

            host.findParameter ("os")->setValueNotifyingHost (0.0f);
            host.findParameter ("guard")->setValueNotifyingHost (zeph::test::normalisedValue ("guard", guard));
            host.prepare (rate, blockSize);
            const auto reported = waitForLatency (expected);
            EXPECT_EQ (reported, expected) << rate << " guard " << guard;
            if (guard == 0.0f)
                withoutGuard = reported;
            else
                EXPECT_LE (reported - withoutGuard, (int) (rate / 1000.0)) << "at most 1 ms of look-ahead";

            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            std::vector<float> heard;
            for (int block = 0; block < 8; ++block)
            {
                // The buffer still holds the previous block's output, which would otherwise be fed
                // back in as input.
                buffer.clear();
                if (block == 4)
                {
                    buffer.setSample (0, 100, 0.5f);
                    buffer.setSample (1, 100, 0.5f);
                }
                plugin->processBlock (buffer, midi);
                heard.insert (heard.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + blockSize);
            }
            const auto loudest = std::max_element (heard.begin(), heard.end(),
                                                   [] (float a, float b) { return std::abs (a) < std::abs (b); });
            // Four blocks of 512 plus 100 put the impulse at sample 2148, so it must be heard at
            // 2148 plus the latency.
            EXPECT_EQ (loudest - heard.begin(), 4 * blockSize + 100 + reported) << rate << " guard " << guard;
            // Taken without abs, so an impulse with its sign flipped fails too.
            EXPECT_GT (*loudest, 0.4f);
        }
    }

    // Switched while prepared: the new latency comes through the message
    // thread, not with the call that changed the setting.
    zeph::plugins::zephclipper::Processor direct;
    // Left at its defaults, with the guard off. The host still has oversampling off from the loop
    // above, which the latency must not depend on.
    direct.prepareToPlay (sampleRate, blockSize);
    const auto before = direct.getLatencySamples();
    host.findParameter ("guard")->setValueNotifyingHost (0.0f);
    host.prepare (sampleRate, blockSize);
    ASSERT_EQ (waitForLatency (before), before);
    host.findParameter ("guard")->setValueNotifyingHost (zeph::test::normalisedValue ("guard", 2.0f));
    // Read before the message loop has run again, so the old value must still stand.
    EXPECT_EQ (plugin->getLatencySamples(), before);
    // 48 samples are 1 ms at 48 kHz, the look-ahead of guard setting 2.
    EXPECT_EQ (waitForLatency (before + 48), before + 48);
}

struct Run
{
    // Becomes part of the test's name, so it must be unique and use only letters, digits and
    // underscores.
    const char* name;
    int channels;
    std::vector<ParameterChange> changes;
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of Run; without it,
// failures would show the parameter as raw bytes.
void PrintTo (const Run& run, std::ostream* os)
{
    *os << run.name;
}

class HostedVst3Audio : public HostedVst3, public ::testing::WithParamInterface<Run>
{
};

TEST_P (HostedVst3Audio, SoundsExactlyLikeTheProcessorRunDirectly)
{
    const auto& run = GetParam();
    const auto input = zeph::test::testSignal (run.channels, sampleRate);

    int directLatency = 0;
    // Both paths get the same input, block size and change list, so any difference comes from the
    // hosting.
    const auto expected = zeph::test::runProcessorDirectly (input, sampleRate, blockSize, run.changes, &directLatency);
    const auto hosted = process (input, run.changes);

    // Read after the whole run, so it reflects the last settings in the list.
    EXPECT_EQ (plugin->getLatencySamples(), directLatency);
    EXPECT_LE (zeph::test::largestDifference (hosted, expected), 1.0e-6f) << run.name;
    // The comparison means something only if the clipper actually worked on the signal.
    EXPECT_GT (zeph::test::largestDifference (hosted, input), 0.05f) << run.name;
}

// Block 0 rather than -1: these arrive after prepare, just before the first block is processed.
const std::vector<ParameterChange> factoryLike { { 0, "drive", 6.0f }, { 0, "ceiling", -1.0f }, { 0, "softness", 20.0f } };

// Takes base by value, so factoryLike stays as it is for the other runs. Added changes come last
// and win over earlier ones in the same block.
std::vector<ParameterChange> with (std::vector<ParameterChange> base, std::initializer_list<ParameterChange> more)
{
    base.insert (base.end(), more);
    return base;
}

// "set_before_prepare" is the one run that uses negative blocks. In the last run the changes are
// 10 blocks apart, the final one at sample 35840, and bypass is on from block 40 up to block 60,
// with softness changed meanwhile.
INSTANTIATE_TEST_SUITE_P (
    Runs, HostedVst3Audio,
    ::testing::Values (Run { "stereo_4x", 2, factoryLike },
                       Run { "stereo_off", 2, with (factoryLike, { { 0, "os", 0.0f } }) },
                       Run { "mono_4x", 1, factoryLike },
                       Run { "set_before_prepare", 2, { { -1, "drive", 12.0f }, { -1, "ceiling", -6.0f }, { -1, "os", 0.0f } } },
                       Run { "stereo_changes_while_playing", 2,
                             with (factoryLike, { { 10, "drive", 18.0f },
                                                  { 20, "os", 0.0f },
                                                  { 30, "ceiling", -12.0f },
                                                  { 40, "bypass", 1.0f },
                                                  { 50, "softness", 100.0f },
                                                  { 60, "bypass", 0.0f },
                                                  { 70, "os", 1.0f } }) }),
    [] (const auto& info) { return std::string (info.param.name); });

} // namespace

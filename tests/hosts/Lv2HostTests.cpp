// The built LV2 bundle, run by our small lilv host (zeph_lilv_host, on
// Debian's lilv) in a child process: it must be found by its absolute URI and
// sound exactly like the processor run directly.

#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include "plugins/zephclipper/Processor.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace
{
using zeph::plugins::zephclipper::Processor;
using zeph::test::Channels;
using zeph::test::ParameterChange;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr const char* pluginUri = "https://zephaudio.com/plugins/zephclipper";

struct HostResult
{
    int exitCode = -1;
    juce::String output;
    Channels audio;
};

/** How the host bypasses the plug-in: with its own bypass, the lv2:enabled
    port, or by setting the plug-in's "bypass" parameter (patch:Set), as the
    plug-in's editor and host automation of the Bypass property do. */
enum class BypassRoute
{
    enabledPort,
    parameter
};

HostResult runLilvHost (const juce::String& uri, const Channels& input, const std::vector<ParameterChange>& changes,
                        const juce::StringArray& options = {}, BypassRoute bypassRoute = BypassRoute::enabledPort,
                        const char* hostExecutable = ZEPH_LILV_HOST)
{
    zeph::test::TemporaryFolder folder;
    const auto inFile = folder.file ("in.f32");
    const auto outFile = folder.file ("out.f32");
    const auto numChannels = input.size();
    const auto numFrames = input[0].size();

    std::vector<float> interleaved (numChannels * numFrames);
    for (size_t i = 0; i < numFrames; ++i)
        for (size_t ch = 0; ch < numChannels; ++ch)
            interleaved[i * numChannels + ch] = input[ch][i];
    inFile.replaceWithData (interleaved.data(), interleaved.size() * sizeof (float));

    juce::StringArray args { hostExecutable, ZEPH_LV2_BUNDLE, uri,
                             juce::String (sampleRate), juce::String (blockSize), juce::String ((int) numChannels),
                             inFile.getFullPathName(), outFile.getFullPathName() };
    args.addArray (options);
    for (const auto& change : changes)
    {
        const auto hostBypass = juce::String (change.id) == "bypass" && bypassRoute == BypassRoute::enabledPort;
        args.add (juce::String (change.block) + ":"
                  + (hostBypass ? "enabled=" + juce::String (change.plain >= 0.5f ? 0 : 1)
                                : change.id + juce::String ("=") + juce::String (change.plain, 6)));
    }

    HostResult result;
    juce::ChildProcess child;
    if (! child.start (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return result;
    result.output = child.readAllProcessOutput();
    if (! child.waitForProcessToFinish (60000))
    {
        child.kill();
        return result;
    }
    result.exitCode = (int) child.getExitCode();

    juce::MemoryBlock data;
    if (result.exitCode == 0 && outFile.loadFileAsData (data) && data.getSize() == interleaved.size() * sizeof (float))
    {
        const auto* samples = static_cast<const float*> (data.getData());
        result.audio.assign (numChannels, std::vector<float> (numFrames));
        for (size_t i = 0; i < numFrames; ++i)
            for (size_t ch = 0; ch < numChannels; ++ch)
                result.audio[ch][i] = samples[i * numChannels + ch];
    }
    return result;
}

int reportedLatency (const juce::String& hostOutput)
{
    for (const auto& line : juce::StringArray::fromLines (hostOutput))
        if (line.startsWith ("latency "))
            return line.fromFirstOccurrenceOf (" ", false, false).getIntValue();
    return -1;
}

/** The NAME=NUMBER pairs of the host's output line that starts with a word. */
std::map<juce::String, juce::int64> reportedCounts (const juce::String& hostOutput, const juce::String& word)
{
    std::map<juce::String, juce::int64> counts;
    for (const auto& line : juce::StringArray::fromLines (hostOutput))
        if (line.startsWith (word + " "))
            for (const auto& entry : juce::StringArray::fromTokens (line.fromFirstOccurrenceOf (" ", false, false), " ", ""))
                if (entry.contains ("="))
                    counts[entry.upToFirstOccurrenceOf ("=", false, false)] = entry.fromFirstOccurrenceOf ("=", false, false).getLargeIntValue();
    return counts;
}

TEST (LilvHost, FindsThePluginByItsUriAndSeesItsParameters)
{
    const auto result = runLilvHost (pluginUri, zeph::test::testSignal (2, sampleRate, 0.1), {});
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_TRUE (result.output.contains ("parameters bypass ceiling delta drive guard os osfactor softness")) << result.output;
}

// A host like jalv reads from the manifest alone whether the user may resize
// the plug-in's window; declared not resizable from outside, the window takes
// every size the editor asks for, smaller ones too.
TEST (LilvHost, TheManifestTellsHostsTheEditorSizesItsOwnWindow)
{
    const auto result = runLilvHost (pluginUri, zeph::test::testSignal (2, sampleRate, 0.05), {}, { "--ui-features" });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_TRUE (result.output.contains ("ui-features http://lv2plug.in/ns/extensions/ui#noUserResize")) << result.output;
}

TEST (LilvHost, DoesNotFindAnotherUri)
{
    const auto result = runLilvHost ("https://zephaudio.com/plugins/no-such-plugin", zeph::test::testSignal (2, sampleRate, 0.1), {});
    EXPECT_EQ (result.exitCode, 2) << result.output;
}

/** The values the plug-in told the host on its output, by parameter name. */
std::map<juce::String, float> announcedValues (const juce::String& hostOutput)
{
    std::map<juce::String, float> values;
    for (const auto& line : juce::StringArray::fromLines (hostOutput))
        if (line.startsWith ("announced"))
            for (const auto& entry : juce::StringArray::fromTokens (line.fromFirstOccurrenceOf ("announced", false, false), " ", ""))
                if (entry.contains ("="))
                    values[entry.upToFirstOccurrenceOf ("=", false, false)] = entry.fromFirstOccurrenceOf ("=", false, false).getFloatValue();
    return values;
}

void expectAnnounced (const juce::String& hostOutput, const std::map<juce::String, float>& expected)
{
    const auto announced = announcedValues (hostOutput);
    for (const auto& [name, value] : expected)
    {
        const auto it = announced.find (name);
        if (it == announced.end())
            ADD_FAILURE() << name << " was never told to the host: " << hostOutput;
        else
            EXPECT_NEAR (it->second, value, 1.0e-4f) << name;
    }
}

// An LV2 host learns parameter values only from what the plug-in sends on its
// output; it has no way to ask. So a fresh instance, and one restored from a
// session, must tell every value once, or the host shows and automates from
// wrong numbers.
TEST (LilvHost, TellsTheHostEveryValueAfterInstantiationAndAfterARestore)
{
    const auto input = zeph::test::testSignal (2, sampleRate, 0.05);

    const auto fresh = runLilvHost (pluginUri, input, {}, { "--announced" });
    ASSERT_EQ (fresh.exitCode, 0) << fresh.output;
    expectAnnounced (fresh.output, { { "drive", 0.0f }, { "ceiling", -0.3f }, { "softness", 20.0f }, { "os", 1.0f }, { "bypass", 0.0f } });

    zeph::test::TemporaryFolder session;
    const auto stateFile = session.file ("state.ttl").getFullPathName();
    const auto saved = runLilvHost (pluginUri, input, { { 0, "drive", 12.0f }, { 0, "ceiling", -3.0f }, { 0, "softness", 55.0f }, { 0, "os", 0.0f } },
                                    { "--save=" + stateFile });
    ASSERT_EQ (saved.exitCode, 0) << saved.output;

    const auto restored = runLilvHost (pluginUri, input, {}, { "--restore=" + stateFile, "--announced" });
    ASSERT_EQ (restored.exitCode, 0) << restored.output;
    expectAnnounced (restored.output, { { "drive", 12.0f }, { "ceiling", -3.0f }, { "softness", 55.0f }, { "os", 0.0f }, { "bypass", 0.0f } });
}

// The host's own bypass and the plug-in's "bypass" parameter each fade the
// plug-in to its input, delayed by the latency it reports, and back; setting
// one never resets the other.
TEST (LilvHost, BypassFromTheHostOrTheParameterGivesTheAlignedDrySignalAndComesBack)
{
    const auto input = zeph::test::testSignal (2, sampleRate);
    constexpr int bypassOn = 20, bypassOff = 60;
    const std::vector<ParameterChange> changes { { 0, "drive", 12.0f }, { 0, "ceiling", -6.0f }, { bypassOn, "bypass", 1.0f }, { bypassOff, "bypass", 0.0f } };

    int latency = 0;
    const auto expected = zeph::test::runProcessorDirectly (input, sampleRate, blockSize, changes, &latency);
    ASSERT_GT (latency, 0);

    // The fade takes 30 ms; from then on until bypass goes off the output is the input, delayed.
    const auto dryFrom = (size_t) (bypassOn * blockSize) + (size_t) (0.03 * sampleRate) + 1;
    const auto dryTo = (size_t) (bypassOff * blockSize);

    for (const auto route : { BypassRoute::enabledPort, BypassRoute::parameter })
    {
        SCOPED_TRACE (route == BypassRoute::enabledPort ? "the host's bypass (lv2:enabled)" : "the Bypass parameter (patch:Set)");
        const auto result = runLilvHost (pluginUri, input, changes, {}, route);
        ASSERT_EQ (result.exitCode, 0) << result.output;
        ASSERT_FALSE (result.audio.empty());
        EXPECT_EQ (reportedLatency (result.output), latency);

        float dryDifference = 0.0f;
        for (size_t ch = 0; ch < input.size(); ++ch)
            for (auto i = dryFrom; i < dryTo; ++i)
                dryDifference = juce::jmax (dryDifference, std::abs (result.audio[ch][i] - input[ch][i - (size_t) latency]));
        EXPECT_EQ (dryDifference, 0.0f) << "bypassed, the output is the input delayed by the latency";

        // Before, during and after: exactly what the processor gives with the parameter set.
        EXPECT_LE (zeph::test::largestDifference (result.audio, expected), 1.0e-6f);
        EXPECT_GT (zeph::test::largestDifference (result.audio, input), 0.05f) << "processed outside the bypass";
    }
}

// A host hears about a parameter when it changes. JUCE's LV2 client would
// otherwise write the host's bypass into "bypass" and announce it on every block.
TEST (LilvHost, TellsTheHostAboutBypassOnlyWhenItChanges)
{
    const auto input = zeph::test::testSignal (2, sampleRate);

    const auto unchanged = runLilvHost (pluginUri, input, {}, { "--told" });
    ASSERT_EQ (unchanged.exitCode, 0) << unchanged.output;
    const auto told = reportedCounts (unchanged.output, "told");
    ASSERT_EQ (told.count ("bypass"), 1u) << unchanged.output;
    EXPECT_LE (told.at ("bypass"), 1) << "a second of unchanged audio";

    // The host's own bypass is not the parameter: switching it tells nothing.
    const auto hostBypassed = runLilvHost (pluginUri, input, { { 10, "bypass", 1.0f }, { 50, "bypass", 0.0f } }, { "--told" });
    ASSERT_EQ (hostBypassed.exitCode, 0) << hostBypassed.output;
    EXPECT_LE (reportedCounts (hostBypassed.output, "told").at ("bypass"), 1) << hostBypassed.output;
}

// The audio thread as an LV2 host drives it, with its own bypass switched on
// and off while audio runs: no heap calls, no waits, and no locks beyond the
// one JUCE's LV2 client takes around every run (the processor's callback lock,
// which nothing else holds while audio runs).
TEST (LilvHost, RunNeitherAllocatesNorWaitsWhileTheHostBypasses)
{
    const auto input = zeph::test::testSignal (2, sampleRate);
    const auto result = runLilvHost (pluginUri, input, { { 0, "drive", 9.0f }, { 20, "bypass", 1.0f }, { 50, "bypass", 0.0f } },
                                     { "--probe-from=2" }, BypassRoute::enabledPort, ZEPH_LILV_PROBE_HOST);
    ASSERT_EQ (result.exitCode, 0) << result.output;
    if (result.output.contains ("probe unavailable"))
        GTEST_SKIP() << "the sanitizer owns the allocator in this build";

    const auto probe = reportedCounts (result.output, "probe");
    ASSERT_EQ (probe.count ("runs"), 1u) << result.output;
    EXPECT_GT (probe.at ("runs"), 80);
    EXPECT_EQ (probe.at ("allocations"), 0);
    EXPECT_EQ (probe.at ("deallocations"), 0);
    EXPECT_EQ (probe.at ("waits"), 0);
    EXPECT_LE (probe.at ("locks"), probe.at ("runs"));
}

/** The value the host's last output line "announced ..." gives for a parameter, or NaN. */
float announcedValue (const juce::String& hostOutput, const juce::String& name)
{
    for (const auto& line : juce::StringArray::fromLines (hostOutput))
        if (line.startsWith ("announced "))
            for (const auto& entry : juce::StringArray::fromTokens (line.fromFirstOccurrenceOf (" ", false, false), " ", ""))
                if (entry.upToFirstOccurrenceOf ("=", false, false) == name)
                    return entry.fromFirstOccurrenceOf ("=", false, false).getFloatValue();
    return std::numeric_limits<float>::quiet_NaN();
}

// Hosts such as jalv offer a choice's labelled points in a menu and send the
// value of the point chosen: each point must give the choice it names.
TEST (LilvHost, EveryLabelledPointSelectsTheChoiceItNames)
{
    const auto input = zeph::test::testSignal (2, sampleRate, 0.05);
    const auto listing = runLilvHost (pluginUri, input, {}, { "--scale-points" });
    ASSERT_EQ (listing.exitCode, 0) << listing.output;

    struct Point
    {
        std::string parameter;
        juce::String label;
        float value;
    };
    std::vector<Point> points;
    // A parameter's labels by their values; lilv lists the points in no particular order.
    std::map<juce::String, std::map<float, juce::String>> labels;
    for (const auto& line : juce::StringArray::fromLines (listing.output))
        if (line.startsWith ("scale-point "))
        {
            const auto fields = juce::StringArray::fromTokens (line.fromFirstOccurrenceOf (" ", false, false), "\t", "");
            ASSERT_EQ (fields.size(), 3) << line;
            points.push_back ({ fields[0].toStdString(), fields[1], fields[2].getFloatValue() });
            labels[fields[0]][fields[2].getFloatValue()] = fields[1];
        }
    using Labels = std::map<float, juce::String>;
    EXPECT_EQ (labels["guard"], (Labels { { 0.0f, "off" }, { 1.0f, "peak" }, { 2.0f, "true peak" } })) << listing.output;
    EXPECT_EQ (labels["os"], (Labels { { 0.0f, "off" }, { 1.0f, "4x" } })) << listing.output;
    EXPECT_EQ (labels.count ("bypass"), 1u) << listing.output;
    EXPECT_EQ (labels.count ("delta"), 1u) << listing.output;

    // The plug-in tells back the value it took; the parameter's own text for
    // it must be the label the host showed.
    Processor reference;
    for (const auto& point : points)
    {
        SCOPED_TRACE (point.parameter + " " + point.label.toStdString());
        const auto run = runLilvHost (pluginUri, input, { { 0, point.parameter.c_str(), point.value } }, { "--announced" },
                                      BypassRoute::parameter);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        const auto taken = announcedValue (run.output, point.parameter);
        ASSERT_FALSE (std::isnan (taken)) << run.output;
        const auto* parameter = reference.getStateManager().apvts.getParameter (point.parameter);
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter->getText (parameter->convertTo0to1 (taken), 1024), point.label);
    }
}

/** Runs an impulse through the LV2 with the given settings from the first
    block and returns how late it comes out, having checked that it comes out
    whole and that the latency port said that delay; -1 if it did not. At the
    base rate ("os" off) the clip path is a whole-sample delay, so the impulse
    comes out as an impulse. */
int impulseDelayThePortTells (const std::vector<ParameterChange>& changes)
{
    constexpr size_t impulseAt = 12000;
    Channels input (2, std::vector<float> (24000, 0.0f));
    for (auto& channel : input)
        channel[impulseAt] = 0.25f;

    const auto run = runLilvHost (pluginUri, input, changes);
    EXPECT_EQ (run.exitCode, 0) << run.output;
    if (run.exitCode != 0 || run.audio.empty())
    {
        ADD_FAILURE() << "no audio from the host";
        return -1;
    }
    const auto& out = run.audio[0];
    const auto peak = (size_t) std::distance (out.begin(), std::max_element (out.begin(), out.end(), [] (float a, float b) {
                                                  return std::abs (a) < std::abs (b);
                                              }));
    if (peak < impulseAt)
    {
        ADD_FAILURE() << "the impulse came out before it went in";
        return -1;
    }
    EXPECT_NEAR (out[peak], 0.25f, 0.01f);
    EXPECT_EQ (reportedLatency (run.output), (int) (peak - impulseAt));
    return (int) (peak - impulseAt);
}

// A host that compensates by the latency port must align the track however
// the guard is set, also when it runs faster than real time and the guard is
// set from the first block: the port tells the delay the audio has.
TEST (LilvHost, LatencyPortTellsTheDelayOfTheAudioWhateverTheGuard)
{
    std::map<int, int> delays;
    for (const auto guard : { 0.0f, 1.0f, 2.0f })
    {
        SCOPED_TRACE (guard);
        delays[(int) guard] = impulseDelayThePortTells ({ { 0, "os", 0.0f }, { 0, "guard", guard } });
    }
    EXPECT_GT (delays[1], delays[0]) << "the guard looks ahead";
    EXPECT_EQ (delays[1], delays[2]);
}

// The same for the oversampling factor, which sets the latency whether
// oversampling is on or off.
TEST (LilvHost, LatencyPortTellsTheDelayOfTheAudioWhateverTheFactor)
{
    std::map<int, int> delays;
    for (const auto factor : { 0.0f, 1.0f, 2.0f })
    {
        SCOPED_TRACE (factor);
        delays[(int) factor] = impulseDelayThePortTells ({ { 0, "os", 0.0f }, { 0, "osfactor", factor } });
    }
    EXPECT_GT (delays[2], delays[0]) << "16x has more latency than 4x";
}

struct Run
{
    const char* name;
    std::vector<ParameterChange> changes;
};

void PrintTo (const Run& run, std::ostream* os)
{
    *os << run.name;
}

class LilvHostAudio : public ::testing::TestWithParam<Run>
{
};

TEST_P (LilvHostAudio, SoundsExactlyLikeTheProcessorRunDirectly)
{
    const auto& run = GetParam();
    const auto input = zeph::test::testSignal (2, sampleRate);

    int directLatency = 0;
    const auto expected = zeph::test::runProcessorDirectly (input, sampleRate, blockSize, run.changes, &directLatency);
    const auto result = runLilvHost (pluginUri, input, run.changes);

    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_EQ (reportedLatency (result.output), directLatency);
    ASSERT_FALSE (result.audio.empty());
    EXPECT_LE (zeph::test::largestDifference (result.audio, expected), 1.0e-6f) << run.name;
    EXPECT_GT (zeph::test::largestDifference (result.audio, input), 0.05f) << run.name;
}

INSTANTIATE_TEST_SUITE_P (
    Runs, LilvHostAudio,
    ::testing::Values (Run { "factory_like_4x", { { 0, "drive", 6.0f }, { 0, "ceiling", -1.0f }, { 0, "softness", 20.0f } } },
                       Run { "factory_like_off", { { 0, "drive", 6.0f }, { 0, "ceiling", -1.0f }, { 0, "os", 0.0f } } },
                       Run { "changes_while_playing",
                             { { 0, "drive", 6.0f },
                               { 10, "drive", 18.0f },
                               { 20, "os", 0.0f },
                               { 30, "ceiling", -12.0f },
                               { 40, "bypass", 1.0f },
                               { 50, "softness", 100.0f },
                               { 60, "bypass", 0.0f },
                               { 70, "os", 1.0f } } }),
    [] (const auto& info) { return std::string (info.param.name); });

} // namespace

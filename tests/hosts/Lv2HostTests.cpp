// The built LV2 bundle, run by our small lilv host (zeph_lilv_host, on
// Debian's lilv) in a child process: it must be found by its absolute URI and
// sound exactly like the processor run directly.

#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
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

HostResult runLilvHost (const juce::String& uri, const Channels& input, const std::vector<ParameterChange>& changes,
                        const juce::StringArray& options = {})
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

    juce::StringArray args { ZEPH_LILV_HOST, ZEPH_LV2_BUNDLE, uri,
                             juce::String (sampleRate), juce::String (blockSize), juce::String ((int) numChannels),
                             inFile.getFullPathName(), outFile.getFullPathName() };
    args.addArray (options);
    // An LV2 host bypasses through the lv2:enabled port; JUCE's LV2 client
    // drives the plug-in's bypass parameter from it on every block.
    for (const auto& change : changes)
        args.add (juce::String (change.block) + ":"
                  + (juce::String (change.id) == "bypass" ? "enabled=" + juce::String (change.plain >= 0.5f ? 0 : 1)
                                                          : change.id + juce::String ("=") + juce::String (change.plain, 6)));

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

TEST (LilvHost, FindsThePluginByItsUriAndSeesItsParameters)
{
    const auto result = runLilvHost (pluginUri, zeph::test::testSignal (2, sampleRate, 0.1), {});
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_TRUE (result.output.contains ("parameters bypass ceiling drive os softness")) << result.output;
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

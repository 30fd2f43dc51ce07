// Host-style validation of the built plug-in binaries: the VST3 module and the
// LV2 bundle are loaded through JUCE's hosting classes and driven the way
// hosts drive them, across sample rates, block sizes (including a host that
// changes the size on every call and goes past what it announced), layouts,
// oversampling and bypass; with automation from another thread, state saved
// while audio runs, re-preparation at other rates and many instances.
//
// Every random choice comes from one seed, printed at the start; set
// ZEPH_SEED to replay a failure.

#include "tools/common/PluginHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <map>
#include <thread>
#include <vector>

namespace
{
using zeph::tools::PluginHost;

constexpr const char* lv2Uri = "https://zephaudio.com/plugins/zephclipper";
constexpr double sampleRates[] = { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0, 384000.0 };
constexpr int variableBlocks = -1; // announces 512, then every call a new size (see largestBlock)
constexpr int blockSizes[] = { 1, 16, 64, 512, 1024, 4096, variableBlocks };
constexpr int variableAnnounced = 512;

// The DC blocker after the clip stage lets a clipped tone's edges overshoot the
// ceiling a little: its 5 Hz corner droops a 1 kHz plateau by under 1 %, and the
// offset step of a tone starting at a random phase has not quite settled after
// the warm-up (seen: 2.0 % with softness 69 %).
constexpr float ceilingTolerance = 1.05f;
// The oversampled path's half-band filters shift the phases of a clipped
// tone's harmonics, so its peaks may sum to well above the ceiling (about 1.5
// times it at 22050 Hz, where the most harmonics fall into the transition
// band); a lost clip stage or a wrong gain lands far beyond this.
constexpr float oversampledTolerance = 2.5f;

constexpr double warmUpSeconds = 0.06; // ramps (30 ms), crossfades and the DC filter's start
constexpr double measureSeconds = 0.1;

juce::uint32 testSeed()
{
    static const juce::uint32 seed = [] {
        if (const char* text = std::getenv ("ZEPH_SEED"))
            return (juce::uint32) std::strtoul (text, nullptr, 10);
        // Fixed by default so that every run checks the same cases; set
        // ZEPH_SEED to explore others or to replay one.
        return (juce::uint32) 20261213;
    }();
    return seed;
}

/** A seed per test, derived from the run's seed, reported so it can be replayed. */
juce::Random seededRandom (const char* what)
{
    const auto seed = testSeed();
    std::cout << "[ seed ] " << what << ": ZEPH_SEED=" << seed << std::endl;
    ::testing::Test::RecordProperty ("ZEPH_SEED", std::to_string (seed));
    return juce::Random ((juce::int64) seed ^ juce::String (what).hashCode64());
}

/** The LV2 world reads ~/.lv2 when the format is created; the tests' private
    home gets a link to the freshly built bundle there. */
void makeBuiltLv2Visible()
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".lv2");
    folder.createDirectory();
    const auto link = folder.getChildFile ("ZephClipper.lv2");
    if (! link.isDirectory())
    {
        ASSERT_TRUE (juce::File (ZEPH_LV2_BUNDLE).createSymbolicLink (link, true)) << link.getFullPathName();
    }
}

struct FormatCase
{
    const char* name;
    PluginHost::Format format;

    /** VST3 forbids a host to pass more samples than it announced, and JUCE's
        VST3 wrapper relies on that: its channel scratch buffer (used for mono)
        is sized to the announced block, and a longer block overruns it before
        the processor sees it. So the varying VST3 host stays within what it
        announced; LV2 has no such limit, and there the host goes up to three
        times the announced size, which the processor splits. */
    int largestBlock (int announced) const { return format == PluginHost::Format::vst3 ? announced : 3 * announced; }

    /** JUCE's LV2 wrapper writes one fixed set of ports, the default stereo
        layout; mono is a VST3 (and processor) matter. */
    bool hasMonoLayout() const { return format == PluginHost::Format::vst3; }

    /** Parameter values a host sets on JUCE 7.0.5's LV2 hosting instance do not
        reach the plug-in (its own host tests drive the LV2 through lilv for
        that), so through this host the LV2 runs at its defaults: every rate
        and block size, but no oversampling, bypass or state variations. */
    bool hostParametersReachPlugin() const { return format == PluginHost::Format::vst3; }
};

void PrintTo (const FormatCase& format, std::ostream* os)
{
    *os << format.name;
}

bool load (PluginHost& host, const FormatCase& format, double rate, int block)
{
    return host.load (format.format == PluginHost::Format::vst3 ? juce::String (ZEPH_VST3_BUNDLE) : juce::String (lv2Uri),
                      format.format, rate, block);
}

/** Plain values of the clipper's float parameters, on their grids. */
struct Settings
{
    float driveDb = 0.0f;
    float ceilingDb = -0.3f;
    float softness = 20.0f;
    bool oversampling = true;
    bool bypass = false;

    static Settings random (juce::Random& random, bool oversampling, bool bypass)
    {
        const auto grid = [] (float v) { return std::round (v * 100.0f) / 100.0f; };
        return { grid (random.nextFloat() * 24.0f), grid (-random.nextFloat() * 24.0f),
                 std::round (random.nextFloat() * 1000.0f) / 10.0f, oversampling, bypass };
    }

    float ceilingGain() const { return std::pow (10.0f, ceilingDb * 0.05f); }

    juce::String describe() const
    {
        return "drive " + juce::String (driveDb, 2) + " ceiling " + juce::String (ceilingDb, 2) + " softness "
               + juce::String (softness, 2) + (oversampling ? " 4x" : " off") + (bypass ? " bypassed" : "");
    }
};

void setNormalised (PluginHost& host, const char* id, float normalised)
{
    auto* parameter = host.findParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (normalised);
    parameter->endChangeGesture();
}

void apply (PluginHost& host, const Settings& s)
{
    setNormalised (host, "drive", s.driveDb / 24.0f);
    setNormalised (host, "ceiling", (s.ceilingDb + 24.0f) / 24.0f);
    setNormalised (host, "softness", s.softness / 100.0f);
    setNormalised (host, "os", s.oversampling ? 1.0f : 0.0f);
    setNormalised (host, "bypass", s.bypass ? 1.0f : 0.0f);
}

/** A loud tone, well above any ceiling once driven. One tone only: clipping
    two would make intermodulation products near the DC blocker's corner,
    whose phase shift lifts the clipped plateaus above the ceiling. */
struct ToneSource
{
    ToneSource (double rate, juce::Random& random)
        : step (juce::MathConstants<double>::twoPi * 997.0 / rate), phase (random.nextDouble() * 6.0)
    {
    }

    float next (int channel) const { return (float) (1.4 * std::sin (phase + 0.3 * channel)); }
    void advance() { phase += step; }

    double step, phase;
};

/** Runs the hosted instance over a generated signal in host blocks and keeps
    input and output of the whole run. */
struct Run
{
    std::vector<std::vector<float>> input, output;
};

Run process (juce::AudioPluginInstance& instance, int channels, double rate, int announcedBlock, int variableLargest,
             int totalSamples, juce::Random& random)
{
    Run run;
    run.input.assign ((size_t) channels, std::vector<float> ((size_t) totalSamples));
    run.output = run.input;

    ToneSource tone (rate, random);
    for (int i = 0; i < totalSamples; ++i, tone.advance())
        for (int ch = 0; ch < channels; ++ch)
            run.input[(size_t) ch][(size_t) i] = tone.next (ch);

    const auto variable = variableLargest > 0;
    const auto largest = variable ? variableLargest : announcedBlock;
    juce::AudioBuffer<float> buffer (channels, largest);
    juce::MidiBuffer midi;
    for (int start = 0; start < totalSamples;)
    {
        const auto wanted = variable ? 1 + random.nextInt (largest) : announcedBlock;
        const auto length = juce::jmin (wanted, totalSamples - start);
        buffer.setSize (channels, length, false, false, true);
        for (int ch = 0; ch < channels; ++ch)
            buffer.copyFrom (ch, 0, run.input[(size_t) ch].data() + start, length);

        midi.clear();
        instance.processBlock (buffer, midi);

        for (int ch = 0; ch < channels; ++ch)
            std::copy_n (buffer.getReadPointer (ch), length, run.output[(size_t) ch].data() + start);
        start += length;
    }
    return run;
}

struct Problems
{
    juce::StringArray lines;
    void add (const juce::String& where, const juce::String& what) { lines.add (where + ": " + what); }
};

void checkRun (const Run& run, const Settings& settings, int latency, int measureFrom, const juce::String& where,
               Problems& problems)
{
    const auto c = settings.ceilingGain();
    for (size_t ch = 0; ch < run.output.size(); ++ch)
    {
        const auto& out = run.output[ch];
        const auto& in = run.input[ch];
        float worstCeiling = 0.0f, worstBypass = 0.0f;
        for (size_t i = 0; i < out.size(); ++i)
        {
            const auto y = out[i];
            if (! std::isfinite (y))
            {
                problems.add (where, "non-finite output at sample " + juce::String ((int) i));
                return;
            }
            if (y != 0.0f && std::abs (y) < FLT_MIN)
            {
                problems.add (where, "denormal output at sample " + juce::String ((int) i));
                return;
            }
            if ((int) i < measureFrom)
                continue;

            if (settings.bypass)
            {
                const auto dry = (int) i >= latency ? in[i - (size_t) latency] : 0.0f;
                worstBypass = juce::jmax (worstBypass, std::abs (y - dry));
            }
            else
            {
                worstCeiling = juce::jmax (worstCeiling, std::abs (y));
            }
        }

        const auto channel = " (channel " + juce::String ((int) ch) + ")";
        if (settings.bypass && worstBypass > 1.0e-5f)
            problems.add (where, "bypassed output is not the input delayed by the reported " + juce::String (latency)
                                     + " samples: off by " + juce::String (worstBypass) + channel);
        if (! settings.bypass && ! settings.oversampling && worstCeiling > c * ceilingTolerance)
            problems.add (where, "base-rate output " + juce::String (worstCeiling) + " above the ceiling " + juce::String (c) + channel);
        if (! settings.bypass && settings.oversampling && worstCeiling > c * oversampledTolerance)
            problems.add (where, "oversampled output " + juce::String (worstCeiling) + " far above the ceiling " + juce::String (c) + channel);
    }
}

class Validation : public ::testing::TestWithParam<FormatCase>
{
protected:
    // Before any host exists: each one's LV2 world reads the folders once.
    static void SetUpTestSuite() { makeBuiltLv2Visible(); }
};

TEST_P (Validation, EveryRateBlockSizeLayoutOversamplingAndBypass)
{
    const auto& format = GetParam();
    auto random = seededRandom (format.name);

    PluginHost host;
    ASSERT_TRUE (load (host, format, 48000.0, 512)) << host.getLastError();

    Problems problems;
    std::map<double, int> latencyAtRate;
    int combinations = 0;

    for (int channels : { 2, 1 })
    {
        if (! format.hasMonoLayout() && channels == 1)
            continue;
        ASSERT_TRUE (host.setChannelCount (channels)) << channels;
        for (int block : blockSizes)
            for (bool oversampling : { false, true })
                for (bool bypass : { false, true })
                    if (format.hostParametersReachPlugin() || (oversampling && ! bypass))
                        // The rate changes on every preparation, so each one also
                        // re-prepares a running instance at another rate.
                        for (double rate : sampleRates)
                        {
                            const auto variable = block == variableBlocks;
                            const auto announced = variable ? variableAnnounced : block;
                            const auto settings = format.hostParametersReachPlugin() ? Settings::random (random, oversampling, bypass) : Settings {};
                            const auto where = juce::String (format.name) + " " + juce::String (rate, 0) + " Hz, block "
                                               + (variable ? juce::String ("varying") : juce::String (block)) + ", "
                                               + (channels == 1 ? "mono" : "stereo") + ", " + settings.describe();
                            ++combinations;

                            // After preparing, as hosts do: JUCE's LV2 host builds a
                            // new plug-in instance there.
                            host.prepare (rate, announced);
                            if (format.hostParametersReachPlugin())
                                apply (host, settings);
                            auto& instance = *host.getInstance();

                            const auto warmUp = (int) (warmUpSeconds * rate);
                            const auto total = warmUp + (int) (measureSeconds * rate);
                            const auto run = process (instance, channels, rate, announced, variable ? format.largestBlock (announced) : 0, total, random);
                            const auto latency = instance.getLatencySamples();

                            if (latency <= 0)
                                problems.add (where, "reports no latency");
                            const auto known = latencyAtRate.find (rate);
                            if (known == latencyAtRate.end())
                                latencyAtRate[rate] = latency;
                            else if (known->second != latency)
                                problems.add (where, "latency " + juce::String (latency) + " differs from the "
                                                         + juce::String (known->second) + " reported before at this rate");

                            checkRun (run, settings, latency, warmUp, where, problems);
                        }
    }

    EXPECT_EQ (combinations, (format.hasMonoLayout() ? 2 : 1) * 7 * 7 * (format.hostParametersReachPlugin() ? 4 : 1));
    EXPECT_TRUE (problems.lines.isEmpty()) << problems.lines.size() << " problems, the first ones:\n"
                                           << problems.lines.joinIntoString ("\n", 0, 25);
}

TEST_P (Validation, AutomationFromAnotherThreadWhileProcessing)
{
    const auto& format = GetParam();
    if (! format.hostParametersReachPlugin())
        GTEST_SKIP() << "parameters set through JUCE's LV2 hosting do not reach the plug-in; the LV2's automation "
                        "is checked through lilv (LilvHostAudio.SoundsExactlyLikeTheProcessorRunDirectly/changes_while_playing)";
    auto random = seededRandom ((juce::String (format.name) + " automation").toRawUTF8());
    const auto automationSeed = random.nextInt64();

    PluginHost host;
    ASSERT_TRUE (load (host, format, 48000.0, 256)) << host.getLastError();
    host.prepare (48000.0, 256);
    auto& instance = *host.getInstance();

    std::vector<juce::AudioProcessorParameter*> parameters;
    for (const auto* id : { "drive", "ceiling", "softness", "os", "bypass" })
    {
        auto* parameter = host.findParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        parameters.push_back (parameter);
    }

    std::atomic<bool> stop { false };
    std::atomic<int> changes { 0 };
    std::thread automation ([&] {
        juce::Random automationRandom (automationSeed);
        while (! stop.load())
        {
            auto* parameter = parameters[(size_t) automationRandom.nextInt ((int) parameters.size())];
            // Hosts send edges as well as values in between.
            const auto value = automationRandom.nextInt (4) == 0 ? (float) automationRandom.nextInt (2) : automationRandom.nextFloat();
            parameter->setValue (value);
            ++changes;
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    ToneSource tone (48000.0, random);
    float largest = 0.0f;
    bool finite = true;
    // At least 600 blocks, and on until the automation thread made 200 changes.
    for (int block = 0; (block < 600 || changes.load() < 200) && block < 1000000; ++block)
    {
        for (int i = 0; i < 256; ++i, tone.advance())
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, i, tone.next (ch));
        midi.clear();
        instance.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
            {
                const auto y = buffer.getSample (ch, i);
                finite = finite && std::isfinite (y);
                largest = juce::jmax (largest, std::abs (y));
            }
        if (block % 50 == 0)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    stop = true;
    automation.join();

    EXPECT_GE (changes.load(), 200);
    EXPECT_TRUE (finite);
    // Bypassed, the loud input (1.6 at most) passes; otherwise the output stays
    // near a ceiling of at most 0 dB.
    EXPECT_LT (largest, 2.0f);
    for (auto* parameter : parameters)
    {
        const auto v = parameter->getValue();
        EXPECT_TRUE (std::isfinite (v) && v >= 0.0f && v <= 1.0f) << parameter->getName (64) << " = " << v;
    }
}

TEST_P (Validation, StateSavedWhileProcessingRestoresIntoAnotherInstance)
{
    const auto& format = GetParam();
    if (! format.hostParametersReachPlugin())
        GTEST_SKIP() << "parameters set through JUCE's LV2 hosting do not reach the plug-in";
    auto random = seededRandom ((juce::String (format.name) + " state").toRawUTF8());

    PluginHost source;
    ASSERT_TRUE (load (source, format, 44100.0, 128)) << source.getLastError();
    const auto settings = Settings::random (random, random.nextBool(), random.nextBool());
    source.prepare (44100.0, 128);
    apply (source, settings);
    auto& instance = *source.getInstance();

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 128);
        juce::MidiBuffer midi;
        juce::Random noise (1);
        while (! stop.load())
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 128; ++i)
                    buffer.setSample (ch, i, 2.0f * noise.nextFloat() - 1.0f);
            midi.clear();
            instance.processBlock (buffer, midi);
            ++blocks;
        }
    });

    // Let the values reach the plug-in, then save a few times while audio runs.
    while (blocks.load() < 20)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    juce::MemoryBlock saved;
    for (int i = 0; i < 5; ++i)
    {
        saved.reset();
        instance.getStateInformation (saved);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    }
    stop = true;
    audio.join();
    ASSERT_GT (saved.getSize(), 0u);

    PluginHost target;
    ASSERT_TRUE (load (target, format, 96000.0, 64)) << target.getLastError();
    target.prepare (96000.0, 64);
    target.getInstance()->setStateInformation (saved.getData(), (int) saved.getSize());

    // The host's parameter objects may learn the restored values through the
    // wrapper's messages: run the message loop until they did (or long enough
    // to show that they never will).
    const auto valuesArrived = [&] {
        for (const auto* id : { "drive", "ceiling", "softness", "os", "bypass" })
        {
            auto* from = source.findParameter (id);
            auto* to = target.findParameter (id);
            if (from != nullptr && to != nullptr && std::abs (to->getValue() - from->getValue()) > 1.0e-4f)
                return false;
        }
        return true;
    };
    for (int i = 0; i < 2000 && ! valuesArrived(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    for (const auto* id : { "drive", "ceiling", "softness", "os", "bypass" })
    {
        auto* from = source.findParameter (id);
        auto* to = target.findParameter (id);
        ASSERT_NE (from, nullptr);
        ASSERT_NE (to, nullptr);
        EXPECT_NEAR (to->getValue(), from->getValue(), 1.0e-4f) << id << " with " << settings.describe();
    }
}

TEST_P (Validation, ReleasedAndPreparedAgainAtAnotherRateBehavesLikeAFreshInstance)
{
    const auto& format = GetParam();
    if (! format.hostParametersReachPlugin())
        GTEST_SKIP() << "parameters set through JUCE's LV2 hosting do not reach the plug-in";
    auto random = seededRandom ((juce::String (format.name) + " reprepare").toRawUTF8());

    // The bypassed output is the input delayed by exactly the reported latency,
    // so it shows whether the delay line followed the new rate.
    const Settings bypassed { 6.0f, -3.0f, 20.0f, true, true };
    PluginHost host;
    ASSERT_TRUE (load (host, format, 44100.0, 512)) << host.getLastError();

    std::map<double, int> latencies;
    for (double rate : { 44100.0, 192000.0, 22050.0, 96000.0, 44100.0 })
    {
        host.prepare (rate, 512);
        apply (host, bypassed);
        const auto warmUp = (int) (warmUpSeconds * rate);
        const auto run = process (*host.getInstance(), 2, rate, 512, 0, warmUp + (int) (0.05 * rate), random);
        const auto latency = host.getInstance()->getLatencySamples();
        latencies[rate] = latency;

        Problems problems;
        checkRun (run, bypassed, latency, warmUp, juce::String (rate, 0) + " Hz", problems);
        EXPECT_TRUE (problems.lines.isEmpty()) << problems.lines.joinIntoString ("\n");
    }

    // A fresh instance at each rate reports what the re-prepared one did.
    for (const auto& [rate, latency] : latencies)
    {
        PluginHost fresh;
        ASSERT_TRUE (load (fresh, format, rate, 512)) << fresh.getLastError();
        fresh.prepare (rate, 512);
        process (*fresh.getInstance(), 2, rate, 512, 0, 512, random);
        EXPECT_EQ (fresh.getInstance()->getLatencySamples(), latency) << rate << " Hz";
    }
}

TEST_P (Validation, ManyInstancesOpenAndClose)
{
    const auto& format = GetParam();
    auto random = seededRandom ((juce::String (format.name) + " instances").toRawUTF8());

    // A project with a dozen instances loaded at once, then closed and reopened.
    for (int round = 0; round < 3; ++round)
    {
        std::vector<std::unique_ptr<PluginHost>> hosts;
        for (int i = 0; i < 12; ++i)
        {
            auto host = std::make_unique<PluginHost>();
            ASSERT_TRUE (load (*host, format, 48000.0, 256)) << "instance " << i << ": " << host->getLastError();
            if (i % 3 == 0 && format.hasMonoLayout())
            {
                ASSERT_TRUE (host->setChannelCount (1));
            }
            host->prepare (48000.0, 256);
            if (format.hostParametersReachPlugin())
                apply (*host, Settings::random (random, random.nextBool(), random.nextBool()));
            hosts.push_back (std::move (host));
        }

        for (auto& host : hosts)
        {
            const auto channels = host->getInstance()->getTotalNumInputChannels();
            const auto run = process (*host->getInstance(), channels, 48000.0, 256, 0, 2048, random);
            for (const auto& channel : run.output)
                for (auto y : channel)
                    ASSERT_TRUE (std::isfinite (y));
        }

        // Closed in an order other than opened.
        while (! hosts.empty())
            hosts.erase (hosts.begin() + random.nextInt ((int) hosts.size()));
    }
}

// A host that loads a project on a worker thread and closes it again at once,
// or that creates, restores and deletes instances one after another (as a
// validation host does): the restore leaves work for the plug-in's message
// thread, and that work must neither outlive nor race its instance. JUCE's
// LV2 client runs that thread inside the module, beside the host's threads.
TEST_P (Validation, RestoredFromAHostThreadAndClosedAtOnce)
{
    const auto& format = GetParam();
    auto random = seededRandom ((juce::String (format.name) + " restore and close").toRawUTF8());

    juce::MemoryBlock saved;
    {
        PluginHost source;
        ASSERT_TRUE (load (source, format, 48000.0, 256)) << source.getLastError();
        source.getInstance()->getStateInformation (saved);
    }
    ASSERT_GT (saved.getSize(), 0u);

    for (int round = 0; round < 40; ++round)
    {
        auto host = std::make_unique<PluginHost>();
        ASSERT_TRUE (load (*host, format, 48000.0, 256)) << "round " << round << ": " << host->getLastError();
        auto* instance = host->getInstance();

        // Two restores in a row from the worker, the second while the
        // plug-in's message thread may be installing the first. JUCE's
        // hosting takes the host's message thread for some of these calls, so
        // that thread keeps running meanwhile.
        std::atomic<bool> restored { false };
        std::thread worker ([&] {
            instance->setStateInformation (saved.getData(), (int) saved.getSize());
            juce::MemoryBlock again;
            instance->getStateInformation (again);
            instance->setStateInformation (again.getData(), (int) again.getSize());
            restored = true;
        });
        while (! restored.load())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        worker.join();

        // Closed at once, sometimes after the host's own loop ran briefly.
        if (random.nextBool())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        host.reset();
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, Validation,
                          ::testing::Values (FormatCase { "VST3", PluginHost::Format::vst3 },
                                             FormatCase { "LV2", PluginHost::Format::lv2 }),
                          [] (const auto& info) { return std::string (info.param.name); });

} // namespace

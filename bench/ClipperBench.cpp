// Cost of the clipper against the floor its design imposes.
//
//   (a) JUCE's 4x half-band IIR oversampler, up and down only;
//   (b) (a) plus the scalar clip curve per oversampled sample, and the scalar
//       clip curve per sample at the base rate; the same through JUCE's
//       oversampler at 16x, what the straightforward way to our 16x costs;
//   (c) the whole processBlock in the configurations users run;
//   (f) the built VST3 as a host runs it, through JUCE's hosting classes and
//       the plug-in's wrapper: what sits between a host and processBlock.
//
// Every benchmark processes 512-sample blocks at 48 kHz and counts processed
// sample frames as items; tools/bench-table.py turns the JSON output into ns
// per stereo sample, real-time factors and the ratios we track.

#include "plugins/zephclipper/dsp/ClipCurve.h"
#include "plugins/zephclipper/Processor.h"
#if defined(ZEPH_BUILT_VST3)
 #include "tools/common/PluginHost.h"
#endif

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <initializer_list>
#include <memory>
#include <random>
#include <utility>

namespace
{
using zeph::plugins::zephclipper::clipSample;
using zeph::plugins::zephclipper::Processor;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int numBlocks = 64;

// Noise that the default ceiling and +6 dB of drive clip often but not always.
juce::AudioBuffer<float> makeSource (int channels)
{
    juce::AudioBuffer<float> source (channels, blockSize * numBlocks);
    std::mt19937 rng (1234);
    std::uniform_real_distribution<float> dist (-0.9f, 0.9f);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < source.getNumSamples(); ++i)
            source.setSample (ch, i, dist (rng));
    return source;
}

// JUCE's half-band IIR oversampler at maximum quality without integer
// latency, 2^stages times: 2 stages for 4x, 4 for 16x.
std::unique_ptr<juce::dsp::Oversampling<float>> makeJuceOversampler (size_t stages = 2)
{
    auto os = std::make_unique<juce::dsp::Oversampling<float>> (
        (size_t) 2, stages, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
    os->initProcessing ((size_t) blockSize);
    os->reset();
    return os;
}

void finish (benchmark::State& state)
{
    state.SetItemsProcessed ((int64_t) state.iterations() * blockSize);
    state.counters["frames"] = blockSize;
}

// The gain the clipper applies before the clip curve at +6 dB of drive.
const float driveGain = juce::Decibels::decibelsToGain (6.0f);
const float defaultCeiling = juce::Decibels::decibelsToGain (-0.3f);

void prepareInput (juce::AudioBuffer<float>& block, const juce::AudioBuffer<float>& source, int index)
{
    for (int ch = 0; ch < block.getNumChannels(); ++ch)
        block.copyFrom (ch, 0, source, ch, (index % numBlocks) * blockSize, blockSize);
}

//==============================================================================
void BM_JuceOversampling (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    const auto source = makeSource (2);
    juce::AudioBuffer<float> block (2, blockSize);
    auto os = makeJuceOversampler();
    int index = 0;

    for (auto _ : state)
    {
        prepareInput (block, source, index++);
        juce::dsp::AudioBlock<float> audio (block);
        auto up = os->processSamplesUp (audio);
        benchmark::DoNotOptimize (up.getChannelPointer (0));
        os->processSamplesDown (audio);
        benchmark::ClobberMemory();
    }
    finish (state);
}

// Argument: JUCE's oversampling stages (2 for 4x, 4 for 16x).
void juceOversamplingScalarClip (benchmark::State& state, size_t stages)
{
    juce::ScopedNoDenormals noDenormals;
    const auto source = makeSource (2);
    juce::AudioBuffer<float> block (2, blockSize);
    auto os = makeJuceOversampler (stages);
    int index = 0;

    for (auto _ : state)
    {
        prepareInput (block, source, index++);
        block.applyGain (driveGain);
        juce::dsp::AudioBlock<float> audio (block);
        auto up = os->processSamplesUp (audio);
        for (size_t ch = 0; ch < up.getNumChannels(); ++ch)
        {
            auto* data = up.getChannelPointer (ch);
            for (size_t i = 0; i < up.getNumSamples(); ++i)
                data[i] = clipSample (data[i], defaultCeiling, 0.2f);
        }
        os->processSamplesDown (audio);
        benchmark::ClobberMemory();
    }
    finish (state);
}

void BM_JuceOversamplingScalarClip (benchmark::State& state)
{
    juceOversamplingScalarClip (state, 2);
}

void BM_JuceOversampling16xScalarClip (benchmark::State& state)
{
    juceOversamplingScalarClip (state, 4);
}

void BM_ScalarClipBaseRate (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    const auto source = makeSource (2);
    juce::AudioBuffer<float> block (2, blockSize);
    int index = 0;

    for (auto _ : state)
    {
        prepareInput (block, source, index++);
        block.applyGain (driveGain);
        for (int ch = 0; ch < 2; ++ch)
        {
            auto* data = block.getWritePointer (ch);
            for (int i = 0; i < blockSize; ++i)
                data[i] = clipSample (data[i], defaultCeiling, 0.2f);
        }
        benchmark::ClobberMemory();
    }
    finish (state);
}

//==============================================================================
enum class Phase
{
    steady = 0,
    oversamplingFade = 1,
    bypassFade = 2
};

void setParameter (juce::AudioProcessor& processor, const juce::String& id, float plainValue)
{
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            if (ranged->getParameterID() == id)
                ranged->setValueNotifyingHost (ranged->convertTo0to1 (plainValue));
}

// Arguments: oversampling (0 = off, 1 = 4x, 8 = 8x, 16 = 16x; 4x keeps the 1
// that results from before the other factors carry), softness %, channels,
// phase, and 1 to compute through the scalar clip curve and JUCE's
// oversampler instead.
void BM_Processor (benchmark::State& state)
{
    const bool oversampling = state.range (0) != 0;
    const auto factorChoice = state.range (0) == 16 ? 2.0f : (state.range (0) == 8 ? 1.0f : 0.0f);
    const auto softness = (float) state.range (1);
    const auto channels = (int) state.range (2);
    const auto phase = (Phase) state.range (3);
    const bool reference = state.range (4) != 0;

    Processor processor;
    processor.setReferenceProcessing (reference);
    const auto layout = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    processor.setBusesLayout ({ { layout }, { layout } });
    setParameter (processor, "drive", 6.0f);
    setParameter (processor, "softness", softness);
    setParameter (processor, "os", oversampling ? 1.0f : 0.0f);
    setParameter (processor, "osfactor", factorChoice);
    processor.prepareToPlay (sampleRate, blockSize);

    const auto source = makeSource (channels);
    juce::AudioBuffer<float> block (channels, blockSize);
    juce::MidiBuffer midi;
    auto* bypass = processor.getBypassParameter();

    // Let the smoothers settle so "steady" means steady.
    for (int i = 0; i < 8; ++i)
    {
        prepareInput (block, source, i);
        processor.processBlock (block, midi);
    }

    int index = 0;
    bool toggled = false;
    for (auto _ : state)
    {
        // The oversampling fade lasts 10 ms (about one block), the bypass fade
        // 30 ms (about three): switching at that pace keeps a fade running.
        if (phase == Phase::oversamplingFade)
        {
            toggled = ! toggled;
            setParameter (processor, "os", (toggled != oversampling) ? 1.0f : 0.0f);
        }
        else if (phase == Phase::bypassFade && index % 3 == 0)
        {
            toggled = ! toggled;
            bypass->setValueNotifyingHost (toggled ? 1.0f : 0.0f);
        }

        prepareInput (block, source, index++);
        processor.processBlock (block, midi);
        benchmark::ClobberMemory();
    }
    finish (state);
}

void processorArguments (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "os", "soft", "ch", "phase", "ref" });
    for (int os : { 0, 1 })
    {
        for (int soft : { 0, 20, 100 })
            for (int ch : { 1, 2 })
                b->Args ({ os, soft, ch, (int) Phase::steady, 0 });
        for (int phase : { (int) Phase::oversamplingFade, (int) Phase::bypassFade })
            for (int ch : { 1, 2 })
                b->Args ({ os, 20, ch, phase, 0 });
        b->Args ({ os, 20, 2, (int) Phase::steady, 1 });
    }
    // The reference processing knows the 4x path only.
    for (int os : { 8, 16 })
    {
        for (int soft : { 0, 20, 100 })
            for (int ch : { 1, 2 })
                b->Args ({ os, soft, ch, (int) Phase::steady, 0 });
        for (int phase : { (int) Phase::oversamplingFade, (int) Phase::bypassFade })
            b->Args ({ os, 20, 2, phase, 0 });
    }
}

// Stereo blocks of the noise through a prepared processor, after a few to let
// its smoothers settle, so "steady" means steady.
void runSteadyStereo (benchmark::State& state, juce::AudioProcessor& processor)
{
    const auto source = makeSource (2);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    for (int i = 0; i < 8; ++i)
    {
        prepareInput (block, source, i);
        processor.processBlock (block, midi);
    }

    int index = 0;
    for (auto _ : state)
    {
        prepareInput (block, source, index++);
        processor.processBlock (block, midi);
        benchmark::ClobberMemory();
    }
    finish (state);
}

// The stereo processor at softness 20 %, steady, with the given settings.
void processSteadyStereo (benchmark::State& state, std::initializer_list<std::pair<const char*, float>> settings)
{
    Processor processor;
    processor.setBusesLayout ({ { juce::AudioChannelSet::stereo() }, { juce::AudioChannelSet::stereo() } });
    setParameter (processor, "drive", 6.0f);
    for (const auto& [id, value] : settings)
        setParameter (processor, id, value);
    processor.prepareToPlay (sampleRate, blockSize);
    runSteadyStereo (state, processor);
}

// The output guard: arguments oversampling (0, 1) and guard (0 off, 1 peak,
// 2 true peak).
void BM_ProcessorGuard (benchmark::State& state)
{
    processSteadyStereo (state, { { "os", (float) state.range (0) }, { "guard", (float) state.range (1) } });
}

// Delta listening: arguments oversampling (0, 1) and delta (0 off, 1 on).
void BM_ProcessorDelta (benchmark::State& state)
{
    processSteadyStereo (state, { { "os", (float) state.range (0) }, { "delta", (float) state.range (1) } });
}

#if defined(ZEPH_BUILT_VST3)
// The built VST3 module, stereo, drive +6 dB, softness 20 %, steady: the
// settings of (c)'s stereo row. Argument: oversampling (0 = off, 1 = 4x).
void BM_HostedVst3 (benchmark::State& state)
{
    zeph::tools::PluginHost host;
    if (! host.load (ZEPH_BUILT_VST3, zeph::tools::PluginHost::Format::vst3, sampleRate, blockSize)
        || ! host.setChannelCount (2) || ! host.setParameterFromText ("drive", "6")
        || ! host.setParameterFromText ("softness", "20") || ! host.setParameterFromText ("os", state.range (0) != 0 ? "4x" : "off"))
    {
        state.SkipWithError (("cannot host " ZEPH_BUILT_VST3 ": " + host.getLastError()).toRawUTF8());
        return;
    }
    host.prepare (sampleRate, blockSize);
    runSteadyStereo (state, *host.getInstance());
    host.getInstance()->releaseResources();
}
#endif

BENCHMARK (BM_JuceOversampling);
BENCHMARK (BM_JuceOversamplingScalarClip);
BENCHMARK (BM_JuceOversampling16xScalarClip);
BENCHMARK (BM_ScalarClipBaseRate);
BENCHMARK (BM_Processor)->Apply (processorArguments);
BENCHMARK (BM_ProcessorGuard)->ArgNames ({ "os", "guard" })->ArgsProduct ({ { 0, 1 }, { 0, 1, 2 } });
BENCHMARK (BM_ProcessorDelta)->ArgNames ({ "os", "delta" })->ArgsProduct ({ { 0, 1 }, { 0, 1 } });
#if defined(ZEPH_BUILT_VST3)
BENCHMARK (BM_HostedVst3)->ArgNames ({ "os" })->DenseRange (0, 1);
#endif

} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

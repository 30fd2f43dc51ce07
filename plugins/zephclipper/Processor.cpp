#include "plugins/zephclipper/Processor.h"

#include "core/ParameterFactory.h"
#include "plugins/zephclipper/dsp/ClipCurve.h"
#include "plugins/zephclipper/dsp/ClipperChain.h"
#include "plugins/zephclipper/editor/Editor.h"
#include "plugins/zephclipper/FactoryPresets.h"

#include <cmath>

namespace zeph::plugins::zephclipper
{

namespace
{
    // Raw values of parameters that do not exist read as 0.
    const std::atomic<float> missingRawValue { 0.0f };

    const std::atomic<float>* rawValue (juce::AudioProcessorValueTreeState& apvts, const char* id)
    {
        if (auto* value = apvts.getRawParameterValue (id))
            return value;
        return &missingRawValue;
    }

    float readFinite (const std::atomic<float>* value, float fallback) noexcept
    {
        const auto v = value->load (std::memory_order_relaxed);
        return std::isfinite (v) ? v : fallback;
    }

    int oversamplingFactorFor (float choiceIndex) noexcept
    {
        return choiceIndex < 0.5f ? 4 : (choiceIndex < 1.5f ? 8 : 16);
    }

    OutputGuard::Mode guardModeFor (float choiceIndex) noexcept
    {
        if (choiceIndex < 0.5f)
            return OutputGuard::Mode::off;
        return choiceIndex < 1.5f ? OutputGuard::Mode::peak : OutputGuard::Mode::truePeak;
    }
} // namespace

core::PluginDescription Processor::makeDescription()
{
    // The version is the CMake project's, as JUCE hands it to every format.
    // State version 3 adds the session (preset, A/B); a session kept in a
    // project re-saved by a version-2 build is thereby known to be stale.
    return { "ZephClipper", JucePlugin_VersionString, 3, false };
}

Processor::ParameterList Processor::makeParameters()
{
    ParameterList list;
    list.push_back (core::ParameterFactory::makeDb ("drive", 1, "Drive", 0.0f, 24.0f, 0.0f));
    list.push_back (core::ParameterFactory::makeDb ("ceiling", 1, "Ceiling", -24.0f, 0.0f, -0.3f));
    list.push_back (core::ParameterFactory::makePercent ("softness", 1, "Softness", 20.0f));
    list.push_back (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "os", 1 }, "Oversampling",
                                                                  juce::StringArray { "off", "4x" }, 1));
    // The guard changes the latency, which hosts cannot follow sample by
    // sample, so it is a setting rather than something to automate.
    list.push_back (std::make_unique<juce::AudioParameterChoice> (
        juce::ParameterID { "guard", 2 }, "Guard", juce::StringArray { "off", "peak", "true peak" }, 0,
        juce::AudioParameterChoiceAttributes().withAutomatable (false)));
    list.push_back (core::ParameterFactory::makeDelta (2));
    // The rate the curve runs at while "os" is on. Apart from "os", so that
    // automation recorded of "os" keeps its meaning; like the guard it
    // changes the latency, so it is a setting rather than something to
    // automate.
    list.push_back (std::make_unique<juce::AudioParameterChoice> (
        juce::ParameterID { "osfactor", 3 }, "Oversampling Factor", juce::StringArray { "4x", "8x", "16x" }, 0,
        juce::AudioParameterChoiceAttributes().withAutomatable (false)));
    return list;
}

Processor::Processor()
    : ProcessorBase (makeDescription(), makeParameters(), makeFactoryPresets()), chain (std::make_unique<ClipperChain>())
{
    auto& apvts = getStateManager().apvts;
    driveValue = rawValue (apvts, "drive");
    ceilingValue = rawValue (apvts, "ceiling");
    softnessValue = rawValue (apvts, "softness");
    osValue = rawValue (apvts, "os");
    guardValue = rawValue (apvts, "guard");
    deltaValue = rawValue (apvts, "delta");
    osFactorValue = rawValue (apvts, "osfactor");

    // A change of the guard, from whatever thread, reaches the state tree on
    // the message thread; the host hears of the new latency from there. An
    // LV2 host reads the latency from a port after every run instead, often
    // faster than real time, when the message thread may not have caught up
    // for many blocks: there the audio thread tells it in the block in which
    // the audio's delay changes (followGuardSetting).
    if (! latencyFollowsTheAudio)
        getStateManager().setTreeChangeCallback ([this] { reportLatency(); });
}

Processor::~Processor()
{
    // A host may destroy the processor on a thread of its own while the
    // message thread updates the tree: this waits for a report in progress.
    getStateManager().setTreeChangeCallback ({});
}

int Processor::latencyFor (float guardChoice, float factorChoice) const noexcept
{
    const auto clipLatency = clipLatencies[(size_t) ClipperChain::factorIndex (oversamplingFactorFor (factorChoice))].load();
    return clipLatency + (guardModeFor (guardChoice) == OutputGuard::Mode::off ? 0 : guardLookAhead.load());
}

void Processor::reportLatency()
{
    setLatencySamples (latencyFor (readFinite (guardValue, 0.0f), readFinite (osFactorValue, 0.0f)));
}

void Processor::setReferenceProcessing (bool shouldUseReference) noexcept
{
    chain->setReferenceProcessing (shouldUseReference);
}

float Processor::transferCurve (float x, float ceilingGain, float softness) noexcept
{
    return clipSample (x, ceilingGain, softness);
}

juce::AudioProcessorEditor* Processor::createEditor()
{
    return new Editor (*this);
}

ClipperSettings Processor::readSettings() const noexcept
{
    // A non-finite raw value can only come from a damaged state; the defaults
    // keep the signal path sane until the parameter is set again.
    return { readFinite (driveValue, 0.0f),
             readFinite (ceilingValue, -0.3f),
             readFinite (softnessValue, 20.0f),
             readFinite (osValue, 1.0f) > 0.5f,
             guardModeFor (readFinite (guardValue, 0.0f)),
             readFinite (deltaValue, 0.0f) > 0.5f,
             isBypassRequested(),
             oversamplingFactorFor (readFinite (osFactorValue, 0.0f)) };
}

void Processor::prepareDsp (double sampleRate, int maxBlockSize)
{
    const auto settings = readSettings();
    chain->prepare (sampleRate, maxBlockSize, settings);
    for (const auto factor : { 4, 8, 16 })
        clipLatencies[(size_t) ClipperChain::factorIndex (factor)] = chain->clipLatencyFor (factor);
    guardLookAhead = chain->getGuardLookAhead();

    const auto totalLatency = chain->latencyFor (settings.guard, settings.oversamplingFactor);
    if (totalLatency != getLatencySamples())
        setLatencySamples (totalLatency);
}

void Processor::processDsp (juce::AudioBuffer<float>& block)
{
    const auto measured = chain->process (block, readSettings());

    for (int ch = 0; ch < measured.meteredChannels; ++ch)
        for (auto [meter, peak, rms] : { std::tuple { &inputMeter, measured.inputPeak[(size_t) ch], measured.inputRms[(size_t) ch] },
                                         std::tuple { &outputMeter, measured.outputPeak[(size_t) ch],
                                                      measured.outputRms[(size_t) ch] } })
        {
            core::atomicRaise (meter->peak[(size_t) ch], peak);
            core::atomicRaise (meter->rms[(size_t) ch], rms);
            if (peak > 1.0f)
                meter->clipped.store (true, std::memory_order_relaxed);
        }

    if (! std::isnan (measured.clipGainDb))
        core::atomicLower (gainReductionHold, measured.clipGainDb);
    core::atomicLower (guardReductionHold, measured.guardGainDb);
    if (measured.guardSafetyClamps >= 0)
        guardSafetyClamps.store (measured.guardSafetyClamps, std::memory_order_relaxed);

    // JUCE's LV2 client writes this into the latency port after the run.
    // Setting it takes the processor's listener lock once, as the client's
    // own handling of every parameter message in the run does; the client's
    // listeners only note the change.
    if (latencyFollowsTheAudio && measured.changedLatency >= 0)
        setLatencySamples (measured.changedLatency);
}

} // namespace zeph::plugins::zephclipper

#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace zeph::core
{

/** Builds the framework's float parameters with its fixed value texts. */
struct ParameterFactory
{
    /** Decibel parameter: step 0.01, text with one decimal and " dB". */
    static std::unique_ptr<juce::AudioParameterFloat> makeDb (const juce::String& id, int versionHint,
                                                              const juce::String& name, float minDb,
                                                              float maxDb, float defaultDb);

    /** Percent parameter 0 to 100: step 0.1, text as a whole number and " %". */
    static std::unique_ptr<juce::AudioParameterFloat> makePercent (const juce::String& id, int versionHint,
                                                                   const juce::String& name,
                                                                   float defaultPercent);

    /** The on/off parameter "bypass" that the processor base appends to every plug-in. */
    static std::unique_ptr<juce::AudioParameterBool> makeBypass();

    /** The on/off parameter "delta" (listen to what the plug-in takes away),
        for plug-ins that offer it; the bottom bar shows its toggle. */
    static std::unique_ptr<juce::AudioParameterBool> makeDelta (int versionHint);

    /** True for a monitoring switch ("bypass", "delta"): it chooses what the
        user listens to, not the sound being set up, so preset files never
        store it and loading a preset or resetting to defaults leaves it as it
        is. The host state carries it like any other parameter. */
    static bool isMonitoring (const juce::String& parameterId) noexcept;

    /** True for a monitoring switch that A/B leaves as it is. "bypass" is the
        exception: the A/B slots have always carried it, and projects and
        users rely on that. */
    static bool staysAcrossSlots (const juce::String& parameterId) noexcept;

    static juce::String dbText (float value);
    static juce::String percentText (float value);
};

} // namespace zeph::core

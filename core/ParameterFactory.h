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

    static juce::String dbText (float value);
    static juce::String percentText (float value);
};

} // namespace zeph::core

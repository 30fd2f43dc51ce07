#include "core/ParameterFactory.h"

#include <cmath>

namespace zeph::core
{

juce::String ParameterFactory::dbText (float value)
{
    return juce::String (value, 1) + " dB";
}

juce::String ParameterFactory::percentText (float value)
{
    // std::lround rounds halves away from zero, as the value texts require.
    return juce::String (static_cast<long long> (std::lround (value))) + " %";
}

std::unique_ptr<juce::AudioParameterFloat> ParameterFactory::makeDb (const juce::String& id, int versionHint,
                                                                     const juce::String& name, float minDb,
                                                                     float maxDb, float defaultDb)
{
    return std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { id, versionHint }, name, juce::NormalisableRange<float> (minDb, maxDb, 0.01f, 1.0f),
        defaultDb,
        juce::AudioParameterFloatAttributes().withStringFromValueFunction ([] (float v, int) { return dbText (v); }));
}

std::unique_ptr<juce::AudioParameterFloat> ParameterFactory::makePercent (const juce::String& id, int versionHint,
                                                                          const juce::String& name,
                                                                          float defaultPercent)
{
    return std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { id, versionHint }, name, juce::NormalisableRange<float> (0.0f, 100.0f, 0.1f, 1.0f),
        defaultPercent,
        juce::AudioParameterFloatAttributes().withStringFromValueFunction ([] (float v, int) {
            return percentText (v);
        }));
}

std::unique_ptr<juce::AudioParameterBool> ParameterFactory::makeBypass()
{
    return std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "bypass", 1 }, "Bypass", false);
}

} // namespace zeph::core

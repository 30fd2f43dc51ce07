/*
 * Builds JUCE parameters with fixed ranges and value texts, and classifies parameter IDs through
 * one small table. The make functions hand ownership to the caller, and the two float builders
 * install the text functions as display callbacks. Both ID queries go through the same lookup, so
 * they cannot disagree about which IDs are listed.
 */
#include "core/ParameterFactory.h"

#include <array>
#include <cmath>

namespace zeph::core
{

namespace
{
    struct MonitoringSwitch
    {
        const char* id;
        bool staysAcrossSlots;
    };

    // The IDs must match those given to makeBypass and makeDelta exactly; a mismatch would let
    // presets store and reset that switch.
    constexpr std::array monitoringSwitches { MonitoringSwitch { "bypass", false }, MonitoringSwitch { "delta", true } };

    // Returns a pointer into the constant table, valid for the program's lifetime, or null for an
    // ordinary parameter. The comparison is case-sensitive.
    const MonitoringSwitch* findMonitoringSwitch (const juce::String& parameterId) noexcept
    {
        for (const auto& entry : monitoringSwitches)
            if (parameterId == entry.id)
                return &entry;
        return nullptr;
    }
} // namespace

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
    // A skew of 1 keeps the range linear. The text is coarser than the step, so -6.04 and -6.00
    // both read "-6.0 dB".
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
            // Only the text is rounded: 12.5 stays the value but reads "13 %".
            return percentText (v);
        }));
}

std::unique_ptr<juce::AudioParameterBool> ParameterFactory::makeBypass()
{
    return std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "bypass", 1 }, "Bypass", false);
}

std::unique_ptr<juce::AudioParameterBool> ParameterFactory::makeDelta (int versionHint)
{
    return std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "delta", versionHint }, "Delta", false);
}

bool ParameterFactory::isMonitoring (const juce::String& parameterId) noexcept
{
    return findMonitoringSwitch (parameterId) != nullptr;
}

bool ParameterFactory::staysAcrossSlots (const juce::String& parameterId) noexcept
{
    const auto* entry = findMonitoringSwitch (parameterId);
    // An unlisted ID also gives false, so false alone does not identify "bypass".
    return entry != nullptr && entry->staysAcrossSlots;
}

} // namespace zeph::core

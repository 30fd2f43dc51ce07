#pragma once

#include "core/FactoryPreset.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <vector>

namespace zeph::core
{

/** Named presets: the plug-in's factory bank followed by user preset files in the per-user
    folder. Tracks the current preset and whether the parameters moved since it was loaded
    or saved. Message thread only; listeners hear about loads, saves and deletes. */
class PresetManager : public juce::ChangeBroadcaster
{
public:
    PresetManager (juce::AudioProcessorValueTreeState& apvts, juce::String pluginName,
                   std::vector<FactoryPreset> factoryPresets);
    ~PresetManager() override;

    /** The user preset folder; not created here. Invalid when there is no per-user folder. */
    juce::File presetDirectory() const;

    juce::StringArray getFactoryPresetNames() const;
    /** Names of the user preset files, read afresh and in natural order. */
    juce::StringArray getUserPresetNames() const;
    /** Factory names first, then user names; a user file named like a factory preset appears twice. */
    juce::StringArray getAllPresetNames() const;

    /** Factory presets take precedence over user files of the same name. */
    bool loadPreset (const juce::String& name);
    bool savePreset (const juce::String& name);
    /** Factory names are ignored. */
    void deletePreset (const juce::String& name);
    /** Steps through the combined list with wrap-around; without a current preset it loads the first. */
    void selectAdjacentPreset (int delta);
    /** Every parameter except bypass to its default. */
    void resetToDefaults();

    juce::String getCurrentPresetName() const { return currentPresetName; }
    bool isModified() const;
    void takeSnapshot();

    /** Changes smaller than this are not sent to the host. */
    static constexpr float changeThreshold = 1.0e-6f;
    /** Normalised distance from the snapshot that counts as a modification. */
    static constexpr float modifiedThreshold = 1.0e-4f;

private:
    /** Defaults for every parameter except bypass, overridden by the given plain values. */
    void applyPreset (const std::vector<FactoryValue>& values);
    void makeCurrent (const juce::String& name);
    const FactoryPreset* findFactoryPreset (const juce::String& name) const;

    juce::AudioProcessorValueTreeState& apvts;
    const juce::String pluginName;
    const std::vector<FactoryPreset> factoryPresets;
    juce::String currentPresetName;
    std::map<juce::String, float> snapshot;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetManager)
};

} // namespace zeph::core

#pragma once

#include "core/FactoryPreset.h"
#include "core/StateManager.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <vector>

namespace zeph::core
{

/** Named presets: the plug-in's factory bank followed by user preset files in the per-user
    folder. Tracks the current preset and whether the parameters moved since it was loaded
    or saved, and hands both to the host state's session, so a reopened project shows them
    as they were. Loads, steps and resets are undo steps of their own. Message thread only;
    listeners hear about loads, saves, deletes and restored sessions. */
class PresetManager : public juce::ChangeBroadcaster,
                      private StateManager::SessionPart
{
public:
    PresetManager (StateManager& stateManager, juce::String pluginName,
                   std::vector<FactoryPreset> factoryPresets);
    ~PresetManager() override;

    /** The answer to a name typed for saving. */
    struct NameCheck
    {
        enum Verdict
        {
            accepted,      ///< saved as typed (blanks at either end aside)
            adjusted,      ///< saved as `name`: characters a file name cannot hold were left out or it was cut
            empty,         ///< nothing but blanks
            unusable,      ///< nothing a file name can hold
            reserved,      ///< a factory preset's name or the no-preset text, in any case
            startsWithDot, ///< would be a hidden file, or no name at all ("..")
            caseClash      ///< a user preset of the same name in another case exists (`existing`)
        };

        Verdict verdict = empty;
        /** The name the preset is saved, listed, shown and stepped under. */
        juce::String name;
        /** For caseClash: the user preset whose name differs only in case. */
        juce::String existing;

        bool canSave() const noexcept { return verdict == accepted || verdict == adjusted; }
    };

    /** One rule for every name the user saves under: blanks at either end go, then
        whatever juce::File::createLegalFileName removes or cuts, so the name is the
        file's. Empty results, names starting with a dot, factory names, the no-preset
        text and a name that only the case sets apart from a user preset are refused. */
    NameCheck checkName (const juce::String& typed) const;

    /** What the header shows when no preset is current; no preset may take this name. */
    static constexpr const char* noPresetName = "default";

    /** The user preset folder; not created here. Invalid when there is no per-user folder. */
    juce::File presetDirectory() const;

    juce::StringArray getFactoryPresetNames() const;
    /** Names of the user preset files, read afresh and in natural order. */
    juce::StringArray getUserPresetNames() const;
    /** Factory names first, then user names; a user file named like a factory preset appears twice. */
    juce::StringArray getAllPresetNames() const;

    /** Factory presets take precedence over user files of the same name. */
    bool loadPreset (const juce::String& name);
    /** Saves under checkName (name).name; false when the name is refused or writing failed. */
    bool savePreset (const juce::String& name);
    /** Factory names are ignored. Deleting the current preset leaves none current, so the
        parameters are compared with their defaults from then on. */
    void deletePreset (const juce::String& name);
    /** Steps through the combined list with wrap-around; without a current preset it loads the first. */
    void selectAdjacentPreset (int delta);
    /** Every parameter except the monitoring switches to its default. */
    void resetToDefaults();

    juce::String getCurrentPresetName() const { return currentPresetName; }
    bool isModified() const;
    void takeSnapshot();

    /** Changes smaller than this are not sent to the host. */
    static constexpr float changeThreshold = 1.0e-6f;
    /** Normalised distance from the snapshot that counts as a modification. */
    static constexpr float modifiedThreshold = 1.0e-4f;

private:
    void writeSession (juce::ValueTree& session) const override;
    void readSession (const juce::ValueTree& session) override;

    /** Defaults for every parameter except the monitoring switches, overridden by the given plain values,
        as one undo step. */
    void applyPreset (const std::vector<FactoryValue>& values);
    void makeCurrent (const juce::String& name);
    /** No preset current: the parameters are compared with their defaults. */
    void clearCurrent();
    const FactoryPreset* findFactoryPreset (const juce::String& name) const;

    StateManager& stateManager;
    juce::AudioProcessorValueTreeState& apvts;
    const juce::String pluginName;
    const std::vector<FactoryPreset> factoryPresets;
    juce::String currentPresetName;
    std::map<juce::String, float> snapshot;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetManager)
};

} // namespace zeph::core

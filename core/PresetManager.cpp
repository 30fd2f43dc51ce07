#include "core/PresetManager.h"

#include "core/PresetFile.h"

#include <cmath>

namespace zeph::core
{

namespace
{
    constexpr const char* bypassId = "bypass";

    void setNormalised (juce::RangedAudioParameter& parameter, float normalised)
    {
        if (std::abs (parameter.getValue() - normalised) <= PresetManager::changeThreshold)
            return;

        parameter.beginChangeGesture();
        parameter.setValueNotifyingHost (normalised);
        parameter.endChangeGesture();
    }
} // namespace

PresetManager::PresetManager (juce::AudioProcessorValueTreeState& state, juce::String name,
                              std::vector<FactoryPreset> presets)
    : apvts (state), pluginName (std::move (name)), factoryPresets (std::move (presets))
{
    takeSnapshot();
}

PresetManager::~PresetManager() = default;

juce::File PresetManager::presetDirectory() const
{
    return PresetFile::folderFor (pluginName);
}

juce::StringArray PresetManager::getFactoryPresetNames() const
{
    juce::StringArray names;
    for (const auto& preset : factoryPresets)
        names.add (preset.name);
    return names;
}

juce::StringArray PresetManager::getUserPresetNames() const
{
    juce::StringArray names;
    const auto folder = presetDirectory();
    if (folder == juce::File() || ! folder.isDirectory())
        return names;

    const auto pattern = juce::String ("*") + PresetFile::extension;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, pattern))
    {
        // A file called only ".zephpreset" has no name that could be loaded back.
        if (auto name = file.getFileName().upToLastOccurrenceOf (".", false, false); name.isNotEmpty())
            names.add (name);
    }

    names.sortNatural();
    return names;
}

juce::StringArray PresetManager::getAllPresetNames() const
{
    auto names = getFactoryPresetNames();
    names.addArray (getUserPresetNames());
    return names;
}

const FactoryPreset* PresetManager::findFactoryPreset (const juce::String& name) const
{
    for (const auto& preset : factoryPresets)
        if (preset.name == name)
            return &preset;
    return nullptr;
}

bool PresetManager::loadPreset (const juce::String& name)
{
    if (const auto* preset = findFactoryPreset (name))
    {
        applyPreset (preset->values);
        makeCurrent (name);
        return true;
    }

    // Everything that can fail is checked before the first parameter moves.
    const auto values = PresetFile::read (PresetFile::fileFor (presetDirectory(), name));
    if (! values.has_value())
        return false;

    applyPreset (*values);
    makeCurrent (name);
    return true;
}

bool PresetManager::savePreset (const juce::String& name)
{
    const auto folder = presetDirectory();
    const auto file = PresetFile::fileFor (folder, name);
    if (file == juce::File() || folder.createDirectory().failed())
        return false;

    auto state = apvts.copyState();
    for (int i = state.getNumChildren(); --i >= 0;)
        if (state.getChild (i).getProperty ("id").toString() == bypassId)
            state.removeChild (i, nullptr);

    const auto xml = state.createXml();
    if (xml == nullptr || ! xml->writeTo (file))
        return false;

    currentPresetName = name;
    takeSnapshot();
    sendChangeMessage();
    return true;
}

void PresetManager::deletePreset (const juce::String& name)
{
    if (findFactoryPreset (name) != nullptr)
        return;

    if (const auto file = PresetFile::fileFor (presetDirectory(), name); file != juce::File())
        file.deleteFile();

    if (currentPresetName == name)
        currentPresetName.clear();

    sendChangeMessage();
}

void PresetManager::selectAdjacentPreset (int delta)
{
    const auto names = getAllPresetNames();
    const auto count = names.size();
    if (count == 0)
        return;

    const auto index = names.indexOf (currentPresetName);
    const auto target = index < 0 ? 0 : (int) (((juce::int64) index + count + delta) % count + count) % count;
    loadPreset (names[target]);
}

void PresetManager::resetToDefaults()
{
    for (auto* parameter : apvts.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (ranged->getParameterID() != bypassId)
                setNormalised (*ranged, ranged->getDefaultValue());
}

bool PresetManager::isModified() const
{
    for (auto* parameter : apvts.processor.getParameters())
    {
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        {
            const auto entry = snapshot.find (ranged->getParameterID());
            if (entry != snapshot.end() && std::abs (ranged->getValue() - entry->second) > modifiedThreshold)
                return true;
        }
    }
    return false;
}

void PresetManager::takeSnapshot()
{
    snapshot.clear();
    for (auto* parameter : apvts.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            snapshot[ranged->getParameterID()] = ranged->getValue();
}

void PresetManager::applyPreset (const std::vector<FactoryValue>& values)
{
    // The end result is that of a reset to defaults followed by the listed values, but
    // each parameter moves at most once, straight to its final value: a parameter that
    // already has it tells the host nothing, and the audio thread never sees a default
    // that the preset overrides.
    for (const auto& [parameter, normalised] : PresetFile::targetsFor (apvts.processor.getParameters(), values))
        setNormalised (*parameter, normalised);
}

void PresetManager::makeCurrent (const juce::String& name)
{
    currentPresetName = name;
    takeSnapshot();
    sendChangeMessage();
}

} // namespace zeph::core

#include "core/PresetManager.h"

#include "core/ParameterFactory.h"
#include "core/PresetFile.h"

#include <cmath>

namespace zeph::core
{

namespace
{
    const juce::Identifier presetNameId { "presetName" };
    const juce::Identifier snapshotType { "SNAPSHOT" };

    void setNormalised (juce::RangedAudioParameter& parameter, float normalised)
    {
        if (std::abs (parameter.getValue() - normalised) <= PresetManager::changeThreshold)
            return;

        parameter.beginChangeGesture();
        parameter.setValueNotifyingHost (normalised);
        parameter.endChangeGesture();
    }
} // namespace

PresetManager::PresetManager (StateManager& state, juce::String name, std::vector<FactoryPreset> presets)
    : stateManager (state), apvts (state.apvts), pluginName (std::move (name)), factoryPresets (std::move (presets))
{
    takeSnapshot();
    stateManager.setSessionPart (this);
}

PresetManager::~PresetManager()
{
    stateManager.setSessionPart (nullptr);
}

PresetManager::NameCheck PresetManager::checkName (const juce::String& typed) const
{
    NameCheck check;
    const auto trimmed = typed.trim();
    if (trimmed.isEmpty())
        return check;

    // The name is the file's: the list reads names back from file names, so a
    // name that only the header kept would lead stepping and the list apart.
    check.name = juce::File::createLegalFileName (trimmed).trim();
    if (check.name.isEmpty())
    {
        check.verdict = NameCheck::unusable;
        return check;
    }

    // A leading dot makes a hidden file that the list never shows again, and
    // "." or ".." name no file at all.
    if (check.name.startsWithChar ('.'))
    {
        check.verdict = NameCheck::startsWithDot;
        return check;
    }

    // A user preset under a factory name could never be loaded (the factory
    // preset wins), and one under the no-preset text would look like none.
    // Case does not set names apart, neither for the eye nor on file systems
    // that ignore it.
    auto isReserved = check.name.equalsIgnoreCase (noPresetName);
    for (const auto& preset : factoryPresets)
        isReserved = isReserved || check.name.equalsIgnoreCase (preset.name);

    if (isReserved)
    {
        check.verdict = NameCheck::reserved;
        return check;
    }

    // Names that differ only in case are two files on Linux and one on
    // Windows: a project moved between the two would find the other preset.
    // Saving under exactly the same name overwrites, as before.
    for (const auto& user : getUserPresetNames())
        if (user != check.name && user.equalsIgnoreCase (check.name))
        {
            check.verdict = NameCheck::caseClash;
            check.existing = user;
            return check;
        }

    check.verdict = check.name == trimmed ? NameCheck::accepted : NameCheck::adjusted;
    return check;
}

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

bool PresetManager::savePreset (const juce::String& typedName)
{
    const auto check = checkName (typedName);
    if (! check.canSave())
        return false;

    // A host restore still waiting would otherwise replace the name saved here.
    stateManager.completePendingRestore();

    const auto& name = check.name;
    const auto folder = presetDirectory();
    const auto file = PresetFile::fileFor (folder, name);
    if (file == juce::File() || folder.createDirectory().failed())
        return false;

    auto state = apvts.copyState();
    for (int i = state.getNumChildren(); --i >= 0;)
        if (ParameterFactory::isMonitoring (state.getChild (i).getProperty ("id").toString()))
            state.removeChild (i, nullptr);

    const auto xml = state.createXml();
    if (xml == nullptr || ! xml->writeTo (file))
        return false;

    makeCurrent (name);
    return true;
}

void PresetManager::deletePreset (const juce::String& name)
{
    if (findFactoryPreset (name) != nullptr)
        return;

    stateManager.completePendingRestore();
    if (const auto file = PresetFile::fileFor (presetDirectory(), name); file != juce::File())
        file.deleteFile();

    if (currentPresetName == name)
        clearCurrent();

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
    applyPreset ({});
}

bool PresetManager::isModified() const
{
    for (auto* parameter : apvts.processor.getParameters())
    {
        // A preset stores no monitoring switch, so switching one (bypass,
        // delta) changes what is heard, not the preset.
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
            ranged != nullptr && ! ParameterFactory::isMonitoring (ranged->getParameterID()))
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
    stateManager.sessionChanged();
}

void PresetManager::applyPreset (const std::vector<FactoryValue>& values)
{
    // A step of its own: undo takes back the preset alone, neither what came
    // before it (a click still in the open step) nor what follows.
    stateManager.beginUndoStep();

    // The end result is that of a reset to defaults followed by the listed values, but
    // each parameter moves at most once, straight to its final value: a parameter that
    // already has it tells the host nothing, and the audio thread never sees a default
    // that the preset overrides.
    for (const auto& [parameter, normalised] : PresetFile::targetsFor (apvts.processor.getParameters(), values))
        setNormalised (*parameter, normalised);

    stateManager.beginUndoStep();
}

void PresetManager::makeCurrent (const juce::String& name)
{
    currentPresetName = name;
    takeSnapshot();
    sendChangeMessage();
}

void PresetManager::clearCurrent()
{
    // No preset means the defaults, as on a fresh instance: the modified mark
    // then says whether the parameters are still there.
    currentPresetName.clear();
    snapshot.clear();
    for (auto* parameter : apvts.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            snapshot[ranged->getParameterID()] = ranged->getDefaultValue();
    stateManager.sessionChanged();
}

void PresetManager::writeSession (juce::ValueTree& session) const
{
    // Without a preset the snapshot holds the defaults, which need no saving.
    if (currentPresetName.isEmpty())
        return;

    session.setProperty (presetNameId, currentPresetName, nullptr);
    juce::ValueTree values (snapshotType);
    for (const auto& [id, normalised] : snapshot)
        values.setProperty (id, (double) normalised, nullptr);
    session.appendChild (values, nullptr);
}

void PresetManager::readSession (const juce::ValueTree& session)
{
    const auto name = session[presetNameId].toString();
    if (name.isEmpty())
    {
        clearCurrent();
        sendChangeMessage();
        return;
    }

    // A parameter the project did not know (or a damaged value) has no entry
    // and so never counts as modified.
    currentPresetName = name;
    snapshot.clear();
    const auto values = session.getChildWithName (snapshotType);
    for (auto* parameter : apvts.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (const auto& stored = values[ranged->getParameterID()]; stored.isDouble() || stored.isInt())
                if (const auto normalised = (double) stored; normalised >= 0.0 && normalised <= 1.0)
                    snapshot[ranged->getParameterID()] = (float) normalised;
    sendChangeMessage();
}

} // namespace zeph::core

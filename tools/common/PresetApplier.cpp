#include "tools/common/PresetApplier.h"

#include "core/PresetFile.h"
#include "core/PresetManager.h"
#include "plugins/zephclipper/FactoryPresets.h"
#include "plugins/zephclipper/Processor.h"

#include <cmath>

namespace zeph::tools
{

std::optional<std::vector<core::FactoryValue>> PresetApplier::resolve (const juce::String& nameOrPath,
                                                                       juce::String& error)
{
    for (auto& preset : plugins::zephclipper::makeFactoryPresets())
        if (preset.name == nameOrPath)
            return std::move (preset.values);

    // A path only when it points at a file: preset names may contain slashes too.
    const auto pathLike = nameOrPath.containsChar ('/') || nameOrPath.endsWith (core::PresetFile::extension);
    if (pathLike && juce::File::getCurrentWorkingDirectory().getChildFile (nameOrPath).existsAsFile())
    {
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (nameOrPath);
        if (auto values = core::PresetFile::read (file))
            return values;
        error = "not a readable preset file: " + file.getFullPathName();
        return std::nullopt;
    }

    const auto folder = core::PresetFile::folderFor (plugins::zephclipper::Processor::makeDescription().name);
    const auto file = core::PresetFile::fileFor (folder, nameOrPath);
    if (file.existsAsFile())
    {
        if (auto values = core::PresetFile::read (file))
            return values;
        error = "not a readable preset file: " + file.getFullPathName();
        return std::nullopt;
    }

    error = "no factory preset, preset file or user preset named \"" + nameOrPath + "\""
            + (folder == juce::File() ? juce::String (" (no per-user folder)") : " in " + folder.getFullPathName());
    return std::nullopt;
}

bool PresetApplier::apply (PluginHost& host, const std::vector<core::FactoryValue>& values, juce::String& error)
{
    // The hosted parameters only know normalised values; the clipper's own parameter
    // definitions turn the preset's plain values into them exactly as a load inside
    // the plug-in does.
    juce::OwnedArray<juce::AudioProcessorParameter> definitions;
    juce::Array<juce::AudioProcessorParameter*> parameters;
    for (auto& parameter : plugins::zephclipper::Processor::makeParameters())
        parameters.add (definitions.add (parameter.release()));

    for (const auto& [definition, normalised] : core::PresetFile::targetsFor (parameters, values))
    {
        auto* hosted = host.findParameter (definition->getParameterID());
        if (hosted == nullptr)
        {
            // An earlier build, made before the parameter existed, sounds as
            // this one does with it at its default: it can still render the
            // preset, which is how a change is checked against the build before.
            const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (definition);
            if (ranged != nullptr && ranged->getVersionHint() > 1 && normalised == ranged->getDefaultValue())
                continue;
            error = "the plug-in has no parameter " + definition->getParameterID();
            return false;
        }
        if (std::abs (hosted->getValue() - normalised) <= core::PresetManager::changeThreshold)
            continue;

        hosted->beginChangeGesture();
        hosted->setValueNotifyingHost (normalised);
        hosted->endChangeGesture();
    }
    return true;
}

} // namespace zeph::tools

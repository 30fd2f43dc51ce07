#pragma once

#include "core/FactoryPreset.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>
#include <utility>
#include <vector>

namespace zeph::core
{

/** Where user preset files live and how one is read. Shared by the preset manager and by
    tools that apply a preset to a hosted plug-in, so both follow the same rules. */
struct PresetFile
{
    static constexpr const char* extension = ".zephpreset";

    /** Preset files are a few hundred bytes; anything far larger is not one of ours and
        is refused before it is read, so a stray huge file cannot exhaust memory. */
    static constexpr juce::int64 maxFileBytes = 1024 * 1024;

    /** A preset nests two levels (the state and its parameters); documents
        nested deeper than this are refused before they are parsed, since the
        XML parser recurses once per level and a thread's stack is small. */
    static constexpr int maxNestingDepth = 32;

    /** The user preset folder of a plug-in; invalid when no per-user folder can be determined. */
    static juce::File folderFor (const juce::String& pluginName);

    /** The file a preset name maps to; invalid when the folder is invalid or the name has no
        legal characters left. */
    static juce::File fileFor (const juce::File& folder, const juce::String& presetName);

    /** The values of a preset file, in document order, without monitoring switches, children lacking an
        ID or a value, and values that are not finite. Empty optional when the file is missing,
        not a regular file, too large, nested too deeply or not a valid preset document. */
    static std::optional<std::vector<FactoryValue>> read (const juce::File& file);

    /** The same from document text already in memory. */
    static std::optional<std::vector<FactoryValue>> parse (const juce::String& text);

    using Targets = std::vector<std::pair<juce::RangedAudioParameter*, float>>;

    /** What loading a preset with these plain values sets: every ranged parameter except
        the monitoring switches, in list order, with its normalised default or, when listed, the listed value
        snapped into its range (a later entry for the same ID wins). Unknown IDs are ignored. */
    static Targets targetsFor (const juce::Array<juce::AudioProcessorParameter*>& parameters,
                               const std::vector<FactoryValue>& values);
};

} // namespace zeph::core

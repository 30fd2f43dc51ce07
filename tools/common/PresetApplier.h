#pragma once

#include "core/FactoryPreset.h"
#include "tools/common/PluginHost.h"

#include <optional>
#include <vector>

namespace zeph::tools
{

/** Applies a ZephClipper preset to a hosted instance the way the plug-in's own preset
    load does: every parameter except bypass to its default, then the preset's values. */
struct PresetApplier
{
    /** The plain values of a factory preset (exact name), of a .zephpreset file given by
        path, or of a user preset by name from the current user's preset folder, in that
        order. Empty optional with a message in error when none of them is found or readable. */
    static std::optional<std::vector<core::FactoryValue>> resolve (const juce::String& nameOrPath, juce::String& error);

    /** Sets the hosted parameters; returns false with a message in error if the instance
        lacks a parameter the preset manager would set. */
    static bool apply (PluginHost& host, const std::vector<core::FactoryValue>& values, juce::String& error);
};

} // namespace zeph::tools

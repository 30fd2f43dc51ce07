#pragma once

#include "core/JuceCompat.h"

namespace zeph::core
{

/** The maker's folder below the per-user root (core/JuceCompat.h, and the
    platform layer for the session log): the session log, the presets and the
    editor scale of every plug-in live under it. */
inline constexpr const char* companyFolderName = "Zeph Audio";

/** The folder of one plug-in's per-user files, "<per-user root>/Zeph Audio/<plug-in name>";
    invalid when the user has no per-user folder or the name is empty. */
inline juce::File pluginUserFolder (const juce::String& pluginName)
{
    const auto root = compat::userApplicationDataDirectory();
    if (root == juce::File() || pluginName.isEmpty())
        return {};
    return root.getChildFile (companyFolderName).getChildFile (pluginName);
}

} // namespace zeph::core

#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

namespace zeph::core::compat
{

/** The per-user application-data folder, or an invalid File when none can be determined.

    On Linux JUCE 7 ignores $XDG_CONFIG_HOME, and a relative path in the environment would
    silently turn into a folder below the host's current directory. Only absolute settings
    are accepted here: $XDG_CONFIG_HOME, else $HOME/.config. Callers must treat an invalid
    result as "no per-user folder" and write nothing. */
inline juce::File userApplicationDataDirectory()
{
#if JUCE_LINUX || JUCE_BSD
    const auto absoluteFromEnvironment = [] (const char* variable) -> juce::String
    {
        const auto* value = std::getenv (variable);
        if (value == nullptr || *value != '/')
            return {};
        return juce::String (juce::CharPointer_UTF8 (value));
    };

    if (const auto configHome = absoluteFromEnvironment ("XDG_CONFIG_HOME"); configHome.isNotEmpty())
        return juce::File (configHome);

    if (const auto home = absoluteFromEnvironment ("HOME"); home.isNotEmpty())
        return juce::File (home).getChildFile (".config");

    return {};
#else
    const auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    return juce::File::isAbsolutePath (folder.getFullPathName()) ? folder : juce::File();
#endif
}

} // namespace zeph::core::compat

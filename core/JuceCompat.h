#pragma once

#include "core/platform/Platform.h"

#include <juce_core/juce_core.h>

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
    // The rule is written once, in the platform layer, which the session log
    // uses below JUCE.
    const auto root = platform::diagnosticsRoot();
    return root.empty() ? juce::File() : juce::File (juce::String (juce::CharPointer_UTF8 (root.c_str())));
#else
    const auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    return juce::File::isAbsolutePath (folder.getFullPathName()) ? folder : juce::File();
#endif
}

} // namespace zeph::core::compat

#pragma once

#include <juce_core/juce_core.h>

namespace zeph::core
{

/** What a plug-in tells the framework about itself. */
struct PluginDescription
{
    juce::String name;
    juce::String version;
    /** Schema version of the host state this build writes. */
    int stateVersion = 1;
    /** Restricts the accepted bus layouts to stereo in, stereo out. */
    bool stereoOnly = false;
};

} // namespace zeph::core

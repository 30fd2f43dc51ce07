#pragma once

#include "support/ScopedEnvironment.h"
#include "support/TemporaryFolder.h"

namespace zeph::test
{

/** A private home: the per-user folders ($HOME, and $XDG_CONFIG_HOME below
    it) point into a fresh temporary folder while the object lives, and the
    previous values come back afterwards. The test main keeps one for the
    whole process, so no test ever reads or writes the developer's own
    folders; a test that needs empty folders of its own makes another. */
class ScopedUserFolders
{
public:
    ScopedUserFolders() : root (home.folder)
    {
        if (! home.isValid() || ! configHome().createDirectory())
            return;
        environment.set ("HOME", root.getFullPathName().toRawUTF8());
        environment.set ("XDG_CONFIG_HOME", configHome().getFullPathName().toRawUTF8());
        valid = true;
    }

    /** False when the folder could not be made; the environment is then unchanged. */
    bool isValid() const { return valid; }

    juce::File configHome() const { return root.getChildFile (".config"); }
    juce::File presetFolder (const juce::String& pluginName = "ZephClipper") const
    {
        return configHome().getChildFile ("Zeph Audio").getChildFile (pluginName).getChildFile ("Presets");
    }

private:
    TemporaryFolder home;

public:
    /** The private home folder itself ($HOME). */
    const juce::File root;

private:
    ScopedEnvironment environment;
    bool valid = false;
};

} // namespace zeph::test

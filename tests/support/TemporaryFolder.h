#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace zeph::test
{

/** A fresh, empty temporary folder, removed with everything in it when the
    object goes. */
class TemporaryFolder
{
public:
    TemporaryFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getNonexistentChildFile ("zeph-test-" + juce::String (juce::Random::getSystemRandom().nextInt64()), {}, false))
    {
        if (! folder.createDirectory())
            folder = juce::File();
    }

    ~TemporaryFolder()
    {
        if (folder != juce::File())
            folder.deleteRecursively();
    }

    TemporaryFolder (const TemporaryFolder&) = delete;
    TemporaryFolder& operator= (const TemporaryFolder&) = delete;

    bool isValid() const { return folder != juce::File(); }
    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }
    /** The folder as a plain path, for code below JUCE. */
    std::string path() const { return folder.getFullPathName().toStdString(); }

    juce::File folder;
};

} // namespace zeph::test

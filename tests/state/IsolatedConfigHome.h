#pragma once

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstdlib>

namespace zeph::test
{

/** Points the per-user folders ($HOME, $XDG_CONFIG_HOME) at a fresh temporary
    folder for the whole test process, so the logs and presets that processors
    and loaded plug-ins write never reach the developer's own folders. */
class IsolatedConfigHome : public ::testing::Environment
{
public:
    void SetUp() override
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getNonexistentChildFile ("zeph-test-home", {}, false);
        ASSERT_TRUE (folder.createDirectory().wasOk());
        const auto config = folder.getChildFile (".config");
        ASSERT_TRUE (config.createDirectory().wasOk());
        ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
        ::setenv ("XDG_CONFIG_HOME", config.getFullPathName().toRawUTF8(), 1);
    }

    void TearDown() override { folder.deleteRecursively(); }

private:
    juce::File folder;
};

} // namespace zeph::test

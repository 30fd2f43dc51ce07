#include "support/ScopedUserFolders.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdio>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // Every processor opens a session log in the per-user folder, and the
    // preset tests write presets there: no test may ever run in the
    // developer's own folders. Without a private home the run stops here.
    int result = 0;
    {
        zeph::test::ScopedUserFolders home;
        if (! home.isValid())
        {
            std::fprintf (stderr, "cannot create a private home folder for the tests; not running them\n");
            return 2;
        }

        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }
    return result;
}

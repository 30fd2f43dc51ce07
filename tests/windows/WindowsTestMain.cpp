// The Windows test host's main. The tests run inside a Wine prefix of their
// own (tests/windows/CMakeLists.txt), so %APPDATA% and the other per-user
// folders the plug-in writes to are private to the test run.

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <filesystem>
#include <string>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // Every processor opens a session log in the per-user folder; tests must
    // never write into the developer's own one, so each test process gets a
    // private home that is removed afterwards.
    std::string home = (std::filesystem::temp_directory_path() / "zeph-test-home-XXXXXX").string();
    const bool ownHome = ::mkdtemp (home.data()) != nullptr;
    if (ownHome)
    {
        ::setenv ("HOME", home.c_str(), 1);
        ::setenv ("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    }

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    if (ownHome)
    {
        std::error_code ignored;
        std::filesystem::remove_all (home, ignored);
    }
    return result;
}

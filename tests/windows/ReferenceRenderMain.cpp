// Writes the reference files that the Windows module's tests compare against:
// the input signals, the Linux build's output for every render case, and a
// state blob saved by the Linux build.
//
//   zeph_windows_reference <ZephClipper.vst3 bundle> <output folder>

#include "tests/windows/ReferenceRender.h"

#include <juce_events/juce_events.h>

#include <iostream>

// Returns 2 for wrong arguments and 1 for any failure, after which the folder may hold only some
// of the files.
int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: zeph_windows_reference <plugin.vst3> <output folder>\n";
        return 2;
    }

    // JUCE's message manager must exist before a plug-in is hosted and outlive it; as the first
    // local object it is destroyed last.
    juce::ScopedJuceInitialiser_GUI juce;
    // A relative argument is resolved against the working directory, an absolute one is taken as
    // it is.
    const juce::File bundle (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    if (! folder.createDirectory())
    {
        std::cerr << "cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }

    using namespace zeph::wintest;
    for (const auto& c : renderCases())
    {
        juce::String error;
        // A new instance for each case, so no filter memory or setting carries over from the last
        // render.
        auto plugin = loadVst3 (bundle, c.sampleRate, error);
        if (plugin == nullptr)
        {
            std::cerr << error << "\n";
            return 1;
        }

        const auto input = makeInput (c.sampleRate);
        Settings settings;
        settings.os = c.oversampling ? 1.0f : 0.0f;
        if (! applySettings (*plugin, settings))
        {
            std::cerr << "the plug-in lacks a parameter\n";
            return 1;
        }

        const auto output = render (*plugin, input, c.sampleRate);
        // Both cases of a sample rate write the same input file; the fixed noise seed makes the
        // second write identical to the first.
        if (! writeFloats (inputFile (folder, c.sampleRate), input) || ! writeFloats (expectedFile (folder, c), output))
        {
            std::cerr << "cannot write to " << folder.getFullPathName() << "\n";
            return 1;
        }
    }

    juce::String error;
    // The blob comes from an instance that has rendered nothing, only received its settings.
    auto plugin = loadVst3 (bundle, 48000.0, error);
    if (plugin == nullptr || ! applySettings (*plugin, referenceStateSettings()))
    {
        std::cerr << "cannot load the plug-in for the state blob: " << error << "\n";
        return 1;
    }
    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    if (! stateFile (folder).replaceWithData (state.getData(), state.getSize()))
        return 1;

    std::cout << "reference files written to " << folder.getFullPathName() << "\n";
    return 0;
}

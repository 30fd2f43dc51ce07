// zephclipper-testclip: writes the deterministic test groove as a stereo WAV.

#include "tools/common/TestClip.h"

#include <iostream>

// Arguments go by position, so a length needs a sample rate before it: "out.wav 44100 4" writes
// four seconds at 44.1 kHz. Exit code 1 means wrong usage, 2 a failed write.
int main (int argc, char** argv)
{
    // The count is tested first, so argv[1] is read only when it exists. A leading dash, as in
    // "--help", brings up the usage text instead of naming a file.
    if (argc < 2 || argc > 4 || juce::String (argv[1]).startsWith ("-"))
    {
        std::cerr << "usage: zephclipper-testclip OUT.wav [SAMPLE_RATE (default 48000)] [SECONDS (default 8)]\n";
        return 1;
    }

    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    const auto sampleRate = argc > 2 ? juce::String (argv[2]).getDoubleValue() : zeph::tools::TestClip::defaultSampleRate;
    const auto seconds = argc > 3 ? juce::String (argv[3]).getDoubleValue() : zeph::tools::TestClip::defaultSeconds;

    juce::String error;
    if (! zeph::tools::TestClip::write (file, sampleRate, seconds, error))
    {
        std::cerr << "zephclipper-testclip: " << error << "\n";
        return 2;
    }
    std::cout << "wrote " << file.getFullPathName() << " (" << seconds << " s, " << sampleRate << " Hz, stereo, 24-bit)\n";
    return 0;
}

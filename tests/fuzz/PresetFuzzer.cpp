// Any file a user drops into the preset folder: loading it either fails and
// changes nothing or applies values inside every parameter's range.

#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
constexpr const char* presetName = "Fuzzed";
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    zeph::fuzz::initialiseOnce();
    auto& presets = zeph::fuzz::processor().getPresetManager();
    presets.presetDirectory().createDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& processor = zeph::fuzz::processor();
    auto& presets = processor.getPresetManager();
    const auto file = presets.presetDirectory().getChildFile (juce::String (presetName) + ".zephpreset");
    if (! file.replaceWithData (data, size))
    {
        std::fprintf (stderr, "cannot write %s\n", file.getFullPathName().toRawUTF8());
        std::abort();
    }

    juce::MemoryBlock before;
    processor.getStateInformation (before);

    if (! presets.loadPreset (presetName))
    {
        // A refused file must leave every parameter as it was.
        juce::MemoryBlock after;
        processor.getStateInformation (after);
        if (after != before)
        {
            std::fprintf (stderr, "\n*** a refused preset changed the parameters\n");
            std::abort();
        }
    }
    zeph::fuzz::checkProcessorIsSane ("loadPreset");
    return 0;
}

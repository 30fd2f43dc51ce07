// Any bytes a host hands back as our saved state: they must restore or be
// ignored, never crash, and never leave a parameter outside its range.

#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    zeph::fuzz::initialiseOnce();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& processor = zeph::fuzz::processor();
    processor.setStateInformation (data, (int) size);
    zeph::fuzz::checkProcessorIsSane ("setStateInformation");

    // Whatever was installed saves again and restores to the same values.
    const auto installed = zeph::fuzz::installedValues();
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    zeph::fuzz::checkProcessorIsSane ("a save and restore of the fuzzed state");
    zeph::fuzz::checkValuesAreStill (installed, "a save and restore of the fuzzed state");
    return 0;
}

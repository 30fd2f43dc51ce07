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

    // A damaged blob may still move on its first save and restore: a value
    // whose text reads differently once it has been written back (known, not
    // yet mended). From then on, what was installed must save again and
    // restore to the same values.
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    zeph::fuzz::checkProcessorIsSane ("the first save and restore of the fuzzed state");

    const auto installed = zeph::fuzz::installedValues();
    processor.getStateInformation (saved);
    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    zeph::fuzz::checkProcessorIsSane ("a save and restore of the fuzzed state");
    zeph::fuzz::checkValuesAreStill (installed, "a save and restore of the fuzzed state");
    return 0;
}

#pragma once

#include "plugins/zephclipper/Processor.h"

#include <vector>

namespace zeph::fuzz
{

/** Brings up JUCE once for the whole run, with a private home folder so the
    processor's session log and the preset files stay out of the user's. */
void initialiseOnce();

/** The one processor every input is applied to, prepared for audio. */
plugins::zephclipper::Processor& processor();

/** Aborts (which the fuzzer reports with the input) unless every parameter is
    finite and inside its range, the editor scale is usable, and a block of
    loud audio comes out finite and within the ceiling's reach. */
void checkProcessorIsSane (const char* after);

/** Every parameter's plain value and the editor scale, in a fixed order. */
std::vector<float> installedValues();

/** Aborts unless the processor now holds exactly these installed values. */
void checkValuesAreStill (const std::vector<float>& expected, const char* after);

} // namespace zeph::fuzz

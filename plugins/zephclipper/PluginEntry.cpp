/*
 * Hands the host a new Processor, which the caller then owns.
 */
#include "plugins/zephclipper/Processor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new zeph::plugins::zephclipper::Processor();
}

#pragma once

#include "plugins/zephclipper/Processor.h"
#include "support/TemporaryFolder.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace zeph::test
{

/** A parameter change a host makes at the start of a host block; block -1
    means before the plug-in is prepared. */
struct ParameterChange
{
    int block;
    const char* id;
    float plain;
};

using Channels = std::vector<std::vector<float>>;

/** Normalised value of a plain value, as the clipper's own parameter maps it. */
float normalisedValue (const char* id, float plain);

/** Runs the clipper's processor directly, as the reference for the hosted
    formats: prepared with the defaults, then the changes applied before their
    blocks, in host blocks of blockSize. */
Channels runProcessorDirectly (const Channels& input, double sampleRate, int blockSize,
                               const std::vector<ParameterChange>& changes, int* latency = nullptr);

/** The first second (or the given length) of the test groove, as channel vectors. */
Channels testSignal (int numChannels, double sampleRate, double seconds = 1.0);

float largestDifference (const Channels& a, const Channels& b);
float peak (const Channels& channels);

} // namespace zeph::test

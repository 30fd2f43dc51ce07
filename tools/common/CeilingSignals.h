#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace zeph::tools
{

/** One signal of the ceiling-compliance set, with the settings it is played
    through: the hard cases for a ceiling (dense clipped material, steep
    edges, a lone full-scale sample, sines whose peaks fall between the
    samples). Every signal is stereo. */
struct CeilingCase
{
    juce::String name;
    double sampleRate = 48000.0;
    float driveDb = 0.0f, ceilingDb = -0.3f, softness = 20.0f;
    std::vector<std::vector<float>> signal;
};

/** The whole set: the test groove through every factory preset's drive,
    ceiling and softness, the synthetic drum loop at +6 and +12 dB drive,
    white noise 12 dB over the ceiling, a full-scale 997 Hz square wave, a
    19 kHz sine at 44.1 kHz 6 dB over, a single full-scale sample, and 5 and
    10 kHz sines 12 dB over. grooveSeconds sets the length of the groove cases,
    the others scale with it. */
std::vector<CeilingCase> makeCeilingCases (double grooveSeconds);

/** A synthetic kick and snare loop at 120 bpm with instant attacks, mono,
    normalised to a peak of 1. */
std::vector<float> makeDrumLoop (double sampleRate, int numSamples);

} // namespace zeph::tools

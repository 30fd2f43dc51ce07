#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

/** What the Windows module and the Linux build both render, so that their
    outputs can be compared sample by sample. The Linux side writes the input
    it used next to the output: the two C libraries' sin() need not agree to
    the last bit, and only the plug-in's own arithmetic is under test. */
namespace zeph::wintest
{

struct RenderCase
{
    double sampleRate = 44100.0;
    bool oversampling = false;

    juce::String name() const;
};

/** 44.1 and 48 kHz, each with oversampling off and 4x. */
std::vector<RenderCase> renderCases();

static constexpr int numChannels = 2;
static constexpr int blockSize = 512;

/** Parameter settings of every render, as normalised values. */
struct Settings
{
    float drive = 0.5f;
    float ceiling = 0.7f;
    float softness = 0.4f;
    float os = 0.0f;
};

/** One second of a loud stereo test signal that the clip curve has to work on. */
juce::AudioBuffer<float> makeInput (double sampleRate);

std::unique_ptr<juce::AudioPluginInstance> loadVst3 (const juce::File& bundle, double sampleRate, juce::String& error);

/** The hosted parameter whose name starts with the given text (hosted VST3
    parameters are known by name), or null. */
juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& name);

/** Applies settings through the host side, as automation would. Returns false
    when a parameter is missing. */
bool applySettings (juce::AudioPluginInstance& plugin, const Settings& settings);

/** Prepares the plug-in and runs the input through it in blocks; returns the output. */
juce::AudioBuffer<float> render (juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& input, double sampleRate);

/** Interleaved little-endian 32-bit floats, the layout of the reference files. */
bool writeFloats (const juce::File& file, const juce::AudioBuffer<float>& buffer);
bool readFloats (const juce::File& file, int channels, juce::AudioBuffer<float>& buffer);

juce::File inputFile (const juce::File& folder, double sampleRate);
juce::File expectedFile (const juce::File& folder, const RenderCase& c);
juce::File stateFile (const juce::File& folder);

/** The settings stored in the reference state blob. */
Settings referenceStateSettings();

} // namespace zeph::wintest

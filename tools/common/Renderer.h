#pragma once

#include "core/FactoryPreset.h"
#include "tools/common/PluginHost.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <optional>
#include <utility>
#include <vector>

namespace zeph::tools
{

/** Renders a WAV file through a hosted plug-in offline, the way a DAW exports
    a track: the plug-in binary is loaded through JUCE's hosting classes, the
    file is processed in host blocks and the raw output is written without
    latency compensation. */
class Renderer
{
public:
    struct Options
    {
        juce::File input, output;
        juce::String plugin = PluginHost::defaultPlugin (PluginHost::Format::vst3);
        PluginHost::Format format = PluginHost::Format::vst3;
        int blockSize = 512;
        /** Name and plain values of a preset, applied as the plug-in's own preset load
            does (every parameter except bypass to its default, then the values), before
            the parameters below. */
        juce::String presetName;
        std::optional<std::vector<core::FactoryValue>> preset;
        /** Parameter ID and the text to set it from, applied in this order. */
        std::vector<std::pair<juce::String, juce::String>> parameters;
    };

    struct Summary
    {
        juce::String pluginName, pluginPath;
        /** Empty when no preset was applied. */
        juce::String presetName;
        double sampleRate = 0.0;
        int numChannels = 0;
        juce::int64 numSamples = 0;
        int blockSize = 0;
        int latencySamples = 0;
        /** Each parameter as the plug-in shows it, e.g. "Drive: 6.0 dB". */
        juce::StringArray parameterTexts;
        float inputPeakDb = minimumDb;
        float outputPeakDb = minimumDb;
        /** The output's true peak (between samples too; see TruePeakMeter), in dBTP. */
        float outputTruePeakDb = minimumDb;
        float driveDb = 0.0f;
        /** The plug-in's ceiling while it clips (not bypassed), in dB. */
        std::optional<float> ceilingDb;
        bool oversampling = false;
        /** The rate the clip curve runs at while oversampling (4, 8 or 16). */
        int oversamplingFactor = 4;
        /** Lowest over all host blocks of: output peak - (input peak + drive),
            in dB, with the input shifted by the reported latency so that both
            peaks describe the same audio; blocks whose driven input peak is
            below gainReductionFloorDb are skipped. 0 or negative. */
        float deepestGainReductionDb = 0.0f;

        /** The output guard as the plug-in shows it ("off", "peak", "true
            peak"); empty if the plug-in has none. */
        juce::String guardMode;
        /** With the guard on: its deepest gain reduction in dB (0 or
            negative), found by comparing the output with a second render
            without the guard, and that render's peaks. */
        float deepestGuardReductionDb = 0.0f;
        std::optional<float> unguardedPeakDb, unguardedTruePeakDb;

        /** Delta was on: the output is what the clipper took away. */
        bool delta = false;
        /** RMS level of the output over all channels, in dBFS. */
        float outputRmsDb = minimumDb;

        juce::String toText() const;
    };

    static constexpr float minimumDb = -120.0f;
    static constexpr float gainReductionFloorDb = -60.0f;

    /** Returns false with a message in error for every failure; the output
        file is only replaced when the whole render succeeded. */
    static bool render (const Options& options, Summary& summary, juce::String& error);
};

} // namespace zeph::tools

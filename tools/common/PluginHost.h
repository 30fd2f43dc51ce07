#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace zeph::tools
{

/** Loads a plug-in binary through JUCE's hosting classes, the way a DAW does,
    and gives command-line tools and tests a few conveniences on top of the
    hosted instance: parameters by ID, values from the plug-in's own texts and
    mono or stereo layouts. Message-thread only. */
class PluginHost
{
public:
    enum class Format
    {
        vst3,
        lv2
    };

    PluginHost();
    ~PluginHost();

    /** The VST3 module path, or for LV2 the plug-in URI (looked up in the
        standard LV2 folders). Returns false and sets getLastError() on failure. */
    bool load (const juce::String& pluginPathOrUri, Format format, double sampleRate, int blockSize);

    /** Makes the LV2 bundles in a folder known to the LV2 host, beside the
        standard folders it reads (JUCE's LV2 host does not read LV2_PATH). */
    void addLv2Folder (const juce::File& folder);

    juce::AudioPluginInstance* getInstance() const noexcept { return instance.get(); }
    const juce::String& getLastError() const noexcept { return lastError; }

    /** Finds a parameter by the plug-in's parameter ID, by the ID a VST3 wrapper
        derives from it, by an LV2 parameter URI ending in ":" and the ID, or by
        its name (case-insensitive). */
    juce::AudioProcessorParameter* findParameter (const juce::String& idOrName) const;

    /** Sets a parameter from text a user would type ("6", "-1 dB", "4x", "on"),
        parsed by the plug-in itself. Returns false if there is no such parameter. */
    bool setParameterFromText (const juce::String& idOrName, const juce::String& text);

    /** Switches the main buses to mono (1) or stereo (2); the instance must not
        be prepared. Returns false if the plug-in refuses the layout. */
    bool setChannelCount (int numChannels);

    /** (Re)prepares the instance; afterwards getInstance()->getLatencySamples()
        is what the plug-in reports for these settings. */
    void prepare (double sampleRate, int blockSize);

    /** How long prepare() runs the message loop for the plug-in's answers. */
    static constexpr int messageLoopMilliseconds = 50;

    /** The parameter ID JUCE's VST3 wrapper gives a parameter ID string. */
    static juce::String vst3ParameterId (const juce::String& id);

    /** Default locations of the installed plug-in for the current user. */
    static juce::String defaultPlugin (Format format);

private:
    juce::AudioPluginFormatManager formats;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::String lastError;
    bool prepared = false;

    JUCE_DECLARE_NON_COPYABLE (PluginHost)
};

} // namespace zeph::tools

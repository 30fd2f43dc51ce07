#pragma once

#include "core/FactoryPreset.h"
#include "core/PluginDescription.h"
#include "core/PresetManager.h"
#include "core/StateManager.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <vector>

namespace zeph::gui
{
struct TypefaceCache;
}

namespace zeph::core
{

/** The AudioProcessor base of every plug-in of the framework.

    A plug-in supplies its parameters and two signal operations; this class
    supplies what the host sees: bus layouts, program answers, the bypass
    parameter, the host state and the audio frame (denormal protection,
    pass-through while unprepared, splitting of over-long host blocks). */
class ProcessorBase : public juce::AudioProcessor
{
public:
    using ParameterList = std::vector<std::unique_ptr<juce::RangedAudioParameter>>;

    ProcessorBase (PluginDescription description, ParameterList parameters,
                   std::vector<FactoryPreset> factoryPresets = {});
    ~ProcessorBase() override;

    const juce::String getName() const override { return name; }
    const juce::String& getVersionString() const noexcept { return version; }
    bool isStereoOnly() const noexcept { return stereoOnly; }

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    /** The host's own bypass where the wrapper does not express it through the
        bypass parameter (LV2): the same processing, bypassed while the host says so. */
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorParameter* getBypassParameter() const override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void processorLayoutsChanged() override;

    /** Counts the changes of the bus layout since construction, so that an
        editor can tell on its own thread that the channels changed. */
    int getLayoutChangeCount() const noexcept { return layoutChangeCount.load (std::memory_order_acquire); }

    StateManager& getStateManager() noexcept { return stateManager; }
    PresetManager& getPresetManager() noexcept { return presetManager; }
    bool isPrepared() const noexcept { return prepared; }
    /** The plug-in's "bypass" parameter, also in formats whose host is not told
        it is the bypass (LV2, see getBypassParameter). */
    juce::AudioParameterBool* getBypass() const noexcept { return bypassParameter; }
    int getMaxBlockSize() const noexcept { return maxBlockSize; }

    /** Name of the single program the host sees. */
    static constexpr const char* programName = "Default";

protected:
    /** Prepares the plug-in's signal processing; maxBlockSize is at least 1. */
    virtual void prepareDsp (double sampleRate, int maxBlockSize) = 0;
    /** Processes one block of at most maxBlockSize samples in place. */
    virtual void processDsp (juce::AudioBuffer<float>& block) = 0;
    /** Frees what prepareDsp allocated, if the plug-in wants to. */
    virtual void releaseDsp() {}

    /** True while the block being processed is to come out bypassed: the bypass
        parameter is on, or the host's own bypass is (audio thread only). */
    bool isBypassRequested() const noexcept { return hostBypassed || (bypassParameter != nullptr && bypassParameter->get()); }

private:
    void runFrame (juce::AudioBuffer<float>& buffer);

    const juce::String name;
    const juce::String version;
    const int stateVersion;
    const bool stereoOnly;

    StateManager stateManager;
    PresetManager presetManager;
    juce::AudioParameterBool* bypassParameter = nullptr;
    bool prepared = false;
    bool hostBypassed = false;
    std::atomic<int> layoutChangeCount { 0 };
    int maxBlockSize = 512;

public:
    /** Filled by the first editor that opens: keeps the embedded typefaces loaded
        for the processor's lifetime, so closing and reopening the editor does not
        build them again. The framework knows the cache only by name; the GUI
        toolkit creates it. */
    std::shared_ptr<juce::SharedResourcePointer<gui::TypefaceCache>> typefaceCache;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProcessorBase)
};

} // namespace zeph::core

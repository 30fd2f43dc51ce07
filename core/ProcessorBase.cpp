#include "core/ProcessorBase.h"

#include "core/Diagnostics.h"
#include "core/ParameterFactory.h"
#include "core/TerminationSignals.h"

namespace zeph::core
{

namespace
{
    juce::AudioProcessorValueTreeState::ParameterLayout makeLayout (ProcessorBase::ParameterList parameters)
    {
        parameters.push_back (ParameterFactory::makeBypass());
        return { std::make_move_iterator (parameters.begin()), std::make_move_iterator (parameters.end()) };
    }
} // namespace

ProcessorBase::ProcessorBase (PluginDescription description, ParameterList parameters,
                              std::vector<FactoryPreset> factoryPresets)
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      name (std::move (description.name)),
      version (std::move (description.version)),
      stateVersion (description.stateVersion),
      stereoOnly (description.stereoOnly),
      stateManager (*this, stateVersion, makeLayout (std::move (parameters))),
      presetManager (stateManager, name, std::move (factoryPresets)),
      bypassParameter (dynamic_cast<juce::AudioParameterBool*> (stateManager.apvts.getParameter ("bypass")))
{
    // As an application of its own the plug-in is also what the system asks to
    // end; it should close as from its window, not vanish mid-session.
    if (wrapperType == wrapperType_Standalone)
        quitOnTerminationSignals();

    Diagnostics::instance().processorConstructed (name.toStdString(), version.toStdString());
}

ProcessorBase::~ProcessorBase()
{
    // A host may destroy the processor on a thread of its own while a restore
    // it made from another thread waits for the message thread; that work
    // must neither start now nor still be running.
    stateManager.cancelPendingRestore();
    Diagnostics::instance().processorDestroyed (name.toStdString());
}

const juce::String ProcessorBase::getProgramName (int)
{
    // Hosts and validators expect every listed program to have a name.
    return programName;
}

void ProcessorBase::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    Diagnostics::instance().processorPrepared (sampleRate, samplesPerBlock);
    maxBlockSize = juce::jmax (1, samplesPerBlock);
    prepareDsp (sampleRate, maxBlockSize);
    prepared = true;

    // An LV2 host has no way to ask for the values: tell it once the client
    // that carries them to the host is listening, which it is by the time it
    // prepares the new instance.
    stateManager.announceParameterValues();
}

void ProcessorBase::releaseResources()
{
    prepared = false;
    releaseDsp();
}

juce::AudioProcessorParameter* ProcessorBase::getBypassParameter() const
{
    // JUCE's LV2 client writes the host's enabled port into the bypass parameter
    // it is given, with a notification, on every block: the user's and the
    // host's automation of "bypass" would be undone within a block, and every
    // block would announce it to the host. Without one, the client calls
    // processBlockBypassed while the host bypasses, and "bypass" stays an
    // ordinary parameter that the host and the editor set.
    if (wrapperType == wrapperType_LV2)
        return nullptr;
    return bypassParameter;
}

void ProcessorBase::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    hostBypassed = false;
    runFrame (buffer);
}

void ProcessorBase::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // The same processing as unbypassed, so that the plug-in fades to its
    // latency-aligned dry signal and back exactly as with the parameter.
    hostBypassed = true;
    runFrame (buffer);
}

void ProcessorBase::runFrame (juce::AudioBuffer<float>& buffer)
{
    juce::ScopedNoDenormals noDenormals;
    Diagnostics::instance().audioBeat();

    const auto numChannels = buffer.getNumChannels();
    const auto numSamples = buffer.getNumSamples();

    if (! prepared || numChannels == 0 || numSamples == 0)
        return;

    if (numSamples <= maxBlockSize)
    {
        processDsp (buffer);
        return;
    }

    // The view references the host's channel memory; for the channel counts we
    // accept JUCE keeps its pointer array inside the view, so nothing allocates.
    auto* const* channels = buffer.getArrayOfWritePointers();
    for (int start = 0; start < numSamples; start += maxBlockSize)
    {
        juce::AudioBuffer<float> view (channels, numChannels, start, juce::jmin (maxBlockSize, numSamples - start));
        processDsp (view);
    }
}

void ProcessorBase::getStateInformation (juce::MemoryBlock& destination)
{
    stateManager.getState (destination);
}

void ProcessorBase::setStateInformation (const void* data, int sizeInBytes)
{
    stateManager.setState (data, sizeInBytes);
}

void ProcessorBase::processorLayoutsChanged()
{
    layoutChangeCount.fetch_add (1, std::memory_order_acq_rel);
}

bool ProcessorBase::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto input = layouts.getMainInputChannelSet();
    const auto output = layouts.getMainOutputChannelSet();

    if (input != output || input.isDisabled())
        return false;

    if (stereoOnly)
        return input == juce::AudioChannelSet::stereo();

    return input == juce::AudioChannelSet::mono() || input == juce::AudioChannelSet::stereo();
}

} // namespace zeph::core

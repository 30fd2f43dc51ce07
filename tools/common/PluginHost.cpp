/*
 * Wraps JUCE's plug-in formats around a single hosted instance. load() picks the format, scans the
 * path or URI and creates the first plug-in found; the layout and parameter setters then work on
 * that instance, and prepare() makes it ready to process. The prepared flag records whether
 * releaseResources() is due, and a change of layout clears it, so prepare() must follow
 * setChannelCount().
 */
#include "tools/common/PluginHost.h"

namespace zeph::tools
{

PluginHost::PluginHost()
{
    formats.addFormat (new juce::VST3PluginFormat());
#if JUCE_PLUGINHOST_LV2
    formats.addFormat (new juce::LV2PluginFormat());
#endif
}

PluginHost::~PluginHost()
{
    // The instance may still use its format's resources while it shuts down.
    if (instance != nullptr && prepared)
        instance->releaseResources();
    instance.reset();
}

bool PluginHost::load (const juce::String& pluginPathOrUri, Format format, double sampleRate, int blockSize)
{
    // The old instance goes before anything can fail, so after a failed load getInstance() returns
    // null rather than the previous plug-in.
    instance.reset();
    prepared = false;
    lastError.clear();

    const auto formatName = format == Format::vst3 ? juce::String ("VST3") : juce::String ("LV2");
    juce::AudioPluginFormat* pluginFormat = nullptr;
    for (auto* f : formats.getFormats())
        if (f->getName() == formatName)
            pluginFormat = f;

    if (pluginFormat == nullptr)
    {
        lastError = formatName + " hosting is not available in this build";
        return false;
    }

    // An LV2 plug-in is named by its URI, so only a VST3 path can be checked on disk first.
    if (format == Format::vst3 && ! juce::File (pluginPathOrUri).exists())
    {
        lastError = "no plug-in at " + pluginPathOrUri;
        return false;
    }

    juce::OwnedArray<juce::PluginDescription> found;
    pluginFormat->findAllTypesForFile (found, pluginPathOrUri);
    if (found.isEmpty())
    {
        lastError = "no " + formatName + " plug-in found in " + pluginPathOrUri;
        return false;
    }

    juce::String error;
    instance = formats.createPluginInstance (*found.getFirst(), sampleRate, blockSize, error);
    if (instance == nullptr)
    {
        lastError = "could not instantiate " + found.getFirst()->name + ": " + error;
        return false;
    }
    return true;
}

// No search result is kept: the call is made for its effect on the LV2 host, so it has to come
// before load() for a plug-in in that folder.
void PluginHost::addLv2Folder (const juce::File& folder)
{
    for (auto* f : formats.getFormats())
        if (f->getName() == "LV2")
            f->searchPathsForPlugins (juce::FileSearchPath (folder.getFullPathName()), false, false);
}

// For a hash of -1 the cast gives 0xffffffff, the mask leaves 0x7fffffff, and the result is the
// text "2147483647".
juce::String PluginHost::vst3ParameterId (const juce::String& id)
{
    // JUCE's VST3 wrapper hashes the parameter ID and clears the top bit.
    return juce::String ((juce::uint32) id.hashCode() & 0x7fffffffu);
}

juce::AudioProcessorParameter* PluginHost::findParameter (const juce::String& idOrName) const
{
    if (instance == nullptr)
        return nullptr;

    // IDs are tried over the whole list before names. The colon in the suffix test keeps "drive"
    // from matching an ID that ends in "overdrive".
    const auto vst3Id = vst3ParameterId (idOrName);
    for (auto* parameter : instance->getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
            if (const auto hostedId = hosted->getParameterID();
                hostedId == idOrName || hostedId == vst3Id || hostedId.endsWith (":" + idOrName))
                return parameter;

    for (auto* parameter : instance->getParameters())
        if (parameter->getName (256).equalsIgnoreCase (idOrName))
            return parameter;

    return nullptr;
}

bool PluginHost::setParameterFromText (const juce::String& idOrName, const juce::String& text)
{
    auto* parameter = findParameter (idOrName);
    if (parameter == nullptr)
        return false;

    parameter->beginChangeGesture();
    // The text becomes a normalised value here. A result of true means that the parameter exists,
    // not that the plug-in understood the text; Renderer reads the value back to check that.
    parameter->setValueNotifyingHost (parameter->getValueForText (text));
    parameter->endChangeGesture();
    return true;
}

bool PluginHost::setChannelCount (int numChannels)
{
    if (instance == nullptr || (numChannels != 1 && numChannels != 2))
        return false;

    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);

    // Buses must not change while the instance is prepared. It stays unprepared even if the layout
    // is then refused.
    if (prepared)
    {
        instance->releaseResources();
        prepared = false;
    }
    return instance->checkBusesLayoutSupported (layout) && instance->setBusesLayout (layout);
}

void PluginHost::prepare (double sampleRate, int blockSize)
{
    if (instance == nullptr)
        return;

    if (prepared)
        instance->releaseResources();

    // Set first, so that a prepareToPlay() which asks the processor for its rate or block size
    // gets the new values.
    instance->setRateAndBufferSizeDetails (sampleRate, blockSize);
    instance->prepareToPlay (sampleRate, blockSize);
    prepared = true;

    // Plug-ins announce a new latency through the host's message loop (a VST3
    // restartComponent, for one), as they would in a DAW: let it run.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (messageLoopMilliseconds);
}

juce::String PluginHost::defaultPlugin (Format format)
{
    if (format == Format::lv2)
        return JucePlugin_LV2URI;
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory)
        .getChildFile (".vst3/ZephClipper.vst3")
        .getFullPathName();
}

} // namespace zeph::tools

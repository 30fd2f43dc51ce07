#include "core/StateManager.h"

#include <cmath>

namespace zeph::core
{

namespace
{
    const juce::Identifier stateVersionId { "stateVersion" };
    const juce::Identifier editorScaleId { "editorScale" };
} // namespace

StateManager::StateManager (juce::AudioProcessor& processor, int version,
                            juce::AudioProcessorValueTreeState::ParameterLayout layout)
    : stateVersion (version),
      apvts (processor, &undoManager, juce::Identifier (stateType), std::move (layout))
{
}

StateManager::~StateManager() = default;

void StateManager::migrateState (juce::ValueTree&, int)
{
}

juce::RangedAudioParameter& StateManager::parameter (const juce::String& id)
{
    if (auto* found = apvts.getParameter (id))
        return *found;

    if (missingParameter == nullptr)
        missingParameter = std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID { "__missing__", 1 }, "Missing", juce::NormalisableRange<float> (0.0f, 1.0f), 0.0f);

    return *missingParameter;
}

void StateManager::captureSlot (int slot)
{
    abSlots[(size_t) juce::jlimit (0, 1, slot)] = apvts.copyState();
}

void StateManager::switchToSlot (int target)
{
    const auto current = abIndex;
    if (target == current)
        return;

    captureSlot (current);

    const auto& other = abSlots[(size_t) (1 - current)];
    if (other.isValid())
        apvts.replaceState (other.createCopy());

    abIndex = 1 - current;
}

void StateManager::getState (juce::MemoryBlock& destination)
{
    auto copy = apvts.copyState();
    copy.setProperty (stateVersionId, stateVersion, nullptr);
    copy.setProperty (editorScaleId, (double) editorScale.load(), nullptr);

    juce::MemoryOutputStream stream (destination, false);
    copy.writeToStream (stream);
}

void StateManager::setState (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    juce::MemoryInputStream stream (data, (size_t) sizeInBytes, false);
    auto tree = juce::ValueTree::readFromStream (stream);

    if (! tree.isValid() || ! tree.hasType (apvts.state.getType()))
        return;

    const int stored = tree.getProperty (stateVersionId, 1);
    if (stored < stateVersion)
        migrateState (tree, stored);

    // A scale that is not a usable number counts as missing, so a damaged
    // project can never hand the editor a zero or NaN size.
    auto scale = (double) tree.getProperty (editorScaleId, 1.0);
    if (! std::isfinite (scale) || scale <= 0.0 || ! std::isfinite ((float) scale))
        scale = 1.0;
    editorScale.exchange ((float) scale);

    apvts.replaceState (tree);
}

} // namespace zeph::core

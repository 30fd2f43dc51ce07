#pragma once

#include "plugins/zephclipper/Processor.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <map>

namespace zeph::test
{

inline juce::MemoryBlock blobOf (const juce::ValueTree& tree)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream stream (block, false);
    tree.writeToStream (stream);
    return block;
}

inline juce::ValueTree treeOf (const juce::MemoryBlock& blob)
{
    return juce::ValueTree::readFromData (blob.getData(), blob.getSize());
}

inline juce::MemoryBlock saveState (juce::AudioProcessor& processor)
{
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    return blob;
}

inline void restoreState (juce::AudioProcessor& processor, const juce::MemoryBlock& blob)
{
    processor.setStateInformation (blob.getData(), (int) blob.getSize());
}

inline juce::RangedAudioParameter& rangedParameter (juce::AudioProcessor& processor, const juce::String& id)
{
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged != nullptr && ranged->getParameterID() == id)
            return *ranged;
    throw std::runtime_error ("no parameter " + id.toStdString());
}

inline float plain (juce::AudioProcessor& processor, const juce::String& id)
{
    auto& p = rangedParameter (processor, id);
    return p.convertFrom0to1 (p.getValue());
}

/** Sets a plain value the way a host automation change does. */
inline void setPlain (juce::AudioProcessor& processor, const juce::String& id, float value)
{
    auto& p = rangedParameter (processor, id);
    p.setValueNotifyingHost (p.convertTo0to1 (value));
}

/** Every parameter's plain value by ID. */
inline std::map<juce::String, float> plainValues (juce::AudioProcessor& processor)
{
    std::map<juce::String, float> values;
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            values[ranged->getParameterID()] = ranged->convertFrom0to1 (ranged->getValue());
    return values;
}

/** The "PARAM" child of a state tree with this parameter ID. */
inline juce::ValueTree paramChild (const juce::ValueTree& state, const juce::String& id)
{
    return state.getChildWithProperty ("id", id);
}

} // namespace zeph::test

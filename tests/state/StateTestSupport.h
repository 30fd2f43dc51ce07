/*
 * Moves plugin state between the forms the tests need: a live processor, the byte block a host
 * stores, and the value tree read from it. A test can save a processor, alter the tree and turn it
 * back into a blob to restore.
 */
#pragma once

#include "plugins/zephclipper/Processor.h"
#include "support/ProcessorTestUtils.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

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

/** The "PARAM" child of a state tree with this parameter ID. */
inline juce::ValueTree paramChild (const juce::ValueTree& state, const juce::String& id)
{
    // Matches on the id property alone, not the child's type; the first match wins, and no match
    // gives an invalid tree.
    return state.getChildWithProperty ("id", id);
}

} // namespace zeph::test

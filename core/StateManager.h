#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>

namespace zeph::core
{

/** Owns the parameter state: the value-tree state with its undo manager, the
    two A/B compare slots, the state schema version and the editor scale.
    Everything here runs on the message thread except getState/setState, which
    the host may call from any thread while audio runs. */
class StateManager
{
public:
    StateManager (juce::AudioProcessor& processor, int stateVersion,
                  juce::AudioProcessorValueTreeState::ParameterLayout layout);
    virtual ~StateManager();

    /** Adapts a restored tree written by an older schema before it is installed. */
    virtual void migrateState (juce::ValueTree& state, int storedVersion);

    /** The parameter with this ID, or a placeholder that no host ever sees. Never fails. */
    juce::RangedAudioParameter& parameter (const juce::String& id);

    /** Stores a deep copy of the current state in slot A (0) or B (1); other indices are clamped. */
    void captureSlot (int slot);

    /** Saves the side being left and recalls the other; clears the undo history when it installs. */
    void switchToSlot (int slot);

    /** The host state blob: the parameter tree with "stateVersion" and "editorScale". */
    void getState (juce::MemoryBlock& destination);

    /** Restores a host state blob; unusable data is ignored. */
    void setState (const void* data, int sizeInBytes);

    const juce::ValueTree& getSlot (int slot) const { return abSlots[(size_t) juce::jlimit (0, 1, slot)]; }
    int getActiveSlot() const noexcept { return abIndex; }

    static constexpr const char* stateType = "PARAMS";
    static constexpr int maxUndoUnits = 30 * 1024;
    static constexpr int minUndoTransactions = 30;

    const int stateVersion;
    juce::UndoManager undoManager { maxUndoUnits, minUndoTransactions };
    juce::AudioProcessorValueTreeState apvts;
    std::atomic<float> editorScale { 1.0f };

private:
    std::unique_ptr<juce::AudioParameterFloat> missingParameter;
    std::array<juce::ValueTree, 2> abSlots;
    int abIndex = 0;

    JUCE_DECLARE_NON_COPYABLE (StateManager)
};

} // namespace zeph::core

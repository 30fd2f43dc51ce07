#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

namespace zeph::core
{

/** Owns the parameter state: the value-tree state with its undo manager, the
    two A/B compare slots, the state schema version and the editor scale.
    Everything here runs on the message thread except getState/setState, which
    the host may call from any thread while audio runs.

    Besides the parameters the host state carries a session, so that a
    reopened project looks as it was left: the active A/B slot, the other
    slot's values and what a session part (the preset manager) adds. A
    session is written only when it holds more than a fresh instance has. */
class StateManager : private juce::ValueTree::Listener
{
public:
    /** Something outside the parameters that the session carries. Message thread. */
    struct SessionPart
    {
        virtual ~SessionPart() = default;
        /** Adds its properties or children to a session about to be saved. */
        virtual void writeSession (juce::ValueTree& session) const = 0;
        /** Takes its state from a restored session; an invalid tree is a
            project saved without one (nothing beyond the parameters). */
        virtual void readSession (const juce::ValueTree& session) = 0;
    };

    StateManager (juce::AudioProcessor& processor, int stateVersion,
                  juce::AudioProcessorValueTreeState::ParameterLayout layout);
    virtual ~StateManager();

    /** Adapts a restored tree written by an older schema before it is installed. */
    virtual void migrateState (juce::ValueTree& state, int storedVersion);

    /** The parameter with this ID, or a placeholder that no host ever sees. Never fails. */
    juce::RangedAudioParameter& parameter (const juce::String& id);

    /** Stores a deep copy of the current state in slot A (0) or B (1); other indices are clamped. */
    void captureSlot (int slot);

    /** Saves the side being left and recalls the other; clears the undo history when it
        installs. The session part (the preset and its modified mark) switches with it. */
    void switchToSlot (int slot);

    /** The host state blob: the parameter tree with "stateVersion" and "editorScale". */
    void getState (juce::MemoryBlock& destination);

    /** Restores a host state blob; unusable data is ignored. */
    void setState (const void* data, int sizeInBytes);

    /** The part whose state the session carries besides A/B; null for none. */
    void setSessionPart (SessionPart* part);

    /** Tells the manager that what the session part writes has changed, so
        that a save made on another thread carries it. Message thread. */
    void sessionChanged();

    /** Starts an undo step of its own: a restore still waiting is installed
        and the values still waiting for the value tree are written into the
        step before, so no change lands in the wrong step. Message thread. */
    void beginUndoStep();

    /** Installs the tree of a restore made on another thread if it is still
        waiting for the message thread. Message thread only; the state's own
        operations call it first, so a restore is complete before anything
        that follows it. */
    void completePendingRestore();

    /** Drops a restore still waiting for the message thread and makes sure
        none is being installed or can start any more. The owning processor
        calls it first thing on destruction, from whatever thread the host
        destroys it on. */
    void cancelPendingRestore();

    /** Tells the host every parameter's value once more, on the calling
        thread (the host's, inside its call). JUCE's LV2 client only reports values that change, so an LV2
        host would otherwise never learn the values after instantiation or a
        restore that left some unchanged; other formats ask for the values
        themselves, so this does nothing there. */
    void announceParameterValues();

    const juce::ValueTree& getSlot (int slot) const { return abSlots[(size_t) juce::jlimit (0, 1, slot)]; }
    int getActiveSlot() const noexcept { return abIndex; }

    static constexpr const char* stateType = "PARAMS";
    /** The child of the host state's root that holds the session. */
    static constexpr const char* sessionType = "SESSION";
    static constexpr int maxUndoUnits = 30 * 1024;
    static constexpr int minUndoTransactions = 30;

    const int stateVersion;
    juce::UndoManager undoManager { maxUndoUnits, minUndoTransactions };
    juce::AudioProcessorValueTreeState apvts;
    std::atomic<float> editorScale { 1.0f };

    /** Runs fn on the message thread after every change of the live tree (from
        then on; an empty fn ends it). Parameter changes from any thread reach
        the tree there, so this is where their consequences for the host, such
        as a new latency, are worked out without touching the audio thread.
        Setting it waits for a call in progress, so an owner being destroyed on
        another thread can end it first and know it never runs again. */
    void setTreeChangeCallback (std::function<void()> fn);

private:
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { treeChanged(); }
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { treeChanged(); }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { treeChanged(); }
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { treeChanged(); }
    void valueTreeRedirected (juce::ValueTree&) override { treeChanged(); }

    void treeChanged();

    /** Keeps hostView a copy of the live tree; runs where the tree changes, the message thread. */
    void refreshHostView();
    void installRestoredTree (juce::ValueTree tree);

    /** The session of the present state; invalid when it holds nothing a fresh instance lacks. */
    juce::ValueTree makeSession() const;
    /** Keeps sessionView the session a save from another thread writes; message thread. */
    void refreshSessionView();
    /** Installs a restored session (invalid: none) into the A/B slots and the session part. */
    void applySession (const juce::ValueTree& session);
    /** What the session part writes now, as a tree of its own; invalid without a part. */
    juce::ValueTree capturePart() const;

    /** What a restore from another thread leaves for the message thread. The
        queued call owns it with the manager, so it can tell from it whether
        the manager still exists; its lock orders installs against later
        restores and against destruction. Never touched by the audio thread. */
    struct PendingWork
    {
        juce::CriticalSection lock;
        StateManager* owner = nullptr; // null once the manager is being destroyed
        juce::ValueTree restoredTree;  // invalid when nothing waits
    };

    /** Runs fn on the message thread with the manager, unless it is gone by then. */
    void queueForMessageThread (std::function<void (StateManager&)> fn);

    // The live tree and its undo manager belong to the message thread: JUCE's
    // undo manager has no lock, and copyState() records undo actions while it
    // flushes. A host saving or restoring on another thread therefore works on
    // hostView, a copy kept under hostViewLock, and on the parameters' atomic
    // values; a restore from another thread sets the parameters at once and
    // installs its tree on the message thread.
    juce::CriticalSection hostViewLock;
    juce::ValueTree hostView;
    juce::ValueTree sessionView;
    const std::shared_ptr<PendingWork> pending = std::make_shared<PendingWork>();

    juce::CriticalSection treeChangeLock;
    std::function<void()> treeChangeCallback;

    std::unique_ptr<juce::AudioParameterFloat> missingParameter;
    std::array<juce::ValueTree, 2> abSlots;
    // What the session part wrote for each slot while it was left (its
    // preset and modified mark); invalid for a slot never left.
    std::array<juce::ValueTree, 2> slotParts;
    int abIndex = 0;
    SessionPart* sessionPart = nullptr;

    JUCE_DECLARE_NON_COPYABLE (StateManager)
};

} // namespace zeph::core

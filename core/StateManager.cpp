#include "core/StateManager.h"

#include "core/ParameterFactory.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace zeph::core
{

namespace
{
    const juce::Identifier stateVersionId { "stateVersion" };
    const juce::Identifier editorScaleId { "editorScale" };
    const juce::Identifier valueId { "value" };
    const juce::Identifier idId { "id" };
    const juce::Identifier paramType { "PARAM" };
    const juce::Identifier sessionTypeId { StateManager::sessionType };
    const juce::Identifier activeSlotId { "activeSlot" };
    const juce::Identifier slotType { "SLOT" };
    const juce::Identifier slotId { "slot" };
    // The session part's state of a slot that is not active, inside its SLOT.
    const juce::Identifier partType { "PART" };

    /** A whole number from a property that may hold anything, or the fallback
        when it is missing or no finite number. Read as a double first: JUCE
        turns a double into an int with a plain cast, which is undefined for
        values beyond int's range (a damaged blob). */
    int readInt (const juce::var& value, int fallback)
    {
        if (value.isVoid())
            return fallback;
        const auto d = (double) value;
        if (! std::isfinite (d))
            return fallback;
        return (int) juce::jlimit ((double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max(), d);
    }

    void removeSessions (juce::ValueTree& tree)
    {
        for (int i = tree.getNumChildren(); --i >= 0;)
            if (tree.getChild (i).hasType (sessionTypeId))
                tree.removeChild (i, nullptr);
    }

    /** Takes every session out of a restored tree, so none reaches the live
        state (or the preset files and A/B slots copied from it), and returns
        the one written together with the tree. A session of another version
        was kept by a build that knew none: it leaves unknown children in
        place and re-saves them under its own version, so their slot and
        preset describe a state that has changed since. */
    juce::ValueTree takeSession (juce::ValueTree& tree, int storedVersion)
    {
        juce::ValueTree found;
        for (const auto& child : tree)
            if (child.hasType (sessionTypeId) && readInt (child[stateVersionId], std::numeric_limits<int>::min()) == storedVersion)
                found = child;
        removeSessions (tree);
        return found;
    }

    /** The value tree state hands a child's "value" to its parameter as a float
        without looking at it, and a NaN would pass its range clamp and reach
        the audio. A value that is not a finite float counts as missing, so the
        parameter gets its default, as for a child written without a value. */
    void dropUnusableValues (juce::ValueTree& tree)
    {
        // JUCE turns a NaN or infinite double into text through an int cast
        // (undefined behaviour) whenever it compares or prints one, as the
        // value tree state does with ids; such a property carries nothing.
        for (int i = tree.getNumProperties(); --i >= 0;)
        {
            const auto name = tree.getPropertyName (i);
            if (const auto& v = tree.getProperty (name); v.isDouble() && ! std::isfinite ((double) v))
                tree.removeProperty (name, nullptr);
        }

        // The blob check has already bounded the nesting.
        for (auto child : tree)
        {
            dropUnusableValues (child);
            if (child.hasProperty (valueId) && ! std::isfinite ((float) child.getProperty (valueId)))
                child.removeProperty (valueId, nullptr);
        }
    }

    /** A parameter that has no child in a restored tree keeps its current
        value. The value tree state would append an empty child for it and so
        reset it to its default; giving it a child with its current value first
        keeps it where it is. */
    void addChildrenForMissingParameters (juce::ValueTree& tree, const juce::AudioProcessor& processor)
    {
        for (auto* p : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
                if (! tree.getChildWithProperty (idId, ranged->getParameterID()).isValid())
                {
                    // A parameter added after the first release (version hint
                    // above 1) is missing from states saved before it existed:
                    // those load with it at its default, as they sounded.
                    const auto value = ranged->getVersionHint() > 1 ? ranged->getDefaultValue() : ranged->getValue();
                    tree.appendChild (juce::ValueTree (paramType, { { idId, ranged->getParameterID() },
                                                                    { valueId, ranged->convertFrom0to1 (value) } }),
                                      nullptr);
                }
    }

    /** JUCE's value-tree reader trusts the counts in the data: a damaged blob
        can make it loop over billions of missing entries, reserve gigabytes or
        recurse until the stack runs out, stalling or killing the host. This
        walks the data exactly as the reader will and accepts it only if every
        count fits into the bytes that remain and the nesting stays shallow, so
        the reader's work is bounded by the size of the blob. A blob cut short
        still passes as long as its counts fit what is left. */
    class BlobCheck
    {
    public:
        BlobCheck (const void* data, size_t size) : input (data, size, false) {}

        bool isSafeToRead()
        {
            bool ended = false;
            return readTree (0, ended);
        }

    private:
        static constexpr int maxDepth = 32;

        enum Marker
        {
            intMarker = 1,
            boolTrueMarker = 2,
            boolFalseMarker = 3,
            doubleMarker = 4,
            stringMarker = 5,
            int64Marker = 6,
            arrayMarker = 7,
            binaryMarker = 8
        };

        bool fits (juce::int64 count) { return count <= input.getNumBytesRemaining(); }

        /** Sets ended when the reader would see no tree here and stop. */
        bool readTree (int depth, bool& ended)
        {
            if (input.readString().isEmpty())
            {
                ended = true;
                return true;
            }

            if (depth > maxDepth)
                return false;

            const auto numProperties = input.readCompressedInt();
            if (numProperties < 0)
                return true;
            if (! fits (numProperties))
                return false;

            // A name given twice makes the reader compare the two values,
            // and it compares two empty binary values through memcmp with a
            // null pointer. No writer repeats a name within one tree.
            juce::StringArray names;
            for (int i = 0; i < numProperties; ++i)
            {
                const auto name = input.readString();
                if (name.isEmpty())
                    continue;
                names.add (name);
                if (! readValue (depth))
                    return false;
            }
            names.sort (false);
            for (int i = 1; i < names.size(); ++i)
                if (names[i] == names[i - 1])
                    return false;

            const auto numChildren = input.readCompressedInt();
            if (! fits (numChildren))
                return false;

            for (int i = 0; i < numChildren; ++i)
            {
                bool childEnded = false;
                if (! readTree (depth + 1, childEnded))
                    return false;
                if (childEnded)
                    break;
            }

            return true;
        }

        bool readValue (int depth)
        {
            const auto numBytes = input.readCompressedInt();
            if (numBytes <= 0)
                return true;

            switch (input.readByte())
            {
                case intMarker:
                    input.readInt();
                    return true;
                case int64Marker:
                    input.readInt64();
                    return true;
                case doubleMarker:
                    input.readDouble();
                    return true;
                case arrayMarker:
                {
                    const auto numElements = input.readCompressedInt();
                    if (depth >= maxDepth || ! fits (numElements))
                        return false;
                    for (int i = 0; i < numElements; ++i)
                        if (! readValue (depth + 1))
                            return false;
                    return true;
                }
                case boolTrueMarker:
                case boolFalseMarker:
                    return true;
                case binaryMarker:
                    // The reader reserves the announced size before reading.
                    if (! fits (numBytes - 1))
                        return false;
                    input.skipNextBytes (numBytes - 1);
                    return true;
                case stringMarker:
                default:
                    input.skipNextBytes (numBytes - 1);
                    return true;
            }
        }

        juce::MemoryInputStream input;
    };

    /** The tree as a save of it reads back, or an invalid tree if that
        written form is unsafe to read. Text that is not valid UTF-8 is held
        as its raw bytes when read but re-encoded when written: a value such
        as "-" 0xB9 "inf" reads as 0 from the raw bytes and as -9 from the
        re-encoded "-9inf", so a restore installing the raw tree would come
        back different after the project's next save. Installing the written
        form keeps what is heard and what is saved the same values. */
    juce::ValueTree asWritten (const juce::ValueTree& tree)
    {
        juce::MemoryOutputStream written;
        tree.writeToStream (written);
        if (! BlobCheck (written.getData(), written.getDataSize()).isSafeToRead())
            return {};
        return juce::ValueTree::readFromData (written.getData(), written.getDataSize());
    }

    /** Whether the tree, written as a save writes it, reads back as the same
        tree. A damaged blob can hold what the reader takes but the writer
        cannot give back, such as a property name that is no valid text: the
        reader skips a property without a name, so the next save would read
        back shifted, its values taken for names and children. Such a tree is
        as damaged as one that does not read at all. The written copy gets
        the same check as a blob from outside before it is read, and the two
        are compared as written bytes: JUCE's own tree comparison passes an
        empty binary value's null pointer to memcmp. */
    bool readsBackAsItself (const juce::ValueTree& tree)
    {
        juce::MemoryOutputStream written;
        tree.writeToStream (written);
        if (! BlobCheck (written.getData(), written.getDataSize()).isSafeToRead())
            return false;

        juce::MemoryOutputStream rewritten;
        juce::ValueTree::readFromData (written.getData(), written.getDataSize()).writeToStream (rewritten);
        return rewritten.getDataSize() == written.getDataSize()
               && std::memcmp (rewritten.getData(), written.getData(), written.getDataSize()) == 0;
    }

    /** Where the live tree may be touched. Without a message manager there is
        no message thread to hand work to, so the calling thread does it. */
    bool isMessageThread()
    {
        auto* manager = juce::MessageManager::getInstanceWithoutCreating();
        return manager == nullptr || manager->isThisTheMessageThread();
    }
} // namespace

StateManager::StateManager (juce::AudioProcessor& processor, int version,
                            juce::AudioProcessorValueTreeState::ParameterLayout layout)
    : stateVersion (version),
      apvts (processor, &undoManager, juce::Identifier (stateType), std::move (layout))
{
    pending->owner = this;
    refreshHostView();
    apvts.state.addListener (this);
}

StateManager::~StateManager()
{
    cancelPendingRestore();
    apvts.state.removeListener (this);
}

void StateManager::cancelPendingRestore()
{
    // Waits for an install or announcement the message thread may be running
    // right now; any call still queued finds no owner and does nothing.
    const juce::ScopedLock lock (pending->lock);
    pending->owner = nullptr;
    pending->restoredTree = {};
}

void StateManager::setTreeChangeCallback (std::function<void()> fn)
{
    const juce::ScopedLock lock (treeChangeLock);
    treeChangeCallback = std::move (fn);
}

void StateManager::treeChanged()
{
    refreshHostView();

    const juce::ScopedLock lock (treeChangeLock);
    if (treeChangeCallback)
        treeChangeCallback();
}

void StateManager::queueForMessageThread (std::function<void (StateManager&)> fn)
{
    juce::MessageManager::callAsync ([work = pending, fn = std::move (fn)] {
        const juce::ScopedLock lock (work->lock);
        if (work->owner != nullptr)
            fn (*work->owner);
    });
}

void StateManager::completePendingRestore()
{
    if (! isMessageThread())
        return;

    const juce::ScopedLock lock (pending->lock);
    if (! pending->restoredTree.isValid())
        return;

    auto tree = std::exchange (pending->restoredTree, juce::ValueTree());

    // The parameters took the restored values when the host restored; whatever
    // moved them since (an edit, a preset, automation) came later and stays.
    for (auto* p : apvts.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
        {
            auto child = tree.getChildWithProperty (idId, ranged->getParameterID());
            if (child.isValid())
                child.setProperty (valueId, ranged->convertFrom0to1 (ranged->getValue()), nullptr);
        }

    installRestoredTree (tree);
}

void StateManager::announceParameterValues()
{
    if (apvts.processor.wrapperType != juce::AudioProcessor::wrapperType_LV2)
        return;

    // The same value again: the client marks it as changed and sends it with
    // the next block, and nothing else moves. It happens here, inside the
    // client's own call (activate, a restore), while the client is certainly
    // alive: a call queued for the message thread could reach a client that
    // the host is destroying on its own thread, and JUCE calls a processor's
    // listeners without holding their lock.
    for (auto* p : apvts.processor.getParameters())
        p->sendValueChangedMessageToListeners (p->getValue());
}

void StateManager::refreshHostView()
{
    auto copy = apvts.state.createCopy();
    const juce::ScopedLock lock (hostViewLock);
    hostView = std::move (copy);
}

void StateManager::installRestoredTree (juce::ValueTree tree)
{
    // The session travels with the tree to the message thread; a tree
    // without one is a project saved with nothing beyond the parameters.
    auto session = tree.getChildWithName (sessionTypeId);
    removeSessions (tree);
    applySession (session);
    apvts.replaceState (tree);
}

void StateManager::setSessionPart (SessionPart* part)
{
    sessionPart = part;
    refreshSessionView();
}

void StateManager::sessionChanged()
{
    refreshSessionView();
}

void StateManager::beginUndoStep()
{
    completePendingRestore();
    // The value tree takes parameter changes on a timer; what is still
    // pending belongs to the step before this one.
    apvts.copyState();
    undoManager.beginNewTransaction();
}

juce::ValueTree StateManager::makeSession() const
{
    juce::ValueTree session (sessionTypeId);
    session.setProperty (stateVersionId, stateVersion, nullptr);
    session.setProperty (activeSlotId, abIndex, nullptr);

    // The active slot's values are the parameters themselves.
    const auto other = 1 - abIndex;
    if (const auto& values = abSlots[(size_t) other]; values.isValid())
    {
        juce::ValueTree slot (slotType);
        slot.setProperty (slotId, other, nullptr);
        slot.appendChild (values.createCopy(), nullptr);
        if (const auto& part = slotParts[(size_t) other]; part.isValid())
            slot.appendChild (part.createCopy(), nullptr);
        session.appendChild (slot, nullptr);
    }

    if (sessionPart != nullptr)
        sessionPart->writeSession (session);

    const bool likeAFreshInstance = abIndex == 0 && session.getNumChildren() == 0 && session.getNumProperties() == 2;
    return likeAFreshInstance ? juce::ValueTree() : session;
}

void StateManager::refreshSessionView()
{
    auto session = makeSession();
    const juce::ScopedLock lock (hostViewLock);
    sessionView = std::move (session);
}

void StateManager::applySession (const juce::ValueTree& session)
{
    abSlots = {};
    slotParts = {};
    abIndex = readInt (session[activeSlotId], 0) == 1 ? 1 : 0;

    const auto other = 1 - abIndex;
    for (const auto& slot : session)
    {
        if (! slot.hasType (slotType) || readInt (slot[slotId], -1) != other)
            continue;

        if (auto values = slot.getChildWithName (apvts.state.getType()); values.isValid())
        {
            // Completed like a restored tree: a parameter the slot does not
            // name (one added since it was saved) keeps its value there.
            values = values.createCopy();
            removeSessions (values);
            addChildrenForMissingParameters (values, apvts.processor);
            abSlots[(size_t) other] = values;
            if (const auto part = slot.getChildWithName (partType); part.isValid())
                slotParts[(size_t) other] = part.createCopy();
        }
    }

    if (sessionPart != nullptr)
        sessionPart->readSession (session);

    refreshSessionView();
}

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
    completePendingRestore();
    abSlots[(size_t) juce::jlimit (0, 1, slot)] = apvts.copyState();
    refreshSessionView();
}

void StateManager::switchToSlot (int target)
{
    completePendingRestore();
    const auto current = abIndex;
    if (target == current)
        return;

    captureSlot (current);
    slotParts[(size_t) current] = capturePart();
    // Nothing done before the switch shares an undo step with what follows it
    // (installing the other slot clears the history anyway).
    undoManager.beginNewTransaction();

    if (const auto& other = abSlots[(size_t) (1 - current)]; other.isValid())
    {
        // Monitoring switches that stay across slots keep what the user is
        // listening to now.
        auto values = other.createCopy();
        for (auto* p : apvts.processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
                ranged != nullptr && ParameterFactory::staysAcrossSlots (ranged->getParameterID()))
                if (auto child = values.getChildWithProperty (idId, ranged->getParameterID()); child.isValid())
                    child.setProperty (valueId, ranged->convertFrom0to1 (ranged->getValue()), nullptr);
        apvts.replaceState (values);
        abIndex = 1 - current;

        // The slot's own preset comes back with its values. A slot whose
        // values came without one (a project saved before slots kept their
        // preset) has none, so its mark compares with the defaults rather
        // than with a preset it may never have been.
        if (sessionPart != nullptr)
        {
            const auto& part = slotParts[(size_t) abIndex];
            sessionPart->readSession (part.isValid() ? part : juce::ValueTree (sessionTypeId));
        }
    }

    // The first switch leaves the values as they are, and with them the preset.
    abIndex = 1 - current;
    refreshSessionView();
}

juce::ValueTree StateManager::capturePart() const
{
    if (sessionPart == nullptr)
        return {};

    juce::ValueTree part (partType);
    sessionPart->writeSession (part);
    return part;
}

void StateManager::getState (juce::MemoryBlock& destination)
{
    juce::ValueTree copy, session;
    if (isMessageThread())
    {
        completePendingRestore();
        copy = apvts.copyState();
        session = makeSession();
    }
    else
    {
        {
            const juce::ScopedLock lock (hostViewLock);
            copy = hostView.createCopy();
            session = sessionView.createCopy();
        }
        // The parameters' own values are current even where the live tree
        // has not been flushed yet.
        for (auto* p : apvts.processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            {
                auto child = copy.getChildWithProperty (idId, ranged->getParameterID());
                if (child.isValid())
                    child.setProperty (valueId, ranged->convertFrom0to1 (ranged->getValue()), nullptr);
            }
    }
    copy.setProperty (stateVersionId, stateVersion, nullptr);
    copy.setProperty (editorScaleId, (double) editorScale.load(), nullptr);
    if (session.isValid())
        copy.appendChild (session, nullptr);

    juce::MemoryOutputStream stream (destination, false);
    copy.writeToStream (stream);
}

void StateManager::setState (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    if (! BlobCheck (data, (size_t) sizeInBytes).isSafeToRead())
        return;

    juce::MemoryInputStream stream (data, (size_t) sizeInBytes, false);
    auto tree = juce::ValueTree::readFromStream (stream);

    if (! tree.isValid() || ! tree.hasType (juce::Identifier (stateType)))
        return;

    tree = asWritten (tree);
    if (! tree.hasType (juce::Identifier (stateType)))
        return;

    dropUnusableValues (tree);
    if (! readsBackAsItself (tree))
        return;

    const int stored = readInt (tree.getProperty (stateVersionId), 1);

    auto session = takeSession (tree, stored);
    if (stored < stateVersion)
    {
        migrateState (tree, stored);
        // The other A/B slot holds values of the same older schema.
        for (auto slot : session)
            if (slot.hasType (slotType))
                for (auto values : slot)
                    if (values.hasType (tree.getType()))
                        migrateState (values, stored);
    }
    if (session.isValid())
        session.setProperty (stateVersionId, stateVersion, nullptr);

    // A scale that is not a usable number counts as missing, so a damaged
    // project can never hand the editor a zero or NaN size.
    // Judged as the float it is stored as: a tiny double that rounds to zero
    // is no more usable than zero itself.
    auto scale = (float) (double) tree.getProperty (editorScaleId, 1.0);
    if (! std::isfinite (scale) || scale <= 0.0f)
        scale = 1.0f;
    editorScale.exchange (scale);

    addChildrenForMissingParameters (tree, apvts.processor);

    if (isMessageThread())
    {
        {
            // This restore overtakes one from another thread still waiting.
            const juce::ScopedLock lock (pending->lock);
            pending->restoredTree = {};
            if (session.isValid())
                tree.appendChild (session, nullptr);
            installRestoredTree (tree);
        }
        announceParameterValues();
        return;
    }

    // Another thread: the parameters take the restored values now (they are
    // atomics and tell the host themselves), a save from any thread sees them
    // at once, and the tree with its undo history follows on the message
    // thread. The lock keeps this from interleaving with an install of an
    // earlier restore or with the manager's destruction.
    {
        const juce::ScopedLock lock (pending->lock);
        if (pending->owner == nullptr)
            return;

        for (auto* p : apvts.processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            {
                const auto child = tree.getChildWithProperty (idId, ranged->getParameterID());
                const auto normalised = child.hasProperty (valueId)
                                            ? ranged->convertTo0to1 ((float) child.getProperty (valueId))
                                            : ranged->getDefaultValue();
                ranged->setValueNotifyingHost (normalised);
            }
        {
            const juce::ScopedLock viewLock (hostViewLock);
            hostView = tree.createCopy();
            sessionView = session.createCopy();
        }
        // The tree owns the session from here; the message thread takes it out.
        if (session.isValid())
            tree.appendChild (std::exchange (session, juce::ValueTree()), nullptr);

        // A restore still waiting is replaced; its queued call installs this one.
        const auto alreadyQueued = pending->restoredTree.isValid();
        pending->restoredTree = tree;
        if (! alreadyQueued)
            queueForMessageThread ([] (StateManager& manager) { manager.completePendingRestore(); });
    }
    announceParameterValues();
}

} // namespace zeph::core

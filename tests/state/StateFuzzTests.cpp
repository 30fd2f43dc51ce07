/*
 * Feeds broken saved states to a plugin processor and checks that it stays usable. Random bytes,
 * byte edits of a real save and readable trees with odd contents take turns on one shared
 * processor, so each restore starts from what the earlier ones left. After each blob the
 * parameters and editor scale must be sane and survive a save and restore unchanged. Two further
 * tests use hand-built blobs, with oversized counts or extreme nesting, that must leave the
 * settings as they were.
 */
#include "state/StateTestSupport.h"

#include "plugins/zephclipper/Processor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

using zeph::plugins::zephclipper::Processor;
using namespace zeph::test;

/** Every parameter finite and inside its range, and a usable editor scale. */
void expectSane (Processor& processor, int iteration)
{
    auto& state = processor.getStateManager();
    for (auto* p : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        ASSERT_NE (ranged, nullptr);
        const auto id = ranged->getParameterID();
        const auto normalised = ranged->getValue();
        ASSERT_TRUE (std::isfinite (normalised) && normalised >= 0.0f && normalised <= 1.0f)
            << id << " = " << normalised << " after blob " << iteration;

        // The raw value is in the parameter's own units and is stored apart from the normalised
        // one, so a bad load could spoil either alone.
        const auto raw = state.apvts.getRawParameterValue (id)->load();
        const auto& range = ranged->getNormalisableRange();
        ASSERT_TRUE (std::isfinite (raw) && raw >= range.start && raw <= range.end)
            << id << " raw " << raw << " after blob " << iteration;
    }
    const auto scale = state.editorScale.load();
    ASSERT_TRUE (std::isfinite (scale) && scale > 0.0f) << "scale " << scale << " after blob " << iteration;
}

juce::var randomValue (juce::Random& random)
{
    switch (random.nextInt (9))
    {
        case 0: return std::numeric_limits<double>::quiet_NaN();
        case 1: return random.nextBool() ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
        case 2: return (random.nextDouble() - 0.5) * 1.0e6;
        case 3: return random.nextInt();
        case 4: return random.nextBool();
        case 5: return juce::String (random.nextDouble() * 100.0);
        // Finite as a double but ten times past the largest float, so a finiteness check made
        // before narrowing would let it through.
        case 6: return (double) std::numeric_limits<float>::max() * (random.nextBool() ? 10.0 : -10.0);
        case 7: return juce::var (juce::Array<juce::var> { 1, "x" });
        default: return (random.nextDouble() - 0.5) * 60.0;
    }
}

/** A well-formed tree with damaged contents: odd values, odd IDs, odd versions. */
juce::MemoryBlock damagedTree (juce::Random& random, const juce::ValueTree& valid)
{
    // ValueTree is a handle to shared data, so without a deep copy the edits would pile up in the
    // caller's valid tree.
    auto tree = valid.createCopy();
    if (random.nextBool())
        tree.setProperty ("stateVersion", randomValue (random), nullptr);
    if (random.nextBool())
        tree.setProperty ("editorScale", randomValue (random), nullptr);

    for (auto child : tree)
    {
        switch (random.nextInt (5))
        {
            case 0: child.setProperty ("value", randomValue (random), nullptr); break;
            case 1: child.removeProperty ("value", nullptr); break;
            case 2: child.setProperty ("id", randomValue (random), nullptr); break;
            default: break;
        }
    }
    // One tree in four gets an extra entry for drive, normally a duplicate of the one already
    // there, so the reader meets two values for one ID.
    if (random.nextInt (4) == 0)
        tree.appendChild (juce::ValueTree ("PARAM").setProperty ("id", "drive", nullptr).setProperty ("value", randomValue (random), nullptr),
                          nullptr);
    return blobOf (tree);
}

/** A valid blob with bytes flipped, cut, inserted or removed. */
juce::MemoryBlock mutatedBytes (juce::Random& random, const juce::MemoryBlock& valid)
{
    auto blob = valid;
    const auto edits = 1 + random.nextInt (6);
    // Earlier edits can empty the blob, and nextInt needs a range above zero, hence the size test
    // before each edit.
    for (int e = 0; e < edits && blob.getSize() > 0; ++e)
    {
        const auto at = (size_t) random.nextInt ((int) blob.getSize());
        switch (random.nextInt (4))
        {
            case 0: static_cast<juce::uint8*> (blob.getData())[at] = (juce::uint8) random.nextInt (256); break;
            case 1: blob.setSize (at); break;
            case 2:
            {
                const juce::uint8 bytes[] = { (juce::uint8) random.nextInt (256), 0x84, 0xff, 0xff, 0xff, 0x7f };
                // Inserts the first 1 to 6 bytes of the array: a draw of 0 adds just the random
                // byte, longer ones bring in the fixed bytes too.
                blob.insert (bytes, (size_t) (1 + random.nextInt ((int) sizeof (bytes))), at);
                break;
            }
            default: blob.removeSection (at, (size_t) (1 + random.nextInt (8))); break;
        }
    }
    return blob;
}

juce::MemoryBlock randomBytes (juce::Random& random)
{
    // Sizes run from 0 to 299, so empty input is covered. The prefix copied below is 7 bytes, six
    // letters and the terminating zero, which the size test keeps inside the block.
    juce::MemoryBlock blob ((size_t) random.nextInt (300));
    random.fillBitsRandomly (blob.getData(), blob.getSize());
    // Half of them start like a real blob, so the reader gets past the type.
    if (random.nextBool() && blob.getSize() > 8)
        std::memcpy (blob.getData(), "PARAMS", 7);
    return blob;
}

TEST (HostStateFuzz, DamagedBlobsNeverBreakTheParameters)
{
    Processor source;
    setPlain (source, "drive", 9.0f);
    setPlain (source, "os", 0.0f);
    const auto valid = saveState (source);
    const auto validTree = treeOf (valid);

    Processor processor;
    // The fixed seed makes each run draw the same sequence, so the blob number in a failure
    // message leads back to the same input.
    juce::Random random (0x5eed2024);
    constexpr int iterations = 20000;

    for (int i = 0; i < iterations; ++i)
    {
        juce::MemoryBlock blob;
        switch (i % 3)
        {
            case 0: blob = randomBytes (random); break;
            case 1: blob = mutatedBytes (random, valid); break;
            default: blob = damagedTree (random, validTree); break;
        }

        processor.setStateInformation (blob.getData(), (int) blob.getSize());
        expectSane (processor, i);
        // An ASSERT inside expectSane returns from that function alone, so the test has to stop
        // itself here.
        if (HasFatalFailure())
            return;

        // Whatever was installed saves again and comes back unchanged.
        const auto installed = plainValues (processor);
        const auto scale = processor.getStateManager().editorScale.load();
        restoreState (processor, saveState (processor));
        ASSERT_EQ (plainValues (processor), installed) << "after blob " << i;
        ASSERT_EQ (processor.getStateManager().editorScale.load(), scale) << "after blob " << i;
    }

    // Whatever came before, a good blob still restores exactly.
    restoreState (processor, valid);
    EXPECT_EQ (plainValues (processor), plainValues (source));
}

TEST (HostStateFuzz, CountsBeyondTheDataAreRefusedQuickly)
{
    // Hand-made blobs whose counts claim far more than the data holds. The
    // value-tree reader would loop over each missing entry or reserve memory
    // for them; these must be ignored at once.
    const auto makeBlob = [] (std::initializer_list<juce::uint8> tail) {
        // The length 7 takes in the string's terminating zero, so the tail begins right after the
        // type name, where the reader expects the property count.
        juce::MemoryBlock blob ("PARAMS", 7);
        for (auto b : tail)
            blob.append (&b, 1);
        return blob;
    };

    struct Case
    {
        const char* what;
        juce::MemoryBlock blob;
    };
    const std::vector<Case> cases {
        { "two billion properties", makeBlob ({ 0x04, 0xff, 0xff, 0xff, 0x7f }) },
        { "two billion children", makeBlob ({ 0x00, 0x04, 0xff, 0xff, 0xff, 0x7f }) },
        { "binary value of two gigabytes",
          makeBlob ({ 0x01, 0x01, 'x', 0, 0x04, 0xff, 0xff, 0xff, 0x7f, 0x08, 0x00 }) },
        { "array of two billion elements",
          makeBlob ({ 0x01, 0x01, 'x', 0, 0x01, 0x02, 0x07, 0x04, 0xff, 0xff, 0xff, 0x7f, 0x00 }) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Processor processor;
        setPlain (processor, "drive", 3.0f);
        processor.getStateManager().editorScale = 1.5f;
        restoreState (processor, c.blob);
        // Drive passes through the normalised range and back, so it gets a tolerance; the scale is
        // stored as given and must match exactly.
        EXPECT_NEAR (plain (processor, "drive"), 3.0f, 1.0e-4f);
        EXPECT_EQ (processor.getStateManager().editorScale.load(), 1.5f);
    }
}

TEST (HostStateFuzz, DeepNestingIsRefused)
{
    // A chain of a hundred thousand nested children would take the reader's
    // recursion through the stack.
    constexpr int depth = 100000;
    juce::MemoryOutputStream out;
    out.writeString ("PARAMS");
    out.writeCompressedInt (0);
    out.writeCompressedInt (1);
    for (int i = 0; i < depth; ++i)
    {
        // Each level declares no properties and one child, so the innermost promises a child that
        // never comes. A level takes 5 bytes (name 2, count 0 one, count 1 two), about 500 kB in
        // all.
        out.writeString ("N");
        out.writeCompressedInt (0);
        out.writeCompressedInt (1);
    }

    Processor processor;
    setPlain (processor, "ceiling", -6.0f);
    processor.setStateInformation (out.getData(), (int) out.getDataSize());
    EXPECT_NEAR (plain (processor, "ceiling"), -6.0f, 1.0e-4f);
    // A tree taken from the blob would have a single child, so this count shows that the
    // processor's own tree is still in place.
    EXPECT_EQ (processor.getStateManager().apvts.state.getNumChildren(), processor.getParameters().size());
}

} // namespace

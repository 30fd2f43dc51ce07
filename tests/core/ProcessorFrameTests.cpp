/*
 * Checks the frame that ProcessorBase puts between a host and a plug-in's DSP, then the text and
 * range handling of ParameterFactory. Most frame tests drive a RecordingProcessor, which logs the
 * block sizes it receives and adds 1 to each sample; comparing the buffer with its original ramp
 * then tells whether audio was skipped, processed once or processed twice. The parameter order and
 * bypass tests use the real clipper processor instead, since they depend on its own parameter
 * list.
 */
#include "core/ParameterFactory.h"
#include "core/ProcessorBase.h"
#include "plugins/zephclipper/Processor.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

using zeph::core::ParameterFactory;
using zeph::core::ProcessorBase;

/** Records what the frame hands to the plug-in and marks every sample it touched. */
class RecordingProcessor : public ProcessorBase
{
public:
    // The flag goes into the plug-in description given to the base class, where it narrows the bus
    // layouts that are accepted.
    explicit RecordingProcessor (bool stereoOnly = false)
        : ProcessorBase ({ "Recorder", "0.1.0", 1, stereoOnly }, makeParameters())
    {
    }

    // Static because the constructor calls it for the base class argument, before any part of this
    // object exists.
    static ParameterList makeParameters()
    {
        ParameterList list;
        list.push_back (ParameterFactory::makeDb ("gain", 1, "Gain", -12.0f, 12.0f, 0.0f));
        list.push_back (ParameterFactory::makePercent ("mix", 1, "Mix", 50.0f));
        return list;
    }

    juce::AudioProcessorEditor* createEditor() override { return nullptr; }

    std::vector<int> blockSizes;
    std::vector<int> preparedBlockSizes;

protected:
    // One entry per call, so a test can check both the size handed to the DSP and how often it was
    // prepared.
    void prepareDsp (double, int maxBlockSize) override { preparedBlockSizes.push_back (maxBlockSize); }

    // Adding 1 rather than writing a fixed value makes repeats visible: a sample of 5 reads 6
    // after one pass and 7 after two.
    void processDsp (juce::AudioBuffer<float>& block) override
    {
        blockSizes.push_back (block.getNumSamples());
        for (int ch = 0; ch < block.getNumChannels(); ++ch)
            for (int i = 0; i < block.getNumSamples(); ++i)
                block.setSample (ch, i, block.getSample (ch, i) + 1.0f);
    }
};

// Gives each sample its own value as long as a channel has at most 10000 samples: sample 3 of
// channel 1 is 10003. A swapped channel or shifted piece therefore shows up, and whole numbers of
// this size are exact in a float, so the results can be compared with ==.
juce::AudioBuffer<float> rampBuffer (int channels, int samples)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (ch, i, (float) (ch * 10000 + i));
    return buffer;
}

// True if a equals b plus offset everywhere. Loop limits come from a alone, so b must have at
// least as many channels and samples.
bool equalBuffers (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, float offset)
{
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample (ch, i) != b.getSample (ch, i) + offset)
                return false;
    return true;
}

TEST (ProcessorFrame, PassesAudioThroughUntouchedWhileUnprepared)
{
    RecordingProcessor processor;
    juce::MidiBuffer midi;
    const auto original = rampBuffer (2, 256);

    auto buffer = original;
    processor.processBlock (buffer, midi);
    EXPECT_TRUE (equalBuffers (buffer, original, 0.0f)) << "before any prepare";

    processor.prepareToPlay (48000.0, 256);
    // Processing works in place, so the ramp is restored before each further call.
    buffer = original;
    processor.processBlock (buffer, midi);
    EXPECT_TRUE (equalBuffers (buffer, original, 1.0f)) << "prepared: every sample processed once";

    processor.releaseResources();
    buffer = original;
    processor.processBlock (buffer, midi);
    EXPECT_TRUE (equalBuffers (buffer, original, 0.0f)) << "after release";
    // A single entry shows that the DSP ran for the prepared call only; the calls before prepare
    // and after release never reached it.
    EXPECT_EQ (processor.blockSizes, std::vector<int> { 256 });
}

TEST (ProcessorFrame, IgnoresEmptyBuffers)
{
    RecordingProcessor processor;
    processor.prepareToPlay (44100.0, 64);
    juce::MidiBuffer midi;
    // The two ways a buffer can be empty: channels without samples, and samples without channels.
    // Neither may reach the DSP, even though the processor is prepared.
    juce::AudioBuffer<float> noSamples (2, 0), noChannels (0, 64);
    processor.processBlock (noSamples, midi);
    processor.processBlock (noChannels, midi);
    EXPECT_TRUE (processor.blockSizes.empty());
}

TEST (ProcessorFrame, SplitsBlocksLongerThanPrepared)
{
    struct Case
    {
        const char* label;
        int preparedSize, hostBlock;
        int expectedMaxBlock;
        std::vector<int> expectedBlocks;
    };
    // A host block is cut into pieces of the prepared size with the remainder last: 250 samples at
    // size 100 give 100, 100 and 50. Sizes below 1 are raised to 1, so 64 samples prepared with 0
    // arrive as 64 single-sample blocks. That vector needs parentheses, as braces would make it
    // the two values 64 and 1.
    const std::vector<Case> cases {
        { "longer block split", 512, 1000, 512, { 512, 488 } },
        { "exact size whole", 512, 512, 512, { 512 } },
        { "shorter block whole", 512, 100, 512, { 100 } },
        { "three pieces", 100, 250, 100, { 100, 100, 50 } },
        { "block size 0 gives 1", 0, 64, 1, std::vector<int> (64, 1) },
        { "negative block size gives 1", -5, 3, 1, { 1, 1, 1 } },
    };

    for (const auto& c : cases)
    {
        // A new processor per case keeps both logs free of entries from the case before.
        RecordingProcessor processor;
        processor.prepareToPlay (44100.0, c.preparedSize);
        EXPECT_EQ (processor.getMaxBlockSize(), c.expectedMaxBlock) << c.label;
        // Comparing the whole vector also requires exactly one prepareDsp call, with the corrected
        // size rather than the one the host asked for.
        EXPECT_EQ (processor.preparedBlockSizes, std::vector<int> { c.expectedMaxBlock }) << c.label;

        const auto original = rampBuffer (2, c.hostBlock);
        auto buffer = original;
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);

        EXPECT_EQ (processor.blockSizes, c.expectedBlocks) << c.label;
        EXPECT_TRUE (equalBuffers (buffer, original, 1.0f)) << c.label << ": every sample processed exactly once, in place";
    }
}

TEST (ProcessorFrame, AcceptsOnlyMatchingMonoOrStereoLayouts)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        const char* label;
        Set input, output;
        bool accepted, acceptedStereoOnly;
    };
    // The two expected columns differ only for mono/mono, which the stereo-only processor must
    // refuse. Mixed widths, surround and disabled buses are refused by both.
    const std::vector<Case> cases {
        { "mono/mono", Set::mono(), Set::mono(), true, false },
        { "stereo/stereo", Set::stereo(), Set::stereo(), true, true },
        { "mono/stereo", Set::mono(), Set::stereo(), false, false },
        { "stereo/mono", Set::stereo(), Set::mono(), false, false },
        { "5.1/5.1", Set::create5point1(), Set::create5point1(), false, false },
        { "disabled/disabled", Set::disabled(), Set::disabled(), false, false },
    };

    RecordingProcessor any (false), stereoOnly (true);
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        // One bus each way, because JUCE rejects a layout whose bus counts differ from the
        // processor's before it asks about channel sets.
        layout.inputBuses.add (c.input);
        layout.outputBuses.add (c.output);
        EXPECT_EQ (any.checkBusesLayoutSupported (layout), c.accepted) << c.label;
        EXPECT_EQ (stereoOnly.checkBusesLayoutSupported (layout), c.acceptedStereoOnly) << c.label << " (stereo only)";
    }
}

TEST (ProcessorFrame, HostSeesPluginParametersThenBypass)
{
    zeph::plugins::zephclipper::Processor clipper;
    juce::StringArray ids, names;
    for (auto* p : clipper.getParameters())
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p);
        // Stops the test here, since the next line would dereference null.
        ASSERT_NE (withId, nullptr);
        ids.add (withId->getParameterID());
        names.add (p->getName (100));
    }
    // Order counts as well as content, because hosts may address parameters by index. Bypass comes
    // after the plug-in's own parameters.
    EXPECT_EQ (ids, juce::StringArray ({ "drive", "ceiling", "softness", "os", "guard", "delta", "osfactor", "bypass" }));
    EXPECT_EQ (names, juce::StringArray ({ "Drive", "Ceiling", "Softness", "Oversampling", "Guard", "Delta",
                                           "Oversampling Factor", "Bypass" }));
    EXPECT_EQ (clipper.getBypassParameter(), clipper.getParameters().getLast());
    EXPECT_FALSE (static_cast<juce::AudioParameterBool*> (clipper.getBypassParameter())->get());
}

// JUCE's LV2 client drives the bypass parameter it is given from the host's
// enabled port on every block; there the host is given none and its own
// bypass arrives through processBlockBypassed, beside the ordinary "bypass".
TEST (ProcessorFrame, AnLv2HostIsGivenNoBypassParameter)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_LV2);
    zeph::plugins::zephclipper::Processor lv2;
    // The static setter affects processors built after it, so it is put back at once; the second
    // processor is then an ordinary one to compare against.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    zeph::plugins::zephclipper::Processor other;

    EXPECT_EQ (lv2.getBypassParameter(), nullptr);
    EXPECT_EQ (lv2.getBypass(), lv2.getParameters().getLast()) << "still the plug-in's last parameter";
    EXPECT_EQ (other.getBypassParameter(), other.getBypass());
}

TEST (ProcessorFrame, HostFacingAnswers)
{
    RecordingProcessor processor;
    EXPECT_EQ (processor.getName(), "Recorder");
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    // Program 3 does not exist, so the request must leave the current program at 0.
    processor.setCurrentProgram (3);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    // Validators reject nameless programs, so the single program has a stable name.
    EXPECT_EQ (processor.getProgramName (0), "Default");
    // Renaming is ignored too, which keeps the name stable for the host.
    processor.changeProgramName (0, "Other");
    EXPECT_EQ (processor.getProgramName (0), "Default");
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
    // No layout has been set and nothing prepared, so this is the default stereo bus.
    EXPECT_EQ (processor.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (processor.getMainBusNumOutputChannels(), 2);
}

TEST (ParameterFactory, ValueTextsAndRanges)
{
    auto db = ParameterFactory::makeDb ("ceiling", 1, "Ceiling", -24.0f, 0.0f, -0.3f);
    auto wide = ParameterFactory::makeDb ("drive", 1, "Drive", 0.0f, 24.0f, 0.0f);
    auto percent = ParameterFactory::makePercent ("softness", 1, "Softness", 20.0f);

    struct Case
    {
        juce::AudioParameterFloat* parameter;
        float plain;
        const char* text;
    };
    // Decibels show one decimal and percent none, with halves rounded up: 6.04 reads "6.0 dB" and
    // 12.5 reads "13 %". The pointers are borrowed from the three parameters above, which outlive
    // the loop.
    const std::vector<Case> cases {
        { db.get(), -0.3f, "-0.3 dB" },
        { wide.get(), 24.0f, "24.0 dB" },
        { wide.get(), 6.04f, "6.0 dB" },
        { db.get(), -24.0f, "-24.0 dB" },
        { percent.get(), 20.0f, "20 %" },
        { percent.get(), 12.5f, "13 %" },
        { percent.get(), 99.6f, "100 %" },
        { percent.get(), 0.0f, "0 %" },
    };
    for (const auto& c : cases)
    {
        // AudioParameterFloat makes its getText override private, so the call goes through the
        // base class, as a host's does.
        const juce::AudioProcessorParameter& asHostSeesIt = *c.parameter;
        EXPECT_EQ (asHostSeesIt.getText (c.parameter->convertTo0to1 (c.plain), 0), juce::String (c.text)) << c.plain;
    }

    // The steps are finer than the texts, so a value can change without its text changing.
    EXPECT_EQ (db->range.interval, 0.01f);
    EXPECT_EQ (percent->range.interval, 0.1f);
    EXPECT_EQ (percent->range.start, 0.0f);
    EXPECT_EQ (percent->range.end, 100.0f);
    EXPECT_FLOAT_EQ (db->get(), -0.3f);
    EXPECT_EQ (db->getVersionHint(), 1);

    // Typed text falls back to the leading number; units are ignored.
    const juce::AudioProcessorParameter &dbParameter = *db, &percentParameter = *percent;
    // getValueForText returns the normalised 0 to 1 value, which is converted back to plain units
    // before comparing. The round trip may cost a last bit, hence the float comparison with
    // tolerance.
    EXPECT_FLOAT_EQ (db->convertFrom0to1 (dbParameter.getValueForText ("-6.5 dB")), -6.5f);
    EXPECT_FLOAT_EQ (percent->convertFrom0to1 (percentParameter.getValueForText ("42 %")), 42.0f);
}

} // namespace

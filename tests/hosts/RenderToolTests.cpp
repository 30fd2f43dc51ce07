// The main job's host: the test groove and the render tool, run against the
// built VST3 (never the installed one), including what it answers to bad input.

#include "HostTestSupport.h"
#include "tools/common/Renderer.h"
#include "tools/common/TestClip.h"
#include "tools/common/TruePeak.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
using zeph::tools::Renderer;
using zeph::tools::TestClip;
using zeph::tools::TruePeakMeter;

// The format manager may go out of scope here because the reader owns its own stream. The caller
// owns the reader and gets null when the file is missing or no basic format recognises it.
std::unique_ptr<juce::AudioFormatReader> openWav (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file));
}

// An unreadable file gives an empty list rather than a test failure, so a caller that must tell
// the two apart checks the size first, as the 16x test does.
zeph::test::Channels readChannels (const juce::File& file)
{
    const auto reader = openWav (file);
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    // Integer files are converted to float on the way in and float files pass through as they are,
    // so 24-bit inputs and float renders can be compared directly.
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    zeph::test::Channels channels ((size_t) audio.getNumChannels());
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        channels[(size_t) ch].assign (audio.getReadPointer (ch), audio.getReadPointer (ch) + audio.getNumSamples());
    return channels;
}

// Returns void because the fatal assertion inside needs it. A failure here is recorded, but the
// calling test carries on. Give it a new file name: the stream opens an existing file at its end
// instead of emptying it.
void writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    juce::WavAudioFormat wav;
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), 24, {}, 0));
    ASSERT_NE (writer, nullptr);
    // The writer owns the stream once it has been created, so letting go here avoids a double
    // delete. It has to come after the assertion: if no writer was made, the unique_ptr still has
    // to free the stream.
    stream.release();
    // The WAV header is completed when the writer is destroyed at the end of this function, so the
    // file is ready to read on return.
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

TEST (TestClip, IsADeterministicStereoGrooveWithTransients)
{
    const auto a = TestClip::generate (48000.0, 2.0);
    const auto b = TestClip::generate (48000.0, 2.0);
    ASSERT_EQ (a.getNumChannels(), 2);
    // 2.0 s at 48000 Hz is 96000 samples; the render tests below rely on the same length.
    ASSERT_EQ (a.getNumSamples(), 96000);

    float peak = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
    {
        // Exact equality, not a tolerance: the same rate and length must give the same samples on
        // each call.
        for (int i = 0; i < a.getNumSamples(); ++i)
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i));
        peak = juce::jmax (peak, a.getMagnitude (ch, 0, a.getNumSamples()));
        // Drums make the peaks stand well above the average level: that is
        // what a clipper is for.
        const auto crestDb = juce::Decibels::gainToDecibels (a.getMagnitude (ch, 0, a.getNumSamples()) / a.getRMSLevel (ch, 0, a.getNumSamples()));
        // 9 dB means a peak about 2.8 times the RMS level. A steady sine reaches only about 3 dB.
        EXPECT_GT (crestDb, 9.0f) << ch;
    }
    // The peak is taken over both channels, so the level is set by the louder one and the other
    // may stay below it.
    EXPECT_NEAR (juce::Decibels::gainToDecibels (peak), TestClip::peakDb, 0.01f);

    float sideEnergy = 0.0f;
    for (int i = 0; i < a.getNumSamples(); ++i)
        sideEnergy += std::abs (a.getSample (0, i) - a.getSample (1, i));
    // This is the mean absolute difference between left and right. Two identical channels would
    // give exactly 0.
    EXPECT_GT (sideEnergy / (float) a.getNumSamples(), 1.0e-3f) << "the clip should be stereo, not dual mono";
}

TEST (TestClip, WritesA24BitStereoWavAndRejectsNonsense)
{
    zeph::test::TemporaryFolder folder;
    juce::String error;
    // Nothing here creates the "sub" folder, so write has to make missing parent folders itself.
    ASSERT_TRUE (TestClip::write (folder.file ("sub/clip.wav"), 44100.0, 1.5, error)) << error;
    const auto reader = openWav (folder.file ("sub/clip.wav"));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    // 44100 Hz times 1.5 s is 66150 samples.
    EXPECT_EQ (reader->lengthInSamples, 66150);

    // A zero rate and a negative length must both be refused before any file is created, which the
    // exists check below confirms.
    EXPECT_FALSE (TestClip::write (folder.file ("bad.wav"), 0.0, 1.0, error));
    EXPECT_FALSE (TestClip::write (folder.file ("bad.wav"), 48000.0, -1.0, error));
    EXPECT_FALSE (folder.file ("bad.wav").exists());
}

TEST (TruePeak, FindsThePeaksBetweenTheSamples)
{
    // A sine at a quarter of the sample rate, sampled 45 degrees off its
    // peaks: every sample is 0.707, the waveform between them reaches 1.
    std::vector<float> quarter (4800);
    // Steps of 90 degrees starting at 45 give 0.707, 0.707, -0.707, -0.707 and so on, so a plain
    // sample peak would read about 3 dB too low.
    for (size_t i = 0; i < quarter.size(); ++i)
        quarter[i] = (float) std::sin (juce::MathConstants<double>::halfPi * (double) i + juce::MathConstants<double>::pi / 4.0);
    EXPECT_NEAR (TruePeakMeter::of (quarter), 1.0f, 0.03f);

    // A slow sine has its true peak on its samples.
    std::vector<float> slow (4800);
    // One cycle takes 480 samples, so sample 120 falls exactly on the crest and the meter should
    // read the 0.5 amplitude, with no overshoot from its interpolation.
    for (size_t i = 0; i < slow.size(); ++i)
        slow[i] = 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 100.0 * (double) i / 48000.0);
    EXPECT_NEAR (TruePeakMeter::of (slow), 0.5f, 0.005f);

    // Block by block and per channel, the same as all at once.
    TruePeakMeter meter (2);
    // 333 does not divide 4800: fourteen full blocks leave a last one of 138 samples. Peaks near
    // the block edges come out right only if the meter carries its history from one push to the
    // next.
    for (size_t start = 0; start < quarter.size(); start += 333)
    {
        const auto length = (int) std::min<size_t> (333, quarter.size() - start);
        // The quieter signal goes to channel 0 and the louder to channel 1, so the final reading
        // must be the maximum over channels. Had the channels shared their history, the result
        // would not match the single-channel one.
        meter.push (0, slow.data() + start, length);
        meter.push (1, quarter.data() + start, length);
    }
    // Exact equality holds because the same samples pass through the same arithmetic, however they
    // are cut into blocks.
    EXPECT_EQ (meter.getPeak(), TruePeakMeter::of (quarter));
}

// Supplies a two-second stereo clip and a working set of options. GoogleTest builds a new fixture
// for each test, so a test may change the options without affecting the next.
class RenderTool : public ::testing::Test
{
protected:
    void SetUp() override
    {
        juce::String error;
        ASSERT_TRUE (TestClip::write (folder.file ("in.wav"), 48000.0, 2.0, error)) << error;
        options.input = folder.file ("in.wav");
        // The "out" folder is not made here, so the renderer must create it. The guard test later
        // counts the files in it.
        options.output = folder.file ("out/rendered.wav");
        options.plugin = ZEPH_VST3_BUNDLE;
        // Names and values are passed as text, as a user would type them, and the plug-in has to
        // parse them. Tests append further pairs to this list or replace it whole.
        options.parameters = { { "drive", "6" }, { "ceiling", "-1" }, { "softness", "20" }, { "os", "4x" } };
    }

    zeph::test::TemporaryFolder folder;
    Renderer::Options options;
};

TEST_F (RenderTool, RendersTheClipThroughTheBuiltPluginAndSummarisesIt)
{
    Renderer::Summary summary;
    juce::String error;
    ASSERT_TRUE (Renderer::render (options, summary, error)) << error;

    int processorLatency = 0;
    // No parameter changes are passed, so this is the latency at default settings. Comparing it
    // with the 4x render also requires that these settings leave the latency unchanged.
    zeph::test::runProcessorDirectly (zeph::test::testSignal (2, 48000.0, 0.01), 48000.0, 512, {}, &processorLatency);
    EXPECT_EQ (summary.latencySamples, processorLatency);
    EXPECT_EQ (summary.numChannels, 2);
    EXPECT_EQ (summary.numSamples, 96000);
    // The full list in its order is expected, including parameters the options never set, such as
    // Guard and Bypass, which show their defaults.
    EXPECT_EQ (summary.parameterTexts.joinIntoString (", "),
               "Drive: 6.0 dB, Ceiling: -1.0 dB, Softness: 20 %, Oversampling: 4x, Guard: off, Delta: Off, "
               "Oversampling Factor: 4x, Bypass: Off");

    EXPECT_TRUE (summary.toText().contains ("reported latency:       " + juce::String (processorLatency) + " samples"));

    const auto reader = openWav (options.output);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->lengthInSamples, 96000);
    // The input is 24-bit but the render is float, so output values are neither rounded to 24-bit
    // steps nor clipped at full scale.
    EXPECT_TRUE (reader->usesFloatingPointData);
    EXPECT_EQ (reader->sampleRate, 48000.0);

    // The file holds the plug-in's raw output: what the processor itself makes
    // of the clip with these settings, sample for sample, not shifted.
    const auto rendered = readChannels (options.output);
    const auto expected = zeph::test::runProcessorDirectly (
        readChannels (options.input), 48000.0, 512,
        { { -1, "drive", 6.0f }, { -1, "ceiling", -1.0f }, { -1, "softness", 20.0f }, { -1, "os", 1.0f } });
    // 1.0e-6 is about -120 dB relative to full scale, so a shift by even one sample would show up
    // as a far larger difference.
    EXPECT_LE (zeph::test::largestDifference (rendered, expected), 1.0e-6f);

    // The summary describes those files.
    EXPECT_NEAR (summary.inputPeakDb, TestClip::peakDb, 0.01f);
    EXPECT_NEAR (summary.outputPeakDb, juce::Decibels::gainToDecibels (zeph::test::peak (rendered)), 0.01f);
    // Peaks driven 6 dB above the ceiling come out several dB lower than driven.
    EXPECT_LT (summary.deepestGainReductionDb, -3.0f);
    // Gain reduction is negative in dB, so a deeper reduction is a smaller number. The two bounds
    // place it from -12 dB up to just under -3 dB.
    EXPECT_GE (summary.deepestGainReductionDb, -12.0f);

    // The true peak stands beside the sample peak; the 4x path's filters put
    // this output above its -1 dB ceiling, and the summary says why.
    float truePeak = 0.0f;
    for (const auto& channel : rendered)
        truePeak = juce::jmax (truePeak, TruePeakMeter::of (channel));
    EXPECT_NEAR (summary.outputTruePeakDb, juce::Decibels::gainToDecibels (truePeak), 0.01f);
    // The true peak is an interpolated estimate and may land a hair under the sample peak, hence
    // the 0.05 dB of slack.
    EXPECT_GE (summary.outputTruePeakDb, summary.outputPeakDb - 0.05f);
    ASSERT_TRUE (summary.ceilingDb.has_value());
    EXPECT_FLOAT_EQ (*summary.ceilingDb, -1.0f);
    // Fatal on purpose: the explanation checked below is printed only when the output passes the
    // ceiling, so without this condition those checks would mean nothing.
    ASSERT_GT (summary.outputTruePeakDb, -1.0f);
    const auto text = summary.toText();
    EXPECT_TRUE (text.contains ("dBFS sample peak, " + juce::String (summary.outputTruePeakDb, 2) + " dBTP true peak")) << text;
    EXPECT_TRUE (text.contains ("above the ceiling:      the clip stage holds -1.00 dB at 4x; the oversampling's down-sampling filter"))
        << text;
    EXPECT_TRUE (text.contains ("docs/measurements.md")) << text;
}

TEST_F (RenderTool, WithTheTruePeakGuardTheOutputStaysAtTheCeilingAndTheSummarySaysWhatItTook)
{
    // This must remain the last pair in the list, because the comparison render below switches the
    // guard off through back().
    options.parameters.emplace_back ("guard", "true peak");
    Renderer::Summary summary;
    juce::String error;
    ASSERT_TRUE (Renderer::render (options, summary, error)) << error;

    EXPECT_EQ (summary.guardMode, "true peak");
    ASSERT_TRUE (summary.ceilingDb.has_value());
    EXPECT_LE (summary.outputPeakDb, *summary.ceilingDb);
    // The sample peak above gets no tolerance, while the true peak is allowed 0.005 dB for the
    // estimate.
    EXPECT_LE (summary.outputTruePeakDb, *summary.ceilingDb + 0.005f);

    // The same settings without the guard: what it would have peaked at.
    auto unguardedOptions = options;
    unguardedOptions.parameters.back().second = "off";
    // Written beside rendered.wav, so the "out" folder should end up holding exactly these two
    // files; a third would be a leftover of the guarded render.
    unguardedOptions.output = folder.file ("out/unguarded.wav");
    Renderer::Summary unguarded;
    ASSERT_TRUE (Renderer::render (unguardedOptions, unguarded, error)) << error;
    ASSERT_TRUE (summary.unguardedPeakDb.has_value() && summary.unguardedTruePeakDb.has_value());
    // The guarded summary carries its own unguarded figures, and they must match a separate render
    // with the guard off.
    EXPECT_FLOAT_EQ (*summary.unguardedPeakDb, unguarded.outputPeakDb);
    EXPECT_FLOAT_EQ (*summary.unguardedTruePeakDb, unguarded.outputTruePeakDb);
    EXPECT_GT (unguarded.outputTruePeakDb, *summary.ceilingDb + 0.5f) << "the guard had work to do";

    // Its deepest reduction is what the loudest unguarded peak needed, near enough.
    EXPECT_LT (summary.deepestGuardReductionDb, *summary.ceilingDb - unguarded.outputTruePeakDb + 0.1f);
    // As an example, an unguarded true peak of 0.5 dBTP over a -1 dB ceiling needs -1.5 dB, so the
    // reading would have to lie between -12 and -1.4 dB.
    EXPECT_GT (summary.deepestGuardReductionDb, -12.0f);

    const auto text = summary.toText();
    EXPECT_TRUE (text.contains ("guard:                  true peak, deepest guard gain reduction "
                                + juce::String (summary.deepestGuardReductionDb, 2) + " dB; without the guard the output would peak at "
                                + juce::String (unguarded.outputPeakDb, 2) + " dBFS sample peak, "
                                + juce::String (unguarded.outputTruePeakDb, 2) + " dBTP"))
        << text;
    EXPECT_FALSE (text.contains ("above the ceiling")) << text;
    // The comparison render leaves nothing behind.
    EXPECT_EQ (folder.file ("out").getNumberOfChildFiles (juce::File::findFiles), 2);
}

TEST_F (RenderTool, SaysWhyOnlyWhenTheOutputPassesTheCeiling)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<juce::String, juce::String>> parameters;
        const char* expected; // nullptr: no explanation
    };
    // The first case runs without oversampling, so the reason given must not blame the
    // down-sampling filter. In the last one the dry signal bypasses the clipper, so its ceiling
    // does not govern the output and there is nothing to explain.
    const Case cases[] = {
        { "hard drive at the base rate", { { "drive", "12" }, { "ceiling", "-6" }, { "os", "off" } }, "the DC filter after it and the waveform between the samples" },
        { "far below the ceiling", { { "drive", "0" }, { "ceiling", "0" }, { "os", "off" } }, nullptr },
        { "bypassed", { { "drive", "12" }, { "ceiling", "-12" }, { "bypass", "On" } }, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The whole list is replaced, so the fixture's softness and other settings do not carry
        // over into a case.
        options.parameters = c.parameters;
        Renderer::Summary summary;
        juce::String error;
        ASSERT_TRUE (Renderer::render (options, summary, error)) << error;
        const auto text = summary.toText();
        if (c.expected != nullptr)
            EXPECT_TRUE (text.contains (c.expected)) << text;
        else
            EXPECT_FALSE (text.contains ("above the ceiling")) << text;
    }
}

TEST_F (RenderTool, BypassedGivesTheLatencyDelayedInputAndNoGainReduction)
{
    options.parameters.emplace_back ("bypass", "On");
    Renderer::Summary summary;
    juce::String error;
    ASSERT_TRUE (Renderer::render (options, summary, error)) << error;

    // After prepare the bypass fades to the dry signal within 30 ms; from then
    // on the output is the input shifted by the latency.
    const auto in = openWav (options.input);
    const auto out = openWav (options.output);
    juce::AudioBuffer<float> a (2, 96000), b (2, 96000);
    in->read (&a, 0, 96000, 0, true, true);
    out->read (&b, 0, 96000, 0, true, true);
    float largest = 0.0f;
    // Starting at sample 4800 skips the first 100 ms, well past the fade. The loop stops early by
    // the latency because the output is no longer than the input, so the last delayed samples are
    // not in the file.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 4800; i + summary.latencySamples < 96000; ++i)
            largest = juce::jmax (largest, std::abs (b.getSample (ch, i + summary.latencySamples) - a.getSample (ch, i)));
    EXPECT_LT (largest, 1.0e-6f);
    // 0 dB means no reduction. Without bypass the same settings go below -3 dB, so a reading above
    // -0.5 dB shows the clipper's work is not being reported.
    EXPECT_GT (summary.deepestGainReductionDb, -0.5f);
}

TEST_F (RenderTool, WithDeltaTheOutputIsWhatTheClipperTookAway)
{
    // The plain render and the delta render add up to the driven input taken
    // through the linear stages alone, which a hard curve at a 0 dB ceiling
    // leaves the undriven clip to give.
    auto renderTo = [&] (const char* name, std::vector<std::pair<juce::String, juce::String>> parameters) {
        // Works on a copy, so the three renders differ only in output name and parameters, and the
        // fixture's options stay as they were.
        auto o = options;
        o.output = folder.file (name);
        o.parameters = std::move (parameters);
        Renderer::Summary summary;
        juce::String error;
        // A non-fatal check, because a fatal one cannot be used in a lambda that returns a value.
        EXPECT_TRUE (Renderer::render (o, summary, error)) << error;
        juce::AudioBuffer<float> audio (2, 96000);
        openWav (o.output)->read (&audio, 0, 96000, 0, true, true);
        return std::pair { summary, audio };
    };
    const auto [plainSummary, output] = renderTo ("plain.wav", options.parameters);
    auto withDelta = options.parameters;
    withDelta.emplace_back ("delta", "On");
    const auto [deltaSummary, delta] = renderTo ("delta.wav", withDelta);
    // This keeps the 4x setting so that the linear signal passes through the same filters with the
    // same delay. Otherwise the three files would not line up sample by sample.
    const auto [linearSummary, linear] = renderTo ("linear.wav", { { "drive", "0" }, { "ceiling", "0" }, { "softness", "0" }, { "os", "4x" } });

    // 6 dB is a factor of about 1.995. Leaving the filters aside, a linear sample of 0.8 is driven
    // to 1.596; a -1 dB ceiling (0.891) would leave 0.705 in the delta, and the two add up again.
    const auto gain = juce::Decibels::decibelsToGain (6.0f);
    float worst = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 96000; ++i)
            worst = juce::jmax (worst, std::abs (output.getSample (ch, i) + delta.getSample (ch, i) - gain * linear.getSample (ch, i)));
    // The tolerance grows with the driven level, since float rounding does too: a driven peak of
    // 1.8 allows 1.8e-5, and quieter signals get no less than 1.0e-5.
    EXPECT_LT (worst, 1.0e-5f * juce::jmax (1.0f, gain * linear.getMagnitude (0, 96000)));

    EXPECT_TRUE (deltaSummary.delta);
    // Guards against a silent delta file, which would carry no sign of the clipping.
    EXPECT_GT (deltaSummary.outputRmsDb, -60.0f);
    EXPECT_LT (deltaSummary.outputRmsDb, deltaSummary.outputPeakDb);
    const auto text = deltaSummary.toText();
    EXPECT_TRUE (text.contains ("delta:                  on; the output is what the clipper took away")) << text;
    // With delta on, the output is the removed part and not the clipped signal, so the gain
    // reduction and ceiling lines must be left out of the summary.
    EXPECT_FALSE (text.contains ("deepest gain reduction")) << text;
    EXPECT_FALSE (text.contains ("above the ceiling")) << text;
    EXPECT_FALSE (plainSummary.toText().contains ("delta:"));
}

TEST_F (RenderTool, RendersMonoFiles)
{
    juce::AudioBuffer<float> mono (1, 24000);
    const auto clip = TestClip::generate (48000.0, 0.5);
    // 0.5 s at 48000 Hz gives the 24000 samples, taken from the clip's left channel alone.
    mono.copyFrom (0, 0, clip, 0, 0, 24000);
    writeWav (folder.file ("mono.wav"), mono, 48000.0);
    options.input = folder.file ("mono.wav");

    Renderer::Summary summary;
    juce::String error;
    ASSERT_TRUE (Renderer::render (options, summary, error)) << error;
    // The output takes its channel count from the input; the mono file must not come back as
    // stereo.
    EXPECT_EQ (openWav (options.output)->numChannels, 1u);
    EXPECT_EQ (summary.numChannels, 1);
}

TEST_F (RenderTool, RefusesBadInputWithAMessageAndLeavesTheOutputAlone)
{
    // A valid WAV, so it opens normally and has to be refused for its channel count, not as
    // unreadable.
    juce::AudioBuffer<float> threeChannels (3, 1000);
    threeChannels.clear();
    writeWav (folder.file ("three.wav"), threeChannels, 48000.0);
    // Used twice below: once as audio that cannot be read and once as a file that exists but is no
    // plug-in.
    folder.file ("notaudio.wav").replaceWithText ("this is not a WAV file");

    struct Case
    {
        const char* name;
        std::function<void (Renderer::Options&)> change;
        const char* message;
    };
    // The appended pairs follow the fixture's own, so "drive", "ceiling" and "os" each appear
    // twice in their cases. The later value must still be checked, although the first one is
    // valid.
    const Case cases[] = {
        { "missing input", [&] (auto& o) { o.input = folder.file ("missing.wav"); }, "cannot read audio" },
        { "not audio", [&] (auto& o) { o.input = folder.file ("notaudio.wav"); }, "cannot read audio" },
        { "three channels", [&] (auto& o) { o.input = folder.file ("three.wav"); }, "only mono and stereo" },
        { "output is input", [&] (auto& o) { o.output = o.input; }, "must differ" },
        { "missing plug-in", [&] (auto& o) { o.plugin = folder.file ("none.vst3").getFullPathName(); }, "no plug-in at" },
        { "not a plug-in", [&] (auto& o) { o.plugin = folder.file ("notaudio.wav").getFullPathName(); }, "no VST3 plug-in" },
        { "unknown parameter", [] (auto& o) { o.parameters.emplace_back ("width", "3"); }, "has no parameter \"width\"" },
        { "drive out of range", [] (auto& o) { o.parameters.emplace_back ("drive", "30"); }, "does not accept \"30\"" },
        { "ceiling out of range", [] (auto& o) { o.parameters.emplace_back ("ceiling", "3"); }, "does not accept \"3\"" },
        { "unknown choice", [] (auto& o) { o.parameters.emplace_back ("os", "8x"); }, "does not accept \"8x\"" },
        { "block size 0", [] (auto& o) { o.blockSize = 0; }, "block size" },
    };

    for (const auto& c : cases)
    {
        // Each case begins from the good options and breaks one thing, so the message can be
        // traced to that change.
        auto bad = options;
        bad.output = folder.file ("kept.wav");
        bad.output.replaceWithText ("earlier render");
        // Applied after the output is set, because the "output is input" case replaces the output
        // path.
        c.change (bad);

        Renderer::Summary summary;
        juce::String error;
        // Non-fatal checks let the remaining cases run after one fails.
        EXPECT_FALSE (Renderer::render (bad, summary, error)) << c.name;
        EXPECT_TRUE (error.contains (c.message)) << c.name << ": " << error;
        EXPECT_EQ (folder.file ("kept.wav").loadFileAsString(), "earlier render") << c.name;
    }
}

// Runs the built command-line tool as a child process and checks its exit code and printed text,
// where the tests above call the renderer directly.
TEST (RenderCommand, AnswersUsageErrorsAndRendersWithTheSummary)
{
    zeph::test::TemporaryFolder folder;
    juce::String error;
    ASSERT_TRUE (TestClip::write (folder.file ("in.wav"), 48000.0, 1.0, error)) << error;
    const auto in = folder.file ("in.wav").getFullPathName();
    const auto out = folder.file ("out.wav").getFullPathName();

    struct Case
    {
        juce::StringArray args;
        // 1 stands for a mistake in the arguments, 2 for a render that failed and 0 for success.
        int exitCode;
        const char* expected;
    };
    // The successful renders come last, so the out.wav opened at the end is their work. The guard
    // is spelled "true-peak" on the command line but "true peak" as the parameter value and in the
    // summary.
    const Case cases[] = {
        { { in }, 1, "expected an input and an output file" },
        { { in, out, "--drive", "loud" }, 1, "--drive needs a number" },
        { { in, out, "--os", "2x" }, 1, "--os needs off, 4x, 8x or 16x" },
        { { in, out, "--guard", "brickwall" }, 1, "--guard needs off, peak or true-peak" },
        { { in, out, "--block", "-5" }, 1, "--block needs a whole number" },
        { { in, out, "--frobnicate" }, 1, "unknown option --frobnicate" },
        { { in, out, "--plugin", folder.file ("none.vst3").getFullPathName() }, 2, "no plug-in at" },
        { { in, out, "--plugin", ZEPH_VST3_BUNDLE, "--drive", "6", "--ceiling", "-1", "--softness", "20", "--os", "4x" }, 0, "deepest gain reduction:" },
        { { in, out, "--plugin", ZEPH_VST3_BUNDLE, "--preset", "Drums - Smash", "--guard", "true-peak" }, 0, "guard:                  true peak, deepest" },
        { { in, out, "--plugin", ZEPH_VST3_BUNDLE, "--preset", "Drums - Smash", "--delta" }, 0, "delta:                  on; the output is what the clipper took away" },
    };

    for (const auto& c : cases)
    {
        auto args = c.args;
        // ChildProcess takes the program itself as the first element of the array.
        args.insert (0, ZEPH_RENDER_TOOL);
        juce::ChildProcess child;
        // Both streams are captured, so the expected text is found whether the tool prints it as
        // normal output or as an error.
        ASSERT_TRUE (child.start (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
        // Reading comes before waiting: a child that fills the pipe would block until someone
        // reads it, and waiting first could then run into the time limit.
        const auto output = child.readAllProcessOutput();
        ASSERT_TRUE (child.waitForProcessToFinish (60000));
        EXPECT_EQ ((int) child.getExitCode(), c.exitCode) << args.joinIntoString (" ") << "\n"
                                                          << output;
        EXPECT_TRUE (output.contains (c.expected)) << args.joinIntoString (" ") << "\n"
                                                   << output;
    }
    EXPECT_NE (openWav (folder.file ("out.wav")), nullptr);
}

// "--os 16x" must switch oversampling on and run the curve at 16x: the file is
// what the processor makes at 16x, which differs from its 4x output, and the
// summary reports the 16x path's latency and names the factor.
TEST (RenderCommand, OsSixteenTimesRendersThroughTheSixteenTimesPath)
{
    zeph::test::TemporaryFolder folder;
    juce::String error;
    ASSERT_TRUE (TestClip::write (folder.file ("in.wav"), 48000.0, 1.0, error)) << error;

    juce::ChildProcess child;
    const juce::StringArray args { ZEPH_RENDER_TOOL, folder.file ("in.wav").getFullPathName(),
                                   folder.file ("out.wav").getFullPathName(), "--plugin", ZEPH_VST3_BUNDLE,
                                   "--drive", "6", "--os", "16x" };
    ASSERT_TRUE (child.start (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
    const auto output = child.readAllProcessOutput();
    ASSERT_TRUE (child.waitForProcessToFinish (60000));
    ASSERT_EQ ((int) child.getExitCode(), 0) << output;

    const auto input = readChannels (folder.file ("in.wav"));
    // Oversampling is switched on by "os" and its factor chosen by "osfactor", where choice 0 is
    // 4x and choice 2 is 16x. Both direct runs share the rest of the settings, so only the factor
    // can make them differ.
    auto renderDirectly = [&] (float factorChoice, int& latency) {
        return zeph::test::runProcessorDirectly (
            input, 48000.0, 512, { { -1, "drive", 6.0f }, { -1, "os", 1.0f }, { -1, "osfactor", factorChoice } }, &latency);
    };
    int latency4x = 0, latency16x = 0;
    const auto at4x = renderDirectly (0.0f, latency4x);
    const auto at16x = renderDirectly (2.0f, latency16x);
    const auto rendered = readChannels (folder.file ("out.wav"));
    // Catches an unreadable output, for which readChannels returns no channels, before the
    // comparisons use it.
    ASSERT_EQ (rendered.size(), 2u);
    EXPECT_LE (zeph::test::largestDifference (rendered, at16x), 1.0e-6f);
    // The second bound is a thousand times the first, so a tool that quietly stayed at 4x could
    // not pass both.
    EXPECT_GT (zeph::test::largestDifference (rendered, at4x), 1.0e-3f);

    // If the two latencies were equal, the latency line checked next could not show which path had
    // run.
    EXPECT_NE (latency16x, latency4x);
    EXPECT_TRUE (output.contains ("reported latency:       " + juce::String (latency16x) + " samples")) << output;
    // "Oversampling: 4x" is simply the name of the switched-on state and appears at 16x too; the
    // factor parameter and the summary line below tell the real rate.
    EXPECT_TRUE (output.contains ("Oversampling: 4x") && output.contains ("Oversampling Factor: 16x")) << output;
    EXPECT_TRUE (output.contains ("oversampling:           16x")) << output;
}

} // namespace

// Delta listening: with "delta" on the clipper plays what it takes away, so
// that output and delta add up, sample for sample, to the driven signal taken
// through the same linear stages (oversampling filters, delays, DC filter and
// the guard's look-ahead).

#include "plugins/zephclipper/Processor.h"
#include "support/ProcessorTestUtils.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace
{

using zeph::plugins::zephclipper::Processor;
using zeph::test::run;
using zeph::test::setPlain;

using Signal = std::vector<std::vector<float>>;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

/** Two different tones with some noise, peaking near 0.5. */
Signal testMix (int numSamples)
{
    Signal signal (2, std::vector<float> (numSamples));
    const auto left = zeph::test::sine (numSamples, 0.35f, 220.0, sampleRate);
    const auto right = zeph::test::sine (numSamples, 0.35f, 3100.0, sampleRate);
    const auto hiss = zeph::test::noise (numSamples, 0.12f, 7);
    for (int i = 0; i < numSamples; ++i)
    {
        signal[0][(size_t) i] = left[(size_t) i] + hiss[(size_t) i];
        signal[1][(size_t) i] = right[(size_t) i] - hiss[(size_t) i];
    }
    return signal;
}

struct Settings
{
    bool oversampling;
    float softness, driveDb;
    float guard = 0.0f;
    float ceilingDb = -12.0f;
};

Signal render (const Settings& s, const Signal& input, bool delta)
{
    Processor processor;
    setPlain (processor, "os", s.oversampling ? 1.0f : 0.0f);
    setPlain (processor, "softness", s.softness);
    setPlain (processor, "drive", s.driveDb);
    setPlain (processor, "ceiling", s.ceilingDb);
    setPlain (processor, "guard", s.guard);
    setPlain (processor, "delta", delta ? 1.0f : 0.0f);
    processor.prepareToPlay (sampleRate, blockSize);
    return run (processor, input, blockSize);
}

/** The undriven input through the linear stages alone: a hard curve at a
    0 dB ceiling leaves a signal that stays well below it as it is. */
Signal linearPath (const Settings& s, const Signal& input)
{
    return render ({ s.oversampling, 0.0f, 0.0f, s.guard, 0.0f }, input, false);
}

float largest (const Signal& signal)
{
    float peak = 0.0f;
    for (const auto& channel : signal)
        for (const auto v : channel)
            peak = std::max (peak, std::abs (v));
    return peak;
}

TEST (Delta, OutputAndDeltaAddUpToTheDrivenSignalThroughTheLinearPath)
{
    const auto input = testMix (24000);
    std::vector<Settings> cases;
    for (const auto oversampling : { false, true })
        for (const auto softness : { 0.0f, 20.0f, 100.0f })
            for (const auto drive : { 0.0f, 12.0f, 24.0f })
                cases.push_back ({ oversampling, softness, drive });
    for (const auto oversampling : { false, true })
        for (const auto guard : { 1.0f, 2.0f })
            cases.push_back ({ oversampling, 20.0f, 12.0f, guard });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("os ") + (c.oversampling ? "4x" : "off") + ", softness " + juce::String (c.softness)
                      + ", drive " + juce::String (c.driveDb) + ", guard " + juce::String (c.guard));
        const auto output = render (c, input, false);
        const auto delta = render (c, input, true);
        const auto linear = linearPath (c, input);
        const auto gain = juce::Decibels::decibelsToGain (c.driveDb);

        float worst = 0.0f;
        for (size_t ch = 0; ch < input.size(); ++ch)
            for (size_t i = 0; i < input[ch].size(); ++i)
                worst = std::max (worst, std::abs (output[ch][i] + delta[ch][i] - gain * linear[ch][i]));
        // -100 dB of full scale; where the drive takes the signal above full
        // scale, float rounding grows with it, so of the driven signal's peak.
        const auto driven = std::max (1.0f, gain * largest (linear));
        EXPECT_LT (worst, 1.0e-5f * driven);

        // The clip stage really removed something, so the sum means something.
        EXPECT_GT (largest (delta), 0.05f);
    }
}

TEST (Delta, TheReferenceProcessingGivesTheSameDelta)
{
    // The straightforward definition (JUCE's oversampler, the scalar curve)
    // works out the removed part its own way; both must agree.
    const auto input = testMix (9600);
    std::array<Signal, 2> deltas;
    for (const auto reference : { false, true })
    {
        Processor processor;
        processor.setReferenceProcessing (reference);
        setPlain (processor, "drive", 12.0f);
        setPlain (processor, "delta", 1.0f);
        processor.prepareToPlay (sampleRate, blockSize);
        deltas[reference ? 1 : 0] = run (processor, input, blockSize);
    }
    float worst = 0.0f;
    for (size_t ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < input[ch].size(); ++i)
            worst = std::max (worst, std::abs (deltas[0][ch][i] - deltas[1][ch][i]));
    EXPECT_LT (worst, 1.0e-5f);
    EXPECT_GT (largest (deltas[1]), 0.05f);
}

TEST (Delta, IsSilentWhenNothingClips)
{
    // Below the ceiling a hard curve changes nothing; switched on mid-way, the
    // delta fades in to silence.
    for (const auto oversampling : { false, true })
    {
        Processor processor;
        setPlain (processor, "os", oversampling ? 1.0f : 0.0f);
        setPlain (processor, "softness", 0.0f);
        setPlain (processor, "ceiling", 0.0f);
        processor.prepareToPlay (sampleRate, blockSize);
        const auto input = testMix (9600);
        run (processor, input, blockSize);
        setPlain (processor, "delta", 1.0f);
        run (processor, input, blockSize); // the 30 ms fade and more
        const auto after = run (processor, input, blockSize);
        EXPECT_LT (largest (after), 1.0e-6f) << "below -120 dBFS with os " << (oversampling ? "4x" : "off");
    }
}

/** The largest step from one sample to the next. */
float largestStep (const Signal& signal, size_t from, size_t to)
{
    float step = 0.0f;
    for (const auto& channel : signal)
        for (auto i = from + 1; i < to; ++i)
            step = std::max (step, std::abs (channel[i] - channel[i - 1]));
    return step;
}

TEST (Delta, SwitchingFadesWithoutAClickAndBypassWins)
{
    // A low tone driven hard: the output and its delta both move slowly, so a
    // jump between them would stand far above their own steps.
    const int length = 48000;
    Signal input (2, zeph::test::sine (length, 0.5f, 100.0, sampleRate));

    for (const auto oversampling : { false, true })
    {
        SCOPED_TRACE (oversampling ? "4x" : "off");
        Processor processor;
        setPlain (processor, "os", oversampling ? 1.0f : 0.0f);
        setPlain (processor, "drive", 12.0f);
        processor.prepareToPlay (sampleRate, blockSize);

        Signal output (2);
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        for (int start = 0; start + blockSize <= length; start += blockSize)
        {
            const auto blockIndex = start / blockSize;
            // As a host automates it: on, off, and on again while still fading.
            if (blockIndex == 20 || blockIndex == 50 || blockIndex == 52)
                setPlain (processor, "delta", blockIndex == 50 ? 0.0f : 1.0f);
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, input[(size_t) ch].data() + start, blockSize);
            processor.processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                output[(size_t) ch].insert (output[(size_t) ch].end(), buffer.getReadPointer (ch),
                                            buffer.getReadPointer (ch) + blockSize);
        }

        const auto steadyOutput = largestStep (output, 2000, 20 * blockSize);
        const auto steadyDelta = largestStep (output, 40 * blockSize, 50 * blockSize);
        const auto switching = largestStep (output, 20 * blockSize, 80 * blockSize);
        EXPECT_GT (steadyDelta, 0.0f);
        EXPECT_LE (switching, 1.1f * std::max (steadyOutput, steadyDelta));
    }

    // Bypassed is dry, delta or not.
    Processor processor;
    setPlain (processor, "drive", 12.0f);
    setPlain (processor, "delta", 1.0f);
    setPlain (processor, "bypass", 1.0f);
    processor.prepareToPlay (sampleRate, blockSize);
    const auto latency = (size_t) processor.getLatencySamples();
    const auto bypassed = run (processor, input, blockSize);
    float worst = 0.0f;
    for (size_t ch = 0; ch < 2; ++ch)
        for (auto i = latency + 2000; i < (size_t) length; ++i)
            worst = std::max (worst, std::abs (bypassed[ch][i] - input[ch][i - latency]));
    EXPECT_EQ (worst, 0.0f);
}

TEST (Delta, TheOutputMeterShowsWhatIsHeardAndTheClipReadOutTheClipStage)
{
    const auto input = testMix (24000);
    auto measure = [&] (bool delta) {
        Processor processor;
        setPlain (processor, "drive", 12.0f);
        setPlain (processor, "ceiling", -12.0f);
        setPlain (processor, "delta", delta ? 1.0f : 0.0f);
        processor.prepareToPlay (sampleRate, blockSize);
        const auto heard = run (processor, input, blockSize);
        return std::tuple { processor.outputMeter.peak[0].load(), processor.gainReductionHold.load(),
                            *std::max_element (heard[0].begin(), heard[0].end(),
                                               [] (float a, float b) { return std::abs (a) < std::abs (b); }) };
    };
    const auto [offMeter, offReadOut, offPeak] = measure (false);
    const auto [onMeter, onReadOut, onPeak] = measure (true);

    EXPECT_FLOAT_EQ (offMeter, std::abs (offPeak));
    EXPECT_FLOAT_EQ (onMeter, std::abs (onPeak));
    EXPECT_GT (std::abs (onMeter - offMeter), 0.1f) << "the delta is not the output";
    EXPECT_EQ (onReadOut, offReadOut);
    EXPECT_LT (onReadOut, -3.0f);
}

} // namespace

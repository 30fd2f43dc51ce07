/*
 * Builds the groove as a sum of drums, bass and pad, each computed from the time of the current
 * sample. What carries over from one sample to the next is the state of the two noise generators
 * and of the hat's high-pass filter, so samples must be made in order from the first. The finished
 * clip is then scaled to its peak level. Writing checks the arguments, generates the whole clip in
 * memory, stores it in a temporary file and moves that over the target as the last step.
 */
#include "tools/common/TestClip.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <cmath>

namespace zeph::tools
{

namespace
{
    constexpr double twoPi = juce::MathConstants<double>::twoPi;
    constexpr double beatSeconds = 0.5; // 120 BPM

    /** Small xorshift generator: the same noise on every platform and library. */
    class Noise
    {
    public:
        // The seed must not be zero: shifts and XORs of zero give zero, so the generator would
        // stay there.
        explicit Noise (juce::uint32 seed) : state (seed) {}

        // Maps the 32-bit state to the range from just above -1 to just below 1; a state of
        // 2147483648 gives 0.0.
        double next() noexcept
        {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            return (double) state / 2147483648.0 - 1.0;
        }

    private:
        juce::uint32 state;
    };

    struct Chord
    {
        double root;                  // bass note in Hz
        std::array<double, 3> voices; // pad notes in Hz
    };

    // Am, F, C, G: one chord per bar.
    constexpr std::array<Chord, 4> progression { {
        { 55.00, { 220.00, 261.63, 329.63 } },
        { 43.65, { 174.61, 220.00, 261.63 } },
        { 65.41, { 196.00, 261.63, 329.63 } },
        { 49.00, { 196.00, 246.94, 293.66 } },
    } };

    // t is the time since the hit in seconds and must not be negative, or the exponentials grow
    // instead of decaying.
    double kick (double t) noexcept
    {
        // Pitch falls from ~155 Hz to 45 Hz; the phase is the integral of that sweep.
        const auto phase = twoPi * (45.0 * t + 110.0 * 0.04 * (1.0 - std::exp (-t / 0.04)));
        // The body starts at zero because of the sine, so the second term supplies the click: 0.3
        // at the hit, decaying with a time constant of 3 ms.
        return std::sin (phase) * std::exp (-t / 0.35) + 0.3 * std::exp (-t / 0.003);
    }

    double saw (double frequency, double t, double sampleRate) noexcept
    {
        // Band-limited: harmonics up to a third of the sample rate only.
        double sum = 0.0;
        for (int k = 1; k <= 12 && k * frequency < sampleRate / 3.0; ++k)
            sum += std::sin (twoPi * k * frequency * t) / k;
        return sum * 0.6;
    }
} // namespace

juce::AudioBuffer<float> TestClip::generate (double sampleRate, double seconds)
{
    // Rounded to the nearest sample; a negative length becomes an empty clip.
    const auto numSamples = juce::jmax (0, (int) std::lround (seconds * sampleRate));
    juce::AudioBuffer<float> clip (2, numSamples);
    clip.clear();

    // Separate seeds keep snare and hat noise from being copies of each other.
    Noise snareNoise (0x1234567u), hatNoise (0x89abcdefu);
    double hatHighPass = 0.0, previousHat = 0.0;

    for (int i = 0; i < numSamples; ++i)
    {
        // Taken from the index rather than summed up, so rounding errors do not pile up over a
        // long clip.
        const auto t = i / sampleRate;
        const auto beat = t / beatSeconds;
        // Example: t = 2.75 s is beat 5.5, so beatIndex is 5, inBeat 0.25 s, bar 1 and beatInBar
        // 1, the second beat of the F bar.
        const auto beatIndex = (int) std::floor (beat);
        const auto inBeat = (beat - beatIndex) * beatSeconds;
        const auto bar = beatIndex / 4;
        const auto beatInBar = beatIndex % 4;
        const auto& chord = progression[(size_t) (bar % (int) progression.size())];

        // Kick on 1 and 3, plus the "and" of 3 in every second bar.
        auto drums = 0.0;
        if (beatInBar == 0 || beatInBar == 2)
            drums += 0.9 * kick (inBeat);
        // The subtraction restarts the kick's clock at the offbeat. This hit is added to the tail
        // of the one on beat 3.
        if (bar % 2 == 1 && beatInBar == 2 && inBeat >= beatSeconds * 0.5)
            drums += 0.7 * kick (inBeat - beatSeconds * 0.5);

        // Snare on 2 and 4: a noise burst over a short 190 Hz body.
        const auto snareNoiseSample = snareNoise.next();
        if (beatInBar == 1 || beatInBar == 3)
            drums += 0.55 * snareNoiseSample * std::exp (-inBeat / 0.12)
                     + 0.45 * std::sin (twoPi * 190.0 * inBeat) * std::exp (-inBeat / 0.08);

        // Closed hats on every eighth, high-passed noise.
        const auto hatRaw = hatNoise.next();
        // A one-pole high-pass: a constant input fades to nothing. It runs through the gaps
        // between hits and the envelope is applied afterwards, so its state is not reset at each
        // eighth.
        hatHighPass = 0.95 * (hatHighPass + hatRaw - previousHat);
        previousHat = hatRaw;
        // Time since the last eighth, 0 to 0.25 s; it drives both the hat and the bass envelope.
        const auto inEighth = std::fmod (t, beatSeconds * 0.5);
        const auto hat = 0.25 * hatHighPass * std::exp (-inEighth / 0.03);

        // Bass: eighth notes on the chord's root, octave jump on the offbeats.
        const auto eighthIndex = (int) std::floor (t / (beatSeconds * 0.5));
        // Odd eighths are the offbeats: over the first chord the bass alternates between 55 and
        // 110 Hz.
        const auto bassFrequency = chord.root * (eighthIndex % 2 == 1 ? 2.0 : 1.0);
        const auto bass = 0.35 * saw (bassFrequency, t, sampleRate) * std::exp (-inEighth / 0.18);

        // Pad: the chord's three voices spread across the stereo field, with a
        // soft attack at every bar.
        const auto inBar = t - bar * 4.0 * beatSeconds;
        const auto padEnvelope = 0.12 * (1.0 - std::exp (-inBar / 0.08));
        std::array<double, 2> pad {};
        for (size_t v = 0; v < chord.voices.size(); ++v)
        {
            const auto f = chord.voices[v];
            const auto voice = std::sin (twoPi * f * t) + 0.3 * std::sin (twoPi * 2.0 * f * t + 0.5);
            // The voices sit at 0.2, 0.5 and 0.8. The square roots below keep the summed power of
            // left and right the same for each position.
            const auto pan = 0.2 + 0.3 * (double) v; // 0 = left, 1 = right
            pad[0] += voice * padEnvelope * std::sqrt (1.0 - pan);
            pad[1] += voice * padEnvelope * std::sqrt (pan);
        }

        const auto centre = drums + bass;
        clip.setSample (0, i, (float) (centre + 0.8 * hat + pad[0]));
        clip.setSample (1, i, (float) (centre + 1.0 * hat + pad[1]));
    }

    // One gain for both channels, taken from the louder one, keeps the stereo balance. The test
    // for zero avoids a division by zero on an empty clip.
    const auto peak = juce::jmax (clip.getMagnitude (0, 0, numSamples), clip.getMagnitude (1, 0, numSamples));
    if (peak > 0.0f)
        clip.applyGain (juce::Decibels::decibelsToGain (peakDb) / peak);
    return clip;
}

bool TestClip::write (const juce::File& file, double sampleRate, double seconds, juce::String& error)
{
    // Written as negated range checks so that NaN, which fails every comparison, is rejected too.
    if (! (sampleRate >= 8000.0 && sampleRate <= 384000.0) || ! (seconds > 0.0 && seconds <= 600.0))
    {
        error = "the sample rate must be 8000 to 384000 Hz and the length 0 to 600 seconds";
        return false;
    }

    const auto clip = generate (sampleRate, seconds);

    if (! file.getParentDirectory().createDirectory())
    {
        error = "cannot create the folder of " + file.getFullPathName();
        return false;
    }

    // Declared outside the inner block, whose end closes the writer and completes the WAV header
    // before the file is moved. On an early return its destructor deletes the temporary file.
    juce::TemporaryFile temporary (file);
    {
        auto stream = std::make_unique<juce::FileOutputStream> (temporary.getFile());
        if (stream->failedToOpen())
        {
            error = "cannot write " + temporary.getFile().getFullPathName();
            return false;
        }
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, 2, 24, {}, 0));
        if (writer == nullptr)
        {
            error = "cannot create a WAV writer";
            return false;
        }
        // The writer owns the stream once it has been created, so the pointer is given up only
        // here; releasing it earlier would leak the stream if creation failed.
        stream.release();
        if (! writer->writeFromAudioSampleBuffer (clip, 0, clip.getNumSamples()))
        {
            error = "writing " + file.getFullPathName() + " failed";
            return false;
        }
    }

    if (! temporary.overwriteTargetFileWithTemporary())
    {
        error = "cannot move the clip to " + file.getFullPathName();
        return false;
    }
    return true;
}

} // namespace zeph::tools

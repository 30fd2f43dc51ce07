/*
 * Builds multichannel test signals in memory and pairs each with the drive, ceiling and softness
 * it is to be played with. Small helpers make the raw sample vectors, and makeCeilingCases
 * collects them into cases. The noise and the sines are scaled to the ceiling itself, so their
 * drive alone sets how far they go over it. Random generators have fixed seeds, so repeated calls
 * with the same arguments give the same synthetic signals.
 */
#include "tools/common/CeilingSignals.h"

#include "plugins/zephclipper/FactoryPresets.h"
#include "tools/common/TestClip.h"

#include <cmath>
#include <random>

namespace zeph::tools
{

namespace
{
    constexpr double pi = 3.14159265358979323846;

    // Amplitude decibels, 20 dB to a factor of ten: -0.3 dB gives about 0.966 and 0 dB gives 1.
    float dbToGain (float db)
    {
        return std::pow (10.0f, db / 20.0f);
    }

    std::vector<std::vector<float>> stereo (std::vector<float> mono)
    {
        return { mono, mono };
    }

    std::vector<float> sine (int length, double frequency, double rate, float amplitude)
    {
        std::vector<float> x ((size_t) length);
        for (int i = 0; i < length; ++i)
            x[(size_t) i] = amplitude * (float) std::sin (2.0 * pi * frequency * i / rate);
        return x;
    }

    // Returns the first value stored under the ID. A preset that does not list the parameter gets
    // the fallback, so the caller must pass what an absent entry stands for.
    float presetValue (const core::FactoryPreset& preset, const char* id, float fallback)
    {
        for (const auto& value : preset.values)
            if (value.paramId == id)
                return value.value;
        return fallback;
    }
} // namespace

std::vector<float> makeDrumLoop (double rate, int length)
{
    // Starts at zero because the hits are added in, and the last 0.1 s of each half-second beat
    // stays silent.
    std::vector<float> x ((size_t) length, 0.0f);
    std::mt19937 rng (99);
    std::uniform_real_distribution<float> white (-1.0f, 1.0f);
    const auto beat = (int) (rate * 0.5);
    for (int start = 0; start < length; start += beat)
    {
        const bool snare = (start / beat) % 2 == 1;
        double phase = 0.0;
        for (int i = 0; i < (int) (0.4 * rate) && start + i < length; ++i)
        {
            const auto t = i / rate;
            float v;
            if (snare)
                v = (float) (0.6 * std::exp (-t * 25.0) * white (rng)
                             + 0.5 * std::exp (-t * 18.0) * std::sin (2.0 * pi * 190.0 * t));
            else
            {
                // The kick's pitch falls from 170 Hz towards 50 Hz. The phase is summed sample by
                // sample because multiplying a changing frequency by the time would give the wrong
                // pitch.
                phase += 2.0 * pi * (50.0 + 120.0 * std::exp (-t * 30.0)) / rate;
                v = (float) (std::exp (-t * 8.0) * std::sin (phase) + (i < 48 ? 0.4 * white (rng) : 0.0));
            }
            x[(size_t) (start + i)] += v;
        }
    }
    float peak = 0.0f;
    for (auto v : x)
        peak = std::max (peak, std::abs (v));
    for (auto& v : x)
        v /= peak;
    return x;
}

std::vector<CeilingCase> makeCeilingCases (double grooveSeconds)
{
    std::vector<CeilingCase> cases;
    constexpr float ceilingDb = -0.3f;
    const auto ceiling = dbToGain (ceilingDb);

    const auto groove = TestClip::generate (48000.0, grooveSeconds);
    const std::vector<std::vector<float>> grooveSignal {
        { groove.getReadPointer (0), groove.getReadPointer (0) + groove.getNumSamples() },
        { groove.getReadPointer (1), groove.getReadPointer (1) + groove.getNumSamples() },
    };
    for (const auto& preset : plugins::zephclipper::makeFactoryPresets())
        cases.push_back ({ "groove, " + preset.name, 48000.0, presetValue (preset, "drive", 0.0f),
                           presetValue (preset, "ceiling", -0.3f), presetValue (preset, "softness", 20.0f),
                           grooveSignal });

    const auto length48 = (int) (48000.0 * 2.0 * grooveSeconds);
    const auto drums = stereo (makeDrumLoop (48000.0, length48));
    cases.push_back ({ "drum loop +6 dB", 48000.0, 6.0f, ceilingDb, 20.0f, drums });
    cases.push_back ({ "drum loop +12 dB", 48000.0, 12.0f, ceilingDb, 20.0f, drums });

    const auto length = (int) (48000.0 * grooveSeconds);
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> white (-1.0f, 1.0f);
    std::vector<std::vector<float>> noise (2, std::vector<float> ((size_t) length));
    // The samples stay within the ceiling, so 12 dB of drive takes them up to 12 dB over it. One
    // generator fills the channels in turn, so left and right differ.
    for (auto& channel : noise)
        for (auto& v : channel)
            v = ceiling * white (rng);
    cases.push_back ({ "white noise 12 dB over", 48000.0, 12.0f, ceilingDb, 20.0f, noise });

    // A period is 48000 / 997, about 48.14 samples, so the edges keep shifting against the sample
    // grid.
    std::vector<float> square ((size_t) length);
    for (int i = 0; i < length; ++i)
        square[(size_t) i] = std::fmod (i * 997.0 / 48000.0, 1.0) < 0.5 ? 1.0f : -1.0f;
    cases.push_back ({ "square 997 Hz full scale", 48000.0, 0.0f, ceilingDb, 20.0f, stereo (square) });

    const auto length44 = (int) (44100.0 * grooveSeconds);
    cases.push_back ({ "sine 19 kHz 6 dB over", 44100.0, 6.0f, ceilingDb, 20.0f,
                       stereo (sine (length44, 19000.0, 44100.0, ceiling)) });

    // Fixed at 4800 samples, 0.1 s, whatever grooveSeconds is.
    std::vector<float> single ((size_t) 4800, 0.0f);
    single[1000] = 1.0f;
    cases.push_back ({ "single full-scale sample", 48000.0, 0.0f, ceilingDb, 20.0f, stereo (single) });

    for (const auto frequency : { 5000.0, 10000.0 })
        cases.push_back ({ "sine " + juce::String ((int) (frequency / 1000)) + " kHz 12 dB over", 44100.0, 12.0f,
                           ceilingDb, 20.0f, stereo (sine (length44, frequency, 44100.0, ceiling)) });
    return cases;
}

} // namespace zeph::tools

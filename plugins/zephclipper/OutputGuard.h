#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace zeph::plugins::zephclipper
{

/** Holds the output at or below the ceiling with a gain, never by shaping the
    waveform: it looks a little ahead, finds the peaks that would cross the
    ceiling and lowers one gain for both channels smoothly enough that it is
    already down when a peak passes.

    In peak mode it watches the samples. In true-peak mode it watches the
    waveform between them too, in two ways, and takes the larger: the
    reconstructed waveform at eight points per sample, through three
    half-band interpolation stages flat to 0.46 of the rate (what an ideal
    meter sees), and the four points of the interpolator of ITU-R BS.1770-4
    Annex 2 (what loudness meters show, which reads high on some material).
    It aims a small margin below the ceiling for what either can miss
    between its points.

    The gain for a sample is the average, over a box of B samples, of the
    smallest gain any peak within reach needs, after a release that lets it
    climb back slowly. The window of that minimum is as long as the box plus a
    halo either side, so every sample within the halo of a peak gets a gain no
    larger than that peak needs; the audio is delayed by exactly the time this
    takes (getLatencySamples). */
class OutputGuard
{
public:
    enum class Mode
    {
        off,
        peak,
        truePeak
    };

    static constexpr int maxChannels = 2;
    /** The longest look-ahead, in seconds. */
    static constexpr double lookAheadSeconds = 0.001;
    /** How fast the gain climbs back after a peak, in dB per second: a
        steady rate, so that where the guard works hard the gain hardly moves
        within the few samples that shape a peak between them. */
    static constexpr double releaseDbPerSecond = 400.0;
    /** How far below the ceiling the true-peak mode aims, in dB. */
    static constexpr float truePeakMarginDb = 0.1f;

    /** The audio delay of the guard at this rate, the same in both modes. */
    static int lookAheadFor (double sampleRate) noexcept;

    /** Sizes everything for this rate. Allocates; not for the audio thread. */
    void prepare (double sampleRate);

    /** Forgets all history: silence in the delay, full gain. */
    void reset() noexcept;

    /** Chooses how peaks are found; starts afresh (reset). Mode::off leaves
        process() without effect. */
    void setMode (Mode newMode) noexcept;
    Mode getMode() const noexcept { return mode; }

    int getLatencySamples() const noexcept { return lookAhead; }

    /** Processes one or two channels in place, holding them under ceilingGain.
        Returns the smallest gain applied in this run (1 if none). */
    float process (float* const* channels, int numChannels, int numSamples, float ceilingGain) noexcept;

    /** Samples the last-resort clamp of the peak mode had to hold since
        prepare(); the gain alone is meant to keep this at 0. */
    std::int64_t getSafetyClampCount() const noexcept { return safetyClamps; }

private:
    static constexpr int chunk = 64;
    static constexpr int annexTaps = 12;
    // Half-band stages: each adds the sample between two, from 2 * M taps.
    static constexpr int firstHalfTaps = 18, secondHalfTaps = 4, thirdHalfTaps = 6;
    // The reconstruction's eight points for input sample t lie between
    // t - 21.5 and t - 20.625; the detection refers to sample t - 22, and the
    // Annex 2 points are taken that much later too.
    static constexpr int truePeakDelay = 22;
    static constexpr int truePeakHalo = 3;
    static constexpr int annexDelay = truePeakDelay - 6;
    static constexpr int baseHistory = 2 * firstHalfTaps;
    static constexpr int secondHistory = 2 * secondHalfTaps;
    static constexpr int thirdHistory = 2 * thirdHalfTaps;

    struct ChannelHistory
    {
        alignas (16) std::array<float, baseHistory + chunk> base {};
        alignas (16) std::array<float, secondHistory + 2 * chunk> second {};
        alignas (16) std::array<float, thirdHistory + 4 * chunk> third {};
    };

    /** Levels of a chunk (at most `chunk` samples) into levels. */
    void detectChunk (const float* const* channels, int numChannels, int start, int length, float* levels) noexcept;
    float nextGain (float neededGain) noexcept;

    std::array<float, 2 * firstHalfTaps> firstTaps {};
    std::array<float, 2 * secondHalfTaps> secondTaps {};
    std::array<float, 2 * thirdHalfTaps> thirdTaps {};
    std::array<ChannelHistory, maxChannels> histories {};

    Mode mode = Mode::off;
    int lookAhead = 0;
    int boxLength = 1;
    int windowLength = 1;
    float releaseStep = 1.0f;
    std::int64_t safetyClamps = 0;

    // The delayed audio, one ring per channel.
    std::array<std::vector<float>, maxChannels> delay;
    int delayPosition = 0;

    // Sliding minimum of the needed gains: a ring of candidates, each with the
    // count of the sample that produced it, kept in ascending order of gain.
    std::vector<float> minimumGains;
    std::vector<std::int64_t> minimumIndices;
    int minimumHead = 0, minimumSize = 0;
    std::int64_t detected = 0;

    float released = 1.0f;

    // The box average of the released gains.
    std::vector<float> box;
    int boxPosition = 0;
    double boxSum = 0.0, boxScale = 1.0;
};

} // namespace zeph::plugins::zephclipper

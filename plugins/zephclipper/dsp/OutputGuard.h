#pragma once

#include "plugins/zephclipper/dsp/DelayLine.h"
#include "plugins/zephclipper/dsp/GuardKernels.h"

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

    /** The waveform at eight points per sample, through three half-band
        interpolation stages; the first, with 2 * firstHalf taps, sets how
        close to half the rate it stays flat. */
    template <int firstHalf>
    class Reconstruction
    {
    public:
        // Each stage adds the sample between two, from 2 * M taps.
        static constexpr int secondHalf = 4, thirdHalf = 6;
        // The eight points for input sample t lie between t - (firstHalf + 3.5)
        // and t - (firstHalf + 2.625): the levels refer to sample t - delay.
        static constexpr int delay = firstHalf + 4;
        static constexpr int baseHistory = 2 * firstHalf;

        void design (double beta);
        void reset() noexcept;

        /** Raises levels[i] to the largest magnitude of the eight points of
            sample i - delay, for the length newest samples x[0..length), whose
            baseHistory predecessors lie before x. */
        void raiseLevels (const GuardKernels& kernels, int channel, const float* x, int length, float* levels) noexcept;

    private:
        static constexpr int secondHistory = 2 * secondHalf, thirdHistory = 2 * thirdHalf;
        // The first half of each stage's symmetric taps (first for the newest).
        std::array<float, firstHalf> firstTaps {};
        std::array<float, secondHalf> secondTaps {};
        std::array<float, thirdHalf> thirdTaps {};
        struct Stages
        {
            std::array<float, secondHistory + 2 * chunk> second {};
            std::array<float, thirdHistory + 4 * chunk> third {};
        };
        std::array<Stages, maxChannels> stages {};
    };

    /** Turns the gains the detected peaks need into the gain for the sample
        leaving the delay: the smallest needed gain within reach of it, after
        a release that lets it climb back slowly, averaged over a box. */
    class GainPath
    {
    public:
        void allocate (int lookAhead);
        /** Peaks are known detectionDelay samples after they enter; every
            sample within halo of one gets no more gain than it needs. */
        void configure (int lookAhead, int detectionDelay, int halo) noexcept;
        void reset() noexcept;
        /** The gain for the sample leaving the delay, as the next needed gain
            arrives. */
        float next (float neededGain, float releaseStep) noexcept;

    private:
        int boxLength = 1, windowLength = 1;
        // Sliding minimum of the needed gains over windowLength, in blocks of
        // that length: the minimum of the current block so far, and of every
        // tail of the block before.
        std::vector<float> blockValues, tailMinimums;
        int blockPosition = 0;
        float blockMinimum = 1.0f;
        float released = 1.0f;
        // The box average of the released gains.
        std::vector<float> box;
        int boxPosition = 0;
        double boxSum = 0.0, boxScale = 1.0;
    };

    // The smooth path sees most peaks early, through a short reconstruction
    // and the Annex 2 points, and has room for a long ramp. The exact path
    // sees content up to where an ideal reconstruction stops being flat, so
    // late that little room is left for its ramp: it only trims what the
    // smooth path missed, which is a fraction of a dB.
    using SmoothReconstruction = Reconstruction<18>;
    using ExactReconstruction = Reconstruction<36>;
    static constexpr int smoothHalo = 3, exactHalo = 2;
    // The Annex 2 points for input sample t lie between t - 6 and t - 5.
    static constexpr int annexDelay = SmoothReconstruction::delay - 6;
    static constexpr int annexHistory = annexDelay + 11;
    static constexpr int baseHistory = ExactReconstruction::baseHistory;

    void detectChunk (const float* const* channels, int numChannels, int start, int length, float* smoothLevels,
                      float* exactLevels) noexcept;

    const GuardKernels* kernels = &GuardKernels::best();
    SmoothReconstruction smoothReconstruction;
    ExactReconstruction exactReconstruction;
    std::array<std::array<float, baseHistory + chunk>, maxChannels> bases {};
    GainPath smoothPath, exactPath;

    Mode mode = Mode::off;
    int lookAhead = 0;
    float releaseStep = 1.0f;
    std::int64_t safetyClamps = 0;

    DelayLine delay;
};

} // namespace zeph::plugins::zephclipper

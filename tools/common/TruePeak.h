#pragma once

#include <array>
#include <vector>

namespace zeph::tools
{

/** Estimates the true peak of a signal (the largest magnitude of the
    continuous waveform, between the samples too) in the manner of ITU-R
    BS.1770: 4x oversampling through a 48-tap windowed-sinc interpolator (12
    taps per phase), the largest magnitude of all phases. Fed block by block;
    each channel keeps its own history. */
class TruePeakMeter
{
public:
    explicit TruePeakMeter (int numChannels);

    void push (int channel, const float* samples, int numSamples);

    /** The largest magnitude so far, as a gain. */
    float getPeak() const noexcept { return (float) peak; }

    /** The estimate of a whole mono signal. */
    static float of (const std::vector<float>& signal);

    static constexpr int phases = 4;
    static constexpr int tapsPerPhase = 12;

private:
    std::vector<std::array<double, tapsPerPhase>> history;
    std::vector<int> position;
    double peak = 0.0;
};

/** A polyphase interpolator that reports the largest magnitude of all its
    phases: the shape of every true-peak meter. Fed block by block; each
    channel keeps its own history; the peak is over all channels. */
class PolyphasePeakMeter
{
public:
    /** coefficients[p][k]: tap k (for the k-th newest sample) of phase p. */
    PolyphasePeakMeter (int numChannels, std::vector<std::vector<double>> coefficients);

    void push (int channel, const float* samples, int numSamples);
    float getPeak() const noexcept { return (float) peak; }

private:
    std::vector<std::vector<double>> phases;
    int taps = 0;
    std::vector<std::vector<double>> history; // each channel's samples, written twice
    std::vector<int> position;
    double peak = 0.0;
};

/** The true-peak meter of ITU-R BS.1770-4, Annex 2: 4x through the
    recommendation's own 48 coefficients (12 per phase). This is what loudness
    meters show as dBTP. */
PolyphasePeakMeter makeBs1770Meter (int numChannels);

/** A reference for the true peak: 8x through a long windowed sinc (128 taps
    per phase, Kaiser window), flat to within 0.01 dB up to 0.45 of the rate.
    Slow; for measurements and tests. */
PolyphasePeakMeter makeReference8xMeter (int numChannels);

/** The peak of a whole set of channels by one of the meters above. */
float peakOf (PolyphasePeakMeter meter, const std::vector<std::vector<float>>& channels);

} // namespace zeph::tools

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

} // namespace zeph::tools

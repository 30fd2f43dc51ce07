#include "tools/common/TruePeak.h"

#include <algorithm>
#include <cmath>

namespace zeph::tools
{

namespace
{
    constexpr int taps = TruePeakMeter::phases * TruePeakMeter::tapsPerPhase;

    const std::array<double, taps>& interpolator()
    {
        static const auto h = [] {
            constexpr double pi = 3.14159265358979323846;
            std::array<double, taps> coefficients {};
            for (int n = 0; n < taps; ++n)
            {
                const auto m = n - (taps - 1) / 2.0;
                const auto x = pi * m / TruePeakMeter::phases;
                const auto sinc = m == 0.0 ? 1.0 : std::sin (x) / x;
                const auto window = 0.5 - 0.5 * std::cos (2.0 * pi * (n + 0.5) / taps);
                coefficients[(size_t) n] = sinc * window;
            }
            return coefficients;
        }();
        return h;
    }
} // namespace

TruePeakMeter::TruePeakMeter (int numChannels)
    : history ((size_t) numChannels), position ((size_t) numChannels, 0)
{
    for (auto& line : history)
        line.fill (0.0);
}

void TruePeakMeter::push (int channel, const float* samples, int numSamples)
{
    const auto& h = interpolator();
    auto& line = history[(size_t) channel];
    auto& pos = position[(size_t) channel];

    for (int i = 0; i < numSamples; ++i)
    {
        line[(size_t) pos] = samples[i];

        // Phase p of the output sums every fourth tap from p, over the newest
        // twelve input samples (newest first).
        for (int p = 0; p < phases; ++p)
        {
            double sum = 0.0;
            for (int k = 0; k < tapsPerPhase; ++k)
                sum += h[(size_t) (p + k * phases)] * line[(size_t) ((pos - k + tapsPerPhase) % tapsPerPhase)];
            peak = std::max (peak, std::abs (sum));
        }
        pos = (pos + 1) % tapsPerPhase;
    }
}

float TruePeakMeter::of (const std::vector<float>& signal)
{
    TruePeakMeter meter (1);
    meter.push (0, signal.data(), (int) signal.size());
    return meter.getPeak();
}

} // namespace zeph::tools

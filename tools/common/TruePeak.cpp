/*
 * Measures peaks between samples by running each input sample through a polyphase FIR interpolator
 * and keeping the largest magnitude of its outputs. One meter has a built-in table and a plain
 * ring buffer; the other takes its table from the caller, and the two factory functions compute or
 * list tables for it. Histories are kept per channel while the peak is shared by them, so a signal
 * may arrive in blocks of differing sizes with the same result. The peak only rises, so a separate
 * measurement needs a new meter.
 */
#include "tools/common/TruePeak.h"

#include <algorithm>
#include <cmath>

namespace zeph::tools
{

namespace
{
    constexpr int taps = TruePeakMeter::phases * TruePeakMeter::tapsPerPhase;

    // The table is computed on the first call and shared by all meters after that; C++ makes this
    // initialisation thread-safe.
    const std::array<double, taps>& interpolator()
    {
        static const auto h = [] {
            constexpr double pi = 3.14159265358979323846;
            std::array<double, taps> coefficients {};
            for (int n = 0; n < taps; ++n)
            {
                // Distance from the filter's centre, which lies between taps 23 and 24: m runs
                // from -23.5 to 23.5.
                const auto m = n - (taps - 1) / 2.0;
                const auto x = pi * m / TruePeakMeter::phases;
                const auto sinc = m == 0.0 ? 1.0 : std::sin (x) / x;
                // A Hann window sampled at half steps, so it is symmetric and the outermost taps
                // are not zero.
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

// The channel must be below the count given to the constructor; it is not checked here.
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
            // Adding tapsPerPhase keeps the remainder from going negative: with pos = 1 and k = 3
            // the index is (1 - 3 + 12) % 12 = 10.
            for (int k = 0; k < tapsPerPhase; ++k)
                sum += h[(size_t) (p + k * phases)] * line[(size_t) ((pos - k + tapsPerPhase) % tapsPerPhase)];
            peak = std::max (peak, std::abs (sum));
        }
        pos = (pos + 1) % tapsPerPhase;
    }
}

// Uses a fresh meter per call, so results do not affect each other; an empty signal gives 0.
float TruePeakMeter::of (const std::vector<float>& signal)
{
    TruePeakMeter meter (1);
    meter.push (0, signal.data(), (int) signal.size());
    return meter.getPeak();
}

// The initialisers depend on the order in which the members are declared: taps reads phases after
// the move, and history is sized from taps. Every phase must be as long as the first, and there
// must be at least one tap before push is called.
PolyphasePeakMeter::PolyphasePeakMeter (int numChannels, std::vector<std::vector<double>> coefficients)
    : phases (std::move (coefficients)),
      taps (phases.empty() ? 0 : (int) phases.front().size()),
      history ((size_t) numChannels, std::vector<double> ((size_t) (2 * taps), 0.0)),
      position ((size_t) numChannels, 0)
{
}

void PolyphasePeakMeter::push (int channel, const float* samples, int numSamples)
{
    auto& line = history[(size_t) channel];
    auto& pos = position[(size_t) channel];
    for (int i = 0; i < numSamples; ++i)
    {
        // Written twice, so the newest taps samples always lie together, newest last.
        line[(size_t) pos] = line[(size_t) (pos + taps)] = samples[i];
        // Points into the upper copy, so stepping back needs no wrap-around. With 12 taps and pos
        // = 0 the sample is stored at 0 and 12, and the loop reads from index 12 down to 1.
        const auto* newest = line.data() + pos + taps;
        for (const auto& phase : phases)
        {
            double sum = 0.0;
            for (int k = 0; k < taps; ++k)
                sum += phase[(size_t) k] * newest[-k];
            peak = std::max (peak, std::abs (sum));
        }
        if (++pos == taps)
            pos = 0;
    }
}

// Only two phases are listed; the loop counts down, so phase 2 is phase 1 reversed and phase 3 is
// phase 0 reversed.
PolyphasePeakMeter makeBs1770Meter (int numChannels)
{
    // ITU-R BS.1770-4, Annex 2, the four phases of the 48-tap interpolator.
    std::vector<std::vector<double>> phases {
        { 0.0017089843750, 0.0109863281250, -0.0196533203125, 0.0332031250000, -0.0594482421875, 0.1373291015625,
          0.9721679687500, -0.1022949218750, 0.0476074218750, -0.0266113281250, 0.0148925781250, -0.0083007812500 },
        { -0.0291748046875, 0.0292968750000, -0.0517578125000, 0.0891113281250, -0.1665039062500, 0.4650878906250,
          0.7797851562500, -0.2003173828125, 0.1015625000000, -0.0582275390625, 0.0330810546875, -0.0189208984375 },
    };
    // The last two phases are the first two reversed.
    for (int p = 1; p >= 0; --p)
        phases.emplace_back (phases[(size_t) p].rbegin(), phases[(size_t) p].rend());
    return PolyphasePeakMeter (numChannels, std::move (phases));
}

// Designs one 1024-tap low-pass and deals its taps out to eight phases, which costs 1024
// multiplications per input sample.
PolyphasePeakMeter makeReference8xMeter (int numChannels)
{
    constexpr int factor = 8, tapsPerPhase = 128, length = factor * tapsPerPhase;
    constexpr double pi = 3.14159265358979323846, beta = 10.0;
    // Power series of the modified Bessel function that the Kaiser window needs; each term comes
    // from the previous one, which avoids large factorials.
    auto besselI0 = [] (double x) {
        double sum = 1.0, term = 1.0;
        for (int k = 1; k < 50; ++k)
        {
            term *= (x / (2.0 * k)) * (x / (2.0 * k));
            sum += term;
        }
        return sum;
    };
    std::vector<std::vector<double>> phases ((size_t) factor, std::vector<double> ((size_t) tapsPerPhase));
    for (int n = 0; n < length; ++n)
    {
        const auto m = n - (length - 1) / 2.0;
        const auto x = pi * m / factor;
        const auto sinc = m == 0.0 ? 1.0 : std::sin (x) / x;
        // Runs from -1 at the first tap to 1 at the last. The clamp below stops rounding from
        // putting a negative number under the square root.
        const auto r = 2.0 * n / (length - 1) - 1.0;
        const auto window = besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - r * r))) / besselI0 (beta);
        // Tap n goes to phase n % 8 at place n / 8: tap 19 becomes tap 2 of phase 3.
        phases[(size_t) (n % factor)][(size_t) (n / factor)] = sinc * window;
    }
    return PolyphasePeakMeter (numChannels, std::move (phases));
}

// Works on its own copy of the meter, so the caller's is left as it was, but a peak already in it
// counts. The meter needs at least as many channels as are passed; their lengths may differ.
float peakOf (PolyphasePeakMeter meter, const std::vector<std::vector<float>>& channels)
{
    for (size_t ch = 0; ch < channels.size(); ++ch)
        meter.push ((int) ch, channels[ch].data(), (int) channels[ch].size());
    return meter.getPeak();
}

} // namespace zeph::tools

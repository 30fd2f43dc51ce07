// zephclipper-measure: the published figures of the built plug-in.
//
//   zephclipper-measure <ZephClipper.vst3> <output folder>
//
// Hosts the VST3 through JUCE's hosting classes and writes, into the output
// folder, CSV files for the plots (transfer.csv, spectrum-*.csv) and
// measurements.md with the tables; memory per instance is counted around our
// own Processor with an allocation hook, since a hosted module's heap use is
// not visible to the host. tools/measure/zephclipper-measure.sh runs this, the
// benchmark table and the plots in one go.

#include "plugins/zephclipper/Processor.h"
#include "plugins/zephclipper/FactoryPresets.h"
#include "tools/common/CeilingSignals.h"
#include "tools/common/PluginHost.h"
#include "tools/common/PresetApplier.h"
#include "tools/common/TestClip.h"
#include "tools/common/TruePeak.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <malloc.h>
#include <map>
#include <new>
#include <random>
#include <sstream>
#include <vector>

//==============================================================================
// Heap in use, from the C library's own accounting: JUCE's buffers come from
// malloc directly, so an operator new hook alone would miss them.
namespace
{
// The first figure covers blocks taken from malloc's arenas, the second the large blocks that it
// maps separately, so big audio buffers count too. The result is signed so that two readings can
// be subtracted in either order.
long long heapInUse()
{
    const auto info = mallinfo2();
    return (long long) info.uordblks + (long long) info.hblkhd;
}
} // namespace

namespace
{
using zeph::tools::PluginHost;
using Signal = std::vector<std::vector<float>>;

constexpr double pi = juce::MathConstants<double>::pi;

// For amplitudes, not powers: 2.0 gives about 6.02 dB. The lower bound keeps the logarithm finite,
// so silence reads as -600 dB rather than minus infinity.
float gainToDb (double gain)
{
    return (float) (20.0 * std::log10 (std::max (gain, 1.0e-30)));
}

// The settings one measurement runs with. The callers fill it by position, so the order of the
// fields matters: { 12.0f, -0.3f, 20.0f, 4, 1 } is 12 dB of drive, a ceiling of -0.3 dB, softness
// 20, 4x and the peak guard.
struct Settings
{
    float driveDb = 0.0f, ceilingDb = -0.3f, softness = 20.0f;
    int oversampling = 4; // 0 off, otherwise the rate the curve runs at: 4, 8 or 16
    int guard = 0;        // 0 off, 1 peak, 2 true peak
};

// Indexed by Settings::guard. The strings are table labels and also the text handed to the
// plug-in's "guard" parameter, so rewording one for the tables changes what the plug-in is asked
// for.
const char* const guardNames[] = { "off", "peak", "true peak" };

/** Every oversampling mode a user can pick, as Settings::oversampling. */
constexpr int allModes[] = { 0, 4, 8, 16 };

// Gives "off" for 0 and "8x" for 8. Besides table heads and file names, the result is the text
// sent to the "osfactor" parameter, so its form has to stay one the plug-in understands.
juce::String modeName (int oversampling)
{
    return oversampling == 0 ? juce::String ("off") : juce::String (oversampling) + "x";
}

/** The hosted plug-in, configured and prepared for one measurement. */
struct Hosted
{
    PluginHost host;
    int latency = 0;

    // Loads a new instance, sets its channels and parameters and only then prepares it, so the
    // first block already runs with the final settings. The measurements build one of these per
    // case, which keeps filter or guard state of one case out of the next. If loading fails the
    // whole program ends, since no figure could be taken.
    Hosted (const juce::String& path, double rate, int channels, const Settings& s)
    {
        if (! host.load (path, PluginHost::Format::vst3, rate, 512))
        {
            std::cerr << "cannot load " << path << ": " << host.getLastError() << "\n";
            std::exit (1);
        }
        host.setChannelCount (channels);
        host.setParameterFromText ("drive", juce::String (s.driveDb));
        host.setParameterFromText ("ceiling", juce::String (s.ceilingDb));
        host.setParameterFromText ("softness", juce::String (s.softness));
        // "os" switches oversampling and "osfactor" sets its rate; with
        // oversampling off the factor stays at its default, as a user leaves it.
        host.setParameterFromText ("os", s.oversampling > 0 ? "4x" : "off");
        host.setParameterFromText ("osfactor", modeName (s.oversampling > 0 ? s.oversampling : 4));
        host.setParameterFromText ("guard", guardNames[s.guard]);
        host.prepare (rate, 512);
        // A VST3 module announces its latency through the host's message
        // thread; let that arrive before reading it.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        latency = host.getInstance()->getLatencySamples();
    }

    Signal process (const Signal& input) { return processThrough (*host.getInstance(), input); }

    /** The input through the prepared plug-in in blocks of 512. */
    static Signal processThrough (juce::AudioProcessor& p, const Signal& input)
    {
        // Needs at least one channel, and channels of equal length. The output is as long as the
        // input and is not shifted: it starts with the plug-in's delay, and the same number of
        // samples is cut off at the end.
        const auto channels = (int) input.size();
        const auto length = (int) input[0].size();
        Signal out (input.size(), std::vector<float> ((size_t) length));
        juce::AudioBuffer<float> buffer (channels, 512);
        juce::MidiBuffer midi;
        for (int start = 0; start < length; start += 512)
        {
            const auto n = std::min (512, length - start);
            // The last block may be shorter: 48000 samples make 93 blocks of 512 and one of 384.
            // The final argument lets the buffer shrink without giving up its memory.
            buffer.setSize (channels, n, false, false, true);
            for (int ch = 0; ch < channels; ++ch)
                buffer.copyFrom (ch, 0, input[(size_t) ch].data() + start, n);
            p.processBlock (buffer, midi);
            for (int ch = 0; ch < channels; ++ch)
                std::copy (buffer.getReadPointer (ch), buffer.getReadPointer (ch) + n,
                           out[(size_t) ch].begin() + start);
        }
        return out;
    }
};

// The phase is worked out from the sample index and not added up step by step, so no rounding
// error builds up over a long signal. It starts at zero.
std::vector<float> sine (int length, double frequency, double rate, float amplitude)
{
    std::vector<float> x ((size_t) length);
    for (int i = 0; i < length; ++i)
        x[(size_t) i] = amplitude * (float) std::sin (2.0 * pi * frequency * i / rate);
    return x;
}

//==============================================================================
void transferCurves (const juce::String& plugin, const juce::File& folder, std::ostream& md)
{
    // A sine near 1 kHz twice the ceiling, at the base rate so no oversampling filter
    // smears the curve, and high enough that the DC blocker's phase shift
    // (0.3 degrees) does not open it into a loop; input against output shifted
    // back by the latency.
    constexpr double rate = 48000.0;
    const auto input = sine (48000, 997.0, rate, 2.0f); // never repeats a phase
    std::ofstream csv (folder.getChildFile ("transfer.csv").getFullPathName().toStdString());
    csv << "softness,input,output\n";
    md << "## Transfer curves\n\nCeiling -0.3 dB, drive 0 dB, os \"off\", a sine of peak 2.0 (6 dB over "
          "full scale), 997 Hz; output plotted against input, aligned by the reported latency.\n\n"
          "![transfer curves](transfer-curves.png)\n\n";
    for (float softness : { 0.0f, 20.0f, 100.0f })
    {
        // One channel, no drive and oversampling off, so only the softness differs between the
        // three curves.
        Hosted h (plugin, rate, 1, { 0.0f, -0.3f, softness, 0 });
        const auto out = h.process ({ input });
        // Starts half a second in, when the filters have settled. The 960 samples are 20 ms, close
        // to 20 periods of the sine, which covers the curve densely. The half second left after
        // them gives room to read the output ahead by the latency.
        for (int i = 24000; i < 24000 + 960; ++i)
            csv << softness << "," << input[(size_t) i] << "," << out[0][(size_t) (i + h.latency)] << "\n";
    }
}

//==============================================================================
struct AliasResult
{
    // Both figures are in dB relative to the fundamental, so closer to zero is worse. The first is
    // the largest single component, the second the sum of what lies outside the harmonics.
    float strongestDb, totalDb;
};

// Windows the last 65536 samples of the signal, takes the spectrum, and sorts the bins into
// harmonics of f0 and the rest. The full spectrum goes into the CSV file, while the result looks
// only at 20 Hz to 20 kHz. The signal must hold at least 65536 samples.
AliasResult analyseSpectrum (const std::vector<float>& signal, double rate, double f0, const juce::File& csvFile)
{
    constexpr int order = 16;
    constexpr int size = 1 << order;
    juce::dsp::FFT fft (order);
    // The transform works in place and needs twice its size as room, although only the first half
    // holds input.
    std::vector<float> data ((size_t) size * 2, 0.0f);
    // 7-term Blackman-Harris window: side lobes near -180 dB, so that what
    // the harmonics leak stays far below the -90 dBc the cleanest mode is
    // measured against; its main lobe spans 7 bins either side.
    constexpr double terms[] = { 0.27105140069342, 0.43329793923448, 0.21812299954311, 0.06592544638803,
                                 0.01081174209837, 0.00077658482522, 0.00001388721735 };
    // Skips whatever comes before the last 65536 samples. The callers pass one second more than
    // that, so the start-up of the filters is not analysed.
    const auto offset = signal.size() - (size_t) size;
    for (int i = 0; i < size; ++i)
    {
        const auto t = 2.0 * pi * i / (size - 1);
        double w = 0.0;
        // The terms take alternating signs. In the middle of the window t is pi and the cosine
        // alternates too, so the terms add up to about 1 there, while at both ends they nearly
        // cancel.
        for (int k = 0; k < 7; ++k)
            w += (k % 2 == 0 ? terms[k] : -terms[k]) * std::cos (k * t);
        data[(size_t) i] = (float) (signal[offset + (size_t) i] * w);
    }
    fft.performFrequencyOnlyForwardTransform (data.data());

    // At 44.1 kHz a bin is 44100 / 65536, about 0.673 Hz wide.
    const auto binHz = rate / size;
    std::vector<double> power ((size_t) size / 2);
    for (int k = 0; k < size / 2; ++k)
        power[(size_t) k] = (double) data[(size_t) k] * data[(size_t) k];

    // Finds the nearest multiple of f0 and accepts the bin if it lies within 10 bins of it, a
    // little more than the window's main lobe. For 5 kHz at 44.1 kHz that is about 6.7 Hz: 10003
    // Hz counts as the second harmonic, 10010 Hz does not. Requiring h >= 1 keeps the bins near 0
    // Hz from counting as a harmonic.
    auto isHarmonic = [&] (int k) {
        const auto f = k * binHz;
        const auto h = std::round (f / f0);
        return h >= 1.0 && std::abs (f - h * f0) <= 10 * binHz;
    };
    // 5 kHz at 44.1 kHz falls at bin 7430.4, so between two bins. Summing eight bins on either
    // side collects the energy the window spreads out, wherever the sine lies between the bins.
    const auto fundamentalBin = (int) std::round (f0 / binHz);
    double fundamental = 0.0;
    for (int k = fundamentalBin - 8; k <= fundamentalBin + 8; ++k)
        fundamental += power[(size_t) k];

    double total = 0.0, strongest = 0.0;
    std::ofstream csv (csvFile.getFullPathName().toStdString());
    csv << "frequency,db\n";
    // The plotted curve is scaled to the fundamental's own bin, so its peak sits near 0 dB. The
    // returned figures divide by the summed lobe instead, so they cannot be read straight off the
    // plot.
    const auto reference = (double) data[(size_t) fundamentalBin] * data[(size_t) fundamentalBin];
    for (int k = 1; k < size / 2; ++k)
    {
        const auto f = k * binHz;
        csv << f << "," << 10.0 * std::log10 (std::max (power[(size_t) k] / reference, 1e-30)) << "\n";
        // The band limits also keep the indices below in range: 20 Hz is bin 30 at 44.1 kHz, so k
        // - 7 stays positive, and 20 kHz is near bin 29721 of 32768, so k + 7 stays inside the
        // array.
        if (f < 20.0 || f > 20000.0 || isHarmonic (k))
            continue;
        total += power[(size_t) k];
        // A component is a local maximum; its power is summed over the window's main lobe.
        if (power[(size_t) k] >= power[(size_t) k - 1] && power[(size_t) k] >= power[(size_t) k + 1])
        {
            double lobe = 0.0;
            // Bins that belong to a harmonic are left out, so a component close to one is not
            // credited with the harmonic's leakage.
            for (int j = k - 7; j <= k + 7; ++j)
                if (! isHarmonic (j))
                    lobe += power[(size_t) j];
            strongest = std::max (strongest, lobe);
        }
    }
    // These are powers, hence the factor 10. The lower bound turns a spectrum with nothing in it
    // into -300 dB.
    return { (float) (10.0 * std::log10 (std::max (strongest / fundamental, 1e-30))),
             (float) (10.0 * std::log10 (std::max (total / fundamental, 1e-30))) };
}

// Measures sample rate, sine, softness and oversampling mode in all their combinations and writes
// one table per rate, then the worst case per mode. A second part compares the guards with a plain
// hard clip at 4x and 44.1 kHz.
void aliasing (const juce::String& plugin, const juce::File& folder, std::ostream& md)
{
    md << "## Aliasing\n\nA sine at the ceiling (-0.3 dB) driven by +12 dB; 65536-point FFT with a 7-term "
          "Blackman-Harris window (side lobes near -180 dB) after one second of settling. Non-harmonic means further "
          "than 10 bins from every multiple of the fundamental, 20 Hz to 20 kHz; dBc is dB relative to the "
          "fundamental. Each cell is the strongest non-harmonic component / the total non-harmonic energy, in dBc. "
          "At 48 kHz every alias of the 1 kHz sine falls on one of its own harmonics (48 kHz is a multiple of "
          "1 kHz), so those rows show only what the analysis itself leaves, in every mode.\n\n";

    struct Worst
    {
        // -300 dB is the lowest value analyseSpectrum returns, so any case above that floor
        // replaces it. The two figures are tracked separately, as their worst cases may be
        // different ones.
        AliasResult result { -300.0f, -300.0f };
        juce::String strongestCase, totalCase;
    };
    std::map<int, Worst> worst;
    const auto ceiling = juce::Decibels::decibelsToGain (-0.3f);
    for (double rate : { 44100.0, 48000.0 })
    {
        md << "### " << juce::String (rate / 1000.0, 1) << " kHz\n\n| sine | softness |";
        for (int mode : allModes)
            md << " os " << modeName (mode) << " |";
        md << "\n|---|---:|---:|---:|---:|---:|\n";
        for (double f0 : { 1000.0, 5000.0, 10000.0 })
        {
            // One second to settle plus the 65536 samples that are analysed: 109636 samples at
            // 44.1 kHz.
            const auto input = sine ((int) rate + 65536, f0, rate, ceiling);
            for (float softness : { 0.0f, 20.0f, 100.0f })
            {
                const auto label = juce::String ((int) (f0 / 1000)) + " kHz, softness " + juce::String ((int) softness)
                                   + " %, " + juce::String (rate / 1000.0, 1) + " kHz";
                md << "| " << (int) (f0 / 1000) << " kHz | " << (int) softness << " % |";
                for (int mode : allModes)
                {
                    Hosted h (plugin, rate, 1, { 12.0f, -0.3f, softness, mode });
                    const auto out = h.process ({ input });
                    // The pictures show 44.1 kHz at the default softness.
                    const auto pictured = rate == 44100.0 && softness == 20.0f && f0 >= 5000.0;
                    // A pictured case gets a lasting name such as spectrum-10k-4x.csv, which the
                    // plots rely on. The others overwrite one scratch file, which is deleted after
                    // the loops.
                    const auto csv = pictured ? "spectrum-" + juce::String ((int) (f0 / 1000)) + "k-" + modeName (mode) + ".csv"
                                              : juce::String ("spectrum-scratch.csv");
                    const auto r = analyseSpectrum (out[0], rate, f0, folder.getChildFile (csv));
                    md << " " << juce::String (r.strongestDb, 1) << " / " << juce::String (r.totalDb, 1) << " |";
                    std::cout << "aliasing " << label << " os " << modeName (mode) << ": strongest " << r.strongestDb
                              << " dBc, total " << r.totalDb << " dBc\n";
                    auto& w = worst[mode];
                    // Larger means worse here: -80 dBc replaces -95 dBc.
                    if (r.strongestDb > w.result.strongestDb)
                    {
                        w.result.strongestDb = r.strongestDb;
                        w.strongestCase = label;
                    }
                    if (r.totalDb > w.result.totalDb)
                    {
                        w.result.totalDb = r.totalDb;
                        w.totalCase = label;
                    }
                }
                md << "\n";
            }
        }
        md << "\n";
    }
    folder.getChildFile ("spectrum-scratch.csv").deleteFile();

    md << "Worst case of each mode over both tables:\n\n"
          "| os | strongest non-harmonic component | total non-harmonic energy |\n|---|---|---|\n";
    for (int mode : allModes)
    {
        const auto& w = worst[mode];
        md << "| " << modeName (mode) << " | " << juce::String (w.result.strongestDb, 1) << " dBc (" << w.strongestCase
           << ") | " << juce::String (w.result.totalDb, 1) << " dBc (" << w.totalCase << ") |\n";
        std::cout << "aliasing worst os " << modeName (mode) << ": strongest " << w.result.strongestDb << " dBc ("
                  << w.strongestCase << "), total " << w.result.totalDb << " dBc (" << w.totalCase << ")\n";
    }
    md << "\n![spectra, os off and 4x](aliasing-spectra.png)\n\n"
          "The 10 kHz sine at 44.1 kHz, softness 20 %, through 4x and 16x:\n\n"
          "![spectra, os 4x and 16x](aliasing-4x-16x.png)\n\n";

    md << "With the output guard, against the obvious alternative for holding the ceiling: a plain hard clip "
          "at the ceiling at the base rate after the 4x path (computed here on the plug-in's 4x output).\n\n"
          "| sine | os | after the clip stage | strongest non-harmonic component | total non-harmonic energy |\n"
          "|---|---|---|---:|---:|\n";
    constexpr double rate = 44100.0;
    for (double f0 : { 5000.0, 10000.0 })
    {
        // The value -1 is not a guard of the plug-in. It stands for the hard clip used as
        // comparison: the plug-in runs with its guard off, and its output is then limited to the
        // ceiling sample by sample.
        for (int guard : { 0, 1, 2, -1 })
        {
            Hosted h (plugin, rate, 1, { 12.0f, -0.3f, 20.0f, 4, std::max (guard, 0) });
            auto out = h.process ({ sine (44100 + 65536, f0, rate, ceiling) })[0];
            if (guard < 0)
                for (auto& v : out)
                    v = juce::jlimit (-ceiling, ceiling, v);
            const auto label = guard < 0 ? juce::String ("base-rate hard clip") : "guard " + juce::String (guardNames[guard]);
            const auto r = analyseSpectrum (out, rate, f0, folder.getChildFile ("spectrum-scratch.csv"));
            md << "| " << (int) (f0 / 1000) << " kHz | 4x | " << label << " | " << juce::String (r.strongestDb, 1)
               << " dB | " << juce::String (r.totalDb, 1) << " dB |\n";
            std::cout << "aliasing " << f0 << " Hz 4x " << label << ": strongest " << r.strongestDb << " dB\n";
        }
    }
    // The comparison has written the scratch file again, so it has to be removed a second time.
    folder.getChildFile ("spectrum-scratch.csv").deleteFile();
    md << "\n";
}

//==============================================================================
std::vector<float> drumLoop (double rate, int length)
{
    return zeph::tools::makeDrumLoop (rate, length);
}

float truePeak (const std::vector<float>& x)
{
    return zeph::tools::TruePeakMeter::of (x);
}

// Runs the drum loop through a new instance for each drive and oversampling mode, without the
// guard, and compares two peaks with the ceiling: the largest sample, and the estimate of the wave
// between the samples.
void overshoot (const juce::String& plugin, std::ostream& md)
{
    constexpr double rate = 48000.0;
    const auto drums = drumLoop (rate, (int) (rate * 8));
    const auto ceilingDb = -0.3f;
    md << "## Ceiling overshoot\n\nA synthetic kick and snare loop (instant attacks, peak 0 dBFS), 48 kHz, "
          "8 s, ceiling -0.3 dB, softness 20 %. Levels in dB over the ceiling (negative: below it). True peak: "
          "4x oversampled estimate in the manner of ITU-R BS.1770 (48-tap windowed-sinc interpolator).\n\n"
          "| drive | os | sample peak over ceiling | true peak over ceiling |\n|---|---|---:|---:|\n";
    for (float drive : { 6.0f, 12.0f })
        for (int os : allModes)
        {
            Hosted h (plugin, rate, 1, { drive, ceilingDb, 20.0f, os });
            const auto out = h.process ({ drums })[0];
            float sample = 0.0f;
            for (auto v : out)
                sample = std::max (sample, std::abs (v));
            const auto tp = truePeak (out);
            // Subtracting the ceiling makes 0 mean exactly at it: a sample peak of 1.0 is 0 dB, so
            // against a ceiling of -0.3 dB the table shows 0.30 dB over.
            md << "| +" << (int) drive << " dB | " << modeName (os) << " | "
               << juce::String (gainToDb (sample) - ceilingDb, 2) << " dB | "
               << juce::String (gainToDb (tp) - ceilingDb, 2) << " dB |\n";
        }
    md << "\n";
}

//==============================================================================
double rms (const Signal& signal)
{
    double sum = 0.0;
    size_t count = 0;
    for (const auto& channel : signal)
    {
        for (auto v : channel)
            sum += (double) v * v;
        count += channel.size();
    }
    return std::sqrt (sum / (double) std::max<size_t> (count, 1));
}

// Plays the set of test signals through the plug-in with oversampling off and at 4x, and through
// the three guard settings each time. One table row holds the three guards side by side, and the
// worst figures are collected on the way for the summary below the table.
void ceilingCompliance (const juce::String& plugin, std::ostream& md)
{
    md << "## Ceiling compliance with the output guard\n\n"
          "Each signal of the set in `tools/common/CeilingSignals.cpp` through the VST3, for guard off, "
          "peak and true peak at both oversampling settings. Levels in dB over the ceiling (negative: below "
          "it): sample peak, true peak on the ITU-R BS.1770-4 Annex 2 meter (4x, the recommendation's own "
          "48 coefficients) and on an 8x reference interpolator (Kaiser-windowed sinc, 128 taps per phase). "
          "\"level\" is the RMS of the guarded output against the unguarded one. The groove runs through each "
          "factory preset's drive, ceiling and softness.\n\n"
          "| signal | os | off: sample / BS.1770 / 8x | peak: sample / BS.1770 / 8x, level | "
          "true peak: sample / BS.1770 / 8x, level |\n|---|---|---|---|---|\n";
    auto db = [] (float value) { return juce::String (value, 2); };
    // The worst figures start far below the ceiling and rise. mostTaken starts at 0 and falls,
    // because a level taken away is negative; it stays 0 if the guards never lower the level.
    float worstPeak = -100.0f, worstBs = -100.0f, worst8x = -100.0f, mostTaken = 0.0f;
    for (const auto& c : zeph::tools::makeCeilingCases (1.5))
    {
        for (bool os : { false, true })
        {
            md << "| " << c.name << " | " << (os ? "4x" : "off");
            double offRms = 0.0;
            // Guard off has to come first: its level is the reference for the two guarded runs in
            // the same row.
            for (int guard : { 0, 1, 2 })
            {
                Hosted h (plugin, c.sampleRate, 2, { c.driveDb, c.ceilingDb, c.softness, os ? 4 : 0, guard });
                const auto out = h.process (c.signal);
                float sample = 0.0f;
                for (const auto& channel : out)
                    for (auto v : channel)
                        sample = std::max (sample, std::abs (v));
                const auto over = gainToDb (sample) - c.ceilingDb;
                // A new meter is made for each measurement, so no samples of the previous signal
                // are left in it.
                const auto bs = gainToDb (zeph::tools::peakOf (zeph::tools::makeBs1770Meter (2), out)) - c.ceilingDb;
                const auto ref = gainToDb (zeph::tools::peakOf (zeph::tools::makeReference8xMeter (2), out)) - c.ceilingDb;
                md << " | " << db (over) << " / " << db (bs) << " / " << db (ref);
                const auto level = rms (out);
                if (guard == 0)
                    offRms = level;
                else
                {
                    // A guarded level of 0.45 against 0.5 without the guard gives about -0.92 dB.
                    const auto taken = gainToDb (level) - gainToDb (offRms);
                    md << ", " << db (taken);
                    mostTaken = std::min (mostTaken, taken);
                }
                // Each mode is judged by what it promises: the peak guard by the largest sample,
                // the true-peak guard by the two meters that look between the samples.
                if (guard == 1)
                    worstPeak = std::max (worstPeak, over);
                if (guard == 2)
                {
                    worstBs = std::max (worstBs, bs);
                    worst8x = std::max (worst8x, ref);
                }
            }
            md << " |\n";
        }
        std::cout << "ceiling compliance: " << c.name << "\n";
    }
    md << "\nWorst cases: peak mode " << db (worstPeak) << " dB sample peak over the ceiling; true-peak mode "
       << db (worstBs) << " dB (BS.1770) and " << db (worst8x) << " dB (8x reference) over it; the most level "
       << "taken by either mode on any signal " << db (mostTaken) << " dB RMS.\n\n";
}

/** The test groove through each factory preset, with delta off and on: how
    much each preset takes away, and how exactly output and delta add up to
    the driven groove through the linear stages. */
void deltaLevels (const juce::String& plugin, std::ostream& md)
{
    constexpr double rate = 48000.0;
    const auto groove = zeph::tools::TestClip::generate (rate, zeph::tools::TestClip::defaultSeconds);
    // Copies both channels into the form that processThrough takes, so each render gets exactly
    // the same input.
    const Signal input { { groove.getReadPointer (0), groove.getReadPointer (0) + groove.getNumSamples() },
                         { groove.getReadPointer (1), groove.getReadPointer (1) + groove.getNumSamples() } };

    md << "## Delta: what each factory preset takes away\n\n"
          "The test groove ("
       << zeph::tools::TestClip::defaultSeconds << " s, stereo, peak " << zeph::tools::TestClip::peakDb
       << " dBFS) through each factory preset, with delta off and on. Levels in dBFS RMS over both channels; "
          "\"taken away\" is the delta relative to the driven groove through the linear stages (output + delta). "
          "The last column is the largest difference between output + delta and that driven groove, from a "
          "third render at the preset's drive with a hard curve at a 0 dB ceiling (which leaves the groove "
          "as it is), in dBFS.\n\n"
          "| preset | output | delta | taken away | output + delta vs linear path |\n|---|---:|---:|---:|---:|\n";

    // Renders the groove through a new plug-in instance. The extra settings go in after the
    // preset, so they override its values, and both are in place before prepare. A preset that
    // cannot be applied ends the program, since its row would describe something else.
    auto render = [&] (const std::vector<zeph::core::FactoryValue>& values, const std::vector<std::pair<const char*, juce::String>>& extra) {
        PluginHost host;
        if (! host.load (plugin, PluginHost::Format::vst3, rate, 512))
        {
            std::cerr << "cannot load " << plugin << ": " << host.getLastError() << "\n";
            std::exit (1);
        }
        juce::String error;
        if (! zeph::tools::PresetApplier::apply (host, values, error))
        {
            std::cerr << error << "\n";
            std::exit (1);
        }
        for (const auto& [id, text] : extra)
            host.setParameterFromText (id, text);
        host.prepare (rate, 512);
        return Hosted::processThrough (*host.getInstance(), input);
    };

    // Three renders per preset: its normal output, the delta, and a linear reference. They are
    // compared sample by sample without any shift, which relies on the three having the same
    // delay; the settings not named in the extras stay those of the preset.
    for (const auto& preset : zeph::plugins::zephclipper::makeFactoryPresets())
    {
        const auto output = render (preset.values, {});
        const auto delta = render (preset.values, { { "delta", "On" } });
        // Stays at 0 dB if the preset does not list a drive value.
        float driveDb = 0.0f;
        for (const auto& v : preset.values)
            if (v.paramId == "drive")
                driveDb = v.value;
        // The reference is rendered with 0 dB of drive, a hard curve and a 0 dB ceiling, so the
        // groove passes unclipped. The preset's drive is applied afterwards as a factor: 6 dB
        // gives about 1.995.
        const auto linear = render (preset.values, { { "ceiling", "0" }, { "softness", "0" }, { "drive", "0" } });
        const auto gain = std::pow (10.0, driveDb / 20.0);

        Signal sum = output;
        double worst = 0.0;
        for (size_t ch = 0; ch < sum.size(); ++ch)
            for (size_t i = 0; i < sum[ch].size(); ++i)
            {
                sum[ch][i] += delta[ch][i];
                // If output and delta add up to the driven groove, only rounding is left here. The
                // largest deviation over both channels goes into the last column.
                worst = std::max (worst, std::abs ((double) sum[ch][i] - gain * linear[ch][i]));
            }
        // "Taken away" is a ratio of levels: a delta of 0.05 RMS against a sum of 0.5 gives -20
        // dB.
        md << "| " << preset.name << " | " << juce::String (gainToDb (rms (output)), 1) << " | "
           << juce::String (gainToDb (rms (delta)), 1) << " | " << juce::String (gainToDb (rms (delta) / rms (sum)), 1)
           << " dB | " << juce::String (gainToDb (worst), 1) << " |\n";
    }
    md << "\n";
}

void peakGuardSafetyClamps (std::ostream& md)
{
    // The last-resort clamp of the peak mode is inside the processor; counted
    // on our own Processor run directly over the same signals.
    long long total = 0, samples = 0;
    for (const auto& c : zeph::tools::makeCeilingCases (1.5))
        for (bool os : { false, true })
        {
            // A new processor per run, so the counter read after the last block belongs to this
            // signal and setting.
            zeph::plugins::zephclipper::Processor processor;
            auto set = [&] (const char* id, float value) {
                auto* p = processor.getStateManager().apvts.getParameter (id);
                // Hosts speak to a parameter in the range 0 to 1, so the plain value, such as a
                // level in dB, is converted first.
                p->setValueNotifyingHost (p->convertTo0to1 (value));
            };
            set ("drive", c.driveDb);
            set ("ceiling", c.ceilingDb);
            set ("softness", c.softness);
            set ("os", os ? 1.0f : 0.0f);
            // The value 1 selects the peak guard, the same numbering as Settings::guard.
            set ("guard", 1.0f);
            processor.prepareToPlay (c.sampleRate, 512);
            juce::AudioBuffer<float> buffer (2, 512);
            juce::MidiBuffer midi;
            const auto length = (int) c.signal[0].size();
            for (int start = 0; start < length; start += 512)
            {
                const auto n = std::min (512, length - start);
                buffer.setSize (2, n, false, false, true);
                for (int ch = 0; ch < 2; ++ch)
                    buffer.copyFrom (ch, 0, c.signal[(size_t) ch].data() + start, n);
                processor.processBlock (buffer, midi);
            }
            total += processor.guardSafetyClamps.load();
            // Counts samples of both channels, to match a clamp that acts on single samples: a
            // case 72000 samples long adds 144000.
            samples += 2LL * length;
        }
    md << "The peak mode's last-resort clamp (it would hold a sample the gain left over the ceiling) acted on "
       << total << " of " << samples << " samples of this set.\n\n";
}

//==============================================================================
void latency (const juce::String& plugin, std::ostream& md)
{
    md << "## Latency\n\nReported by the plug-in / measured as the lag of the largest cross-correlation "
          "between input and output (white noise at -20 dBFS, no clipping), in samples; in brackets the delay "
          "between whole samples, from a parabola through the largest correlation and its neighbours.\n\n"
          "| rate | guard |";
    for (int mode : allModes)
        md << " os " << modeName (mode) << " |";
    md << "\n|---|---|---:|---:|---:|---:|\n";
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        std::vector<float> noise ((size_t) rate);
        // A fixed seed gives the same noise in each run, so results can be compared. Peaks of 0.1
        // stay 20 dB below full scale and far under the ceiling, so the clipper does not bend the
        // signal.
        std::mt19937 rng (5);
        std::uniform_real_distribution<float> white (-0.1f, 0.1f);
        for (auto& v : noise)
            v = white (rng);
        for (int guard : { 0, 1, 2 })
        {
            md << "| " << juce::String (rate / 1000.0, 1) << " kHz | " << guardNames[guard] << " |";
            for (int mode : allModes)
            {
                Hosted h (plugin, rate, 1, { 0.0f, -0.3f, 0.0f, mode, guard });
                const auto out = h.process ({ noise })[0];
                // White noise resembles itself only when it is not shifted, so the sum is largest
                // at the lag that equals the delay. Lags from 0 to 255 are tried, and a delay has
                // to lie in that range to be found. The first 4800 samples are left out to let the
                // filters settle.
                std::vector<double> correlation (256);
                for (size_t lag = 0; lag < correlation.size(); ++lag)
                    for (size_t i = 4800; i + lag < out.size(); ++i)
                        correlation[lag] += (double) noise[i] * out[i + lag];
                const auto best = (int) (std::max_element (correlation.begin(), correlation.end()) - correlation.begin());
                // A filter's delay need not be a whole number of samples: the
                // parabola through the peak and its neighbours estimates it.
                auto delay = (double) best;
                // The parabola needs a neighbour on either side, so a peak at the first or last
                // lag keeps its whole number.
                if (best > 0 && best < (int) correlation.size() - 1)
                {
                    const auto a = correlation[(size_t) best - 1], b = correlation[(size_t) best],
                               c = correlation[(size_t) best + 1];
                    // Moves the result towards the larger neighbour: with correlations 6, 10 and 8
                    // around lag 60 the shift is 0.5 * (6 - 8) / (6 - 20 + 8), about 0.17, and the
                    // delay prints as 60.2.
                    delay += 0.5 * (a - c) / (a - 2.0 * b + c);
                }
                md << " " << h.latency << " / " << best << " (" << juce::String (delay, 1) << ") |";
                std::cout << "latency " << rate << " Hz guard " << guardNames[guard] << " os " << modeName (mode)
                          << ": reported " << h.latency << ", measured " << best << " (" << delay << ")\n";
            }
            md << "\n";
        }
    }
    md << "\n";
}

//==============================================================================
long long instanceBytes (double rate, int block, bool reference, int guard = 0, int factorChoice = 0)
{
    const auto before = heapInUse();
    auto processor = std::make_unique<zeph::plugins::zephclipper::Processor>();
    // This and the parameters come before prepareToPlay, so that the processor is prepared for the
    // variant being measured.
    processor->setReferenceProcessing (reference);
    auto& apvts = processor->getStateManager().apvts;
    // Both are choices given by index: a guard of 2 is true peak, and a factorChoice of 0, 1 or 2
    // is 4x, 8x or 16x.
    for (const auto& [id, value] : { std::pair { "guard", (float) guard }, std::pair { "osfactor", (float) factorChoice } })
    {
        auto* parameter = apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }
    processor->prepareToPlay (rate, block);
    // Read while the processor is still alive; after the reset below its memory would be gone from
    // the figure.
    const auto bytes = heapInUse() - before;
    processor.reset();
    return bytes;
}

void memory (std::ostream& md)
{
    // The first processor of a process also sets up shared services; measure later ones.
    instanceBytes (48000.0, 512, false);
    md << "## Memory per instance\n\nNet heap bytes held after constructing and preparing one `Processor` "
          "(parameters, state, buffers, filters), counted as the change of the C library's heap in use (mallinfo2); the process-wide services "
          "set up by the first instance are not included. The columns are the oversampling factor the processor "
          "is prepared with (\"osfactor\"; os on, the default). \"JUCE oversampler\" is the same processor built "
          "with JUCE's oversampler and the scalar clip, for comparison.\n\n"
          "| prepared for | ours, 4x | ours, 8x | ours, 16x | ours, 4x, guard true peak | with JUCE oversampler |\n"
          "|---|---:|---:|---:|---:|---:|\n";
    // 524288 bytes print as 512.0 KiB.
    auto kib = [] (long long bytes) { return juce::String (bytes / 1024.0, 1) + " KiB"; };
    // Two settings, a common one and a demanding one, show how the memory grows with sample rate
    // and block size.
    for (auto [rate, block] : { std::pair { 48000.0, 512 }, std::pair { 192000.0, 4096 } })
    {
        md << "| " << (int) (rate / 1000) << " kHz / " << block << " |";
        for (int factorChoice : { 0, 1, 2 })
            md << " " << kib (instanceBytes (rate, block, false, 0, factorChoice)) << " |";
        md << " " << kib (instanceBytes (rate, block, false, 2)) << " | " << kib (instanceBytes (rate, block, true))
           << " |\n";
    }
    md << "\n";
}

} // namespace

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::cerr << "usage: zephclipper-measure <ZephClipper.vst3> <output folder>\n";
        return 2;
    }
    // Must exist before the first plug-in is loaded, because Hosted runs the message loop to learn
    // the latency. It lives until main returns, after the measurements have released their
    // plug-ins.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    // Keep the diagnostics of the processors we create out of the user's folders.
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("zephclipper-measure");
    home.createDirectory();
    // Set before the first processor or plug-in exists, so none of them has looked up the old
    // folder. The name is fixed and the folder stays, so later runs use it again.
    setenv ("XDG_CONFIG_HOME", home.getFullPathName().toRawUTF8(), 1);

    const juce::String plugin (argv[1]);
    // A relative output path counts from the current directory; an absolute one is taken as it is.
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    folder.createDirectory();

    // The report is gathered in memory and written once at the end. If a plug-in fails to load on
    // the way, the program exits before that and leaves the CSV files written so far but no new
    // report.
    std::ostringstream md;
    // The order of these calls is the order of the sections. peakGuardSafetyClamps has no heading
    // of its own: its sentence speaks of "this set" and so has to follow ceilingCompliance
    // directly.
    transferCurves (plugin, folder, md);
    aliasing (plugin, folder, md);
    overshoot (plugin, md);
    ceilingCompliance (plugin, md);
    peakGuardSafetyClamps (md);
    deltaLevels (plugin, md);
    latency (plugin, md);
    memory (md);

    folder.getChildFile ("measurements-body.md").replaceWithText (md.str());
    std::cout << md.str();
    return 0;
}

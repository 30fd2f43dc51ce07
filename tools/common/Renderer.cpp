/*
 * Runs an audio file through a hosted plug-in offline and measures the result. render() opens the
 * input, configures the plug-in, streams block by block into a temporary WAV and moves it into
 * place, filling a Summary that toText() turns into a report. When the guard is on and delta is
 * off, it first calls itself with the guard off and later compares the two files to find the
 * guard's gain. The order matters: layout, preset and single parameters come before prepare(), and
 * the latency read after it lines up input and output.
 */
#include "tools/common/Renderer.h"

#include "tools/common/PresetApplier.h"
#include "tools/common/TruePeak.h"

#include <cmath>
#include <cstdlib>

namespace zeph::tools
{

namespace
{
    // Silence has no finite level in decibels, so it is reported as minimumDb, and differences
    // between two levels stay finite.
    float toDb (float gain) noexcept
    {
        return juce::Decibels::gainToDecibels (gain, Renderer::minimumDb);
    }

    /** The leading number of a value text ("6", "-1 dB", "20 %"); false when
        the text does not start with one or has more than a unit after it. */
    bool leadingNumber (const juce::String& text, double& value)
    {
        const auto trimmed = text.trim();
        const auto* start = trimmed.toRawUTF8();
        char* end = nullptr;
        value = std::strtod (start, &end);
        // strtod leaves end at start when there is no number. It also accepts "inf" and "nan",
        // which the finite test turns away.
        if (end == start || ! std::isfinite (value))
            return false;
        // Letters, a percent sign or nothing at all may follow the number: "-1 dB" gives -1 and
        // "4x" gives 4, while "1/2" fails on the slash.
        const auto unit = juce::String (juce::CharPointer_UTF8 (end)).trim();
        return unit.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ%");
    }

    /** Checks that the plug-in took the value as asked: a number must come
        back within the resolution of its text, anything else as the same text. */
    bool tookValue (const juce::String& requested, const juce::String& shown)
    {
        if (double asked = 0.0; leadingNumber (requested, asked))
        {
            double got = 0.0;
            // Half a unit allows for a plug-in that shows whole numbers: 12.4 shown as "12 %" is
            // 0.4 away and passes, 12.6 shown as "12 %" is 0.6 away and fails. The extra 0.001
            // keeps rounding errors from refusing a difference of exactly one half.
            return leadingNumber (shown, got) && std::abs (got - asked) <= 0.5 + 1.0e-3;
        }
        return shown.trim().equalsIgnoreCase (requested.trim());
    }

    float bufferPeak (const juce::AudioBuffer<float>& buffer, int numSamples)
    {
        float peak = 0.0f;
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            peak = juce::jmax (peak, buffer.getMagnitude (ch, 0, numSamples));
        return peak;
    }

    /** Delays the input by the plug-in's latency so that it lines up with the
        raw output block by block. */
    class AlignedInput
    {
    public:
        // One ring per channel, as long as the delay and filled with zeros, so the first delay
        // samples that come out are silence. The minimum size of 1 keeps the vector non-empty
        // without latency, though push() then does not use it.
        AlignedInput (int numChannels, int delay) : lines ((size_t) numChannels, std::vector<float> ((size_t) juce::jmax (1, delay))), delaySamples (delay) {}

        /** Peak of the delayed input over the next numSamples samples of buffer. */
        float push (const juce::AudioBuffer<float>& buffer, int numSamples)
        {
            if (delaySamples <= 0)
                return bufferPeak (buffer, numSamples);

            float peak = 0.0f;
            for (size_t ch = 0; ch < lines.size(); ++ch)
            {
                // Each slot is read before it is overwritten, so what comes out went in
                // delaySamples earlier. With a delay of 3 the slots run 0, 1, 2, 0, and the fourth
                // sample in brings out the first. This also holds when a block is longer than the
                // ring.
                auto& line = lines[ch];
                auto pos = position;
                const auto* in = buffer.getReadPointer ((int) ch);
                for (int i = 0; i < numSamples; ++i)
                {
                    peak = juce::jmax (peak, std::abs (line[(size_t) pos]));
                    line[(size_t) pos] = in[i];
                    pos = (pos + 1) % delaySamples;
                }
            }
            // Moved on once, after the channel loop, so that every channel starts the block at the
            // same slot. Blocks must be pushed in order and without gaps.
            position = (position + numSamples) % delaySamples;
            return peak;
        }

    private:
        std::vector<std::vector<float>> lines;
        int delaySamples;
        int position = 0;
    };
} // namespace

// Builds the report from the stored figures alone and measures nothing. Lines that would not apply
// are left out: the ceiling notes need a known ceiling and a peak more than 0.005 dB above it,
// which is half the last printed digit, and the gain reduction is dropped for a delta render.
juce::String Renderer::Summary::toText() const
{
    auto db = [] (float value) { return juce::String (value, 2); };
    const auto seconds = sampleRate > 0.0 ? (double) numSamples / sampleRate : 0.0;

    juce::String text;
    text << "plug-in:                " << pluginName << " (" << pluginPath << ")\n"
         << "audio:                  " << numChannels << (numChannels == 1 ? " channel, " : " channels, ")
         << juce::String (sampleRate, 0) << " Hz, " << juce::String (numSamples) << " samples ("
         << juce::String (seconds, 3) << " s), host blocks of " << blockSize << "\n"
         << (presetName.isNotEmpty() ? "preset:                 " + presetName + "\n" : juce::String())
         << "settings:               " << parameterTexts.joinIntoString (", ") << "\n"
         << "oversampling:           " << (oversampling ? juce::String (oversamplingFactor) + "x" : juce::String ("off")) << "\n"
         << "reported latency:       " << latencySamples << " samples (output not compensated)\n"
         << "input peak:             " << db (inputPeakDb) << " dBFS\n"
         << "output peak:            " << db (outputPeakDb) << " dBFS sample peak, " << db (outputTruePeakDb) << " dBTP true peak\n";

    // A reader who set a ceiling and sees a louder output would take the
    // clipper for broken; it is not, and this says why.
    if (ceilingDb.has_value() && juce::jmax (outputPeakDb, outputTruePeakDb) > *ceilingDb + 0.005f && guardMode == "peak")
        text << "above the ceiling:      the guard holds sample peaks at " << db (*ceilingDb)
             << " dB; the waveform between the samples may rise above it (--guard true-peak holds that too)\n";
    else if (ceilingDb.has_value() && juce::jmax (outputPeakDb, outputTruePeakDb) > *ceilingDb + 0.005f)
        text << "above the ceiling:      the clip stage holds " << db (*ceilingDb) << " dB"
             << (oversampling ? " at " + juce::String (oversamplingFactor) + "x; the oversampling's down-sampling filter and the DC filter after it"
                              : "; the DC filter after it and the waveform between the samples")
             << " put peaks back above it (figures in docs/measurements.md)\n";

    if (delta)
        text << "delta:                  on; the output is what the clipper took away, " << db (outputRmsDb)
             << " dBFS RMS\n";

    if (guardMode.isNotEmpty())
    {
        text << "guard:                  " << guardMode;
        // Both values are set only when the second render without the guard has run, so with the
        // guard off or delta on the line shows the mode alone.
        if (unguardedPeakDb.has_value() && unguardedTruePeakDb.has_value())
            text << ", deepest guard gain reduction " << db (deepestGuardReductionDb) << " dB; without the guard the output"
                 << " would peak at " << db (*unguardedPeakDb) << " dBFS sample peak, " << db (*unguardedTruePeakDb) << " dBTP";
        text << "\n";
    }

    if (! delta)
        text << "deepest gain reduction: " << db (deepestGainReductionDb) << " dB (per host block: output peak - (input peak"
             << " + drive " << juce::String (driveDb, 1) << " dB), input aligned by the latency)\n";
    return text;
}

// Returns false with a message in error at the first step that fails; the summary may then be
// partly filled. The caller's options are not changed, and the extra render for the guard works on
// a copy.
bool Renderer::render (const Options& options, Summary& summary, juce::String& error)
{
    // A reused summary must not carry optional values or parameter texts over from an earlier
    // render.
    summary = {};
    error.clear();

    if (options.blockSize < 1 || options.blockSize > 65536)
    {
        error = "the block size must be between 1 and 65536 samples";
        return false;
    }
    // The finished file replaces whatever is at the output path, which would destroy the source
    // here.
    if (options.input == options.output)
    {
        error = "the output file must differ from the input file";
        return false;
    }

    juce::AudioFormatManager audioFormats;
    audioFormats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (audioFormats.createReaderFor (options.input));
    if (reader == nullptr)
    {
        error = "cannot read audio from " + options.input.getFullPathName();
        return false;
    }

    const auto numChannels = (int) reader->numChannels;
    const auto sampleRate = reader->sampleRate;
    if (numChannels < 1 || numChannels > 2)
    {
        error = "only mono and stereo files are supported, " + options.input.getFileName() + " has "
                + juce::String (numChannels) + " channels";
        return false;
    }
    if (sampleRate <= 0.0)
    {
        error = options.input.getFileName() + " has no valid sample rate";
        return false;
    }

    // Each call has a host of its own, so the nested render below cannot disturb the settings of
    // this instance.
    PluginHost host;
    if (! host.load (options.plugin, options.format, sampleRate, options.blockSize))
    {
        error = host.getLastError();
        return false;
    }
    auto& plugin = *host.getInstance();

    if (! host.setChannelCount (numChannels))
    {
        error = plugin.getName() + " does not accept " + juce::String (numChannels) + " channel(s)";
        return false;
    }

    // Applied before the single parameters, so that those override the preset.
    if (options.preset.has_value())
    {
        if (! PresetApplier::apply (host, *options.preset, error))
            return false;
        summary.presetName = options.presetName;
    }

    // Entries are applied in order and a later one for the same parameter wins, which the render
    // without the guard relies on.
    for (const auto& [id, text] : options.parameters)
    {
        auto* parameter = host.findParameter (id);
        if (parameter == nullptr)
        {
            error = plugin.getName() + " has no parameter \"" + id + "\"";
            return false;
        }
        host.setParameterFromText (id, text);
        // setParameterFromText() does not report a text the plug-in misread, so the value it now
        // shows is compared with the request.
        const auto shown = parameter->getCurrentValueAsText();
        if (! tookValue (text, shown))
        {
            error = "parameter \"" + id + "\" does not accept \"" + text + "\" (the plug-in shows \"" + shown + "\")";
            return false;
        }
    }

    // With the guard on, the same render without it says what the guard
    // took: the guard only multiplies the unguarded output by its gain, a
    // little later, so the ratio of the two is that gain.
    std::optional<juce::TemporaryFile> unguardedFile;
    // Kept until the end because its latency is needed to line up the two files.
    Summary unguarded;
    // With delta on, the output is what was taken away: peaks against the
    // ceiling and gain reduction say nothing about it.
    auto* delta = host.findParameter ("delta");
    summary.delta = delta != nullptr && delta->getValue() >= 0.5f;
    if (auto* guard = host.findParameter ("guard"))
    {
        // Without such a parameter guardMode stays empty, and the report has no guard line.
        summary.guardMode = guard->getCurrentValueAsText().trim();
        if (summary.guardMode != "off" && ! summary.delta)
        {
            // The appended entry comes last and so overrides any guard setting in the preset or
            // the options. The nested call then sees "off" and does not call itself again.
            auto withoutGuard = options;
            withoutGuard.parameters.emplace_back ("guard", "off");
            // Lives until this function returns, since the file is read back after the main
            // render; its destructor then deletes it.
            unguardedFile.emplace (options.output);
            withoutGuard.output = unguardedFile->getFile();
            if (! render (withoutGuard, unguarded, error))
                return false;
            summary.unguardedPeakDb = unguarded.outputPeakDb;
            summary.unguardedTruePeakDb = unguarded.outputTruePeakDb;
        }
    }

    // Set before prepare(), so the plug-in already knows that it runs offline when it sets itself
    // up.
    plugin.setNonRealtime (true);
    host.prepare (sampleRate, options.blockSize);

    summary.pluginName = plugin.getName();
    summary.pluginPath = options.plugin;
    summary.sampleRate = sampleRate;
    summary.numChannels = numChannels;
    summary.numSamples = reader->lengthInSamples;
    summary.blockSize = options.blockSize;
    // Valid only now: the settings are final, and prepare() has given the plug-in time to announce
    // its latency.
    summary.latencySamples = plugin.getLatencySamples();

    for (auto* parameter : plugin.getParameters())
        summary.parameterTexts.add (parameter->getName (64) + ": " + parameter->getCurrentValueAsText());

    // A bypassed plug-in applies neither drive nor ceiling, so both are left unset here and the
    // gain reduction is not measured against a drive that had no effect.
    auto* bypass = host.findParameter ("bypass");
    const auto bypassed = bypass != nullptr && bypass->getValue() >= 0.5f;
    if (auto* drive = host.findParameter ("drive"); drive != nullptr && ! bypassed)
    {
        double driveDb = 0.0;
        if (leadingNumber (drive->getCurrentValueAsText(), driveDb))
            summary.driveDb = (float) driveDb;
    }
    if (auto* ceiling = host.findParameter ("ceiling"); ceiling != nullptr && ! bypassed && ! summary.delta)
    {
        double ceilingDb = 0.0;
        if (leadingNumber (ceiling->getCurrentValueAsText(), ceilingDb))
            summary.ceilingDb = (float) ceilingDb;
    }
    // Only the exact text "4x" counts as on. The factor below is the leading integer of its text,
    // so "8x" gives 8.
    if (auto* oversampling = host.findParameter ("os"))
        summary.oversampling = oversampling->getCurrentValueAsText().trim() == "4x";
    // A build without the factor setting runs the curve at 4x.
    if (auto* factor = host.findParameter ("osfactor"))
        summary.oversamplingFactor = factor->getCurrentValueAsText().trim().getIntValue();

    if (! options.output.getParentDirectory().createDirectory())
    {
        error = "cannot create the folder of " + options.output.getFullPathName();
        return false;
    }

    // Written next to the target and moved into place at the end, so a failed
    // render never leaves a truncated file under the requested name.
    juce::TemporaryFile temporary (options.output);
    // Declared after the temporary file and so destroyed before it: on an early return the stream
    // is closed before the file is deleted.
    std::unique_ptr<juce::AudioFormatWriter> writer;
    {
        auto stream = std::make_unique<juce::FileOutputStream> (temporary.getFile());
        if (stream->failedToOpen())
        {
            error = "cannot write " + temporary.getFile().getFullPathName();
            return false;
        }
        juce::WavAudioFormat wav;
        // JUCE writes 32-bit WAV as floating point, so output above full scale is kept instead of
        // being clipped in the file.
        writer.reset (wav.createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, 32, {}, 0));
        // Until the writer exists the unique_ptr still owns the stream and frees it on this
        // return.
        if (writer == nullptr)
        {
            error = "cannot create a WAV writer for " + options.output.getFullPathName();
            return false;
        }
        stream.release(); // the writer owns it now
    }

    juce::AudioBuffer<float> buffer (numChannels, options.blockSize);
    juce::MidiBuffer midi;
    // Its delay has to match the plug-in's latency, or a loud input block would be compared with
    // the output of another moment.
    AlignedInput alignedInput (numChannels, summary.latencySamples);
    TruePeakMeter outputTruePeak (numChannels);
    float inputPeak = 0.0f, outputPeak = 0.0f;
    double outputSumOfSquares = 0.0;
    // Starts at 0 and only ever falls, so blocks that come out louder than expected do not show as
    // gain reduction.
    auto deepest = 0.0f;

    for (juce::int64 position = 0; position < reader->lengthInSamples; position += options.blockSize)
    {
        // The last block may be shorter: 1000 samples in blocks of 512 run as 512 and 488. The
        // buffer is resized to match, so the plug-in is not given stale samples, and the memory is
        // reused.
        const auto length = (int) juce::jmin ((juce::int64) options.blockSize, reader->lengthInSamples - position);
        buffer.setSize (numChannels, length, false, false, true);
        if (! reader->read (&buffer, 0, length, position, true, true))
        {
            error = "reading " + options.input.getFileName() + " failed at sample " + juce::String (position);
            return false;
        }

        // Both input measurements come before processBlock(), which overwrites the buffer in
        // place.
        inputPeak = juce::jmax (inputPeak, bufferPeak (buffer, length));
        const auto alignedInDb = toDb (alignedInput.push (buffer, length)) + summary.driveDb;

        // The plug-in may have left events of its own in the buffer, and they must not be fed back
        // to it.
        midi.clear();
        plugin.processBlock (buffer, midi);

        const auto blockOutputPeak = bufferPeak (buffer, length);
        outputPeak = juce::jmax (outputPeak, blockOutputPeak);
        for (int ch = 0; ch < numChannels; ++ch)
        {
            outputTruePeak.push (ch, buffer.getReadPointer (ch), length);
            for (int i = 0; i < length; ++i)
                outputSumOfSquares += (double) buffer.getSample (ch, i) * buffer.getSample (ch, i);
        }
        // For a delayed input peak of -6 dB and 12 dB of drive the expected level is +6 dB; an
        // output peak of -0.3 dB then counts as -6.3 dB. Blocks below the floor are skipped, as a
        // ratio between near-silent levels says little.
        if (alignedInDb >= gainReductionFloorDb)
            deepest = juce::jmin (deepest, toDb (blockOutputPeak) - alignedInDb);

        if (! writer->writeFromAudioSampleBuffer (buffer, 0, length))
        {
            error = "writing " + options.output.getFileName() + " failed";
            return false;
        }
    }

    // Destroying the writer completes the WAV header and closes the file, which has to happen
    // before the move.
    writer.reset();
    if (! temporary.overwriteTargetFileWithTemporary())
    {
        error = "cannot move the rendered file to " + options.output.getFullPathName();
        return false;
    }

    summary.inputPeakDb = toDb (inputPeak);
    summary.outputPeakDb = toDb (outputPeak);
    summary.outputTruePeakDb = toDb (outputTruePeak.getPeak());
    summary.deepestGainReductionDb = deepest;
    // The mean runs over the samples of all channels together. An empty file has none, and the
    // test avoids a division by zero.
    const auto totalSamples = (double) reader->lengthInSamples * numChannels;
    if (totalSamples > 0.0)
        summary.outputRmsDb = toDb ((float) std::sqrt (outputSumOfSquares / totalSamples));

    if (unguardedFile.has_value())
    {
        std::unique_ptr<juce::AudioFormatReader> guardedReader (audioFormats.createReaderFor (options.output));
        std::unique_ptr<juce::AudioFormatReader> unguardedReader (audioFormats.createReaderFor (unguardedFile->getFile()));
        if (guardedReader == nullptr || unguardedReader == nullptr)
        {
            error = "cannot read back the renders to compare them";
            return false;
        }
        const auto length = (int) guardedReader->lengthInSamples;
        juce::AudioBuffer<float> guarded (numChannels, length), plain (numChannels, length);
        guardedReader->read (&guarded, 0, length, 0, true, true);
        unguardedReader->read (&plain, 0, length, 0, true, true);
        // With latencies of 100 samples with the guard and 60 without, the offset is 40: sample i
        // of the plain render belongs to sample i + 40 of the guarded one.
        const auto offset = summary.latencySamples - unguarded.latencySamples;
        // Samples below -40 dBFS say little about a gain in float.
        constexpr float quietest = 0.01f;
        // Starting at unity means that only attenuation is recorded.
        float smallestGain = 1.0f;
        // The offset may be negative, so both ends of the guarded index are checked. A plain
        // sample of 0.8 that comes out as 0.4 gives a gain of 0.5, or about -6 dB.
        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i + offset < length; ++i)
                if (const auto u = plain.getSample (ch, i); std::abs (u) >= quietest && i + offset >= 0)
                    smallestGain = juce::jmin (smallestGain, guarded.getSample (ch, i + offset) / u);
        // A negative ratio has no level in decibels, so it is raised to 0 and reported as
        // minimumDb.
        summary.deepestGuardReductionDb = juce::jmin (0.0f, toDb (juce::jmax (smallestGain, 0.0f)));
    }
    return true;
}

} // namespace zeph::tools

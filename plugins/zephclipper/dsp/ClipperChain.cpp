/*
 * Runs audio blocks in place through drive, clipping, a DC filter, an optional guard, delta
 * listening and a bypass crossfade. process() scrubs the input, moves the switching states on,
 * takes the dry copy, then cuts the block into chunks, leaving ceilingGain and softnessAmount for
 * the clip paths to read. While delta runs, a buffer of what clipping removed travels beside the
 * output through matching filters and delays. A latency change spans several blocks:
 * followLatencySettings() decides at the top of a block, applyGuardSwitchFade() moves the gain at
 * its end. prepare() must come first, since it sizes the buffers, delays and oversamplers.
 */
#include "plugins/zephclipper/dsp/ClipperChain.h"

#include "plugins/zephclipper/dsp/ClipCurve.h"
#include "plugins/zephclipper/dsp/ClipKernels.h"

#include <algorithm>
#include <cmath>

namespace zeph::plugins::zephclipper
{

namespace
{
    // The -120 dB floor keeps silence finite: a gain of 0 gives -120 instead of minus infinity, so
    // differences of two levels stay usable. An infinite gain still gives infinity, which
    // process() checks for.
    float levelDb (float gain) noexcept
    {
        return juce::Decibels::gainToDecibels (gain, -120.0f);
    }

    // Rounds down to whole steps: 0.03 s at 22050 Hz is 661.5, so 661 steps. A very short ramp or
    // low rate can give 0, which a caller that divides by the result has to allow for.
    int rampSteps (double seconds, double sampleRate) noexcept
    {
        return (int) std::floor (seconds * sampleRate);
    }
} // namespace

// The order matters: the oversamplers and clean stages are prepared before their latencies are
// read, the guard before its look-ahead is, and those latencies then size the delay lines and the
// bypass fader.
void ClipperChain::prepare (double sampleRate, int maxBlockSize, const ClipperSettings& settings)
{
    driveSmoother.reset (rampSteps (driveRampSeconds, sampleRate));
    driveSmoother.setCurrentAndTargetValue (juce::Decibels::decibelsToGain (settings.driveDb));
    // The ceiling is smoothed in dB and turned into a gain chunk by chunk in process(), whereas
    // the drive is smoothed as a gain because it is multiplied straight into the samples.
    ceilingSmoother.reset (rampSteps (ceilingRampSeconds, sampleRate));
    ceilingSmoother.setCurrentAndTargetValue (settings.ceilingDb);
    softnessSmoother.reset (rampSteps (softnessRampSeconds, sampleRate));
    softnessSmoother.setCurrentAndTargetValue (settings.softness * 0.01f);

    ceilingGain = juce::Decibels::decibelsToGain (settings.ceilingDb);
    softnessAmount = juce::jlimit (0.0f, 1.0f, settings.softness * 0.01f);

    // Our oversampler gives JUCE's results bit for bit at a fraction of the
    // cost. It only ever sees one chunk at a time, so it is sized for a chunk.
    referenceProcessing = referenceRequested;
    float oversamplerLatency = 0.0f;
    if (referenceProcessing)
    {
        // JUCE takes the number of doublings here, so 2 means 4x. The last argument turns off its
        // whole-sample latency, so the latency read below can be fractional.
        oversampler = std::make_unique<juce::dsp::Oversampling<float>> (
            (size_t) maxChannels, (size_t) 2, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
        oversampler->initProcessing ((size_t) maxBlockSize);
        oversampler->reset();
        oversamplerMaxBlock = maxBlockSize;
        oversamplerLatency = oversampler->getLatencyInSamples();

        removedReferenceOversampler = std::make_unique<juce::dsp::Oversampling<float>> (
            (size_t) maxChannels, (size_t) 2, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
        removedReferenceOversampler->initProcessing ((size_t) maxBlockSize);
    }
    else
    {
        oversampler.reset();
        fastOversampler.prepare (juce::jmin (maxBlockSize, chunkSize));
        fastOversampler.reset();
        oversamplerMaxBlock = fastOversampler.getMaxBlockSize();
        oversamplerLatency = fastOversampler.getLatencyInSamples();

        removedReferenceOversampler.reset();
        removedDownsampler.prepare (juce::jmin (maxBlockSize, chunkSize));
    }
    oversamplerChannels = maxChannels;

    // The 8x and 16x paths are prepared too, so that switching to them
    // allocates nothing.
    for (size_t k = 0; k < cleanStages.size(); ++k)
        cleanStages[k].prepare (juce::jmin (maxBlockSize, chunkSize), k == 0 ? 8 : 16);
    // Indexed by factorIndex(), so the order must stay 4x, 8x, 16x. The delay lines work in whole
    // samples, hence the rounding up: a latency of 3.4 samples is matched by a delay of 4.
    clipLatencies = { (int) std::ceil (oversamplerLatency), (int) std::ceil (cleanStages[0].getLatencyInSamples()),
                      (int) std::ceil (cleanStages[1].getLatencyInSamples()) };
    const auto longestClipLatency = *std::max_element (clipLatencies.begin(), clipLatencies.end());
    // The index 0, 1 or 2 shifts 4 to 4, 8 or 16. An unsupported factor such as 2 has index 0 and
    // so runs at 4x.
    activeFactor = 4 << factorIndex (settings.oversamplingFactor);
    const auto latency = clipLatencyFor (activeFactor);

    guard.prepare (sampleRate);
    guard.setMode (settings.guard);
    guardLookAhead = guard.getLatencySamples();
    guardSwitch = GuardSwitch::steady;
    guardSwitchGain = 1.0f;
    // At 48 kHz the 0.01 s ramp is 480 steps of 1/480 each. The lower limit of 1 avoids a division
    // by zero when the ramp rounds down to no steps.
    guardSwitchStep = 1.0f / (float) juce::jmax (1, rampSteps (guardSwitchRampSeconds, sampleRate));
    guardSwitchSilence = 0;

    // Valid only from here on, because latencyFor() reads both clipLatencies and guardLookAhead,
    // which were filled in above.
    const auto totalLatency = latencyFor (settings.guard, activeFactor);

    // Starts at the delay of the current factor but is also told the longest one, since
    // followLatencySettings() may later set the delay of any of the three factors.
    latencyDelay.prepare (maxChannels, latency, longestClipLatency);
    latencyDelay.clear();

    oversamplingMix.reset (rampSteps (oversamplingRampSeconds, sampleRate));
    oversamplingMix.setCurrentAndTargetValue (settings.oversampling ? 1.0f : 0.0f);

    scratch.setSize (maxChannels, maxBlockSize, false, false, false);
    scratch.clear();

    // Places the DC filter's corner near 5 Hz, as 10 pi is 2 pi times 5. At 48 kHz the coefficient
    // is about 0.99935; a higher rate brings it closer to 1.
    dcCoefficient = (float) (1.0 - 10.0 * juce::MathConstants<double>::pi / sampleRate);
    dcState = {};

    bypassFader.prepare (sampleRate, maxBlockSize, totalLatency, longestClipLatency + guard.getLatencySamples());

    deltaMix.reset (rampSteps (deltaRampSeconds, sampleRate));
    deltaMix.setCurrentAndTargetValue (settings.delta ? 1.0f : 0.0f);
    deltaRunning = settings.delta;
    removed.setSize (maxChannels, maxBlockSize, false, false, false);
    removedBaseRate.setSize (maxChannels, chunkSize, false, false, false);
    removedLatencyDelay.prepare (maxChannels, latency, longestClipLatency);
    removedGuardDelay.prepare (maxChannels, guard.getLatencySamples());
    // setSize was told not to clear the new memory, so this is what gives the removed buffers
    // defined contents.
    clearRemovedPath();
}

// Empties the whole removed-signal path, the removed buffer itself included. process() relies on
// that when it mutes a block, because its removedBlock is a view of that buffer.
void ClipperChain::clearRemovedPath() noexcept
{
    // Written through views, these buffers never learn they hold signal, so
    // AudioBuffer::clear would take them for clear already.
    for (auto* buffer : { &removed, &removedBaseRate })
        for (int ch = 0; ch < buffer->getNumChannels(); ++ch)
            juce::FloatVectorOperations::clear (buffer->getWritePointer (ch), buffer->getNumSamples());
    removedFrames.fill (0.0f);
    if (removedReferenceOversampler != nullptr)
        removedReferenceOversampler->reset();
    removedDownsampler.reset();
    removedLatencyDelay.clear();
    removedGuardDelay.clear();
    removedDcState = {};
}

// Starts the fade towards or away from the delta and decides whether the removed part is computed
// for this block. It must run before the chunk loop, which reads deltaRunning.
void ClipperChain::followDeltaSetting (bool wanted) noexcept
{
    deltaMix.setTargetValue (wanted ? 1.0f : 0.0f);
    // Stays true during the fade-out as well, since applyDelta() still needs the removed part to
    // fade from. Once the ramp has reached 0, the next block finds it steady and stops the extra
    // work.
    const auto running = deltaMix.isSmoothing() || deltaMix.getTargetValue() > 0.5f;
    // Starting afresh, as the other stages did when they last started: the
    // removed part's filters hold nothing of an earlier listening.
    if (running && ! deltaRunning)
        clearRemovedPath();
    deltaRunning = running;
}

// Replaces just the samples that are NaN or infinite, so 0.5, NaN, 0.2 becomes 0.5, 0, 0.2, and
// returns whether there were any. Despite its name it also checks the output and the removed part
// after the DC filters.
bool ClipperChain::sanitiseInput (juce::AudioBuffer<float>& block) noexcept
{
    bool found = false;
    for (int ch = 0; ch < block.getNumChannels(); ++ch)
    {
        auto* data = block.getWritePointer (ch);
        // A channel that passes the scan is left unwritten; the slower sample by sample repair
        // runs only for one that fails.
        if (allFinite (data, block.getNumSamples()))
            continue;

        found = true;
        for (int i = 0; i < block.getNumSamples(); ++i)
            if (! std::isfinite (data[i]))
                data[i] = 0.0f;
    }
    return found;
}

// Drops the memory of the recursive stages, where an infinity or NaN would otherwise feed back
// into later blocks. The smoothers, the guard and the bypass fader keep their state.
void ClipperChain::resetFilterStates() noexcept
{
    if (oversampler != nullptr)
        oversampler->reset();
    fastOversampler.reset();
    for (auto& stage : cleanStages)
        stage.reset();
    latencyDelay.clear();
    dcState = {};
    // An idle removed path can be left as it is, because followDeltaSetting() clears it before it
    // runs again.
    if (deltaRunning)
        clearRemovedPath();
}

ClipperChain::Measurements ClipperChain::process (juce::AudioBuffer<float>& block, const ClipperSettings& settings) noexcept
{
    const auto numChannels = block.getNumChannels();
    const auto numSamples = block.getNumSamples();
    Measurements measured;
    measured.meteredChannels = juce::jmin (numChannels, maxChannels);

    // Non-finite input would poison the filters' memory for good; it becomes
    // silence here so everything after it stays finite.
    const auto inputWasFinite = ! sanitiseInput (block);

    // Comes before any sample of this block enters a delay, so that the dry path and the clip
    // stage change their latency at the same block boundary.
    followLatencySettings (settings.guard, settings.oversamplingFactor, measured);
    followDeltaSetting (settings.delta);

    measureLevels (block, measured.inputPeak, measured.inputRms);
    // The block is processed in place, so the dry signal has to be taken before the drive
    // overwrites it. Coming after the input scrub, it is finite too.
    bypassFader.captureDry (block);

    driveSmoother.setTargetValue (juce::Decibels::decibelsToGain (settings.driveDb));
    ceilingSmoother.setTargetValue (settings.ceilingDb);
    softnessSmoother.setTargetValue (settings.softness * 0.01f);

    const auto wanted = settings.oversampling ? 1.0f : 0.0f;
    // Comparing floats exactly works here because the target is only ever set to 0.0f or 1.0f.
    if (wanted != oversamplingMix.getTargetValue())
    {
        // Only a path that has been idle holds old signal. When the switch is reversed in the
        // middle of a fade, both paths are running and their contents are current, so clearing
        // them would cut a hole in the sound.
        if (! oversamplingMix.isSmoothing())
        {
            if (wanted == 1.0f)
            {
                // The oversampled paths are about to start again and their filters still hold
                // audio from when they last ran; without a reset it would come out at the start of
                // the fade.
                if (oversampler != nullptr)
                    oversampler->reset();
                fastOversampler.reset();
                for (auto& stage : cleanStages)
                    stage.reset();
                if (removedReferenceOversampler != nullptr)
                    removedReferenceOversampler->reset();
                removedDownsampler.reset();
            }
            else
            {
                // The reverse case: the base-rate path wakes up, and its delay lines would first
                // play what was left in them.
                latencyDelay.clear();
                removedLatencyDelay.clear();
            }
        }
        oversamplingMix.setTargetValue (wanted);
    }

    driveSmoother.applyGain (block, numSamples);

    // Measured after the drive and before the clipping, this is the level that the clip stage's
    // gain change is counted from.
    const auto inDb = levelDb (block.getMagnitude (0, numSamples));

    // The delta's removed part, for the channels the clipper works on.
    juce::AudioBuffer<float> removedBlock (removed.getArrayOfWritePointers(), juce::jmin (numChannels, maxChannels), 0,
                                           deltaRunning ? numSamples : 0);

    auto* const* channels = block.getArrayOfWritePointers();
    auto* const* removedChannels = removedBlock.getArrayOfWritePointers();
    // A block of 100 samples is worked through as 32, 32, 32 and 4. The ceiling and softness stay
    // constant within a chunk, so their ramps move in steps of at most 32 samples.
    for (int start = 0; start < numSamples; start += chunkSize)
    {
        const auto length = juce::jmin (chunkSize, numSamples - start);

        ceilingGain = juce::Decibels::decibelsToGain (ceilingSmoother.getCurrentValue());
        softnessAmount = juce::jlimit (0.0f, 1.0f, softnessSmoother.getCurrentValue());
        // Skipping comes after the values are read, so a chunk uses the ramp's value at its own
        // start. The length skipped is the chunk's real one, which keeps the ramp time independent
        // of how blocks are cut.
        ceilingSmoother.skip (length);
        softnessSmoother.skip (length);

        // This buffer only refers to the block's memory, so whatever the clip paths write to it
        // lands in the block.
        juce::AudioBuffer<float> chunk (channels, numChannels, start, length);
        if (deltaRunning)
        {
            juce::AudioBuffer<float> removedChunk (removedChannels, removedBlock.getNumChannels(), start, length);
            clipChunk (chunk, &removedChunk);
        }
        else
        {
            clipChunk (chunk, nullptr);
        }
    }

    // The removed part needs the same filter as the output: only then do the two still add up to
    // the driven signal sent through the linear path.
    if (deltaRunning)
        applyDcFilters (block, removedBlock);
    else
        applyDcFilter (block, dcState);

    // Samples far beyond any real signal can still overflow the filters; a
    // block that comes out non-finite is muted and the filters start afresh.
    // (An overflowing drive clips to the ceiling, so only the removed part
    // can show it.)
    auto muted = sanitiseInput (block);
    if (deltaRunning && sanitiseInput (removedBlock))
        muted = true;
    if (muted)
    {
        block.clear();
        // This also silences the delta: while it runs, clearRemovedPath() zeroes the buffer that
        // removedBlock looks at, so no part of the bad block is left to listen to.
        resetFilterStates();
    }

    // The clip read-out compares the clip stage's own output with its input,
    // so it is taken before the guard lowers the level or the delta replaces it.
    const auto guarded = guard.getMode() != OutputGuard::Mode::off;
    // With neither the guard nor delta in the way, the output is still the clip stage's own, and
    // the peak found by the output meter below serves instead of a separate scan.
    const auto measureClipStage = guarded || deltaRunning;
    const auto clippedPeak = measureClipStage ? block.getMagnitude (0, numSamples) : 0.0f;
    if (deltaRunning && guarded)
    {
        // The linear path, output plus removed part, delayed like the output
        // by the guard's look-ahead.
        for (int ch = 0; ch < removedBlock.getNumChannels(); ++ch)
        {
            removedBlock.addFrom (ch, 0, block, ch, 0, numSamples);
            removedGuardDelay.process (ch, removedBlock.getWritePointer (ch), numSamples);
        }
    }
    if (guarded)
        applyGuard (block, measured);
    if (deltaRunning)
        applyDelta (block, removedBlock, guarded);

    // The output meter already finds each channel's peak; only channels it
    // does not meter need a scan of their own.
    auto outPeak = measureLevels (block, measured.outputPeak, measured.outputRms);
    for (int ch = maxChannels; ch < numChannels; ++ch)
        outPeak = juce::jmax (outPeak, block.getMagnitude (ch, 0, numSamples));
    // Takes in the channels beyond maxChannels as well, since inDb was measured over the whole
    // block and the two must cover the same channels.
    const auto outDb = levelDb (measureClipStage ? clippedPeak : outPeak);
    // Only a block that stayed a signal all the way says how deep the clipper
    // reduced: after non-finite input, a drive that overflowed or a muted
    // block the difference is meaningless (-inf, or hundreds of dB), and the
    // hold never recovers from a value it is given once.
    if (inputWasFinite && ! muted && std::isfinite (inDb))
        measured.clipGainDb = juce::jmin (outDb - inDb, 0.0f);

    bypassFader.apply (block, settings.bypass);

    // Comes after the bypass crossfade because the dry signal's delay changes too, so a bypassed
    // output needs the same fade.
    if (guardSwitch != GuardSwitch::steady)
        applyGuardSwitchFade (block);

    return measured;
}

// Moves a latency change forward by at most one state per block. A difference in settings starts
// the fade-out; the first call that finds the gain at 0 makes the change, using whatever is wanted
// by then. Going back to the old setting during the fade-out therefore still completes the fade
// and reports the latency, even if it is the same.
void ClipperChain::followLatencySettings (OutputGuard::Mode wantedGuard, int wantedFactor,
                                          Measurements& measured) noexcept
{
    const auto factor = 4 << factorIndex (wantedFactor);
    if (guardSwitch == GuardSwitch::fadingOut && guardSwitchGain <= 0.0f)
    {
        // Silent now: the guard, the factor and the dry delay change over, and
        // the output stays silent until every delay is full of the new signal.
        guard.setMode (wantedGuard);
        // A change of the guard alone leaves the clip stage's filters and delays running. A new
        // factor sends the signal through another path and delay, so what they hold no longer
        // fits.
        if (factor != activeFactor)
        {
            activeFactor = factor;
            latencyDelay.setDelay (clipLatencyFor (factor));
            removedLatencyDelay.setDelay (clipLatencyFor (factor));
            fastOversampler.reset();
            if (oversampler != nullptr)
                oversampler->reset();
            for (auto& stage : cleanStages)
                stage.reset();
            if (removedReferenceOversampler != nullptr)
                removedReferenceOversampler->reset();
            removedDownsampler.reset();
        }
        const auto latency = latencyFor (wantedGuard, factor);
        bypassFader.setLatency (latency);
        measured.changedLatency = latency;
        guardSwitch = GuardSwitch::silent;
        // Counted in samples: the silence lasts for the new total delay, after which the delays
        // have been filled with signal processed the new way.
        guardSwitchSilence = latency;
        return;
    }

    // A change that arrives during the silence or the fade-in is caught here as well; the fade-out
    // then goes on from the gain reached so far instead of jumping back to 1.
    if ((wantedGuard != guard.getMode() || factor != activeFactor) && guardSwitch != GuardSwitch::fadingOut)
        guardSwitch = GuardSwitch::fadingOut;
}

void ClipperChain::applyGuard (juce::AudioBuffer<float>& block, Measurements& measured) noexcept
{
    // The chunk loop has already moved the smoother past this block, so the guard gets one ceiling
    // for the whole block, the value at its end, while the clip paths used one per chunk.
    const auto ceiling = juce::Decibels::decibelsToGain (ceilingSmoother.getCurrentValue());
    const auto smallest = guard.process (block.getArrayOfWritePointers(), juce::jmin (block.getNumChannels(), maxChannels),
                                         block.getNumSamples(), ceiling);
    // The guard hands back a gain, which is turned into dB here: a smallest gain of 0.5 reads as
    // about -6 dB.
    measured.guardGainDb = juce::jmin (levelDb (smallest), 0.0f);
    measured.guardSafetyClamps = guard.getSafetyClampCount();
}

// Works on the channels that have a removed part; any others keep their normal output.
void ClipperChain::applyDelta (juce::AudioBuffer<float>& block, juce::AudioBuffer<float>& removedPart,
                               bool guarded) noexcept
{
    const auto channels = removedPart.getNumChannels();
    const auto numSamples = block.getNumSamples();

    // With the guard, the removed part holds the delayed linear path: what
    // the clip stage and the guard took away is that minus the guarded output.
    if (guarded)
        for (int ch = 0; ch < channels; ++ch)
            juce::FloatVectorOperations::subtract (removedPart.getWritePointer (ch), block.getReadPointer (ch),
                                                   numSamples);

    // A steady mix means fully on here: when it rests at 0, followDeltaSetting() has turned
    // deltaRunning off and this method is not called.
    if (! deltaMix.isSmoothing())
    {
        for (int ch = 0; ch < channels; ++ch)
            block.copyFrom (ch, 0, removedPart, ch, 0, numSamples);
        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        const auto m = deltaMix.getNextValue();
        for (int ch = 0; ch < channels; ++ch)
        {
            auto* out = block.getWritePointer (ch);
            out[i] = (1.0f - m) * out[i] + m * removedPart.getSample (ch, i);
        }
    }
}

// Steps the state for each sample rather than each block, so the silence can end and the fade-in
// begin, or finish, inside one block.
void ClipperChain::applyGuardSwitchFade (juce::AudioBuffer<float>& block) noexcept
{
    const auto channels = juce::jmin (block.getNumChannels(), maxChannels);
    for (int i = 0; i < block.getNumSamples(); ++i)
    {
        switch (guardSwitch)
        {
            // There is no way out of this state here: the gain waits at 0 until
            // followLatencySettings() makes the change at the start of a later block.
            case GuardSwitch::fadingOut:
                guardSwitchGain = juce::jmax (0.0f, guardSwitchGain - guardSwitchStep);
                break;
            case GuardSwitch::silent:
                guardSwitchGain = 0.0f;
                // With a count of 3, three samples are muted and the fourth gets the first step of
                // the fade-in. A count of 0 still mutes one sample.
                if (--guardSwitchSilence <= 0)
                    guardSwitch = GuardSwitch::fadingIn;
                break;
            case GuardSwitch::fadingIn:
                guardSwitchGain = juce::jmin (1.0f, guardSwitchGain + guardSwitchStep);
                if (guardSwitchGain >= 1.0f)
                    guardSwitch = GuardSwitch::steady;
                break;
            case GuardSwitch::steady:
                break;
        }
        for (int ch = 0; ch < channels; ++ch)
            block.getWritePointer (ch)[i] *= guardSwitchGain;
    }
}

// Runs one path while the oversampling switch is at rest and both while it fades. The mix is
// advanced only in the fade loops here, one step per sample, so a chunk must pass through exactly
// once.
void ClipperChain::clipChunk (juce::AudioBuffer<float>& chunk, juce::AudioBuffer<float>* removedPart) noexcept
{
    if (! oversamplingMix.isSmoothing())
    {
        if (oversamplingMix.getTargetValue() >= 0.5f)
            runOversampledPath (chunk, removedPart);
        else
            runBaseRatePath (chunk, removedPart);
        return;
    }

    // The oversampled path overwrites the chunk, so the base-rate path gets its own copy of the
    // input, made before either runs.
    const auto numChannels = juce::jmin (chunk.getNumChannels(), scratch.getNumChannels());
    const auto length = chunk.getNumSamples();
    for (int ch = 0; ch < numChannels; ++ch)
        scratch.copyFrom (ch, 0, chunk, ch, 0, length);

    juce::AudioBuffer<float> baseRate (scratch.getArrayOfWritePointers(), numChannels, 0, length);
    if (removedPart == nullptr)
    {
        runOversampledPath (chunk, nullptr);
        runBaseRatePath (baseRate, nullptr);

        for (int i = 0; i < length; ++i)
        {
            // One weight per sample, shared by the channels, keeps the stereo image still: at 0.25
            // the result is three quarters base rate and one quarter oversampled.
            const auto v = oversamplingMix.getNextValue();
            for (int ch = 0; ch < numChannels; ++ch)
            {
                auto* out = chunk.getWritePointer (ch);
                out[i] = (1.0f - v) * baseRate.getSample (ch, i) + v * out[i];
            }
        }
        return;
    }

    // Both paths' removed parts cross over with the same weights as their
    // outputs, so their sum stays the crossfaded linear path.
    juce::AudioBuffer<float> removedBase (removedBaseRate.getArrayOfWritePointers(), removedPart->getNumChannels(), 0,
                                          length);
    runOversampledPath (chunk, removedPart);
    runBaseRatePath (baseRate, &removedBase);

    for (int i = 0; i < length; ++i)
    {
        const auto v = oversamplingMix.getNextValue();
        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto* out = chunk.getWritePointer (ch);
            out[i] = (1.0f - v) * baseRate.getSample (ch, i) + v * out[i];
        }
        for (int ch = 0; ch < removedPart->getNumChannels(); ++ch)
        {
            auto* out = removedPart->getWritePointer (ch);
            out[i] = (1.0f - v) * removedBase.getSample (ch, i) + v * out[i];
        }
    }
}

void ClipperChain::clipChannels (juce::AudioBuffer<float>& chunk) noexcept
{
    for (int ch = 0; ch < chunk.getNumChannels(); ++ch)
    {
        auto* data = chunk.getWritePointer (ch);
        // Both branches apply the ceilingGain and softnessAmount that process() set for this
        // chunk; they differ in working through single samples or a whole run.
        if (referenceProcessing)
        {
            for (int i = 0; i < chunk.getNumSamples(); ++i)
                data[i] = clipSample (data[i], ceilingGain, softnessAmount);
        }
        else
        {
            clipBlock (data, chunk.getNumSamples(), ceilingGain, softnessAmount);
        }
    }
}

// Gets the removed part as input minus output: 1.5 clipped to 0.9 leaves 0.6. The copy has to be
// made before clipChannels() overwrites the chunk.
void ClipperChain::clipChannelsKeepingRemoved (juce::AudioBuffer<float>& chunk,
                                               juce::AudioBuffer<float>* removedPart) noexcept
{
    if (removedPart == nullptr)
    {
        clipChannels (chunk);
        return;
    }

    const auto numSamples = chunk.getNumSamples();
    for (int ch = 0; ch < removedPart->getNumChannels(); ++ch)
        removedPart->copyFrom (ch, 0, chunk, ch, 0, numSamples);
    clipChannels (chunk);
    for (int ch = 0; ch < removedPart->getNumChannels(); ++ch)
        juce::FloatVectorOperations::subtract (removedPart->getWritePointer (ch), chunk.getReadPointer (ch), numSamples);
}

// Picks one of three routes: a clean stage for 8x and 16x, the fast oversampler for 4x, or JUCE's
// for 4x in reference mode. A chunk with more channels or samples than the route was prepared for
// is clipped at the base rate instead.
void ClipperChain::runOversampledPath (juce::AudioBuffer<float>& chunk, juce::AudioBuffer<float>* removedPart) noexcept
{
    const auto numChannels = chunk.getNumChannels();
    const auto numSamples = chunk.getNumSamples();

    if (activeFactor != 4)
    {
        // cleanStages has no entry for 4x, hence the minus one: 8 has index 1 and uses stage 0, 16
        // has index 2 and uses stage 1.
        auto& stage = cleanStages[(size_t) factorIndex (activeFactor) - 1];
        if (numChannels > maxChannels || numSamples > stage.getMaxBlockSize())
        {
            clipChannelsKeepingRemoved (chunk, removedPart);
            return;
        }
        stage.process (chunk.getArrayOfWritePointers(), numChannels, numSamples, ceilingGain, softnessAmount,
                       removedPart != nullptr ? removedPart->getArrayOfWritePointers() : nullptr);
        return;
    }

    const auto hasOversampler = referenceProcessing ? oversampler != nullptr : oversamplerMaxBlock > 0;
    if (! hasOversampler || numChannels > oversamplerChannels || numSamples > oversamplerMaxBlock)
    {
        clipChannelsKeepingRemoved (chunk, removedPart);
        return;
    }

    if (! referenceProcessing)
    {
        if (numChannels == 0)
            return;
        // The oversampled frames are stereo interleaved; with one channel the
        // second lane carries zeros, which the curve keeps at zero.
        auto* frames = fastOversampler.processSamplesUp (chunk.getArrayOfReadPointers(), numChannels, numSamples);
        // For a full chunk at 4x this is 32 * 4 * 2 = 256 values, exactly the size of
        // removedFrames. A larger chunkSize or factor has to enlarge that array too.
        const auto numFrameValues = numSamples * fastOversampler.getFactor() * 2;
        if (removedPart != nullptr)
            std::copy (frames, frames + numFrameValues, removedFrames.begin());
        clipBlock (frames, numFrameValues, ceilingGain, softnessAmount);
        if (removedPart == nullptr)
        {
            fastOversampler.processSamplesDown (chunk.getArrayOfWritePointers(), numChannels, numSamples);
            return;
        }

        // The downsampler is linear: taking the removed part through a copy of
        // it gives the linear path minus the output, with the upsampling done
        // once; both downsample in one pass.
        juce::FloatVectorOperations::subtract (removedFrames.data(), frames, numFrameValues);
        fastOversampler.processSamplesDownWith (removedDownsampler, removedFrames.data(), chunk.getArrayOfWritePointers(),
                                                removedPart->getArrayOfWritePointers(), numChannels, numSamples);
        return;
    }

    juce::dsp::AudioBlock<float> block (chunk);
    auto upsampled = oversampler->processSamplesUp (block);
    const auto upsampledLength = upsampled.getNumSamples();
    const auto keptChannels = removedPart != nullptr ? (size_t) removedPart->getNumChannels() : 0;

    for (size_t ch = 0; ch < upsampled.getNumChannels(); ++ch)
    {
        auto* data = upsampled.getChannelPointer (ch);
        // Stored one channel after the other, unlike the interleaved frames of the fast route:
        // with a 32-sample chunk, the second channel starts at 128. The unclipped samples must be
        // saved before the loop below overwrites them.
        if (ch < keptChannels)
            std::copy (data, data + upsampledLength, removedFrames.begin() + (std::ptrdiff_t) (ch * upsampledLength));
        for (size_t i = 0; i < upsampledLength; ++i)
            data[i] = clipSample (data[i], ceilingGain, softnessAmount);
    }

    oversampler->processSamplesDown (block);

    if (removedPart != nullptr && removedReferenceOversampler != nullptr)
    {
        // JUCE's oversampler downsamples only what it upsampled itself: its
        // upsampled buffer is overwritten with the removed part.
        juce::dsp::AudioBlock<float> removedOut (*removedPart);
        auto target = removedReferenceOversampler->processSamplesUp (removedOut);
        for (size_t ch = 0; ch < keptChannels; ++ch)
        {
            // The saved samples minus the clipped ones still held in upsampled give the removed
            // part at the high rate.
            const auto* before = removedFrames.data() + ch * upsampledLength;
            const auto* after = upsampled.getChannelPointer (ch);
            auto* removedData = target.getChannelPointer (ch);
            for (size_t i = 0; i < upsampledLength; ++i)
                removedData[i] = before[i] - after[i];
        }
        removedReferenceOversampler->processSamplesDown (removedOut);
    }
}

// Clips first and then delays by the latency of the factor in use, so that this path lines up with
// the oversampled one when clipChunk() mixes them.
void ClipperChain::runBaseRatePath (juce::AudioBuffer<float>& chunk, juce::AudioBuffer<float>* removedPart) noexcept
{
    clipChannelsKeepingRemoved (chunk, removedPart);
    if (latencyDelay.getDelay() > 0)
    {
        for (int ch = 0; ch < juce::jmin (chunk.getNumChannels(), maxChannels); ++ch)
            latencyDelay.process (ch, chunk.getWritePointer (ch), chunk.getNumSamples());
        if (removedPart != nullptr)
            for (int ch = 0; ch < removedPart->getNumChannels(); ++ch)
                removedLatencyDelay.process (ch, removedPart->getWritePointer (ch), chunk.getNumSamples());
    }
}

// Each output is the input's change since the last sample plus the previous output times the
// coefficient. From a cleared state, a constant input of 1 with a coefficient of 0.999 gives 1,
// 0.999, 0.998 and so on towards 0. The state holds a channel's last input, then its last output.
void ClipperChain::applyDcFilter (juce::AudioBuffer<float>& block, std::array<std::array<float, 2>, 2>& state) noexcept
{
    const auto channels = juce::jmin (block.getNumChannels(), maxChannels);
    if (channels == 2)
    {
        // The filter's recursion is a chain of dependent operations; running both
        // channels in one loop lets the processor work on them side by side.
        auto* left = block.getWritePointer (0);
        auto* right = block.getWritePointer (1);
        // These bindings are copies, so the loop works on local values; the state must be written
        // back at the end or the next block would start with a jump.
        auto [lx1, ly1] = state[0];
        auto [rx1, ry1] = state[1];
        for (int i = 0; i < block.getNumSamples(); ++i)
        {
            const auto lx = left[i];
            const auto rx = right[i];
            const auto ly = lx - lx1 + dcCoefficient * ly1;
            const auto ry = rx - rx1 + dcCoefficient * ry1;
            lx1 = lx;
            ly1 = ly;
            rx1 = rx;
            ry1 = ry;
            left[i] = ly;
            right[i] = ry;
        }
        state[0] = { lx1, ly1 };
        state[1] = { rx1, ry1 };
        return;
    }

    for (int ch = 0; ch < channels; ++ch)
    {
        auto* data = block.getWritePointer (ch);
        auto x1 = state[(size_t) ch][0];
        auto y1 = state[(size_t) ch][1];
        for (int i = 0; i < block.getNumSamples(); ++i)
        {
            const auto x = data[i];
            const auto y = x - x1 + dcCoefficient * y1;
            x1 = x;
            y1 = y;
            data[i] = y;
        }
        state[(size_t) ch] = { x1, y1 };
    }
}

void ClipperChain::applyDcFilters (juce::AudioBuffer<float>& block, juce::AudioBuffer<float>& removedPart) noexcept
{
    // Any layout other than stereo for both buffers takes the general filter, once per buffer with
    // its own state.
    if (block.getNumChannels() != 2 || removedPart.getNumChannels() != 2)
    {
        applyDcFilter (block, dcState);
        applyDcFilter (removedPart, removedDcState);
        return;
    }

    // Four independent recursions in one loop cost hardly more than two: the
    // same operations as applyDcFilter, side by side.
    std::array<float*, 4> data { block.getWritePointer (0), block.getWritePointer (1), removedPart.getWritePointer (0),
                                 removedPart.getWritePointer (1) };
    // The order is output left, output right, removed left, removed right. It must match the data
    // array above and the write-back below, or the channels would swap histories.
    std::array<float, 4> x1 { dcState[0][0], dcState[1][0], removedDcState[0][0], removedDcState[1][0] };
    std::array<float, 4> y1 { dcState[0][1], dcState[1][1], removedDcState[0][1], removedDcState[1][1] };
    for (int i = 0; i < block.getNumSamples(); ++i)
    {
        for (size_t k = 0; k < 4; ++k)
        {
            const auto x = data[k][i];
            const auto y = x - x1[k] + dcCoefficient * y1[k];
            x1[k] = x;
            y1[k] = y;
            data[k][i] = y;
        }
    }
    dcState[0] = { x1[0], y1[0] };
    dcState[1] = { x1[1], y1[1] };
    removedDcState[0] = { x1[2], y1[2] };
    removedDcState[1] = { x1[3], y1[3] };
}

// For the samples 0.6 and -0.8 the peak is 0.8 and the RMS is the root of 1.0 / 2, about 0.707.
// Entries for channels the block lacks are left as the caller set them.
float ClipperChain::measureLevels (const juce::AudioBuffer<float>& block, std::array<float, maxChannels>& peaks,
                                   std::array<float, maxChannels>& rmsLevels) noexcept
{
    const auto channels = juce::jmin (block.getNumChannels(), maxChannels);
    const auto samples = block.getNumSamples();
    float largest = 0.0f;

    for (int ch = 0; ch < channels; ++ch)
    {
        const auto peak = block.getMagnitude (ch, 0, samples);
        const auto sum = sumOfSquares (block.getReadPointer (ch), samples);
        peaks[(size_t) ch] = peak;
        // An empty block reports 0 instead of dividing by zero.
        rmsLevels[(size_t) ch] = samples > 0 ? (float) std::sqrt (sum / samples) : 0.0f;
        largest = juce::jmax (largest, peak);
    }
    return largest;
}

} // namespace zeph::plugins::zephclipper

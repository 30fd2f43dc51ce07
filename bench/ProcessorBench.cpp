// processBlock of the clipper as a host calls it: stereo, 48 kHz, 512-sample
// blocks, default settings with +6 dB of drive, at each oversampling factor.
// Counters: rtf = seconds of audio per CPU second, ns_per_sample = CPU
// nanoseconds per stereo sample frame.

#include "plugins/zephclipper/Processor.h"

#include <benchmark/benchmark.h>

namespace
{
using zeph::plugins::zephclipper::Processor;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int sourceBlocks = 32;

enum class Mode
{
    off,
    fourTimes,
    eightTimes,
    sixteenTimes,
    switching
};

void processorBench (benchmark::State& state, Mode mode)
{
    Processor processor;
    auto& apvts = processor.getStateManager().apvts;
    auto* drive = apvts.getParameter ("drive");
    drive->setValueNotifyingHost (drive->convertTo0to1 (6.0f));
    auto* os = apvts.getRawParameterValue ("os");
    os->store (mode == Mode::off ? 0.0f : 1.0f);
    apvts.getRawParameterValue ("osfactor")->store (mode == Mode::sixteenTimes ? 2.0f : (mode == Mode::eightTimes ? 1.0f : 0.0f));
    processor.prepareToPlay (sampleRate, blockSize);

    // Noise that the default ceiling clips often but not always after +6 dB.
    juce::AudioBuffer<float> source (2, blockSize * sourceBlocks);
    juce::Random random (1234);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < source.getNumSamples(); ++i)
            source.setSample (ch, i, 0.9f * (2.0f * random.nextFloat() - 1.0f));

    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    int index = 0;
    bool oversampling = true;

    for (auto _ : state)
    {
        const auto offset = (index++ % sourceBlocks) * blockSize;
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, source, ch, offset, blockSize);

        // The crossfade lasts 480 of every 512 samples when the switch flips
        // each block, so nearly all of this case runs both paths. The audio
        // thread reads the raw value, so flipping it directly is what a host
        // automation change looks like to processBlock.
        if (mode == Mode::switching)
        {
            oversampling = ! oversampling;
            os->store (oversampling ? 1.0f : 0.0f, std::memory_order_relaxed);
        }

        processor.processBlock (block, midi);
        benchmark::DoNotOptimize (block.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    const auto frames = (double) state.iterations() * blockSize;
    state.counters["rtf"] = benchmark::Counter (frames / sampleRate, benchmark::Counter::kIsRate);
    state.counters["ns_per_sample"] = benchmark::Counter (frames * 1.0e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed ((int64_t) frames);
}

} // namespace

BENCHMARK_CAPTURE (processorBench, os_off, Mode::off);
BENCHMARK_CAPTURE (processorBench, os_4x, Mode::fourTimes);
BENCHMARK_CAPTURE (processorBench, os_8x, Mode::eightTimes);
BENCHMARK_CAPTURE (processorBench, os_16x, Mode::sixteenTimes);
BENCHMARK_CAPTURE (processorBench, os_crossfade, Mode::switching);

BENCHMARK_MAIN();

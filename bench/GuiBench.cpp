// What the controls cost the message thread: a knob repainted while it turns
// (its face already cached), a level meter repainted, and one meter tick.
// Arguments are the display scale in percent. Run:
//   build/bench/zeph_gui_bench --benchmark_min_time=0.5

#include "gui/zeph_Knob.h"
#include "gui/zeph_LevelMeter.h"
#include "plugins/zephclipper/Processor.h"

#include <benchmark/benchmark.h>

namespace
{
using zeph::gui::Knob;
using zeph::gui::LevelMeter;
using zeph::plugins::zephclipper::Processor;

juce::Image canvasFor (const juce::Component& component, float scale)
{
    return juce::Image (juce::Image::ARGB, juce::roundToInt ((float) component.getWidth() * scale),
                        juce::roundToInt ((float) component.getHeight() * scale), true);
}

/** The knob's own paint (caption, cached face, arcs, pointer) or the whole
    knob with its value chip, turning by a step between repaints as in a drag. */
void knobRepaint (benchmark::State& state, bool withChip)
{
    const auto scale = (float) state.range (0) / 100.0f;
    Processor processor;
    Knob knob (processor.getStateManager(), "drive", "drive", zeph::gui::makeTheme (juce::Colour (0xFFD03A2E)), false, {},
               Knob::Size::large);
    knob.setBounds (0, 0, 96, 140);
    auto image = canvasFor (knob, scale);

    const auto paintOnce = [&] {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        if (withChip)
            knob.paintEntireComponent (g, true);
        else
            knob.paint (g);
    };
    paintOnce(); // renders and caches the face

    double value = 0.0;
    for (auto _ : state)
    {
        value = value >= 23.0 ? 0.0 : value + 0.37;
        knob.getSlider().setValue (value, juce::dontSendNotification);
        paintOnce();
        benchmark::DoNotOptimize (image.getPixelData());
    }
}

void knobPaint (benchmark::State& state) { knobRepaint (state, false); }
void knobWithChipPaint (benchmark::State& state) { knobRepaint (state, true); }

/** Rendering the face and its shadows, which happens once per size or display scale. */
void knobFaceRender (benchmark::State& state)
{
    const auto scale = (float) state.range (0) / 100.0f;
    Processor processor;
    const auto theme = zeph::gui::makeTheme (juce::Colour (0xFFD03A2E));
    int width = 96;
    for (auto _ : state)
    {
        Knob knob (processor.getStateManager(), "drive", "drive", theme, false, {}, Knob::Size::large);
        knob.setBounds (0, 0, width, 140);
        width = width == 96 ? 97 : 96;
        auto image = canvasFor (knob, scale);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        knob.paint (g);
        benchmark::DoNotOptimize (knob.getFaceCache().getPixelData());
    }
}

void meterPaint (benchmark::State& state)
{
    const auto scale = (float) state.range (0) / 100.0f;
    zeph::core::MeterValues source;
    LevelMeter meter (source, zeph::gui::makeTheme (juce::Colour (0xFFD03A2E)), 2, "out");
    meter.setBounds (0, 0, 44, 215);
    double now = 0.0;
    meter.setClock ([&] { return now; });
    auto image = canvasFor (meter, scale);

    juce::Random random (7);
    for (auto _ : state)
    {
        source.peak[0] = source.peak[1] = random.nextFloat();
        source.rms[0] = source.rms[1] = 0.5f * random.nextFloat();
        now += 33.0;
        meter.tick();
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        meter.paint (g);
        benchmark::DoNotOptimize (image.getPixelData());
    }
}

/** One timer tick: four exchanges, four logarithms, the ballistics. */
void meterTick (benchmark::State& state)
{
    zeph::core::MeterValues source;
    LevelMeter meter (source, zeph::gui::makeTheme (juce::Colour (0xFFD03A2E)), 2, "out");
    double now = 0.0;
    meter.setClock ([&] { return now; });
    float level = 0.0f;
    for (auto _ : state)
    {
        level = level > 0.99f ? 0.01f : level + 0.013f;
        source.peak[0] = source.peak[1] = level;
        source.rms[0] = source.rms[1] = 0.5f * level;
        now += 33.0;
        meter.tick();
        benchmark::DoNotOptimize (meter.getChannelState (0).peakDb);
    }
}

} // namespace

BENCHMARK (knobPaint)->Arg (100)->Arg (200)->Unit (benchmark::kMicrosecond);
BENCHMARK (knobWithChipPaint)->Arg (100)->Arg (200)->Unit (benchmark::kMicrosecond);
BENCHMARK (knobFaceRender)->Arg (100)->Arg (200)->Unit (benchmark::kMicrosecond);
BENCHMARK (meterPaint)->Arg (100)->Arg (200)->Unit (benchmark::kMicrosecond);
BENCHMARK (meterTick)->Unit (benchmark::kNanosecond);

int main (int argc, char** argv)
{
    // Components, fonts and images need JUCE's GUI side up, as in an editor.
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

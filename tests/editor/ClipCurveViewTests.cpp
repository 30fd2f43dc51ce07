// The clip curve view: the plotted curve is the processor's own clip curve,
// repaints happen only past their thresholds, degenerate sizes draw nothing
// harmful, and the clip read-out can be started again by a click.

#include "RepaintCounter.h"

#include "plugins/zephclipper/dsp/ClipCurve.h"
#include "plugins/zephclipper/editor/ClipCurveView.h"
#include "plugins/zephclipper/Processor.h"
#include "support/ProcessorTestUtils.h"

#include "gui/zeph_Theme.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

using zeph::plugins::zephclipper::ClipCurveView;
using zeph::plugins::zephclipper::clipSample;
using zeph::plugins::zephclipper::Processor;
using zeph::test::RepaintCounter;
using zeph::test::setPlain;

const auto theme = zeph::gui::makeTheme (juce::Colour (0xFFD03A2E));

// Collects the end points of start and line segments and ignores other path elements. This is
// enough for a curve built from straight lines, and an empty path gives an empty list.
std::vector<juce::Point<float>> vertices (const juce::Path& path)
{
    std::vector<juce::Point<float>> points;
    for (juce::Path::Iterator it (path); it.next();)
        if (it.elementType == juce::Path::Iterator::startNewSubPath || it.elementType == juce::Path::Iterator::lineTo)
            points.push_back ({ it.x1, it.y1 });
    return points;
}

// Has no lower floor, unlike JUCE's decibelsToGain: -200 dB stays a tiny positive number. -6 dB
// gives about 0.501 and 24 dB about 15.85.
float gainFromDb (float db)
{
    return std::pow (10.0f, 0.05f * db);
}

// At 412 by 200 the plot runs from x 38 to 400 and from y 12 to 188. The read-out box ends at the
// same 400 and 188, so it sits flush in the lower right corner; the click test takes its positions
// from these numbers.
TEST (ClipCurveView, PlotAreaOfTheClippersView)
{
    EXPECT_EQ (ClipCurveView::plotAreaFor (412.0f, 200.0f), juce::Rectangle<float> (38.0f, 12.0f, 362.0f, 176.0f));
    EXPECT_EQ (ClipCurveView::readoutBoxFor ({ 38.0f, 12.0f, 362.0f, 176.0f }), juce::Rectangle<float> (336.0f, 168.0f, 64.0f, 20.0f));
}

TEST (ClipCurveView, CurvePointsFollowTheClipCurve)
{
    const juce::Rectangle<float> plot (38.0f, 12.0f, 362.0f, 176.0f);
    struct Case
    {
        const char* name;
        float driveDb, ceilingDb, softnessPercent;
    };
    const Case cases[] {
        { "defaults", 0.0f, -0.3f, 20.0f },
        { "neutral", 0.0f, 0.0f, 0.0f },
        { "hard and hot", 24.0f, -6.0f, 0.0f },
        { "fully soft", 12.0f, -3.0f, 100.0f },
        { "lowest ceiling", 6.0f, -24.0f, 50.0f },
        { "softness above range is clamped", 0.0f, 0.0f, 250.0f },
    };

    for (const auto& c : cases)
    {
        const auto points = vertices (ClipCurveView::makeCurve (plot, c.driveDb, c.ceilingDb, c.softnessPercent));
        // The plot is 362 pixels wide, and both edges get a vertex, hence 363.
        ASSERT_EQ (points.size(), 363u) << c.name << ": one vertex per pixel column plus one";

        const auto g = gainFromDb (c.driveDb);
        const auto m = gainFromDb (c.ceilingDb);
        // Percent becomes 0 to 1 with a clamp, so the 250 % case must draw the same curve as 100
        // %.
        const auto t = juce::jlimit (0.0f, 1.0f, c.softnessPercent * 0.01f);
        for (size_t i = 0; i < points.size(); ++i)
        {
            // Columns map to input levels from -1 to 1: column 0 is -1, column 181 is 0 and column
            // 362 is 1.
            const auto x = 2.0f * (float) i / 362.0f - 1.0f;
            // The plot's centre is y = 100 and half its height is 88. Pixel y grows downwards, so
            // a level of 1 lands at 12 and a level of -1 at 188.
            const auto expectedY = 100.0f - clipSample (x * g, m, t) * 88.0f;
            ASSERT_FLOAT_EQ (points[i].x, 38.0f + (float) i) << c.name << " column " << i;
            ASSERT_NEAR (points[i].y, expectedY, 1e-3f) << c.name << " column " << i;
        }
    }
}

TEST (ClipCurveView, CurveShapesAtTheEdges)
{
    const juce::Rectangle<float> plot (38.0f, 12.0f, 362.0f, 176.0f);

    // Neutral settings: the curve is the identity diagonal from bottom-left to top-right.
    for (const auto& p : vertices (ClipCurveView::makeCurve (plot, 0.0f, 0.0f, 0.0f)))
        EXPECT_NEAR (p.y, 188.0f - (p.x - 38.0f) * 176.0f / 362.0f, 1e-3f);

    // +24 dB into -6 dB, hard: flat at the ceiling wherever |x| reaches m / g.
    const auto m = gainFromDb (-6.0f);
    // About 0.501 / 15.85 = 0.032. Only some five pixel columns on either side of the centre
    // belong to the steep part; the rest of the curve has to be flat.
    const auto knee = m / gainFromDb (24.0f);
    for (const auto& p : vertices (ClipCurveView::makeCurve (plot, 24.0f, -6.0f, 0.0f)))
    {
        const auto x = 2.0f * (p.x - 38.0f) / 362.0f - 1.0f;
        if (std::abs (x) >= knee)
        {
            // copysign gives the ceiling the sign of the input, so the flat parts lie at about y =
            // 55.9 on the right and y = 144.1 on the left.
            EXPECT_NEAR (p.y, 100.0f - std::copysign (m, x) * 88.0f, 1e-3f) << x;
        }
    }

    // Fully soft: m * tanh (u), never a corner, never the ceiling itself.
    for (const auto& p : vertices (ClipCurveView::makeCurve (plot, 24.0f, -6.0f, 100.0f)))
    {
        const auto x = 2.0f * (p.x - 38.0f) / 362.0f - 1.0f;
        EXPECT_NEAR (p.y, 100.0f - m * std::tanh (x * gainFromDb (24.0f) / m) * 88.0f, 1e-3f);
    }
}

TEST (ClipCurveView, DegenerateSizesDrawNoNaN)
{
    Processor processor;
    std::atomic<float> hold { -3.0f };
    ClipCurveView view (processor.getStateManager(), hold, theme);

    // Every size from nothing up to the clipper's, and the widths around the
    // point where the plot area closes (26 pixels of labels plus 12 of margin).
    for (const auto& size : { juce::Point<int> (0, 0), { 0, 200 }, { 412, 0 }, { 1, 1 }, { 24, 24 }, { 49, 60 }, { 50, 60 }, { 51, 25 }, { 51, 26 }, { 60, 40 }, { 412, 200 } })
    {
        // With 38 pixels taken on the left and 12 on the other sides, a width of 50 leaves no plot
        // and 51 leaves one column. Sizes below that must give a width or height of 0, not a
        // negative one.
        const auto plot = ClipCurveView::plotAreaFor ((float) size.x, (float) size.y);
        EXPECT_GE (plot.getWidth(), 0.0f);
        EXPECT_GE (plot.getHeight(), 0.0f);
        const auto curve = ClipCurveView::makeCurve (plot, 12.0f, -3.0f, 20.0f);
        if (plot.isEmpty())
        {
            EXPECT_TRUE (curve.isEmpty()) << size.x << " x " << size.y;
        }
        for (const auto& p : vertices (curve))
            ASSERT_TRUE (std::isfinite (p.x) && std::isfinite (p.y)) << size.x << " x " << size.y;

        view.setSize (size.x, size.y);
        // Slightly larger than the biggest view and cleared to transparent, so a pixel that is not
        // transparent afterwards was drawn by paint.
        juce::Image image (juce::Image::ARGB, 420, 210, true);
        {
            // The inner scope ends the Graphics object before the pixels are read, so that its
            // drawing is complete by then.
            juce::Graphics g (image);
            view.paint (g);
        }
        if (size.x == 0 || size.y == 0)
        {
            bool untouched = true;
            // Looks at every third pixel in both directions, which keeps the scan short while
            // still catching a filled area.
            for (int y = 0; y < image.getHeight(); y += 3)
                for (int x = 0; x < image.getWidth(); x += 3)
                    untouched = untouched && image.getPixelAt (x, y).getAlpha() == 0;
            EXPECT_TRUE (untouched) << "a view of no size draws nothing";
        }
    }

    // A ceiling of nothing (only a damaged state could give one) draws a flat line, not NaN.
    for (const auto& p : vertices (ClipCurveView::makeCurve ({ 38.0f, 12.0f, 362.0f, 176.0f }, 0.0f, -200.0f, 20.0f)))
        EXPECT_FLOAT_EQ (p.y, 100.0f);
}

TEST (ClipCurveView, LevelTexts)
{
    struct Case
    {
        float value;
        const char* text;
    };
    // Values are rounded to one decimal, with halves away from zero: -0.25 becomes -0.3 and -12.75
    // becomes -12.8. A value that rounds to zero loses its sign, so -0.04 reads "0.0 dB".
    const Case ceilings[] { { -3.0f, "-3.0 dB" }, { -0.3f, "-0.3 dB" }, { 0.0f, "0.0 dB" }, { -24.0f, "-24.0 dB" }, { -0.25f, "-0.3 dB" }, { -0.04f, "0.0 dB" }, { -12.75f, "-12.8 dB" } };
    for (const auto& c : ceilings)
        EXPECT_EQ (ClipCurveView::formatDb (c.value), c.text) << c.value;

    // The read-out shows the depth of the clipping, never a negative number.
    const Case readouts[] { { 0.0f, "0.0 dB" }, { -6.04f, "6.0 dB" }, { -6.05f, "6.1 dB" }, { 0.5f, "0.0 dB" }, { -30.0f, "30.0 dB" } };
    for (const auto& c : readouts)
        EXPECT_EQ (ClipCurveView::readoutText (c.value), c.text) << c.value;
}

TEST (ClipCurveView, RepaintsOnlyPastItsThresholds)
{
    Processor processor;
    std::atomic<float> hold { 0.0f };
    ClipCurveView view (processor.getStateManager(), hold, theme);
    view.setSize (412, 200);
    view.setVisible (true);
    RepaintCounter counter (view);

    view.pollInputs();
    EXPECT_EQ (counter.requestsOf (view), 1) << "the first tick always repaints";
    view.pollInputs();
    EXPECT_EQ (counter.requestsOf (view), 1) << "nothing moved";

    // A step moves one input by delta, polls once and states whether that poll may ask for a
    // repaint.
    struct Step
    {
        const char* what;
        const char* id; // null: the gain-reduction hold
        float delta;
        bool repaints;
    };
    // The steps come in pairs that bracket a threshold: one move just too small, then one large
    // enough. They run in order on the same view, so the result of a step also depends on what the
    // previous ones left drawn.
    const Step steps[] {
        { "softness by 0.005 %", "softness", 0.005f, false },
        { "softness by 0.02 %", "softness", 0.02f, true },
        { "drive by 0.009 dB", "drive", 0.009f, false },
        { "drive by 0.02 dB", "drive", 0.02f, true },
        { "ceiling by 0.009 dB", "ceiling", -0.009f, false },
        { "ceiling by 0.02 dB", "ceiling", -0.02f, true },
        { "clip by 0.04 dB", nullptr, -0.04f, false },
        { "clip by 0.06 dB", nullptr, -0.06f, true },
    };

    for (const auto& step : steps)
    {
        if (step.id != nullptr)
        {
            // The raw value itself: parameter steps (0.01 dB, 0.1 %) would round these moves away.
            auto* raw = processor.getStateManager().apvts.getRawParameterValue (step.id);
            ASSERT_NE (raw, nullptr);
            raw->store (raw->load() + step.delta);
        }
        else
        {
            hold.store (hold.load() + step.delta);
        }

        counter.reset();
        view.pollInputs();
        EXPECT_EQ (counter.requestsOf (view), step.repaints ? 1 : 0) << step.what;

        // Small moves add up: the reference only moves when the view repaints.
        if (! step.repaints)
        {
            // Taking the small move back returns the input to the value last drawn. The next step
            // then measures its own delta alone: softness moves by 0.02, not by 0.025.
            counter.reset();
            if (step.id != nullptr)
            {
                auto* raw = processor.getStateManager().apvts.getRawParameterValue (step.id);
                raw->store (raw->load() - step.delta);
            }
            else
            {
                hold.store (hold.load() - step.delta);
            }
            view.pollInputs();
            EXPECT_EQ (counter.requestsOf (view), 0) << step.what << " and back";
        }
    }

    // A real parameter change from the host reaches the view on its next tick.
    counter.reset();
    setPlain (processor, "ceiling", -6.0f);
    view.pollInputs();
    EXPECT_EQ (counter.requestsOf (view), 1);
}

TEST (ClipCurveView, PollsTenTimesASecondOnTheSharedTick)
{
    Processor processor;
    std::atomic<float> hold { 0.0f };
    // The tick is one object shared by its holders in the process, so this pointer reaches the
    // same instance the view listens to, and setting its clock here controls when the view polls.
    juce::SharedResourcePointer<zeph::gui::UiTick> tick;
    double now = 1000.0;
    tick->setClock ([&now] { return now; });
    // Puts the real clock back when the test ends, including an early exit. The shared tick may
    // outlive this test, and its clock would otherwise keep a reference to the local `now`.
    // Declared after `now` and `tick`, it is destroyed before them.
    struct RealClockAfter
    {
        zeph::gui::UiTick& tick;
        ~RealClockAfter()
        {
            tick.setClock ([] { return juce::Time::getMillisecondCounterHiRes(); });
        }
    } realClockAfter { *tick };

    ClipCurveView view (processor.getStateManager(), hold, theme);
    view.setSize (412, 200);
    view.setVisible (true);
    RepaintCounter counter (view);
    tick->tickNow();
    EXPECT_EQ (counter.requestsOf (view), 1) << "the first beat polls and draws";

    // At the active pace the view looks at every third beat, about 100 ms apart.
    int polledAt = -1;
    // The hold drops by 1 dB before every beat, far past the repaint threshold, so a beat without
    // a repaint request is one on which the view did not poll. The loop stops at the first beat
    // that did.
    for (int beat = 1; beat <= 3 && polledAt < 0; ++beat)
    {
        hold.store (hold.load() - 1.0f);
        counter.reset();
        now += zeph::gui::UiTick::activeIntervalMs;
        tick->tickNow();
        if (counter.requestsOf (view) > 0)
            polledAt = beat;
    }
    EXPECT_EQ (polledAt, 3);
}

// Builds a single left click for direct calls to mouseDown. Press position and press time equal
// the current ones and the drag flag is false, so it describes a click without movement. The
// position is relative to the component.
juce::MouseEvent clickAt (juce::Component& component, juce::Point<float> position)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(),
             position,
             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
             juce::MouseInputSource::defaultPressure,
             juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation,
             juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY,
             &component,
             &component,
             now,
             position,
             now,
             1,
             false };
}

TEST (ClipCurveView, ClickOnTheReadoutStartsItAgain)
{
    Processor processor;
    ASSERT_TRUE (zeph::test::setMainLayout (processor, 2));
    setPlain (processor, "drive", 12.0f);
    processor.prepareToPlay (48000.0, 512);

    // Feeds a sine in blocks of 512 and refills the buffer before every call, because processBlock
    // writes its output into it. The phase runs on across the blocks of one call and starts at 0
    // again with the next call.
    const auto runBlocks = [&processor] (float amplitude, int count) {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        for (int block = 0; block < count; ++block)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (ch, i, amplitude * std::sin (0.05f * (float) (block * 512 + i)));
            processor.processBlock (buffer, midi);
        }
    };

    runBlocks (0.9f, 20);
    const auto clipped = processor.gainReductionHold.load();
    // 0.9 times a gain of 3.98 is about 3.58, against a ceiling of about 0.966: more than 11 dB of
    // reduction, so -3 leaves a wide margin.
    ASSERT_LT (clipped, -3.0f) << "12 dB of drive into the ceiling";

    // The view is given the processor's own atomic, so a click writes to the same value that
    // processBlock lowers. No message passes between the two.
    ClipCurveView view (processor.getStateManager(), processor.gainReductionHold, theme);
    view.setSize (412, 200);
    view.setVisible (true);
    RepaintCounter counter (view);
    view.pollInputs();
    counter.reset();

    // A click on the curve leaves the read-out alone.
    view.mouseDown (clickAt (view, { 150.0f, 60.0f }));
    EXPECT_EQ (processor.gainReductionHold.load(), clipped);
    EXPECT_EQ (counter.requestsOf (view), 0);

    // A click on the box, or on its word "clip", starts it from 0 dB and shows that at once.
    for (const auto position : { juce::Point<float> (368.0f, 178.0f), juce::Point<float> (300.0f, 178.0f) })
    {
        // Restores the clipped value and lets the view draw it, so the second position starts from
        // the same state as the first. Clearing the counter afterwards leaves only the request
        // made by the click.
        processor.gainReductionHold.store (clipped);
        view.pollInputs();
        counter.reset();
        view.mouseDown (clickAt (view, position));
        EXPECT_EQ (processor.gainReductionHold.load(), 0.0f);
        // There is no pollInputs between the click and this check, so the repaint has to come from
        // mouseDown itself and not from the next tick.
        EXPECT_EQ (counter.requestsOf (view), 1);
    }

    // Quiet audio keeps it at 0; clipping audio lowers it again.
    runBlocks (0.01f, 10);
    // 0.01 with 12 dB of drive is about 0.04, far below the ceiling, so the restarted hold has no
    // reduction to record.
    EXPECT_EQ (processor.gainReductionHold.load(), 0.0f);
    runBlocks (0.9f, 20);
    // The same loud signal has to reach about the same depth again, which shows that the click
    // restarted the hold without stopping it.
    EXPECT_NEAR (processor.gainReductionHold.load(), clipped, 0.5f);
}

} // namespace

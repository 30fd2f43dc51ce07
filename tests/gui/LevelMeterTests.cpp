#include "gui/zeph_LevelMeter.h"
#include "gui/zeph_Typography.h"
#include "support/ControlTestUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace
{

using zeph::core::MeterValues;
using zeph::gui::LevelMeter;
using namespace zeph::test;

struct MeterFixture : ::testing::Test
{
    MeterFixture()
    {
        meter.setClock ([this] { return nowMs; });
    }

    void tickAt (double ms)
    {
        nowMs = ms;
        meter.tick();
    }

    MeterValues source;
    const zeph::gui::Theme theme = zeph::gui::makeTheme (juce::Colour (0xFFD03A2E));
    LevelMeter meter { source, theme, 2, "in" };
    double nowMs = 0.0;
};

TEST_F (MeterFixture, BallisticsAgainstTheClock)
{
    // Full scale once, then silence, ticking every 50 ms.
    source.peak[0] = 1.0f;
    source.rms[0] = 1.0f;
    tickAt (50.0);

    struct Row
    {
        double timeMs;
        float peakDb, rmsDb, holdDb;
    };
    const Row rows[] = {
        { 50.0, 0.0f, 0.0f, 0.0f },
        { 1050.0, -30.0f, -24.0f, 0.0f },   // peaks fall 30 dB/s, RMS 24 dB/s
        { 1550.0, -45.0f, -36.0f, 0.0f },   // the hold stays 1.5 s after its last rise
        { 1600.0, -46.5f, -37.2f, -1.5f },  // then falls like the peak
        { 2050.0, -60.0f, -48.0f, -15.0f }, // the peak reaches the floor after 2 s
        { 2550.0, -60.0f, -60.0f, -30.0f }, // the RMS after 2.5 s
        { 3550.0, -60.0f, -60.0f, -60.0f },
        { 5000.0, -60.0f, -60.0f, -60.0f }, // and nothing goes below the floor
    };

    double t = 50.0;
    for (const auto& row : rows)
    {
        while (t < row.timeMs)
            tickAt (t += 50.0);

        const auto& state = meter.getChannelState (0);
        EXPECT_NEAR (state.peakDb, row.peakDb, 1.0e-3f) << "at " << row.timeMs << " ms";
        EXPECT_NEAR (state.rmsDb, row.rmsDb, 1.0e-3f) << "at " << row.timeMs << " ms";
        EXPECT_NEAR (state.holdDb, row.holdDb, 1.0e-3f) << "at " << row.timeMs << " ms";
        EXPECT_FLOAT_EQ (meter.getChannelState (1).peakDb, -60.0f) << "the silent channel stays at the floor";
    }
}

// The meter slows its timer only while nothing it shows can move: every bar,
// peak and hold line of its channels at the floor. A level on either channel
// wakes it.
TEST_F (MeterFixture, RestsOnlyOnceEverythingShownIsDown)
{
    EXPECT_TRUE (meter.isAtRest()) << "a new meter shows nothing";

    source.peak[1] = 0.5f;
    source.rms[1] = 0.2f;
    tickAt (50.0);
    EXPECT_FALSE (meter.isAtRest());

    double t = 50.0;
    while (t < 3500.0)
    {
        tickAt (t += 50.0);
        if (meter.getChannelState (1).holdDb <= LevelMeter::floorDb)
            break;
        EXPECT_FALSE (meter.isAtRest()) << "the hold line still falls at " << t << " ms";
    }
    EXPECT_GT (t, 3000.0) << "the hold line rests last";
    EXPECT_TRUE (meter.isAtRest()) << "at " << t << " ms";

    source.peak[0] = 0.01f; // -40 dB, on the other channel
    tickAt (t += LevelMeter::restingIntervalMs);
    EXPECT_FALSE (meter.isAtRest());
}

TEST_F (MeterFixture, ATickCountsAtLeastOneAndAtMostAHundredMilliseconds)
{
    source.peak[1] = 1.0f;
    source.rms[1] = 1.0f;
    tickAt (10.0);

    struct Row
    {
        double timeMs;
        float peakDb, rmsDb;
    };
    const Row rows[] = {
        { 510.0, -3.0f, -2.4f },    // 500 ms late counts as 100 ms
        { 510.2, -3.03f, -2.424f }, // 0.2 ms counts as 1 ms
        { 543.2, -4.02f, -3.216f }, // a normal 33 ms tick
        { 543.2, -4.05f, -3.24f },  // no time at all still counts as 1 ms
    };
    for (const auto& row : rows)
    {
        tickAt (row.timeMs);
        EXPECT_NEAR (meter.getChannelState (1).peakDb, row.peakDb, 1.0e-3f) << row.timeMs;
        EXPECT_NEAR (meter.getChannelState (1).rmsDb, row.rmsDb, 1.0e-3f) << row.timeMs;
    }
}

TEST_F (MeterFixture, ALevelAboveTheLatestDisplayRaisesItAtOnceAndIsTakenFromTheSource)
{
    source.peak[0] = 0.5f;
    source.rms[0] = 0.1f;
    tickAt (33.0);
    EXPECT_NEAR (meter.getChannelState (0).peakDb, -6.0206f, 1.0e-3f);
    EXPECT_NEAR (meter.getChannelState (0).rmsDb, -20.0f, 1.0e-3f);
    EXPECT_EQ (source.peak[0].load(), 0.0f) << "the meter takes the maximum and leaves 0 for the next one";
    EXPECT_EQ (source.rms[0].load(), 0.0f);
}

TEST_F (MeterFixture, TheClipLampStaysLitUntilTheMeterIsClicked)
{
    meter.setBounds (0, 0, 44, 215);
    const auto lampColour = [&] { return render (meter).getPixelAt (22, 2); };
    EXPECT_NE (lampColour(), theme.clip);

    source.peak[0] = 1.4f;
    source.clipped = true;
    tickAt (33.0);
    for (double t = 66.0; t < 6000.0; t += 33.0)
        tickAt (t);
    EXPECT_TRUE (source.clipped.load()) << "the lamp is latched, not timed";
    EXPECT_EQ (lampColour(), theme.clip);

    source.peak[0] = 1.0f;
    source.peak[1] = 1.0f;
    tickAt (6033.0);
    ASSERT_FLOAT_EQ (meter.getChannelState (0).holdDb, 0.0f);
    ASSERT_FLOAT_EQ (meter.getChannelState (1).holdDb, 0.0f);

    meter.mouseDown (mouseAt (meter, { 10.0f, 100.0f }, { 10.0f, 100.0f }));
    EXPECT_FALSE (source.clipped.load());
    EXPECT_NE (lampColour(), theme.clip);
    EXPECT_FLOAT_EQ (meter.getChannelState (0).holdDb, -60.0f);
    EXPECT_FLOAT_EQ (meter.getChannelState (1).holdDb, -60.0f) << "both hold lines drop";
}

TEST (LevelMeter, ChannelCountIsClampedAndAMonoBusShowsOneBar)
{
    MeterValues source;
    const auto theme = zeph::gui::makeTheme (juce::Colours::red);

    struct Case
    {
        int requested, shown;
    };
    for (const auto& c : { Case { -3, 1 }, Case { 0, 1 }, Case { 1, 1 }, Case { 2, 2 }, Case { 5, 2 } })
        EXPECT_EQ (LevelMeter (source, theme, c.requested, {}).getNumChannels(), c.shown) << c.requested;

    // The middle column of a 44-pixel meter is the gap between two bars, or inside the one bar.
    LevelMeter meter (source, theme, 1, "in");
    meter.setBounds (0, 0, 44, 215);
    EXPECT_EQ (render (meter).getPixelAt (22, 150), theme.wellBackground);

    meter.setNumChannels (2);
    EXPECT_EQ (render (meter).getPixelAt (22, 150).getAlpha(), 0) << "two bars with a gap between them";
    EXPECT_EQ (render (meter).getPixelAt (10, 150), theme.wellBackground);

    // What a mono bus delivers lands in the one bar; the second record slot is never read.
    meter.setNumChannels (1);
    double now = 0.0;
    meter.setClock ([&] { return now; });
    source.peak[1] = 1.0f;
    now = 33.0;
    meter.tick();
    EXPECT_EQ (source.peak[1].load(), 1.0f);
}

TEST (LevelMeter, AMeterShorterThanItsLampShowsOnlyPartOfTheLamp)
{
    MeterValues source;
    const auto theme = zeph::gui::makeTheme (juce::Colours::red);
    LevelMeter meter (source, theme, 2, "in");
    meter.setBounds (0, 0, 44, 5);

    const auto image = render (meter);
    int lamp = 0, other = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto pixel = image.getPixelAt (x, y);
            if (pixel.getAlpha() < 64) // antialiased rims lose their colour when unpremultiplied
                continue;
            const bool isLamp = std::abs (pixel.getRed() - theme.divider.getRed()) <= 8
                                && std::abs (pixel.getGreen() - theme.divider.getGreen()) <= 8
                                && std::abs (pixel.getBlue() - theme.divider.getBlue()) <= 8;
            ++(isLamp ? lamp : other);
        }
    EXPECT_GT (lamp, 100);
    EXPECT_EQ (other, 0) << "no bars, no caption and no scale labels over the lamp";
}

TEST (LevelMeter, TheRmsLevelFillsItsZones)
{
    MeterValues source;
    const auto theme = zeph::gui::makeTheme (juce::Colours::red);
    LevelMeter meter (source, theme, 1, {});
    meter.setBounds (0, 0, 30, 108); // bars from y = 8 to 108, 100 pixels for 60 dB
    double now = 0.0;
    meter.setClock ([&] { return now; });
    source.rms[0] = 1.0f; // 0 dB: all three zones
    source.peak[0] = 1.0f;
    now = 33.0;
    meter.tick();

    const auto image = render (meter);
    struct Row
    {
        int y;
        juce::Colour colour;
    };
    // Zones end at -18 dB (y = 38) and -6 dB (y = 18).
    for (const auto& row : { Row { 100, theme.meterLow }, Row { 30, theme.meterMid }, Row { 14, theme.meterHot } })
        EXPECT_EQ (image.getPixelAt (5, row.y), row.colour) << row.y;
}

TEST (LevelMeter, StaysOffTheTickWhileNotOnAShowingWindow)
{
    MeterValues source;
    juce::Component parent;
    LevelMeter meter (source, zeph::gui::makeTheme (juce::Colours::red), 2, "out");
    EXPECT_FALSE (meter.isTicking());

    parent.addAndMakeVisible (meter);
    meter.setVisible (true);
    EXPECT_FALSE (meter.isTicking()) << "a parent that is on no screen shows nothing";
    render (meter);
    EXPECT_FALSE (meter.isTicking());
}

} // namespace

namespace
{

/** The dB scale has a column of its own: in a meter at rest, every row of a
    bar's inside is the bar's empty fill or one of its tick lines, never a
    label's ink, for a stereo and a mono meter as the clipper's editor has them. */
TEST (LevelMeter, TheScaleLabelsStayOffTheBars)
{
    MeterValues source;
    const auto theme = zeph::gui::makeTheme (juce::Colours::red);
    const juce::SharedResourcePointer<zeph::gui::TypefaceCache> fonts;

    for (const auto channels : { 2, 1 })
    {
        LevelMeter meter (source, theme, channels, "in");
        meter.setBounds (0, 0, 44, 215);
        const auto image = render (meter);
        SCOPED_TRACE (channels);

        // The bars' columns: the empty fill in a row between the labels.
        const auto referenceRow = 90;
        std::vector<int> barColumns;
        for (int x = 1; x < 43; ++x)
            if (image.getPixelAt (x - 1, referenceRow) == theme.wellBackground && image.getPixelAt (x, referenceRow) == theme.wellBackground
                && image.getPixelAt (x + 1, referenceRow) == theme.wellBackground)
                barColumns.push_back (x);
        ASSERT_GT ((int) barColumns.size(), channels * 8) << "the bars are wide enough to read";

        // Inside the bars (clear of the rounded ends), a row is the fill
        // throughout, or a tick line of one colour across the bar.
        int labelRows = 0;
        for (int y = 12; y < 196; ++y)
        {
            bool allFill = true, uniform = true;
            for (const auto x : barColumns)
            {
                allFill = allFill && image.getPixelAt (x, y) == theme.wellBackground;
                uniform = uniform && image.getPixelAt (x, y) == image.getPixelAt (barColumns.front(), y);
            }
            EXPECT_TRUE (allFill || uniform) << "row " << y << " of the bars carries a label's ink";

            // The labels are there all the same, beside the bars.
            const auto besideTheBars = [&] (int x) {
                return std::none_of (barColumns.begin(), barColumns.end(), [x] (int b) { return std::abs (b - x) < 3; });
            };
            for (int x = 0; x < 44; ++x)
                if (besideTheBars (x) && image.getPixelAt (x, y).getAlpha() > 128 && image.getPixelAt (x, y).getPerceivedBrightness() < 0.6f)
                {
                    ++labelRows;
                    break;
                }
        }
        EXPECT_GE (labelRows, 9) << "the scale's labels are drawn";
    }
}

} // namespace

/*
 * Gives the bottom bar a fixed size and compares its layout, its text line, its logo cache and the
 * face of its delta toggle with worked-out pixels. An extra control is handed over through plain
 * fields, so the tests call resized() after setting them. Parameter changes reach the toggles
 * through the message loop, which is why the last test waits after every switch. The resampling
 * test works on bare images and needs no bar.
 */
#include "gui/zeph_BottomBar.h"
#include "gui/zeph_Typography.h"
#include "plugins/zephclipper/Processor.h"
#include "support/ControlTestUtils.h"
#include "FrameTestSupport.h"

#include <gtest/gtest.h>

namespace
{

using zeph::gui::BottomBar;
using zeph::plugins::zephclipper::Processor;

const auto theme = zeph::gui::makeTheme (juce::Colour (0xFFD03A2E));

TEST (BottomBar, LayoutFollowsTheTogglesAndTheExtraControl)
{
    Processor clipper;
    zeph::test::DeltaProcessor withDelta;
    zeph::test::DeltaProcessor withoutDelta ("GainThing", false);

    // An empty delta rectangle means that no delta toggle is expected. The processors are held by
    // reference, so they must be declared before the table and outlive it.
    struct Case
    {
        const char* what;
        zeph::core::ProcessorBase& processor;
        // With an extraWidth of zero or below the bar chooses the width itself: 130 in a 560 wide
        // bar, 75 in a 300 wide one, where (300 - 75) / 2 = 112.5 is placed at 112.
        int width, extraWidth;
        bool extra;
        juce::Rectangle<int> bypass, delta, extraBounds;
        float logoX;
    };
    // Buttons and extra control are centred in the height of 44: (44 - 28) / 2 = 8 and (44 - 22) /
    // 2 = 11. The logo starts 12 right of the last button, at 50 + 28 + 12 = 90 with delta and at
    // 14 + 28 + 12 = 54 without.
    const Case cases[] = {
        { "clipper with its switch and delta", clipper, 560, 100, true, { 14, 8, 28, 28 }, { 50, 8, 28, 28 }, { 230, 11, 100, 22 }, 90.0f },
        { "without delta", withoutDelta, 560, 100, true, { 14, 8, 28, 28 }, {}, { 230, 11, 100, 22 }, 54.0f },
        { "automatic width", withoutDelta, 560, 0, true, { 14, 8, 28, 28 }, {}, { 215, 11, 130, 22 }, 54.0f },
        { "automatic width, narrow", withoutDelta, 300, -5, true, { 14, 8, 28, 28 }, {}, { 112, 11, 75, 22 }, 54.0f },
        { "no extra control", withoutDelta, 560, 100, false, { 14, 8, 28, 28 }, {}, {}, 54.0f },
        { "with delta", withDelta, 560, 100, true, { 14, 8, 28, 28 }, { 50, 8, 28, 28 }, { 230, 11, 100, 22 }, 90.0f },
    };

    for (const auto& c : cases)
    {
        BottomBar bar (c.processor, theme);
        // Declared after the bar and so destroyed before it: at the end of each round the bar
        // outlives the control it points to.
        juce::Component control;
        if (c.extra)
        {
            bar.addAndMakeVisible (control);
            bar.extraControl = &control;
            bar.extraControlWidth = c.extraWidth;
        }
        bar.setSize (c.width, 44);
        bar.resized();

        EXPECT_EQ (bar.getBypassToggle().getBounds(), c.bypass) << c.what;
        EXPECT_EQ (bar.getDeltaToggle() != nullptr, ! c.delta.isEmpty()) << c.what;
        if (auto* delta = bar.getDeltaToggle())
        {
            EXPECT_EQ (delta->getBounds(), c.delta) << c.what;
        }
        if (c.extra)
        {
            EXPECT_EQ (control.getBounds(), c.extraBounds) << c.what;
        }
        EXPECT_EQ (bar.computeLayout (c.width, 44).logoX, c.logoX) << c.what;
    }
}

TEST (BottomBar, TextDegradesBeforeTheExtraControl)
{
    zeph::test::DeltaProcessor plugin ("GainThing", false);
    BottomBar bar (plugin, theme);
    ASSERT_TRUE (bar.getLogo().isValid()) << "the embedded logo decodes";

    const juce::String full = juce::String (BottomBar::credit) + "  " + juce::String::charToString (0x00B7) + "  v" + plugin.getVersionString();

    // Without an extra control the text may run to W - 230: room for everything.
    bar.setSize (560, 44);
    // The logo's width at a height of 15, about 83.8. Starting at 54 it ends near 137.8, and the
    // text box follows at 145.
    const auto logoWidth = 1609.0f * 15.0f / 288.0f;
    auto line = bar.computeText (560, 44, true, logoWidth);
    EXPECT_EQ (line.text, full);
    // The text ends 10 before 560 - 220 = 340, which leaves 185, and the box is 6 wider than that.
    EXPECT_EQ (line.box, juce::Rectangle<int> (145, 0, 340 - 145 - 10 + 6, 44));

    // The clipper's switch at x = 230 leaves 75 pixels: the credit alone or the version.
    juce::Component control;
    bar.addAndMakeVisible (control);
    bar.extraControl = &control;
    bar.extraControlWidth = 100;
    bar.resized();
    line = bar.computeText (560, 44, true, logoWidth);
    // The room now ends 10 before the control: 230 - 10 - 145 = 75, plus the same 6 for the box.
    EXPECT_EQ (line.box, juce::Rectangle<int> (145, 0, 81, 44));
    EXPECT_TRUE (line.text == BottomBar::credit || line.text == "v" + plugin.getVersionString()) << line.text;
    EXPECT_LE (juce::roundToInt (std::ceil (zeph::gui::displayFont (10.5f).getStringWidthFloat (line.text))), 75)
        << "the chosen text fits";

    // Hardly any room: the version alone, in a box at least 10 wide.
    bar.extraControlWidth = 520;
    // A control 520 wide is centred at x = 20, left of where the text begins, so there is no room
    // to compute and the minimum width has to apply.
    bar.resized();
    line = bar.computeText (560, 44, true, logoWidth);
    EXPECT_EQ (line.text, "v" + plugin.getVersionString());
    EXPECT_EQ (line.box.getWidth(), 10);

    // Without the logo the brand word stands in its place.
    line = bar.computeText (560, 44, false, 0.0f);
    EXPECT_EQ (line.box.getX(), 54);
    EXPECT_TRUE (line.text.startsWith ("zephsound - "));
}

TEST (BottomBar, AnExtraControlDeletedFirstIsForgotten)
{
    Processor clipper;
    BottomBar bar (clipper, theme);
    bar.setSize (560, 44);
    {
        auto control = std::make_unique<juce::Component>();
        bar.addAndMakeVisible (*control);
        bar.extraControl = control.get();
        bar.extraControlWidth = 100;
        bar.resized();
    }

    // The pointer follows the component's lifetime and reads null once the control is gone, so the
    // layout and painting below meet no dangling pointer.
    EXPECT_EQ (bar.extraControl.getComponent(), nullptr);
    bar.resized();
    const auto image = zeph::test::render (bar);
    EXPECT_EQ (bar.computeText (560, 44, true, 83.8f).box.getRight(), 560 - 220 - 10 + 6);
    EXPECT_TRUE (image.isValid());
}

TEST (BottomBar, LogoIsResampledOncePerSizeAndScale)
{
    Processor clipper;
    BottomBar bar (clipper, theme);
    bar.setSize (560, 44);

    zeph::test::render (bar, 1.0f);
    zeph::test::render (bar, 1.0f);
    auto& logo = bar.getLogo();
    // Two paintings at one scale share one copy. Its size is in device pixels: 15 high and 83.8
    // wide, rounded to 84; at scale 2 it is 30 high and 167.6 wide, rounded to 168.
    EXPECT_EQ (logo.getRebuildCount(), 1);
    EXPECT_EQ (logo.getCachedCopy().getHeight(), 15);
    EXPECT_EQ (logo.getCachedCopy().getWidth(), 84);

    zeph::test::render (bar, 2.0f);
    zeph::test::render (bar, 2.0f);
    EXPECT_EQ (logo.getRebuildCount(), 2);
    EXPECT_EQ (logo.getCachedCopy().getHeight(), 30);
    EXPECT_EQ (logo.getCachedCopy().getWidth(), 168);
}

TEST (BottomBar, TheResampledLogoKeepsItsInkAndEdges)
{
    // A 1-pixel black/white checkerboard averaged down by 4 is an even grey:
    // area averaging keeps the mean, where point sampling would alias to black or white.
    juce::Image checker (juce::Image::ARGB, 64, 64, true);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            checker.setPixelAt (x, y, ((x + y) % 2 == 0) ? juce::Colours::black : juce::Colours::white);

    // Each target pixel covers a 4 by 4 block of eight black and eight white pixels, a mean of
    // 127.5; the tolerance of 1 allows rounding either way.
    const auto small = zeph::gui::ResampledImage::resample (checker, 16, 16);
    ASSERT_EQ (small.getWidth(), 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
        {
            const auto pixel = small.getPixelAt (x, y);
            EXPECT_NEAR (pixel.getRed(), 128, 1);
            EXPECT_EQ (pixel.getAlpha(), 255);
        }

    // Transparent stays transparent; a half-covered edge pixel is half transparent.
    juce::Image half (juce::Image::ARGB, 8, 8, true);
    half.clear ({ 0, 0, 4, 8 }, juce::Colours::red);
    const auto two = zeph::gui::ResampledImage::resample (half, 2, 2);
    EXPECT_EQ (two.getPixelAt (0, 0).getAlpha(), 255);
    EXPECT_EQ (two.getPixelAt (1, 0).getAlpha(), 0);
    // At 3 by 3 the middle pixel covers columns 2.67 to 5.33, and only those below 4 are red: half
    // of it, so alpha is about 128. Red stays near 255 because the transparent half lowers the
    // alpha and must not darken the colour.
    const auto odd = zeph::gui::ResampledImage::resample (half, 3, 3);
    EXPECT_NEAR (odd.getPixelAt (1, 1).getAlpha(), 128, 1);
    EXPECT_NEAR (odd.getPixelAt (1, 1).getRed(), 255, 2);
}

} // namespace

namespace
{

/** Bypass wins over delta: while bypass is on, the delta toggle is veiled and
    struck through and its help text says that it has no effect, whether delta
    is on or off; it still switches, and bypass off gives it its face back. */
TEST (BottomBar, WhileBypassIsOnTheDeltaToggleShowsThatBypassWins)
{
    Processor clipper;
    auto& state = clipper.getStateManager();
    BottomBar bar (clipper, theme);
    bar.setSize (560, 44);
    bar.resized();
    ASSERT_NE (bar.getDeltaToggle(), nullptr);
    auto& delta = *bar.getDeltaToggle();
    auto& bypass = bar.getBypassToggle();

    const auto tooltip = [&] { return delta.getProperties()["zephTooltip"].toString(); };
    const auto differentPixels = [] (const juce::Image& a, const juce::Image& b) {
        int count = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                count += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
        return count;
    };
    const auto setFromHost = [&] (const char* id, bool on) {
        state.parameter (id).setValueNotifyingHost (on ? 1.0f : 0.0f);
    };

    for (const auto deltaOn : { false, true })
    {
        SCOPED_TRACE (deltaOn ? "delta on" : "delta off");
        setFromHost ("delta", deltaOn);
        // The toggle learns of a host's change through the message loop; without the wait, the
        // picture taken below could show the old state.
        ASSERT_TRUE (zeph::test::runMessagesUntil ([&] { return delta.isOn() == deltaOn; }));
        EXPECT_EQ (tooltip(), BottomBar::deltaTooltip);
        const auto ownFace = zeph::test::render (delta);

        // The host (or the power button) switches bypass on.
        setFromHost ("bypass", true);
        ASSERT_TRUE (zeph::test::runMessagesUntil ([&] { return bypass.isOn(); }));
        EXPECT_NE (tooltip(), BottomBar::deltaTooltip);
        EXPECT_TRUE (tooltip().startsWith ("delta: ")) << tooltip();
        EXPECT_TRUE (tooltip().contains ("bypass") && tooltip().contains ("Vorrang")) << tooltip();
        EXPECT_EQ (delta.getDescription(), tooltip()) << "screen readers hear it too";
        EXPECT_GT (differentPixels (ownFace, zeph::test::render (delta)), 40) << "the face shows it";
        EXPECT_EQ (delta.isOn(), deltaOn) << "its own state stays";

        // It still switches while bypassed.
        delta.toggle();
        ASSERT_TRUE (zeph::test::runMessagesUntil ([&] { return delta.isOn() != deltaOn; }));
        // The second toggle brings delta back to deltaOn, which the final comparison with ownFace
        // relies on.
        delta.toggle();
        ASSERT_TRUE (zeph::test::runMessagesUntil ([&] { return delta.isOn() == deltaOn; }));

        setFromHost ("bypass", false);
        ASSERT_TRUE (zeph::test::runMessagesUntil ([&] { return ! bypass.isOn(); }));
        EXPECT_EQ (tooltip(), BottomBar::deltaTooltip);
        EXPECT_EQ (differentPixels (ownFace, zeph::test::render (delta)), 0);
    }
}

} // namespace

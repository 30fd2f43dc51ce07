#include "gui/zeph_JuceCompat.h"
#include "gui/zeph_TooltipLayer.h"
#include "gui/zeph_Typography.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

using zeph::gui::TooltipLayer;

/** Built when a test runs: JUCE's named colours are not yet set up while
    statics are initialised, so a theme made then would lose its white. */
const zeph::gui::Theme& testTheme()
{
    static const auto theme = zeph::gui::makeTheme (juce::Colour (0xFFD03A2E));
    return theme;
}

int textWidth (const juce::String& text)
{
    return (int) std::ceil (zeph::gui::compat::stringWidth (zeph::gui::bodyFont (TooltipLayer::fontHeight), text));
}

/** An editor root with one target control and the layer on top. */
struct Editor
{
    Editor (int w = 400, int h = 300)
    {
        root.setSize (w, h);
        root.addAndMakeVisible (target);
        root.addChildComponent (layer);
        layer.isMouseButtonDown = [this] { ++buttonQueries; return buttonDown; };
    }

    const juce::SharedResourcePointer<zeph::gui::TypefaceCache> fonts;
    juce::Component root, target;
    TooltipLayer layer { testTheme() };
    bool buttonDown = false;
    int buttonQueries = 0;
};

TEST (TooltipLayer, BubbleSizeFromTheText)
{
    struct Case
    {
        int textWidth, width, height;
    };
    const Case cases[] = {
        { 0, 36, 48 }, // room for two lines whatever the text
        { 30, 66, 48 },
        { 231, 267, 48 }, // the text box is just wide enough
        { 232, 268, 48 },
        { 233, 268, 48 }, // from here the box stays 240 wide and the text wraps
        { 471, 268, 48 },
        { 472, 268, 62 },
        { 1000, 268, 90 },
    };
    for (const auto& c : cases)
    {
        const auto size = TooltipLayer::bubbleSize (c.textWidth);
        EXPECT_EQ (size.x, c.width) << c.textWidth;
        EXPECT_EQ (size.y, c.height) << c.textWidth;
    }
}

TEST (TooltipLayer, Placement)
{
    struct Case
    {
        const char* what;
        juce::Rectangle<int> target;
        juce::Point<int> size;
        juce::Rectangle<int> expected;
    };
    const Case cases[] = {
        { "centred below", { 100, 50, 40, 20 }, { 60, 48 }, { 90, 74, 60, 48 } },
        { "left edge starts at 2", { 0, 50, 10, 20 }, { 60, 48 }, { 2, 74, 60, 48 } },
        { "right edge keeps 2 free", { 380, 50, 20, 20 }, { 60, 48 }, { 338, 74, 60, 48 } },
        { "bottom edge flips above", { 100, 260, 40, 20 }, { 60, 48 }, { 90, 208, 60, 48 } },
        { "no room either way: top at 2", { 100, 10, 40, 280 }, { 60, 48 }, { 90, 2, 60, 48 } },
        { "wider than the parent", { 100, 50, 40, 20 }, { 500, 48 }, { 2, 74, 500, 48 } },
        { "just fits below", { 100, 226, 40, 20 }, { 60, 48 }, { 90, 250, 60, 48 } },
        { "one pixel too low", { 100, 227, 40, 20 }, { 60, 48 }, { 90, 175, 60, 48 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (TooltipLayer::placeBubble (c.target, c.size, 400, 300), c.expected) << c.what;
}

/** A value chip right below a knob face (or anywhere the bubble would go) stays
    readable: the bubble moves above, beside or to the other side. */
TEST (TooltipLayer, PlacementLeavesKeepClearAreasReadable)
{
    struct Case
    {
        const char* what;
        juce::Rectangle<int> target;
        std::vector<juce::Rectangle<int>> keepClear;
        juce::Rectangle<int> expected;
    };
    const juce::Point<int> size { 60, 48 };
    const Case cases[] = {
        { "chip under the face: above", { 100, 100, 40, 40 }, { { 100, 144, 40, 16 } }, { 90, 48, 60, 48 } },
        { "a chip only under the shadow rim is not covered", { 100, 100, 40, 40 }, { { 80, 144, 10, 16 } }, { 90, 144, 60, 48 } },
        { "chips above and below: right", { 100, 100, 40, 40 }, { { 100, 144, 40, 16 }, { 100, 70, 40, 16 } }, { 144, 96, 60, 48 } },
        { "chip at the bottom edge, flipped above: right", { 200, 250, 40, 40 }, { { 200, 214, 40, 16 } }, { 244, 246, 60, 48 } },
        { "right is out of the parent: left", { 330, 100, 40, 40 }, { { 330, 144, 40, 16 }, { 330, 70, 40, 16 } }, { 266, 96, 60, 48 } },
        { "nowhere free: the usual place", { 100, 10, 40, 280 }, { { 0, 0, 400, 300 } }, { 90, 2, 60, 48 } },
    };
    for (const auto& c : cases)
    {
        const auto placed = TooltipLayer::placeBubble (c.target, size, 400, 300, c.keepClear);
        EXPECT_EQ (placed, c.expected) << c.what;
    }

    // A wide bubble for a switch under a row of chips, with no room beside it,
    // goes above the row.
    EXPECT_EQ (TooltipLayer::placeBubble ({ 170, 250, 60, 40 }, { 300, 48 }, 400, 300, { { 60, 214, 280, 16 } }),
               juce::Rectangle<int> (50, 170, 300, 48));
}

TEST (TooltipLayer, ShowsAOneWordBubbleUnderItsTarget)
{
    const auto& theme = testTheme();
    Editor editor;
    editor.target.setBounds (100, 40, 40, 20);
    editor.layer.target = &editor.target;
    editor.layer.pendingText = "drive";
    editor.layer.showNow();

    ASSERT_TRUE (editor.layer.isVisible());
    EXPECT_EQ (editor.layer.shownText, "drive");
    const auto bubble = editor.layer.getBubbleBounds();
    EXPECT_EQ (bubble.getHeight(), 48);
    EXPECT_EQ (bubble.getWidth(), textWidth ("drive") + 36);
    EXPECT_EQ (bubble.getY(), 64);
    EXPECT_EQ (bubble.getCentreX(), 120);

    // The layer reaches beyond the bubble far enough for the shadow to fade out.
    const auto margin = editor.layer.shadowMargin();
    EXPECT_EQ (editor.layer.getBounds(), bubble.expanded (margin));
    juce::Image image (juce::Image::ARGB, editor.layer.getWidth(), editor.layer.getHeight(), true);
    {
        juce::Graphics g (image);
        editor.layer.paintEntireComponent (g, true);
    }
    EXPECT_EQ (image.getPixelAt (margin + 10, margin + 24), theme.surface);
    EXPECT_GT (image.getPixelAt (margin + 10, margin + 46).getAlpha(), 8) << "shadow under the bubble";
    for (int x = 0; x < image.getWidth(); ++x)
    {
        EXPECT_LT (image.getPixelAt (x, 0).getAlpha(), 3) << "faded out at the top edge, x " << x;
        EXPECT_LT (image.getPixelAt (x, image.getHeight() - 1).getAlpha(), 3) << "faded out at the bottom edge, x " << x;
    }

    // An empty text or a deleted target shows nothing new.
    editor.layer.setVisible (false);
    editor.layer.pendingText = {};
    editor.layer.showNow();
    EXPECT_FALSE (editor.layer.isVisible());

    auto doomed = std::make_unique<juce::Component>();
    editor.root.addAndMakeVisible (*doomed);
    editor.layer.target = doomed.get();
    editor.layer.pendingText = "gone";
    doomed.reset();
    editor.layer.showNow();
    EXPECT_FALSE (editor.layer.isVisible());
}

TEST (TooltipLayer, HelpModeAndHiding)
{
    Editor editor;
    editor.target.setBounds (20, 20, 40, 20);

    editor.layer.pointerEntered (editor.target, "drive");
    EXPECT_FALSE (editor.layer.isVisible()) << "without help mode the bubble waits";
    EXPECT_FALSE (editor.layer.hidePending);

    editor.layer.setHelpMode (true);
    editor.layer.pointerEntered (editor.target, "drive");
    EXPECT_TRUE (editor.layer.isVisible()) << "help mode shows at once";

    editor.layer.setHelpMode (false);
    EXPECT_FALSE (editor.layer.isVisible()) << "leaving help mode hides at once";

    editor.layer.setHelpMode (true);
    editor.layer.pointerEntered (editor.target, "drive");
    editor.layer.hideSoon();
    EXPECT_EQ (editor.layer.target.getComponent(), nullptr);
    EXPECT_TRUE (editor.layer.hidePending);
    EXPECT_TRUE (editor.layer.isVisible()) << "hiding waits 120 ms";

    // Entering another control in the meantime moves the bubble instead.
    juce::Component other;
    other.setBounds (200, 100, 40, 20);
    editor.root.addAndMakeVisible (other);
    editor.layer.setHelpMode (false);
    editor.layer.setVisible (true);
    editor.layer.pointerEntered (other, "ceiling");
    EXPECT_FALSE (editor.layer.hidePending);
    EXPECT_TRUE (editor.layer.isVisible());
    EXPECT_EQ (editor.layer.getBubbleBounds().getY(), 124);
}

TEST (TooltipLayer, WaitsForTheButtonsAskingEachTime)
{
    Editor editor;
    editor.target.setBounds (20, 20, 40, 20);
    editor.buttonDown = true;
    editor.layer.setHelpMode (true);
    editor.layer.pointerEntered (editor.target, "drive");
    EXPECT_FALSE (editor.layer.isVisible()) << "never while a button is held";
    EXPECT_EQ (editor.buttonQueries, 1);

    // Each retry asks again; once the button is up the bubble comes.
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;
    while (editor.buttonQueries < 3 && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    ASSERT_GE (editor.buttonQueries, 3);
    EXPECT_FALSE (editor.layer.isVisible());

    editor.buttonDown = false;
    while (! editor.layer.isVisible() && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_TRUE (editor.layer.isVisible());
}

} // namespace

namespace
{

/** A help text longer than the bubble is wide wraps word by word at the
    bubble's full inner width, in the bubble's own font size, and every line
    fits inside the bubble. */
TEST (TooltipLayer, ALongTextWrapsAtTheFullInnerWidth)
{
    const auto& theme = testTheme();
    Editor editor (560, 480);
    editor.target.setBounds (200, 40, 84, 22);
    editor.layer.target = &editor.target;
    editor.layer.pendingText = "Guard: haelt den Ausgang unter der Ceiling, peak: Samples, TP: True Peak (+1 ms Latenz)";
    ASSERT_GT (textWidth (editor.layer.pendingText), 240) << "a text of several lines";
    editor.layer.showNow();
    ASSERT_TRUE (editor.layer.isVisible());

    juce::Image image (juce::Image::ARGB, editor.layer.getWidth(), editor.layer.getHeight(), true);
    {
        juce::Graphics g (image);
        editor.layer.paintEntireComponent (g, true);
    }

    // The text's rows and columns: pixels clearly darker than the bubble's fill,
    // inside its outline.
    const auto margin = editor.layer.shadowMargin();
    const auto bubble = editor.layer.getBubbleBounds().withPosition (margin, margin);
    const auto inner = bubble.reduced (14, 10);
    const auto fill = theme.surface.getPerceivedBrightness();
    std::vector<int> inkPerRow ((size_t) image.getHeight(), 0);
    int right = -1, outside = 0;
    // (Clear of the outline, whose round corners reach 6 pixels into the bubble.)
    for (int y = bubble.getY() + 8; y < bubble.getBottom() - 8; ++y)
        for (int x = bubble.getX() + 12; x < bubble.getRight() - 12; ++x)
            if (image.getPixelAt (x, y).getPerceivedBrightness() < fill - 0.25f)
            {
                ++inkPerRow[(size_t) y];
                right = juce::jmax (right, x);
                outside += inner.contains (x, y) ? 0 : 1;
            }

    // Lines are runs of rows with ink.
    int lines = 0, firstLineBottom = -1;
    for (int y = 1; y < image.getHeight(); ++y)
        if (inkPerRow[(size_t) y] > 0 && inkPerRow[(size_t) y - 1] == 0)
            ++lines;
        else if (inkPerRow[(size_t) y] == 0 && inkPerRow[(size_t) y - 1] > 0 && firstLineBottom < 0)
            firstLineBottom = y;

    EXPECT_EQ (lines, 2) << "two lines, not three half-width ones";
    EXPECT_EQ (outside, 0) << "every line inside the bubble";
    EXPECT_GT (right - inner.getX(), inner.getWidth() * 3 / 4) << "the first line runs across the box";

    // The bubble's font size, not one squeezed to fit more lines.
    int firstLineTop = 0;
    while (firstLineTop < image.getHeight() && inkPerRow[(size_t) firstLineTop] == 0)
        ++firstLineTop;
    EXPECT_GE (firstLineBottom - firstLineTop, (int) (TooltipLayer::fontHeight * 0.7f));

    // The size follows the wrapped text.
    EXPECT_EQ (editor.layer.getBubbleBounds().getHeight(), 2 * TooltipLayer::lineHeight + 20);
}

} // namespace

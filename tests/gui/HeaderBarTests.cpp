/*
 * Tests a plug-in window's header row: where its buttons and preset strip lie, how they follow
 * presets, undo history and A/B slots, and what they draw. A test that needs a header builds the
 * processor first and the header on it, so the header is destroyed before the processor it was
 * given. Changes go in through the preset and state managers or a button's onClick, and refresh or
 * the message loop carries them to the buttons. The drawing tests render the header to an image
 * and compare pixels, so no window is opened. The settings menu is built by a static function and
 * read item by item.
 */
#include "gui/zeph_HeaderBar.h"
#include "gui/zeph_LookAndFeel.h"
#include "gui/zeph_Typography.h"
#include "plugins/zephclipper/Processor.h"
#include "support/ControlTestUtils.h"
#include "support/ProcessorTestUtils.h"
#include "FrameTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using zeph::gui::HeaderBar;
using zeph::plugins::zephclipper::Processor;

// Shared by the headers and the pixel checks, so the accent and bar colours searched for in an
// image are the ones the header was given.
const auto theme = zeph::gui::makeTheme (juce::Colour (0xFFD03A2E));

// Measures a name in the bold display font and rounds up to whole pixels, which lets the expected
// brand widths follow the font in use instead of being fixed numbers.
int boldNameWidth (const juce::String& name, float height)
{
    return (int) std::ceil (zeph::gui::displayFontBold (height).getStringWidthFloat (name));
}

// Pins the right-hand buttons to exact pixels at a width of 560, listed from the right edge
// inwards.
TEST (HeaderBar, RightClusterAtTheEditorsWidth)
{
    Processor clipper;
    HeaderBar header (clipper, theme);
    header.setSize (560, 56);

    // The last button ends at 548, 12 pixels short of the edge. Undo and redo touch at x = 459,
    // while A and B are 2 pixels apart (383 + 22 = 405, then 407). The buttons are centred in the
    // height of 56: 28 high gives y = 14, and 26 high gives y = 15.
    const std::pair<juce::Button*, juce::Rectangle<int>> cases[] = {
        { &header.settingsButton, { 520, 14, 28, 28 } },
        { &header.helpButton, { 489, 14, 28, 28 } },
        { &header.redoButton, { 459, 14, 22, 28 } },
        { &header.undoButton, { 437, 14, 22, 28 } },
        { &header.bButton, { 407, 15, 22, 26 } },
        { &header.aButton, { 383, 15, 22, 26 } },
    };
    for (const auto& [button, bounds] : cases)
        EXPECT_EQ (button->getBounds(), bounds) << button->getTitle();
}

// Recomputes the strip's place from the brand width and compares it with computeLayout, so the
// checks hold whatever width the font gives the name.
TEST (HeaderBar, BrandAndPresetStripFollowTheNameAndWidth)
{
    Processor clipper;
    zeph::test::DeltaProcessor longName ("An Exceedingly Long Plug-in Name");

    struct Case
    {
        const char* what;
        zeph::core::ProcessorBase& processor;
        int width;
        int expectedBrand;
    };
    // The expected brand is a left part of 42 pixels, or 38 on the narrower bars, then the name's
    // width plus 4 but at most 160, then 16. The long name reaches the cap: 42 + 160 + 16 = 218.
    const Case cases[] = {
        { "clipper", clipper, 560, 42 + juce::jmin (boldNameWidth ("ZephClipper", 20.0f) + 4, 160) + 16 },
        { "narrow bar: smaller logo and name", clipper, 500, 38 + juce::jmin (boldNameWidth ("ZephClipper", 17.0f) + 4, 160) + 16 },
        { "long name: box of 164", longName, 560, 42 + 160 + 16 },
        { "too narrow for a strip", clipper, 300, 38 + juce::jmin (boldNameWidth ("ZephClipper", 17.0f) + 4, 160) + 16 },
    };

    for (const auto& c : cases)
    {
        HeaderBar header (c.processor, theme);
        header.setSize (c.width, 56);
        const auto b = header.brandWidth (c.width);
        EXPECT_EQ (b, c.expectedBrand) << c.what;

        // The right-hand side takes 186 pixels, and what the brand leaves over is free for the
        // strip, which uses at most 330 and is centred in it. For the long name that is 560 - 218
        // - 186 = 156, so the strip fills the space and starts at 218. The clamp to 0 covers bars
        // where brand and buttons already use up the width.
        const auto free = juce::jmax (0, c.width - b - 186);
        const auto m = juce::jmin (free, 330);
        const auto layout = header.computeLayout (c.width, 56);
        const auto stripX = b + (free - m) / 2;

        // The previous button is 22 wide but shrinks with the strip, so at a strip width of 0 it
        // must vanish rather than overlap its neighbours.
        EXPECT_EQ (layout.prev, juce::Rectangle<int> (stripX, 14, juce::jmin (m, 22), 28)) << c.what;
        EXPECT_EQ (layout.next.getRight(), stripX + m) << c.what;
        EXPECT_EQ (layout.preset.getX(), layout.prev.getRight() + 3) << c.what;
        // The preset button takes what the two arrows and the two gaps of 3 pixels leave, and
        // never a negative width.
        EXPECT_EQ (layout.preset.getWidth(), juce::jmax (0, m - layout.prev.getWidth() - layout.next.getWidth() - 6)) << c.what;
        EXPECT_LE (m, 330) << c.what;
        EXPECT_EQ (header.presetButton.getBounds(), layout.preset) << c.what;
    }

    // The clipper's strip: min(330, 374 - b) wide, within the room between brand and cluster.
    HeaderBar header (clipper, theme);
    const auto layout = header.computeLayout (560, 56);
    EXPECT_EQ (layout.next.getRight() - layout.prev.getX(), juce::jmin (330, 374 - header.brandWidth (560)));
    // 383 is the left edge of the A button at this width. The room for the strip ends at 560 - 186
    // = 374, which keeps 9 pixels between them.
    EXPECT_LE (layout.next.getRight(), 383);

    // Nothing left at 300 pixels: the strip shrinks to nothing.
    const auto narrow = header.computeLayout (300, 56);
    EXPECT_EQ (narrow.prev.getWidth() + narrow.next.getWidth() + narrow.preset.getWidth(), 0);
}

// Walks one header through a session in order; each step starts from the state the previous one
// left, so steps can't be moved or removed on their own.
TEST (HeaderBar, FollowsPresetNameModifiedMarkAndHistory)
{
    Processor clipper;
    auto& presets = clipper.getPresetManager();
    auto& state = clipper.getStateManager();
    HeaderBar header (clipper, theme);

    // Fresh instance.
    EXPECT_EQ (header.presetButton.getButtonText(), "default");
    EXPECT_TRUE (header.aButton.getToggleState());
    EXPECT_FALSE (header.bButton.getToggleState());
    EXPECT_FALSE (header.undoButton.isEnabled());
    EXPECT_FALSE (header.redoButton.isEnabled());

    ASSERT_TRUE (presets.loadPreset ("Drums - Smash"));
    // Called by hand so that the check needs no message loop. Further down the same text has to
    // change without it.
    header.refresh();
    EXPECT_EQ (header.presetButton.getButtonText(), "Drums - Smash");

    // A knob turned: the mark, and an undo step.
    state.undoManager.beginNewTransaction();
    // The transaction opened just before makes this change an undo step of its own instead of
    // joining whatever was recorded earlier.
    zeph::test::setPlain (clipper, "drive", 17.0f);
    zeph::test::flush (state);
    header.refresh();
    EXPECT_EQ (header.presetButton.getButtonText(), "Drums - Smash *");
    EXPECT_TRUE (header.undoButton.isEnabled());
    EXPECT_FALSE (header.redoButton.isEnabled());

    // No refresh follows these two clicks, so the click handlers themselves have to bring the
    // enabled states up to date.
    header.undoButton.onClick();
    EXPECT_TRUE (header.redoButton.isEnabled());
    header.redoButton.onClick();
    EXPECT_FALSE (header.redoButton.isEnabled());

    // Reloading removes the mark; the change message arrives asynchronously.
    presets.loadPreset ("Drums - Smash");
    ASSERT_TRUE (zeph::test::runMessagesUntil ([&] { return header.presetButton.getButtonText() == "Drums - Smash"; }));

    // A/B.
    header.bButton.onClick();
    // Slots are counted from 0, so B is slot 1. The two buttons act as a pair: exactly one of them
    // is on after each click.
    EXPECT_EQ (state.getActiveSlot(), 1);
    EXPECT_TRUE (header.bButton.getToggleState());
    EXPECT_FALSE (header.aButton.getToggleState());
    header.aButton.onClick();
    EXPECT_TRUE (header.aButton.getToggleState());

    // Stepping goes through the preset manager.
    header.prevButton.onClick();
    const auto all = presets.getAllPresetNames();
    // Stepping back wraps around at the start of the list. Adding the size before the modulo keeps
    // the index from going negative: for index 0 in a list of 10 it gives (0 + 10 - 1) % 10 = 9,
    // the last entry.
    EXPECT_EQ (presets.getCurrentPresetName(), all[(all.indexOf ("Drums - Smash") + all.size() - 1) % all.size()]);
}

TEST (HeaderBar, ButtonsAreTitledAndReachableByKeyboard)
{
    Processor clipper;
    HeaderBar header (clipper, theme);

    // The order matters as well as the titles: the same table is the expected tab order at the end
    // of the test, so it has to run from left to right.
    const std::pair<juce::Button*, const char*> cases[] = {
        { &header.prevButton, "previous preset" },
        { &header.nextButton, "next preset" },
        { &header.presetButton, "preset list" },
        { &header.aButton, "compare slot a" },
        { &header.bButton, "compare slot b" },
        { &header.undoButton, "undo" },
        { &header.redoButton, "redo" },
        { &header.helpButton, "help" },
        { &header.settingsButton, "settings" },
    };
    for (const auto& [button, title] : cases)
        EXPECT_EQ (button->getTitle(), title);

    // Tab visits them left to right; disabled ones are skipped, so enable all.
    clipper.getStateManager().undoManager.beginNewTransaction();
    zeph::test::setPlain (clipper, "drive", 3.0f);
    zeph::test::flush (clipper.getStateManager());
    clipper.getStateManager().undoManager.undo();
    header.refresh();
    ASSERT_TRUE (header.undoButton.isEnabled() || header.redoButton.isEnabled());
    // This has to come after refresh, which sets both states from the undo history and would
    // switch one of them off again.
    header.undoButton.setEnabled (true);
    header.redoButton.setEnabled (true);

    for (const auto& [button, title] : cases)
        EXPECT_TRUE (button->getWantsKeyboardFocus()) << title;

    juce::KeyboardFocusTraverser traverser;
    const auto order = traverser.getAllComponents (&header);
    // Stops the test on a different count, since the loop below indexes both lists with the same
    // i.
    ASSERT_EQ (order.size(), std::size (cases));
    for (size_t i = 0; i < std::size (cases); ++i)
        EXPECT_EQ (order[i], cases[i].first) << cases[i].second;

    EXPECT_EQ (header.undoButton.getName(), "undo");
    EXPECT_EQ (header.settingsButton.getName(), "settings");
}

TEST (HeaderBar, SettingsMenuItemsAndTexts)
{
    const auto menu = HeaderBar::makeSettingsMenu ("ZephClipper", "2.13.4", 87);

    // A copy of what the test needs from each menu item, taken during the iteration so that the
    // items can be looked up by position afterwards.
    struct Item
    {
        juce::String text;
        bool header, separator, enabled;
        float scale;
    };
    std::vector<Item> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        // No current scale was passed to makeSettingsMenu, and then no size may appear as chosen.
        EXPECT_FALSE (item.isTicked) << item.text;
        items.push_back ({ item.text, item.isSectionHeader, item.isSeparator, item.isEnabled,
                           HeaderBar::scaleForMenuItem (item.itemID) });
    }

    // Title, latency, separator and four sizes make seven. The assertion also guards the fixed
    // indices below, which go up to 3 + 3 = 6.
    ASSERT_EQ (items.size(), 7u);
    EXPECT_EQ (items[0].text, "ZephClipper  v2.13.4");
    EXPECT_TRUE (items[0].header);
    EXPECT_EQ (items[1].text, "latency: 87 smp");
    EXPECT_FALSE (items[1].enabled);
    // The latency row is information only: its id maps to a scale of 0, which stands for "no size
    // chosen".
    EXPECT_EQ (items[1].scale, 0.0f);
    EXPECT_TRUE (items[2].separator);

    const std::pair<const char*, float> sizes[] = { { "size 100 %", 1.0f }, { "size 125 %", 1.25f }, { "size 150 %", 1.5f }, { "size 200 %", 2.0f } };
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ (items[3 + i].text, sizes[i].first);
        EXPECT_TRUE (items[3 + i].enabled);
        EXPECT_EQ (items[3 + i].scale, sizes[i].second);
    }
    EXPECT_EQ (HeaderBar::scaleForMenuItem (0), 0.0f) << "a dismissed menu chooses nothing";
}

TEST (HeaderBar, TheClippersMenuShowsItsReportedLatency)
{
    Processor clipper;
    // The latency is read after preparing, as a host would do it, and the menu gets the value the
    // processor reports at that point.
    clipper.prepareToPlay (48000.0, 256);
    const auto menu = HeaderBar::makeSettingsMenu (clipper.getName(), clipper.getVersionString(), clipper.getLatencySamples());
    juce::PopupMenu::MenuItemIterator it (menu);
    // The first next() reaches the title and the second the latency row. getItem may only be
    // called after a next() that returned true.
    ASSERT_TRUE (it.next() && it.next());
    EXPECT_GT (clipper.getLatencySamples(), 0);
    EXPECT_EQ (it.getItem().text, "latency: " + juce::String (clipper.getLatencySamples()) + " smp");
    clipper.releaseResources();
}

TEST (HeaderBar, IconGlyphsDimWhenDisabled)
{
    Processor clipper;
    HeaderBar header (clipper, theme);
    header.setSize (560, 56);

    // Renders the whole header and returns the brightness of the darkest pixel within the undo
    // button. Starting from 1, the brightest value, any darker pixel replaces it.
    const auto darkestInUndo = [&] {
        const auto image = zeph::test::render (header);
        auto darkest = 1.0f;
        const auto area = header.undoButton.getBounds();
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                darkest = juce::jmin (darkest, image.getPixelAt (x, y).getPerceivedBrightness());
        return darkest;
    };

    const auto disabled = darkestInUndo();
    // The disabled glyph is pale but still darker than the bar. Without this check a glyph that is
    // missing when disabled would also pass the comparison at the end.
    EXPECT_LT (disabled, theme.barBackground.getPerceivedBrightness()) << "a glyph is drawn";

    clipper.getStateManager().undoManager.beginNewTransaction();
    zeph::test::setPlain (clipper, "drive", 9.0f);
    zeph::test::flush (clipper.getStateManager());
    // The recorded change gives the history something to undo, and refresh then enables the button
    // the way it happens in use, not by a direct setEnabled.
    header.refresh();
    ASSERT_TRUE (header.undoButton.isEnabled());
    EXPECT_LT (darkestInUndo(), disabled - 0.05f) << "enabled, the glyph is darker";
}

} // namespace

namespace
{

/** Pixels of an image that differ from another and are close to a colour. */
int changedTo (const juce::Image& before, const juce::Image& after, juce::Rectangle<int> area, juce::Colour colour)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = after.getPixelAt (x, y);
            // Skips pixels that did not change, so accent colour that was there before, on another
            // control for instance, is not counted.
            if (p == before.getPixelAt (x, y))
                continue;
            // The channels are promoted to int before subtracting, so a difference may be negative
            // and does not wrap. The sum leaves room for blended edge pixels: against the accent
            // (208, 58, 46), a pixel of (190, 80, 70) is 18 + 22 + 24 = 64 away and counts, while
            // white is 453 away and does not.
            const auto distance = std::abs (p.getRed() - colour.getRed()) + std::abs (p.getGreen() - colour.getGreen())
                                  + std::abs (p.getBlue() - colour.getBlue());
            count += distance < 90 ? 1 : 0;
        }
    return count;
}

/** Tab reaches every header button (see ButtonsAreTitledAndReachableByKeyboard),
    and the one it is on shows the same accent ring as the other controls; a
    click takes no focus, so no ring is left behind by the mouse. */
TEST (HeaderBar, TheFocusedButtonShowsARing)
{
    Processor clipper;
    zeph::gui::LookAndFeel lookAndFeel (theme); // the editor shell's, which draws the text buttons
    HeaderBar header (clipper, theme);
    header.setLookAndFeel (&lookAndFeel);
    header.setSize (560, 56);
    // A fresh history leaves undo and redo disabled; they are enabled here so that all nine
    // buttons are tested in the same state.
    header.undoButton.setEnabled (true);
    header.redoButton.setEnabled (true);

    for (auto* button : std::initializer_list<juce::Button*> { &header.prevButton, &header.presetButton, &header.nextButton,
                                                               &header.aButton, &header.bButton, &header.undoButton,
                                                               &header.redoButton, &header.helpButton, &header.settingsButton })
    {
        SCOPED_TRACE (button->getTitle());
        EXPECT_FALSE (button->getMouseClickGrabsKeyboardFocus());

        // Taken anew for each button, so the comparison shows only what the focus change of this
        // button draws.
        const auto before = zeph::test::render (header);

        // The focus a window hands its first control when it opens shows nothing.
        static_cast<juce::Component*> (button)->focusGained (juce::Component::focusChangedDirectly);
        EXPECT_EQ (changedTo (before, zeph::test::render (header), header.getLocalBounds(), theme.accent), 0);

        // JUCE's Button makes focusGained protected while Component has it public, hence the cast.
        // The call is virtual and still runs the button's own override, with the cause of the
        // focus chosen by the test.
        static_cast<juce::Component*> (button)->focusGained (juce::Component::focusChangedByTabKey);
        const auto focused = zeph::test::render (header);
        // The search area reaches 2 pixels beyond the button because a ring may lie around its
        // edge.
        EXPECT_GT (changedTo (before, focused, button->getBounds().expanded (2), theme.accent), 20);

        static_cast<juce::Component*> (button)->focusLost (juce::Component::focusChangedByTabKey);
        EXPECT_EQ (changedTo (before, zeph::test::render (header), header.getLocalBounds(), theme.accent), 0);
    }
    // The header lets go of the look-and-feel before the two locals are destroyed; JUCE expects
    // none to be deleted while a component still uses it.
    header.setLookAndFeel (nullptr);
}

/** The help button is filled in the accent while help mode is on and reads as a toggle. */
TEST (HeaderBar, TheHelpButtonShowsHelpMode)
{
    Processor clipper;
    HeaderBar header (clipper, theme);
    header.setSize (560, 56);
    EXPECT_TRUE (header.helpButton.isToggleable());

    const auto off = zeph::test::render (header);
    header.setHelpMode (true);
    EXPECT_TRUE (header.isHelpModeShown());
    const auto on = zeph::test::render (header);
    const auto area = header.helpButton.getBounds();
    // A third is enough because the glyph and the corners need not take the accent: of 28 x 28 =
    // 784 pixels, more than 261 have to change to it. A mere ring would not get there.
    EXPECT_GT (changedTo (off, on, area, theme.accent), area.getWidth() * area.getHeight() / 3);
    // Samples the exact colour 8 pixels left of the centre, away from the middle of the glyph.
    EXPECT_EQ (on.getPixelAt (area.getCentreX() - 8, area.getCentreY()), theme.accent) << "filled";

    header.setHelpMode (false);
    const auto offAgain = zeph::test::render (header);
    EXPECT_EQ (changedTo (off, offAgain, area, theme.accent), 0);
}

TEST (HeaderBar, EveryButtonHasAGermanHelpText)
{
    Processor clipper;
    HeaderBar header (clipper, theme);
    juce::StringArray texts;
    for (auto* button : header.getChildren())
    {
        const auto text = button->getProperties()["zephTooltip"].toString();
        // A button without the property yields an empty string, which has no colon and so fails
        // here.
        EXPECT_TRUE (text.containsChar (':')) << button->getTitle() << ": " << text;
        EXPECT_EQ (button->getDescription(), text) << "screen readers read it too";
        texts.addIfNotAlreadyThere (text);
    }
    // Only distinct texts are collected, so two buttons sharing one text would bring the count
    // below nine.
    EXPECT_EQ (texts.size(), 9);
}

// A size is ticked when the scale is close to it, not only when equal: 1.502 still ticks 150 %,
// while 1.1 and 0.75 lie between or below the offered sizes and tick nothing.
TEST (HeaderBar, TheSettingsMenuTicksTheCurrentSize)
{
    for (const auto& [scale, ticked] : std::initializer_list<std::pair<float, const char*>> {
             { 1.0f, "size 100 %" }, { 1.25f, "size 125 %" }, { 1.502f, "size 150 %" }, { 2.0f, "size 200 %" }, { 1.1f, "" }, { 0.75f, "" } })
    {
        SCOPED_TRACE (scale);
        juce::StringArray tickedItems;
        const auto menu = HeaderBar::makeSettingsMenu ("ZephClipper", "1.0.0", 0, scale);
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().isTicked)
                tickedItems.add (it.getItem().text);
        // Joining the ticked texts checks the count too: two ticks would give "a|b" and match no
        // expected text.
        EXPECT_EQ (tickedItems.joinIntoString ("|"), ticked);
    }
}

} // namespace

namespace
{

/** A preset name too long for the button gives way with an ellipsis; the
    modified mark after it is always drawn whole, at the name's end. */
TEST (HeaderBar, ALongNameKeepsItsModifiedMark)
{
    Processor clipper;
    zeph::gui::LookAndFeel lookAndFeel (theme);
    HeaderBar header (clipper, theme);
    header.setLookAndFeel (&lookAndFeel);
    header.setSize (560, 56);

    // The button receives name and mark as one string, so it is the drawing that has to tell them
    // apart and shorten only the name.
    const auto renderWith = [&] (const juce::String& text) {
        header.presetButton.setButtonText (text);
        return zeph::test::render (header);
    };
    const auto button = header.presetButton.getBounds();
    const auto isInk = [] (juce::Colour c) { return c.getPerceivedBrightness() < 0.75f; };

    // Where the text ends, and whether its last glyph stands above the line's
    // middle (the mark, "*") or sits on the baseline (an ellipsis's dot).
    struct Ending
    {
        // Stays at -1 when no ink is found, which is also what keeps the search below going.
        int right = -1;
        bool raised = false;
    };
    const auto endingOf = [&] (const juce::Image& image) {
        Ending ending;
        // From inside the pill's round end, clear of its outline.
        for (int x = button.getRight() - button.getHeight() / 4 - 1; x > button.getX() && ending.right < 0; --x)
            for (int y = button.getY() + 3; y < button.getBottom() - 3; ++y)
                if (isInk (image.getPixelAt (x, y)))
                    ending.right = x;
        // Compares the ink of the last four columns above and below the button's middle, which
        // tells a raised mark from a dot on the baseline.
        int above = 0, below = 0;
        for (int x = ending.right - 3; x <= ending.right; ++x)
            for (int y = button.getY() + 3; y < button.getBottom() - 3; ++y)
                if (isInk (image.getPixelAt (x, y)))
                    ++(y < button.getCentreY() ? above : below);
        ending.raised = above > below;
        return ending;
    };

    // Eight repeats, trimmed, make 79 characters, far more than the strip can show at this width.
    const auto longName = juce::String::repeatedString ("Long name ", 8).trim();
    const auto plain = endingOf (renderWith (longName));
    const auto marked = endingOf (renderWith (longName + HeaderBar::modifiedMark));
    ASSERT_GT (plain.right, 0);
    EXPECT_FALSE (plain.raised) << "an unmodified long name ends in the ellipsis";
    EXPECT_TRUE (marked.raised) << "a modified one ends in the mark, after the cut name";

    // A name that fits is drawn whole with its mark, which ends it.
    const auto fitting = endingOf (renderWith ("Drums - Smash *"));
    EXPECT_TRUE (fitting.raised);
    header.setLookAndFeel (nullptr);
}

} // namespace

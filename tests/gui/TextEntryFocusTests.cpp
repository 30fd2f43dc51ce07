/*
 * Checks that TextEntryFocus brings typed keys to a text entry, both when the entry cannot hold
 * the keyboard focus and when it can. The fixture's helpers push key presses and mouse events into
 * the window's peer, and the tests read the outcome from the entry's text, the focus object's
 * state and a few counters. Return and focus changes may need the message loop, so the waiting
 * helpers run it in short turns with a limit. Where the display gives the window no focus, the
 * tests that depend on it skip instead of failing.
 */
#include "gui/zeph_TextEntryFocus.h"

#include "DesktopWindow.h"

#include <gtest/gtest.h>

namespace
{

using zeph::gui::TextEntryFocus;

/** A window with a text entry that cannot take the focus, as in a host that
    never lets the window keep it, and a button that has it. Keys and clicks
    go through the window's peer, as the display's events do. */
struct EntryWithoutFocus : ::testing::Test
{
    EntryWithoutFocus()
    {
        window.setSize (300, 100);
        entry.setBounds (10, 10, 120, 24);
        button.setBounds (150, 10, 100, 24);
        elsewhere.setBounds (0, 50, 300, 50);
        // Refusing the focus is what makes routing necessary: an entry that could take it would
        // receive the keys by itself, and the tests would prove nothing about routing.
        entry.setWantsKeyboardFocus (false);
        entry.onReturnKey = [this] { ++returns; };
        button.onClick = [this] { ++buttonClicks; };
        window.addAndMakeVisible (entry);
        window.addAndMakeVisible (button);
        window.addAndMakeVisible (elsewhere);
        zeph::test::putOnDesktop (window);
    }

    // Runs before the members are destroyed, so the window gives up its peer while its children
    // still exist.
    ~EntryWithoutFocus() override { window.removeFromDesktop(); }

    bool press (const juce::KeyPress& key) { return window.getPeer()->handleKeyPress (key); }
    void type (const juce::String& text)
    {
        // The character is passed as key code and as text character, because a juce::TextEditor
        // inserts the latter.
        for (auto c : text)
            press (juce::KeyPress ((int) c, {}, c));
    }

    void click (juce::Component& target)
    {
        // The peer expects window coordinates. For elsewhere, the local centre (150, 25) plus its
        // position (0, 50) gives (150, 75).
        const auto at = window.getLocalPoint (&target, target.getLocalBounds().getCentre()).toFloat();
        const auto time = juce::Time::currentTimeMillis();
        window.getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys::leftButtonModifier,
                                            juce::MouseInputSource::defaultPressure, 0.0f, time);
        // Empty modifiers mean no button is held any more, which makes this event the release of
        // the press above.
        window.getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, {},
                                            juce::MouseInputSource::defaultPressure, 0.0f, time + 20);
    }

    /** The entry hands Return on through a message: waits for it, with a bound. */
    void waitForReturn()
    {
        // Stops at the first counted Return, or after 400 turns of 5 ms, about two seconds, so a
        // lost Return fails an expectation instead of hanging the run.
        for (int turns = 0; turns < 400 && returns == 0; ++turns)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    void giveTheButtonTheFocus()
    {
        // The window system may grant the focus late, so the request is repeated after each turn.
        // It can still fail in the end, so callers check the focus themselves.
        button.grabKeyboardFocus();
        for (int turns = 0; turns < 400 && ! button.hasKeyboardFocus (false); ++turns)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
            button.grabKeyboardFocus();
        }
    }

    juce::Component window;
    juce::TextEditor entry;
    juce::TextButton button { "apply" };
    juce::Component elsewhere;
    int returns = 0;
    int buttonClicks = 0;
    // Declared last and so destroyed first, while the entry it was given still exists.
    TextEntryFocus focus;
};

TEST_F (EntryWithoutFocus, TheKeysReachingTheWindowGoToTheEntryAndReturnToo)
{
    ASSERT_TRUE (window.isShowing());
    giveTheButtonTheFocus();
    if (! button.hasKeyboardFocus (false))
        GTEST_SKIP() << "the display gives this window no focus";

    focus.activate (entry);
    EXPECT_TRUE (focus.isRouting());
    EXPECT_FALSE (button.hasKeyboardFocus (false)) << "no other control keeps the focus while the entry is open";

    type ("-6,5");
    EXPECT_EQ (entry.getText(), "-6,5");
    EXPECT_TRUE (press (juce::KeyPress (juce::KeyPress::backspaceKey)));
    EXPECT_EQ (entry.getText(), "-6,");

    press (juce::KeyPress (juce::KeyPress::returnKey));
    waitForReturn();
    EXPECT_EQ (returns, 1) << "Return goes to the entry";
    // A focused JUCE button takes Return as a click, so any count here would mean the key had
    // reached the button.
    EXPECT_EQ (buttonClicks, 0) << "not to the control that had the focus";
}

TEST_F (EntryWithoutFocus, AClickElsewhereOrTabLeavesTheEntry)
{
    ASSERT_TRUE (window.isShowing());
    int left = 0;
    focus.onLeft = [&left] { ++left; };

    focus.activate (entry);
    click (entry);
    EXPECT_TRUE (focus.isActive()) << "a click on the entry keeps it";
    click (elsewhere);
    EXPECT_FALSE (focus.isActive());
    EXPECT_EQ (left, 1);
    type ("7");
    EXPECT_EQ (entry.getText(), "") << "keys no longer go there";

    focus.activate (entry);
    press (juce::KeyPress (juce::KeyPress::tabKey));
    EXPECT_FALSE (focus.isActive());
    EXPECT_EQ (left, 2);
}

TEST_F (EntryWithoutFocus, AWatchedEntryIsActiveAgainWhenClicked)
{
    ASSERT_TRUE (window.isShowing());
    focus.watch (entry);
    EXPECT_FALSE (focus.isActive());

    click (entry);
    EXPECT_TRUE (focus.isActive());
    type ("Bus");
    EXPECT_EQ (entry.getText(), "Bus");

    click (elsewhere);
    EXPECT_FALSE (focus.isActive());
}

TEST (TextEntryFocus, AnEntryThatTakesTheFocusNeedsNoRouting)
{
    juce::Component window;
    juce::TextEditor entry;
    window.setSize (200, 60);
    entry.setBounds (10, 10, 120, 24);
    window.addAndMakeVisible (entry);
    zeph::test::putOnDesktop (window);

    TextEntryFocus focus;
    focus.activate (entry);
    for (int turns = 0; turns < 400 && ! entry.hasKeyboardFocus (false); ++turns)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    if (! entry.hasKeyboardFocus (false))
        GTEST_SKIP() << "the display gives this window no focus";

    // Sent once through the peer. If the key were routed and also handled by the focused entry,
    // the text would be "44".
    EXPECT_TRUE (window.getPeer()->handleKeyPress (juce::KeyPress ('4', {}, '4')));
    EXPECT_EQ (entry.getText(), "4") << "typed once, not twice";
    window.removeFromDesktop();
}

} // namespace

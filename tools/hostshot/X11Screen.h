#pragma once

#include <juce_graphics/juce_graphics.h>

namespace zeph::tools
{

/** The X display the tool runs on, seen from outside JUCE: what is on the screen
    and synthetic input through the XTest extension, so that windows of a hosted
    plug-in (its own X windows, embedded into ours) are captured and clicked like
    a user would. */
class X11Screen
{
public:
    /** Opens the display named by $DISPLAY. Make one before JUCE initialises its
        GUI: it prepares the display the way a desktop would. */
    X11Screen();
    ~X11Screen();

    bool isOpen() const noexcept { return display != nullptr; }

    /** Pixels of the root window in this screen area (clipped to the screen). */
    juce::Image capture (juce::Rectangle<int> area) const;

    /** The union of all mapped top-level windows, or the whole screen if none. */
    juce::Rectangle<int> mappedWindowsArea() const;

    /** Moves the pointer to the screen's bottom-right corner, away from any window's controls. */
    void parkPointer() const;

    /** Moves the pointer to a screen position and clicks the left button. */
    void click (juce::Point<int> position) const;
    /** Presses and releases a key given as an X keysym name ("Escape", "Tab"). */
    void pressKey (const char* keysymName) const;

private:
    void* display = nullptr; // the X Display, kept out of this header

    JUCE_DECLARE_NON_COPYABLE (X11Screen)
};

} // namespace zeph::tools

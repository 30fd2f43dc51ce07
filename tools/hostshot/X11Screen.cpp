/*
 * Looks at and drives an X display through Xlib and XTest, over a connection of its own that is
 * separate from JUCE's. The constructor opens the connection and creates the atoms JUCE needs, so
 * the object has to exist before JUCE starts its GUI; the destructor closes it. A caller usually
 * sends input, lets its own message loop run, asks for the area of the visible windows and
 * captures that area. Without a display the calls do nothing or return an empty result. The input
 * calls end in XSync, which waits until the X server has handled the request but not until the
 * application has reacted.
 */
#include "X11Screen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace zeph::tools
{

namespace
{
    Display* asDisplay (void* d) { return static_cast<Display*> (d); }

    // Position of a mask's lowest set bit: 0x00ff00 gives 8. The test for zero keeps an empty mask
    // from looping for ever; it gives 0.
    int shiftFor (unsigned long mask)
    {
        int shift = 0;
        while (mask != 0 && (mask & 1u) == 0)
        {
            mask >>= 1;
            ++shift;
        }
        return shift;
    }
} // namespace

X11Screen::X11Screen()
    : display (XOpenDisplay (nullptr))
{
    if (display == nullptr)
        return;

    // A window manager would have made these; on a bare virtual display JUCE
    // finds them missing and passes atom 0 to the X server, which ends the
    // process. Making them here, before JUCE starts, is what a desktop does.
    for (const auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                              "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                              "_NET_ACTIVE_WINDOW", "_NET_WM_NAME", "_NET_WM_WINDOW_TYPE_NORMAL",
                              "_NET_WM_WINDOW_TYPE_TOOLTIP", "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_STATE_SKIP_TASKBAR" })
        XInternAtom (asDisplay (display), name, False);
    XSync (asDisplay (display), False);
}

X11Screen::~X11Screen()
{
    if (display != nullptr)
        XCloseDisplay (asDisplay (display));
}

juce::Image X11Screen::capture (juce::Rectangle<int> area) const
{
    if (display == nullptr)
        return {};

    auto* d = asDisplay (display);
    const auto screen = DefaultScreen (d);
    // XGetImage fails with an X error if the area reaches outside the root window, so it is
    // clipped first. An area of 100 x 50 at x = -10 becomes 90 x 50 at x = 0, and the picture has
    // that smaller size.
    area = area.getIntersection ({ DisplayWidth (d, screen), DisplayHeight (d, screen) });
    if (area.isEmpty())
        return {};

    XSync (d, False);
    auto* ximage = XGetImage (d, RootWindow (d, screen), area.getX(), area.getY(), (unsigned) area.getWidth(),
                              (unsigned) area.getHeight(), AllPlanes, ZPixmap);
    if (ximage == nullptr)
        return {};

    juce::Image image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
    const auto redShift = shiftFor (ximage->red_mask), greenShift = shiftFor (ximage->green_mask),
               blueShift = shiftFor (ximage->blue_mask);

    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
        {
            // Each mask picks one channel and the shift brings it down to the low bits. With
            // eight-bit masks in the usual order, 0x336699 gives red 0x33, green 0x66 and blue
            // 0x99.
            const auto pixel = XGetPixel (ximage, x, y);
            image.setPixelAt (x, y, juce::Colour ((juce::uint8) ((pixel & ximage->red_mask) >> redShift), (juce::uint8) ((pixel & ximage->green_mask) >> greenShift), (juce::uint8) ((pixel & ximage->blue_mask) >> blueShift)));
        }

    // Frees the pixel data together with the structure.
    XDestroyImage (ximage);
    return image;
}

juce::Rectangle<int> X11Screen::mappedWindowsArea() const
{
    if (display == nullptr)
        return {};

    auto* d = asDisplay (display);
    const auto screen = DefaultScreen (d);
    const juce::Rectangle<int> whole { DisplayWidth (d, screen), DisplayHeight (d, screen) };

    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    juce::Rectangle<int> area;

    if (XQueryTree (d, RootWindow (d, screen), &root, &parent, &children, &count) != 0)
    {
        for (unsigned int i = 0; i < count; ++i)
        {
            XWindowAttributes attributes {};
            if (XGetWindowAttributes (d, children[i], &attributes) == 0 || attributes.map_state != IsViewable)
                continue;

            const juce::Rectangle<int> bounds { attributes.x, attributes.y, attributes.width, attributes.height };
            // Tiny helper windows are left out so they do not stretch the picture. An editor of
            // 560 x 480 at 0,0 and a menu of 200 x 300 at 500,20 join to 700 x 480.
            if (bounds.getWidth() > 1 && bounds.getHeight() > 1)
                area = area.isEmpty() ? bounds : area.getUnion (bounds);
        }
        if (children != nullptr)
            XFree (children);
    }

    area = area.getIntersection (whole);
    return area.isEmpty() ? whole : area;
}

void X11Screen::parkPointer() const
{
    if (display == nullptr)
        return;

    auto* d = asDisplay (display);
    const auto screen = DefaultScreen (d);
    // Pixels count from 0, so on a screen 1280 wide the last column is 1279.
    XTestFakeMotionEvent (d, screen, DisplayWidth (d, screen) - 1, DisplayHeight (d, screen) - 1, CurrentTime);
    XSync (d, False);
}

void X11Screen::click (juce::Point<int> position) const
{
    if (display == nullptr)
        return;

    auto* d = asDisplay (display);
    // The motion comes first because a button event carries no position: it happens wherever the
    // pointer is.
    XTestFakeMotionEvent (d, DefaultScreen (d), position.x, position.y, CurrentTime);
    XTestFakeButtonEvent (d, 1, True, CurrentTime);
    XTestFakeButtonEvent (d, 1, False, CurrentTime);
    XSync (d, False);
}

void X11Screen::pressKey (const char* keysymName) const
{
    if (display == nullptr)
        return;

    auto* d = asDisplay (display);
    // An unknown name has no key code and nothing is pressed. A key code stands for a key without
    // its modifiers, so "A" presses that key without Shift.
    const auto keycode = XKeysymToKeycode (d, XStringToKeysym (keysymName));
    if (keycode == 0)
        return;

    XTestFakeKeyEvent (d, keycode, True, CurrentTime);
    XTestFakeKeyEvent (d, keycode, False, CurrentTime);
    XSync (d, False);
}

} // namespace zeph::tools

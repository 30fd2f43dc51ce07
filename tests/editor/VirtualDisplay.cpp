// On a bare virtual display (xvfb-run, no window manager) the atoms a window
// manager would make are missing; JUCE reads them once when it first talks to
// the display and, finding them missing, passes atom 0 to the X server, which
// ends the process. A desktop makes them before any program starts, so this
// executable makes them before main, before JUCE starts.

#include <X11/Xlib.h>

#include <cstdlib>
#include <initializer_list>

namespace
{
struct WindowManagerAtoms
{
    WindowManagerAtoms()
    {
        if (std::getenv ("DISPLAY") == nullptr)
            return;
        auto* display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return;
        for (const auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                                  "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                                  "_NET_ACTIVE_WINDOW", "_NET_WM_NAME", "_NET_WM_WINDOW_TYPE_NORMAL",
                                  "_NET_WM_WINDOW_TYPE_TOOLTIP", "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_STATE_SKIP_TASKBAR" })
            XInternAtom (display, name, False);
        XSync (display, False);
        // Kept open: the X server forgets its atoms when its last client leaves.
        connection = display;
    }

    ~WindowManagerAtoms()
    {
        if (connection != nullptr)
            XCloseDisplay (connection);
    }

    Display* connection = nullptr;
};

WindowManagerAtoms atomsBeforeMain;
} // namespace

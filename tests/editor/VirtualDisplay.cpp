// Some editor tests need the editor on screen (the meters only run while they
// are showing). This executable brings its own display: it starts a private
// virtual X server (Xvfb) before main and stops it at exit. It does so even when
// a display is set: on a display shared with other tests, their windows come and
// go over the editor and the server asks it to paint what they uncovered, which
// the idle tests would count against the editor.
//
// On a bare virtual display (no window manager) the atoms a window manager
// would make are missing; JUCE reads them once when it first talks to the
// display and, finding them missing, passes atom 0 to the X server, which ends
// the process. A desktop makes them before any program starts, so this makes
// them before JUCE starts, and stays connected, since the server forgets its
// atoms when its last client leaves.

#include <X11/Xlib.h>

#include <csignal>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
struct VirtualDisplay
{
    VirtualDisplay()
    {
        startServer();
        if (std::getenv ("DISPLAY") == nullptr)
            return;

        connection = XOpenDisplay (nullptr);
        if (connection == nullptr)
            return;
        for (const auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                                  "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                                  "_NET_ACTIVE_WINDOW", "_NET_WM_NAME", "_NET_WM_WINDOW_TYPE_NORMAL",
                                  "_NET_WM_WINDOW_TYPE_TOOLTIP", "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_STATE_SKIP_TASKBAR" })
            XInternAtom (connection, name, False);
        XSync (connection, False);
    }

    ~VirtualDisplay()
    {
        if (connection != nullptr)
            XCloseDisplay (connection);
        if (server > 0)
        {
            ::kill (server, SIGTERM);
            ::waitpid (server, nullptr, 0);
        }
    }

    /** Starts Xvfb on a free display number, which it reports when it is ready. */
    void startServer()
    {
        int ready[2];
        if (::pipe (ready) != 0)
            return;

        server = ::fork();
        if (server == 0)
        {
            ::close (ready[0]);
            const auto fd = std::to_string (ready[1]);
            ::execlp ("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                      (char*) nullptr);
            ::_exit (127);
        }
        ::close (ready[1]);

        std::string number;
        char c = 0;
        while (server > 0 && ::read (ready[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close (ready[0]);

        if (! number.empty())
            ::setenv ("DISPLAY", (":" + number).c_str(), 1);
    }

    Display* connection = nullptr;
    pid_t server = -1;
};

VirtualDisplay virtualDisplay;
} // namespace

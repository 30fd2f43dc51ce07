#include "core/TerminationSignals.h"

#include <juce_events/juce_events.h>

#if JUCE_LINUX || JUCE_BSD
 #include <cerrno>
 #include <csignal>
 #include <fcntl.h>
 #include <unistd.h>
#endif

namespace zeph::core
{

#if JUCE_LINUX || JUCE_BSD

namespace
{
    // Written by the handler, read by the message thread. A pipe is one of the
    // few things a signal handler may touch: the handler only writes a byte,
    // and the message loop, which already waits on descriptors, wakes for it.
    int wakeUpPipe[2] = { -1, -1 };

    extern "C" void onTerminationSignal (int)
    {
        const auto savedErrno = errno;
        const char byte = 1;
        [[maybe_unused]] const auto written = ::write (wakeUpPipe[1], &byte, 1);
        errno = savedErrno;
    }

    void onWakeUp (int fd)
    {
        char bytes[16];
        while (::read (fd, bytes, sizeof (bytes)) > 0)
        {
        }

        // As the window's close button does: the application saves what it
        // keeps and quits, and the message loop ends.
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
    }
} // namespace

void quitOnTerminationSignals()
{
    if (wakeUpPipe[0] >= 0)
        return;

    if (::pipe2 (wakeUpPipe, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        wakeUpPipe[0] = wakeUpPipe[1] = -1;
        return;
    }

    juce::LinuxEventLoop::registerFdCallback (wakeUpPipe[0], onWakeUp);

    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset (&action.sa_mask);
    // The first signal asks nicely; the handler then gives way to the default,
    // so a second one ends an application that hangs while closing.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    ::sigaction (SIGTERM, &action, nullptr);
    ::sigaction (SIGINT, &action, nullptr);
}

#else

void quitOnTerminationSignals()
{
}

#endif

} // namespace zeph::core

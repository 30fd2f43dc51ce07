#pragma once

#if ! defined(_WIN32)
 #include <condition_variable>
 #include <mutex>
#endif

namespace zeph::core::platform
{

/** A manual-reset event: once signalled it stays signalled until reset, and
    every wait tells whether it ended by the signal or by the time-out.

    On Windows this is an event object (StopEventWindows.cpp); a wait that
    fails there counts as signalled, so a watchdog loop on it ends rather than
    spinning. */
class StopEvent
{
public:
    enum class WaitResult
    {
        signalled,
        timedOut
    };

    StopEvent();
    ~StopEvent();
    StopEvent (const StopEvent&) = delete;
    StopEvent& operator= (const StopEvent&) = delete;

    void signal();
    void reset();
    WaitResult wait (int milliseconds);

private:
#if defined(_WIN32)
    void* event = nullptr;
#else
    std::mutex mutex;
    std::condition_variable condition;
    bool signalled = false;
#endif
};

} // namespace zeph::core::platform

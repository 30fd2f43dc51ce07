#pragma once

#include <condition_variable>
#include <mutex>

namespace zeph::core::platform
{

/** A manual-reset event: once signalled it stays signalled until reset, and
    every wait tells whether it ended by the signal or by the time-out. */
class StopEvent
{
public:
    enum class WaitResult
    {
        signalled,
        timedOut
    };

    void signal();
    void reset();
    WaitResult wait (int milliseconds);

private:
    std::mutex mutex;
    std::condition_variable condition;
    bool signalled = false;
};

} // namespace zeph::core::platform

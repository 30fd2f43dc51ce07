#include "core/platform/StopEvent.h"

#include <chrono>

namespace zeph::core::platform
{

StopEvent::StopEvent() = default;
StopEvent::~StopEvent() = default;

void StopEvent::signal()
{
    {
        const std::lock_guard lock (mutex);
        signalled = true;
    }
    condition.notify_all();
}

void StopEvent::reset()
{
    const std::lock_guard lock (mutex);
    signalled = false;
}

StopEvent::WaitResult StopEvent::wait (int milliseconds)
{
    // steady_clock waits are measured on the monotonic clock, so a change of
    // the wall-clock time neither shortens nor stretches the poll period.
    std::unique_lock lock (mutex);
    const auto isSignalled = condition.wait_for (lock, std::chrono::milliseconds (milliseconds), [this] { return signalled; });
    return isSignalled ? WaitResult::signalled : WaitResult::timedOut;
}

} // namespace zeph::core::platform

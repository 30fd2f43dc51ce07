#include "core/platform/StopEvent.h"

#ifndef NOMINMAX
 #define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
 #define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace zeph::core::platform
{

// Unnamed, manual reset, initially not signalled.
StopEvent::StopEvent() : event (::CreateEventW (nullptr, TRUE, FALSE, nullptr)) {}

StopEvent::~StopEvent()
{
    if (event != nullptr)
        ::CloseHandle (event);
}

void StopEvent::signal()
{
    if (event != nullptr)
        ::SetEvent (event);
}

void StopEvent::reset()
{
    if (event != nullptr)
        ::ResetEvent (event);
}

StopEvent::WaitResult StopEvent::wait (int milliseconds)
{
    // No event means nothing could ever wake the waiter: report the end.
    if (event == nullptr)
        return WaitResult::signalled;

    const auto result = ::WaitForSingleObject (event, milliseconds < 0 ? 0 : (DWORD) milliseconds);
    return result == WAIT_TIMEOUT ? WaitResult::timedOut : WaitResult::signalled;
}

} // namespace zeph::core::platform

#pragma once

namespace zeph::core
{

/** Lets a standalone application end on SIGTERM or SIGINT (kill, a desktop
    logout, Ctrl+C) the way it ends from its window: the request is handed to
    the message thread, which asks the application to quit, so the state is
    saved, the processor is torn down and the settings are written.

    Call on the message thread of an application; the first call installs the
    handlers for the rest of the process, later calls do nothing. A second
    signal while the application is still closing ends it at once, as it would
    have without this. Does nothing where the system has no such signals. */
void quitOnTerminationSignals();

} // namespace zeph::core

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zeph::test
{

/** Puts a component on the desktop as a window of its own and shows it.

    JUCE looks up some atoms (WM_PROTOCOLS, _NET_WM_WINDOW_TYPE) without
    creating them and then writes properties of those names: on a display where nothing has created it yet (a
    fresh Xvfb without a window manager) the write fails, and a process that is
    no JUCE application has no handler for X errors. A window manager or any
    toolkit would have created the atoms; the test executable does at start-up,
    before JUCE opens the display, and keeps them (EmbeddedWindowTests.cpp, the one test file
    that speaks to X directly). */
void putOnDesktop (juce::Component& window);

} // namespace zeph::test

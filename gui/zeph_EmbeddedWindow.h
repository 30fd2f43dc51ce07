#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zeph::gui
{

/** What an editor's window tells a host that embeds it as an X11 child
    window (suil's X11 embedding, used by jalv.gtk3 and Ardour for LV2).

    suil sizes its wrapper from the embedded window's WM_NORMAL_HINTS. Its GTK 3
    embedding (jalv.gtk3) prefers the hints' base size, else the size the
    window had when it was embedded, and takes at least the hints' minimum,
    else the size the plug-in last asked for; a GTK window the user may not
    resize takes the larger, so without a base size it never gets smaller than
    the size the editor opened at. JUCE's X11 windows set no base size (each
    move writes hints with only a position and a size), so the editor states
    its current size as the base size every time it changes, and sets no
    minimum: suil's GTK 2 embedding (Ardour) would fix the window's least size
    to the minimum it finds when the window is mapped. Elsewhere (no X11
    window, Windows) this does nothing. */
struct EmbeddedWindow
{
    /** Writes the window's current size into its size hints as its base size.
        Call after the window itself has been resized. */
    static void declareSize (juce::Component& topLevel);
};

} // namespace zeph::gui

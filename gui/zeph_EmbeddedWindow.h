#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zeph::gui
{

/** What an editor's window tells a host that embeds it as an X11 child
    window (suil's X11 embedding, used by jalv.gtk3 and Ardour for LV2).

    suil sizes its wrapper from the embedded window's WM_NORMAL_HINTS: the
    minimum size is the hints' minimum, else the last size the plug-in asked
    for; the preferred (natural) size is the hints' base size, else the size
    the window had when it was embedded. A GTK window the user may not resize
    takes the larger of the two, so without a base size it never gets smaller
    than the size the editor opened at. JUCE's X11 windows set no base size
    (each move writes hints with only a position and a size), so the editor
    states its current size as both the base and the minimum every time it
    changes. Elsewhere (no X11 window, Windows, the Standalone's own
    top-level window) this does nothing. */
struct EmbeddedWindow
{
    /** Writes the window's current size into its size hints as its base and
        minimum size. Call after the window itself has been resized. */
    static void declareSize (juce::Component& topLevel);
};

} // namespace zeph::gui

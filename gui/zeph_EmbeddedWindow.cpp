#include "gui/zeph_EmbeddedWindow.h"

#if JUCE_LINUX || JUCE_BSD
 #include <X11/Xlib.h>
 #include <X11/Xutil.h>
#endif

namespace zeph::gui
{

#if JUCE_LINUX || JUCE_BSD
namespace
{
    /** A connection of our own to the display JUCE uses. JUCE's connection is
        private to its module; window properties are the server's, so any
        connection may write them. */
    class HintsConnection
    {
    public:
        HintsConnection() : display (XOpenDisplay (nullptr)) {}
        ~HintsConnection()
        {
            if (display != nullptr)
                XCloseDisplay (display);
        }

        Display* const display;

        JUCE_DECLARE_NON_COPYABLE (HintsConnection)
    };
} // namespace
#endif

void EmbeddedWindow::declareSize (juce::Component& topLevel)
{
#if JUCE_LINUX || JUCE_BSD
    auto* peer = topLevel.getPeer();
    if (peer == nullptr || topLevel.getParentComponent() != nullptr)
        return;

    // Only a window embedded into another (it has a parent window) is sized
    // by its embedder; a top-level window's hints are the window manager's.
    if (! peer->getComponent().isOnDesktop() || (peer->getStyleFlags() & juce::ComponentPeer::windowAppearsOnTaskbar) != 0)
        return;

    juce::SharedResourcePointer<HintsConnection> connection;
    if (connection->display == nullptr)
        return;

    const auto window = (::Window) reinterpret_cast<juce::pointer_sized_uint> (peer->getNativeHandle());
    if (window == 0)
        return;

    const auto physical = juce::Desktop::getInstance().getDisplays().logicalToPhysical (topLevel.getScreenBounds());
    const auto width = juce::jmax (1, physical.getWidth());
    const auto height = juce::jmax (1, physical.getHeight());

    // JUCE has just written the window's hints and new size on its own
    // connection, which it sends to the server only when it next flushes.
    // Asking the peer for its focus is a round trip on that connection, so
    // those writes arrive before ours and cannot overwrite them.
    peer->isFocused();

    XSizeHints hints {};
    long supplied = 0;
    XGetWMNormalHints (connection->display, window, &hints, &supplied);
    // A base size only. suil's GTK 2 embedding (Ardour) fixes the widget's
    // least size to the hints' minimum when the window is mapped, so a
    // minimum would hold the window at its opening size there; without one,
    // suil's GTK 3 embedding takes the size last asked for as the least.
    hints.flags |= PBaseSize;
    hints.flags &= ~(PMinSize | PMaxSize);
    hints.base_width = width;
    hints.base_height = height;
    XSetWMNormalHints (connection->display, window, &hints);
    // The embedder reads the hints as soon as it lays its window out again,
    // which may be before this connection would flush by itself.
    XSync (connection->display, False);
#else
    juce::ignoreUnused (topLevel);
#endif
}

} // namespace zeph::gui

#include "gui/zeph_EditorShell.h"
#include "gui/zeph_EmbeddedWindow.h"
#include "gui/zeph_ScaleFile.h"
#include "plugins/zephclipper/Processor.h"
#include "DesktopWindow.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

// After every other header: Xlib defines macros (None, Bool, Status) that
// would change the code of the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{
/** JUCE reads the atoms it needs once, when it first opens the display, so
        they are created at start-up, before any test opens a window. The
        connection stays open: an X server that loses its last client resets
        and forgets them. */
const std::unique_ptr<Display, int (*) (Display*)> atomsConnection = [] {
    std::unique_ptr<Display, int (*) (Display*)> display (XOpenDisplay (nullptr), XCloseDisplay);
    if (display != nullptr)
        for (const auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE",
                                  "_NET_WM_PING", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN",
                                  "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO",
                                  "_NET_WM_ALLOWED_ACTIONS", "_NET_FRAME_EXTENTS", "_NET_WORKAREA", "_MOTIF_WM_HINTS", "_WIN_HINTS",
                                  "KWM_WIN_DECORATION", "_KDE_NET_WM_WINDOW_TYPE_OVERRIDE" })
            XInternAtom (display.get(), name, False);
    return display;
}();
} // namespace

void zeph::test::putOnDesktop (juce::Component& window)
{
    window.addToDesktop (0);
    window.setVisible (true);
}

namespace
{

using zeph::gui::EditorShell;
using zeph::plugins::zephclipper::Processor;

struct Shell : EditorShell
{
    explicit Shell (zeph::core::ProcessorBase& p) : EditorShell (p, juce::Colour (0xFFD03A2E), 560, 480) {}
};

/** The size hints of a window as suil reads them, on a connection of its own. */
struct SizeHints
{
    bool hasBase = false, hasMinimum = false;
    juce::Rectangle<int> base, minimum;
};

std::optional<SizeHints> readHints (juce::Component& window)
{
    auto* peer = window.getPeer();
    if (peer == nullptr)
        return std::nullopt;

    // A round trip on JUCE's connection: whatever JUCE still has to send
    // reaches the display before the hints are read, as it does before the
    // host lays its window out.
    peer->isFocused();

    std::unique_ptr<Display, int (*) (Display*)> display (XOpenDisplay (nullptr), XCloseDisplay);
    if (display == nullptr)
        return std::nullopt;

    XSizeHints hints {};
    long supplied = 0;
    const auto id = (Window) reinterpret_cast<juce::pointer_sized_uint> (peer->getNativeHandle());
    if (XGetWMNormalHints (display.get(), id, &hints, &supplied) == 0)
        return SizeHints {};

    SizeHints result;
    result.hasBase = (hints.flags & PBaseSize) != 0;
    result.hasMinimum = (hints.flags & PMinSize) != 0;
    result.base = { hints.base_width, hints.base_height };
    result.minimum = { hints.min_width, hints.min_height };
    return result;
}

/** What JUCE's LV2 client makes of the editor: a window embedded in the
    host's, holding the editor and taking every size the editor takes. */
struct Lv2ClientWindow : juce::Component, juce::ComponentListener
{
    explicit Lv2ClientWindow (juce::Component& editorToHold) : editor (editorToHold)
    {
        addAndMakeVisible (editor);
        setSize (editor.getWidth(), editor.getHeight());
        editor.addComponentListener (this);
        zeph::test::putOnDesktop (*this);
    }

    ~Lv2ClientWindow() override
    {
        editor.removeComponentListener (this);
        removeFromDesktop();
        removeChildComponent (&editor);
    }

    void componentMovedOrResized (juce::Component&, bool, bool wasResized) override
    {
        if (wasResized)
            setSize (editor.getWidth(), editor.getHeight());
    }

    juce::Component& editor;
};

/** Opens the session at 200 %, as the remembered scale makes it. */
struct RememberedScale : ::testing::Test
{
    void SetUp() override
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithText ("2.0");
    }
    void TearDown() override { file.deleteFile(); }

    const juce::File file = zeph::gui::ScaleFile::locate ("ZephClipper");
};

// suil's GTK 3 embedding (jalv.gtk3) gives the host's window the hints' base
// size as the size the plug-in prefers, else the size the window had when it
// was embedded: without a base size no size below the opening one is taken.
TEST_F (RememberedScale, AnLv2EditorStatesEverySizeItTakesInItsWindowsHints)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_LV2);
    Processor processor;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    Shell shell (processor);
    ASSERT_EQ (shell.getWidth(), 1120) << "the session opens at 200 %";

    Lv2ClientWindow window (shell);
    auto hints = readHints (window);
    if (! hints)
        GTEST_SKIP() << "needs an X display";

    const auto expectHints = [&] (juce::Rectangle<int> size, const juce::String& where) {
        hints = readHints (window);
        ASSERT_TRUE (hints.has_value());
        EXPECT_TRUE (hints->hasBase) << where;
        EXPECT_EQ (hints->base, size) << where;
        // suil's GTK 2 embedding (Ardour) would hold the window at the
        // minimum it finds when the window is mapped.
        EXPECT_FALSE (hints->hasMinimum) << where;
    };
    expectHints ({ 1120, 960 }, "as it opens");

    for (const auto scale : { 1.0f, 1.5f, 1.25f, 2.0f, 0.75f, 1.0f })
    {
        shell.getHeaderBar().onScaleChosen (scale);
        const auto size = juce::Rectangle<int> (juce::roundToInt (560.0f * scale), juce::roundToInt (480.0f * scale));
        EXPECT_EQ (window.getLocalBounds(), size) << scale;
        expectHints (size, "at " + juce::String (scale));
    }

    // The corner (and any size the editor gives itself) the same way.
    shell.setSize (700, 600);
    expectHints ({ 700, 600 }, "from the corner");
}

TEST_F (RememberedScale, OtherFormatsLeaveTheirWindowsHintsAlone)
{
    Processor processor; // the VST3 and the Standalone size their windows through their hosts
    Shell shell (processor);
    Lv2ClientWindow window (shell);
    shell.getHeaderBar().onScaleChosen (1.0f);

    const auto hints = readHints (window);
    if (! hints)
        GTEST_SKIP() << "needs an X display";
    EXPECT_FALSE (hints->hasBase);
}

} // namespace

// zeph-editorload: what an open editor costs its host process. Hosts the built
// plug-in (VST3, or LV2 through JUCE's LV2 host) the way a DAW does and
// measures the process's CPU time over equal periods with the editor closed
// and open, with audio stopped and with the test groove playing at real-time
// pace, and the time the editor takes to open, the first time and again.
// The host's message loop sleeps until something wakes it, as a DAW's does,
// so the message thread's own time is what the editor (and the host's own
// timers) make it do. Run it under xvfb-run on a machine without a display.

#include "tools/common/GroovePlayer.h"
#include "tools/common/PluginHost.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <initializer_list>
#include <iostream>
#include <memory>
#include <ctime>
#include <sys/resource.h>
#include <utility>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace juce
{
// JUCE's own loop step (juce_events): dispatches one message, or sleeps in
// poll() until one arrives when told not to return.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
constexpr const char* usage =
    "usage: zeph-editorload [options]\n"
    "  --plugin PATH     VST3 module (default: the one this build made)\n"
    "  --lv2 [BUNDLE]    host the LV2 instead (default bundle: the one this build made)\n"
    "  --seconds N       length of each measured period (default 10)\n"
    "  --rounds N        measure every period this often, alternating, and report medians (default 3)\n"
    "  --opens N         how often the editor is opened for the opening times (default 10)\n"
    "  --shot FILE.png   instead of measuring: open the editor with the groove playing, at --scale,\n"
    "                    and save a screenshot of its window once the meters have run for a while\n"
    "  --scale S         editor scale for --shot, applied by resizing the window as a host does (default 1)\n"
    "  --set ID=TEXT     set a parameter from the plug-in's own text before playing (repeatable)\n"
    "  --hold idle|playing  instead of measuring: keep the editor open for --seconds with audio stopped\n"
    "                    or the groove playing, and print the period's start and end in seconds after\n"
    "                    launch (for a profiler or tracer watching from outside: timer-census.sh)\n";

using Clock = std::chrono::steady_clock;
const auto launched = Clock::now();

/** CPU time of the whole process (all threads), user plus system, in seconds. */
double processCpuSeconds()
{
    rusage usage {};
    ::getrusage (RUSAGE_SELF, &usage);
    const auto seconds = [] (const timeval& t) { return (double) t.tv_sec + (double) t.tv_usec * 1.0e-6; };
    return seconds (usage.ru_utime) + seconds (usage.ru_stime);
}

/** CPU time of the calling thread, user plus system, in seconds. */
double threadCpuSeconds()
{
    timespec t {};
    ::clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
}

struct CpuUse
{
    double process = 0.0;       // % of one core, all threads
    double messageThread = 0.0; // % of one core, the host's message thread alone
    double wakeUps = 0.0;       // times per second the message loop woke to dispatch something
};

/** Runs the message loop for a period, sleeping between messages as a DAW's
    loop does (JUCE's runDispatchLoopUntil polls every millisecond instead,
    which would cost more than an idle editor), and returns the CPU used. */
CpuUse measureCpu (double seconds)
{
    struct PeriodEnd : juce::Timer
    {
        void timerCallback() override
        {
            stopTimer();
            over = true;
        }
        bool over = false;
    } periodEnd;

    const auto cpuBefore = processCpuSeconds();
    const auto threadBefore = threadCpuSeconds();
    const auto start = Clock::now();
    periodEnd.startTimer (juce::roundToInt (seconds * 1000.0));
    int wakeUps = 0;
    while (! periodEnd.over)
    {
        juce::dispatchNextMessageOnSystemQueue (false);
        ++wakeUps;
    }
    const auto wall = std::chrono::duration<double> (Clock::now() - start).count();
    return { 100.0 * (processCpuSeconds() - cpuBefore) / wall, 100.0 * (threadCpuSeconds() - threadBefore) / wall,
             (double) wakeUps / wall };
}

void runMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

/** A top-level window holding the hosted editor, as a DAW's plug-in window does. */
struct HostWindow : juce::Component
{
    HostWindow()
    {
        setOpaque (true);
        setTopLeftPosition (0, 0);
        addToDesktop (0);
    }
    ~HostWindow() override { close(); }

    /** Opens the editor and returns the milliseconds until it is constructed and on screen. */
    double open (juce::AudioProcessor& instance)
    {
        const auto start = Clock::now();
        editor.reset (instance.createEditorIfNeeded());
        if (editor == nullptr)
            return -1.0;
        addAndMakeVisible (*editor);
        setSize (editor->getWidth(), editor->getHeight());
        setVisible (true);
        runMessages (1);
        return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
    }

    void close()
    {
        if (editor != nullptr)
            removeChildComponent (editor.get());
        editor.reset();
        setVisible (false);
    }

    void childBoundsChanged (juce::Component* child) override
    {
        if (child != nullptr)
            setSize (child->getWidth(), child->getHeight());
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

/** The window's pixels as the X server shows them, embedded plug-in windows included. */
juce::Image captureWindow (juce::Component& window)
{
    auto* peer = window.getPeer();
    auto* display = XOpenDisplay (nullptr);
    if (peer == nullptr || display == nullptr)
        return {};

    XSync (display, False);
    const auto width = peer->getBounds().getWidth(), height = peer->getBounds().getHeight();
    auto* ximage = XGetImage (display, (Window) peer->getNativeHandle(), 0, 0, (unsigned) width, (unsigned) height, AllPlanes, ZPixmap);
    juce::Image image;
    if (ximage != nullptr)
    {
        const auto shift = [] (unsigned long mask) {
            int n = 0;
            while (mask != 0 && (mask & 1u) == 0)
            {
                mask >>= 1;
                ++n;
            }
            return n;
        };
        image = juce::Image (juce::Image::RGB, width, height, false);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                const auto pixel = XGetPixel (ximage, x, y);
                image.setPixelAt (x, y, juce::Colour ((juce::uint8) ((pixel & ximage->red_mask) >> shift (ximage->red_mask)), (juce::uint8) ((pixel & ximage->green_mask) >> shift (ximage->green_mask)), (juce::uint8) ((pixel & ximage->blue_mask) >> shift (ximage->blue_mask))));
            }
        XDestroyImage (ximage);
    }
    XCloseDisplay (display);
    return image;
}

int fail (const juce::String& message)
{
    std::cerr << "zeph-editorload: " << message << "\n";
    return 1;
}

} // namespace

int main (int argc, char** argv)
{
    juce::String plugin;
    bool lv2 = false;
    double seconds = 10.0;
    int rounds = 3;
    int opens = 10;
    juce::String shot;
    juce::String hold;
    float scale = 1.0f;
    std::vector<std::pair<juce::String, juce::String>> settings;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String a (argv[i]);
        const auto hasValue = i + 1 < argc && ! juce::String (argv[i + 1]).startsWith ("--");
        if (a == "--plugin" && hasValue)
            plugin = argv[++i];
        else if (a == "--lv2")
        {
            lv2 = true;
            if (hasValue)
                plugin = argv[++i];
        }
        else if (a == "--seconds" && hasValue)
            seconds = juce::String (argv[++i]).getDoubleValue();
        else if (a == "--rounds" && hasValue)
            rounds = juce::String (argv[++i]).getIntValue();
        else if (a == "--opens" && hasValue)
            opens = juce::String (argv[++i]).getIntValue();
        else if (a == "--hold" && hasValue && (juce::String (argv[i + 1]) == "idle" || juce::String (argv[i + 1]) == "playing"))
            hold = argv[++i];
        else if (a == "--shot" && hasValue)
            shot = argv[++i];
        else if (a == "--scale" && hasValue)
            scale = juce::String (argv[++i]).getFloatValue();
        else if (a == "--set" && hasValue && juce::String (argv[i + 1]).containsChar ('='))
        {
            const juce::String setting (argv[++i]);
            settings.emplace_back (setting.upToFirstOccurrenceOf ("=", false, false), setting.fromFirstOccurrenceOf ("=", false, false));
        }
        else
        {
            std::cerr << usage;
            return 64;
        }
    }
    if (seconds <= 0.0 || rounds < 1 || opens < 1 || scale <= 0.0f)
    {
        std::cerr << usage;
        return 64;
    }

    // The plug-in writes its session log, presets and scale file into a
    // private per-user folder, never into the user's own.
    auto configHome = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("zeph-editorload", "");
    configHome.createDirectory();
    ::setenv ("XDG_CONFIG_HOME", configHome.getFullPathName().toRawUTF8(), 1);

    // On a bare virtual display the atoms a window manager would make are
    // missing and JUCE passes atom 0 to the server, which ends the process;
    // make them first, and stay connected, since the server forgets its atoms
    // when its last client leaves.
    auto* atomKeeper = XOpenDisplay (nullptr);
    if (atomKeeper != nullptr)
    {
        for (const auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                                  "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                                  "_NET_ACTIVE_WINDOW", "_NET_WM_NAME", "_NET_WM_WINDOW_TYPE_NORMAL",
                                  "_NET_WM_WINDOW_TYPE_TOOLTIP", "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_STATE_SKIP_TASKBAR" })
            XInternAtom (atomKeeper, name, False);
        XSync (atomKeeper, False);
    }
    const std::unique_ptr<Display, int (*) (Display*)> keepConnected (atomKeeper, [] (Display* d) { return d != nullptr ? XCloseDisplay (d) : 0; });

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
            return fail ("no display; run under xvfb-run");

        zeph::tools::PluginHost host;
        auto format = zeph::tools::PluginHost::Format::vst3;
        if (plugin.isEmpty())
            plugin = lv2 ? juce::String (ZEPH_BUILT_LV2) : juce::String (ZEPH_BUILT_VST3);
        if (lv2)
        {
            // JUCE's LV2 host finds plug-ins by URI in the folders it has read;
            // the bundle's own folder is one of them from here on.
            host.addLv2Folder (juce::File (plugin).getParentDirectory());
            format = zeph::tools::PluginHost::Format::lv2;
            plugin = zeph::tools::PluginHost::defaultPlugin (format);
        }

        constexpr double sampleRate = 48000.0;
        constexpr int blockSize = 512;
        if (! host.load (plugin, format, sampleRate, blockSize))
            return fail (host.getLastError());
        for (const auto& [id, text] : settings)
            if (! host.setParameterFromText (id, text))
                return fail ("cannot set " + id + " to " + text);
        host.prepare (sampleRate, blockSize);
        auto& instance = *host.getInstance();

        HostWindow window;
        zeph::tools::GroovePlayer player (instance, sampleRate, blockSize);

        if (shot.isNotEmpty())
        {
            // The pointer parks in the screen's far corner, away from the window,
            // so no control is hovered and no tooltip shows.
            if (atomKeeper != nullptr)
            {
                const auto screen = DefaultScreen (atomKeeper);
                XWarpPointer (atomKeeper, None, RootWindow (atomKeeper, screen), 0, 0, 0, 0, DisplayWidth (atomKeeper, screen) - 1,
                              DisplayHeight (atomKeeper, screen) - 1);
                XSync (atomKeeper, False);
            }
            if (window.open (instance) < 0.0)
                return fail ("the plug-in gave no editor");
            player.start();
            runMessages (500);
            window.editor->setSize (juce::roundToInt (560.0f * scale), juce::roundToInt (480.0f * scale));
            runMessages (3000); // meters and read-out follow the groove for a few beats
            const auto image = captureWindow (window);
            player.stop();
            juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (shot));
            file.deleteFile();
            juce::FileOutputStream stream (file);
            if (! image.isValid() || ! stream.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, stream))
                return fail ("could not capture the window into " + shot);
            std::cout << "editor " << window.editor->getWidth() << " x " << window.editor->getHeight() << " saved as " << shot
                      << " (" << player.getBlocksProcessed() << " groove blocks played)\n";
            window.close();
            configHome.deleteRecursively();
            return 0;
        }

        if (hold.isNotEmpty())
        {
            if (window.open (instance) < 0.0)
                return fail ("the plug-in gave no editor");
            if (hold == "playing")
                player.start();
            runMessages (1500);
            const auto since = [] { return std::chrono::duration<double> (Clock::now() - launched).count(); };
            std::cout << "held from " << juce::String (since(), 3) << std::flush;
            const auto use = measureCpu (seconds);
            std::cout << " to " << juce::String (since(), 3) << " s after launch: editor open, "
                      << (hold == "playing" ? "groove playing" : "audio stopped") << "; process " << juce::String (use.process, 2)
                      << " %, host message thread " << juce::String (use.messageThread, 2) << " %, "
                      << juce::String (use.wakeUps, 1) << " wake-ups/s\n";
            player.stop();
            window.close();
            configHome.deleteRecursively();
            return 0;
        }

        // Opening times: the first opening builds what later ones reuse (typefaces, caches).
        std::vector<double> openMs;
        for (int i = 0; i < opens; ++i)
        {
            openMs.push_back (window.open (instance));
            if (openMs.back() < 0.0)
                return fail ("the plug-in gave no editor");
            runMessages (200);
            window.close();
            runMessages (100);
        }

        struct Row
        {
            const char* what;
            bool editorOpen, audio;
            std::vector<CpuUse> runs;
            bool emptyWindow = false;

            double median (double CpuUse::*figure) const
            {
                std::vector<double> values;
                for (const auto& run : runs)
                    values.push_back (run.*figure);
                std::sort (values.begin(), values.end());
                const auto n = values.size();
                return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
            }
        };
        std::vector<Row> rows { { "editor closed, audio stopped", false, false, {} },
                                { "editor open, audio stopped (idle)", true, false, {} },
                                { "editor closed, groove playing", false, true, {} },
                                { "editor open, groove playing", true, true, {} },
                                { "an empty JUCE window of the editor's size open instead, audio stopped", false, false, {}, true } };
        // The reference: what any open JUCE window costs here. JUCE 7's Linux
        // window runs a timer at the display's refresh rate for as long as it
        // exists (it paints only on that beat), whatever the window shows.
        struct EmptyWindow : juce::Component
        {
            void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkgrey); }
        };
        // The periods alternate round by round, so a slow minute of a shared
        // machine falls on every row alike instead of on one.
        for (int round = 0; round < rounds; ++round)
            for (auto& row : rows)
            {
                EmptyWindow empty;
                if (row.emptyWindow)
                {
                    empty.setBounds (600, 0, 560, 480);
                    empty.setOpaque (true);
                    empty.addToDesktop (0);
                    empty.setVisible (true);
                }
                if (row.editorOpen)
                    window.open (instance);
                if (row.audio)
                    player.start();
                runMessages (1500); // the editor's first paints and the player's start are not the steady state
                row.runs.push_back (measureCpu (seconds));
                player.stop();
                window.close();
                runMessages (300);
            }

        std::vector<double> repeated (openMs.begin() + 1, openMs.end());
        std::sort (repeated.begin(), repeated.end());
        std::cout << "format: " << (lv2 ? "LV2" : "VST3") << ", " << sampleRate << " Hz, " << blockSize << "-sample blocks\n";
        std::cout << "editor opening (constructed and shown): first " << juce::String (openMs.front(), 1) << " ms";
        if (! repeated.empty())
            std::cout << ", repeated (" << repeated.size() << ") median " << juce::String (repeated[repeated.size() / 2], 1)
                      << " ms, min " << juce::String (repeated.front(), 1) << " ms, max " << juce::String (repeated.back(), 1)
                      << " ms";
        std::cout << "\nCPU over " << seconds << " s each, median of " << rounds << " rounds, % of one core"
                  << " (process; host message thread; its wake-ups per second):\n";
        const auto both = [] (const Row& row) {
            return juce::String (row.median (&CpuUse::process), 2) + " %; " + juce::String (row.median (&CpuUse::messageThread), 2)
                   + " %; " + juce::String (row.median (&CpuUse::wakeUps), 1) + "/s";
        };
        for (const auto& row : rows)
            std::cout << "  " << row.what << ": " << both (row) << "\n";
        const auto added = [] (const Row& closed, const Row& open) {
            return juce::String (open.median (&CpuUse::process) - closed.median (&CpuUse::process), 2) + " %; "
                   + juce::String (open.median (&CpuUse::messageThread) - closed.median (&CpuUse::messageThread), 2) + " %";
        };
        std::cout << "  added by the open editor, idle: " << added (rows[0], rows[1]) << "\n";
        std::cout << "  added by the open editor, groove playing: " << added (rows[2], rows[3]) << "\n";
        std::cout << "  added by an empty JUCE window: " << added (rows[0], rows[4]) << "\n";
        std::cout << "  added by the open editor beyond an empty JUCE window, idle: " << added (rows[4], rows[1]) << "\n";
        std::cout << "groove blocks processed: " << player.getBlocksProcessed() << "\n";
    }

    configHome.deleteRecursively();
    return result;
}

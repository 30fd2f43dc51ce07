// zeph-hostshot: hosts the built plug-in (VST3, or LV2 through JUCE's LV2 host)
// the way a DAW does, opens its editor in a real window and saves a screenshot
// of the X display; or opens and closes the editor many times; or times its
// opening. Run it under xvfb-run on a machine without a display.

#include "X11Screen.h"
#include "tools/common/PluginHost.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <unistd.h>
#include <vector>

namespace
{
constexpr const char* usage =
    "usage: zeph-hostshot [options]\n"
    "  --plugin PATH        VST3 module (default: the one this build made)\n"
    "  --lv2 [BUNDLE]       host the LV2 instead, through JUCE's LV2 host (default bundle: the one this\n"
    "                       build made; it is linked into a private ~/.lv2)\n"
    "  --design WxH         the editor's design size (default 560x480)\n"
    "  --scale S            editor scale, applied by resizing the window as a host does (default 1)\n"
    "  --host-scale S       the host's content scale (VST3 setContentScaleFactor), on top of --scale\n"
    "  --set ID=TEXT        set a parameter as host automation does, from the plug-in's own text (repeatable)\n"
    "  --click X,Y          click at a point given in design coordinates (repeatable, in order)\n"
    "  --key NAME           press a key by X keysym name, e.g. Escape or Tab (repeatable, after the clicks)\n"
    "  --panel              click the editor shell's preset-name button (opens the preset panel)\n"
    "  --menu               click the editor shell's settings button (opens the settings menu)\n"
    "  --settle MS          time for the window to settle before and after each action (default 600)\n"
    "  --out FILE.png       save a screenshot of every mapped window (editor and open menus)\n"
    "  --cycles N           open and close the editor N times in this process and report what the\n"
    "                       plug-in's session log and the process's memory say; with --click, --panel\n"
    "                       or --menu each editor is closed right after those clicks (at 100 %)\n"
    "  --time N             open the editor N times and print the opening times\n"
    "  --grab FILE.png      only save a screenshot of the display's windows (e.g. a Standalone)\n"
    "  --wait MS            with --grab: wait this long first (default 0)\n";

// Everything the command line can set, with the defaults that hold when an option is absent. An
// empty plugin means the module this build made; an empty out or grab, or a zero cycles or
// timeRuns, means that result was not asked for. Clicks are kept in design coordinates until they
// are sent.
struct Options
{
    juce::String plugin;
    bool lv2 = false;
    int designWidth = 560, designHeight = 480;
    float scale = 1.0f, hostScale = 1.0f;
    std::vector<std::pair<juce::String, juce::String>> parameters;
    std::vector<juce::Point<float>> clicks;
    std::vector<juce::String> keys;
    int settleMs = 600;
    juce::String out, grab;
    int cycles = 0, timeRuns = 0, waitMs = 0;
};

// Prints the reason and hands back 1, so that a caller can report and leave in one return
// statement.
int fail (const juce::String& message)
{
    std::cerr << "zeph-hostshot: " << message << "\n";
    return 1;
}

// Resizes, paints and X events are handled on this thread's message loop, so a plain sleep would
// leave them waiting. Running the loop for the given time both waits and lets them happen.
void runMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

/** Resident memory of this process in kB. */
long residentKb()
{
    // The second number in statm counts resident pages, not bytes: with 4096-byte pages, 25000
    // pages give 25000 * 4 = 100000 kB. If the file cannot be opened the result is 0.
    std::ifstream statm ("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf (_SC_PAGESIZE) / 1024);
}

/** A top-level window that holds the hosted editor and follows its size, as a DAW's plug-in window does. */
struct HostWindow : juce::Component
{
    HostWindow()
    {
        // An opaque component has to cover its whole area itself, which the black fill in paint
        // does.
        setOpaque (true);
        setTopLeftPosition (0, 0);
        addToDesktop (0);
    }
    // The editor has to go before the processor it belongs to. The functions below keep the window
    // as a local and only borrow the host, so the window dies first even when they return early.
    ~HostWindow() override { closeEditor(); }

    // The window owns the editor it gets from the instance and takes over its size. If there is
    // none, editor stays null and the window is left as it was, so the caller tests editor before
    // using it.
    void open (juce::AudioProcessor& instance)
    {
        editor.reset (instance.createEditorIfNeeded());
        if (editor == nullptr)
            return;
        addAndMakeVisible (*editor);
        setSize (editor->getWidth(), editor->getHeight());
        setVisible (true);
    }

    void closeEditor()
    {
        // Detaching comes before the delete, so the window does not keep a dying child. With no
        // editor this does nothing, which lets the destructor run it again after an explicit
        // close.
        if (editor != nullptr)
            removeChildComponent (editor.get());
        editor.reset();
    }

    void childBoundsChanged (juce::Component* child) override
    {
        // Called by JUCE when the editor's bounds change, for instance through the setSize in
        // screenshot. Without it the window would keep its first size and cut off an editor that
        // grew.
        if (child != nullptr)
            setSize (child->getWidth(), child->getHeight());
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

// Walks the arguments once from left to right. Clicks, keys and parameters are appended in that
// order; for the other options the last one given counts. Returns false for an unknown option, and
// main then prints the usage text. --menu works out its x from the design width read so far, so
// --design 800x600 has to come before it to put the click at 800 - 26 = 774.
bool parse (const juce::StringArray& args, Options& options)
{
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        // Takes the following argument by moving i onto it, so the loop does not read it as an
        // option. After the last argument it gives an empty string, which the numeric options read
        // as 0.
        const auto next = [&]() -> juce::String { return i + 1 < args.size() ? args[++i] : juce::String(); };

        if (a == "--plugin")
            options.plugin = next();
        else if (a == "--lv2")
        {
            options.lv2 = true;
            // The bundle is optional: an argument that starts with two dashes is the next option
            // and stays for the loop to read.
            if (i + 1 < args.size() && ! args[i + 1].startsWith ("--"))
                options.plugin = next();
        }
        else if (a == "--design")
        {
            // "560x480" splits into 560 and 480. If the "x" or the second number is absent,
            // size[1] is an empty string and the height becomes 0, which the check at the end
            // refuses.
            const auto size = juce::StringArray::fromTokens (next(), "x", "");
            options.designWidth = size[0].getIntValue();
            options.designHeight = size[1].getIntValue();
        }
        else if (a == "--scale")
            options.scale = next().getFloatValue();
        else if (a == "--host-scale")
            options.hostScale = next().getFloatValue();
        else if (a == "--set")
        {
            // Splits at the first equals sign, so "drive=6 dB" gives the id "drive" and the text
            // "6 dB", and the text may hold further equals signs. Without one, the whole argument
            // is the id and the text is empty.
            const auto pair = next();
            options.parameters.emplace_back (pair.upToFirstOccurrenceOf ("=", false, false),
                                             pair.fromFirstOccurrenceOf ("=", false, false));
        }
        else if (a == "--click")
        {
            const auto point = juce::StringArray::fromTokens (next(), ",", "");
            options.clicks.emplace_back (point[0].getFloatValue(), point[1].getFloatValue());
        }
        else if (a == "--key")
            options.keys.push_back (next());
        else if (a == "--panel")
            options.clicks.emplace_back (280.0f, 28.0f);
        else if (a == "--menu")
            options.clicks.emplace_back ((float) options.designWidth - 26.0f, 28.0f);
        else if (a == "--settle")
            options.settleMs = next().getIntValue();
        else if (a == "--out")
            options.out = next();
        else if (a == "--cycles")
            options.cycles = next().getIntValue();
        else if (a == "--time")
            options.timeRuns = next().getIntValue();
        else if (a == "--grab")
            options.grab = next();
        else if (a == "--wait")
            options.waitMs = next().getIntValue();
        else
            return false;
    }
    // Text that is not a number reads as 0, so this check also catches a mistyped size or scale.
    return options.designWidth > 0 && options.designHeight > 0 && options.scale > 0.0f && options.hostScale > 0.0f;
}

bool savePng (const juce::Image& image, const juce::String& path)
{
    // A failed capture arrives here as an invalid image and is reported like a file that could not
    // be written.
    if (! image.isValid())
        return false;

    juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (path));
    // FileOutputStream appends to a file that exists, so an older picture has to go first or the
    // new PNG would end up behind it.
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;
    return stream.openedOk() && png.writeImageToStream (image, stream);
}

/** The plug-in's session log of this process (its per-user folder is ours, see main). */
juce::File sessionLog()
{
    // Reads the variable that main sets before JUCE starts, so this must not be called earlier.
    // The process id in the name picks the log of this run.
    const auto config = juce::File (juce::String (std::getenv ("XDG_CONFIG_HOME")));
    return config.getChildFile ("Zeph Audio/diag").getChildFile ("ZephClipper-" + juce::String (getpid()) + ".log");
}

int countLines (const juce::String& log, const juce::String& text)
{
    // Counts lines, not occurrences: a line that holds the text twice adds 1.
    int count = 0;
    for (const auto& line : juce::StringArray::fromLines (log))
        count += line.contains (text) ? 1 : 0;
    return count;
}

// Opens the editor, brings it to size, plays the clicks and then the keys, and captures the screen
// while any menu they opened still shows. The message loop runs after each step because the next
// one depends on its outcome: a click sent before a resize has been handled would land on the old
// layout.
int screenshot (zeph::tools::PluginHost& host, const Options& options, zeph::tools::X11Screen& screen)
{
    // No hover effects or tooltips unless a click asks for them.
    screen.parkPointer();

    HostWindow window;
    window.open (*host.getInstance());
    if (window.editor == nullptr)
        return fail ("the plug-in gave no editor");

    runMessages (options.settleMs);

    // The two scales multiply: a 560 x 480 design with --scale 1.5 and --host-scale 2 gives a
    // factor of 3 and an editor of 1680 x 1440.
    const auto totalScale = options.scale * options.hostScale;
    if (options.hostScale != 1.0f)
    {
        // The host scale goes in before the resize below. That setSize gives an absolute size with
        // both scales in it, so it settles the final size whatever the editor did on its own here.
        window.editor->setScaleFactor (options.hostScale);
        runMessages (options.settleMs);
    }

    window.editor->setSize (juce::roundToInt ((float) options.designWidth * totalScale),
                            juce::roundToInt ((float) options.designHeight * totalScale));
    runMessages (options.settleMs);

    for (const auto& point : options.clicks)
    {
        // The position is read again for each click, in case the one before moved the editor. At a
        // total scale of 3, the design point 280,28 lands 840,84 from the editor's corner.
        const auto origin = window.editor->getScreenPosition();
        screen.click (origin + (point * totalScale).roundToInt());
        runMessages (options.settleMs);
    }
    for (const auto& key : options.keys)
    {
        screen.pressKey (key.toRawUTF8());
        runMessages (options.settleMs);
    }

    // The area is measured after the actions, so that open menus outside the editor widen it, and
    // the picture is taken before anything closes.
    const auto area = screen.mappedWindowsArea();
    const auto image = screen.capture (area);
    std::cout << "editor " << window.editor->getWidth() << " x " << window.editor->getHeight() << ", captured "
              << area.toString() << "\n";

    // Close any menu the actions opened before the editor goes.
    if (! options.clicks.empty())
    {
        screen.pressKey ("Escape");
        runMessages (100);
    }
    window.closeEditor();
    runMessages (100);

    // The picture is already in memory, so it can be written after the editor has gone. Without
    // --out the run still goes through all the steps and returns 0.
    if (options.out.isNotEmpty() && ! savePng (image, options.out))
        return fail ("could not write " + options.out);
    return 0;
}

// Opens and closes the editor in one window over and over, then judges the run by the plug-in's
// own session log. Returns 0 if the log agrees, 2 if it does not and 1 if no editor came.
int cycles (zeph::tools::PluginHost& host, const Options& options, zeph::tools::X11Screen& screen)
{
    HostWindow window;
    long warmKb = 0;
    // The first openings also pay for things that are set up once, so the memory baseline is taken
    // after five cycles, or after the last one if fewer were asked for. With --cycles 3 both
    // memory figures therefore follow the third cycle.
    const auto warmUp = juce::jmin (5, options.cycles);

    for (int i = 0; i < options.cycles; ++i)
    {
        window.open (*host.getInstance());
        if (window.editor == nullptr)
            return fail ("the plug-in gave no editor");
        runMessages (60);

        // With --menu or --panel the editor goes while its menu or panel is open.
        for (const auto& point : options.clicks)
        {
            // The editor keeps the size it opened with, so design coordinates are used unscaled
            // here, unlike in screenshot.
            screen.click (window.editor->getScreenPosition() + point.roundToInt());
            runMessages (options.settleMs);
        }
        window.closeEditor();
        runMessages (20);

        if (i + 1 == warmUp)
            warmKb = residentKb();
    }
    // Gives work that was put off during the last close time to finish before the log and the
    // second memory figure are read.
    runMessages (200);

    const auto log = sessionLog().loadFileAsString();
    const auto opened = countLines (log, "editor OPEN");
    const auto closed = countLines (log, "editor CLOSE");
    const auto builds = countLines (log, "typeface cache BUILD");
    juce::String lastClose;
    for (const auto& line : juce::StringArray::fromLines (log))
        if (line.contains ("editor CLOSE"))
            lastClose = line;

    std::cout << "cycles " << options.cycles << ": editor OPEN lines " << opened << ", CLOSE lines " << closed
              << ", typeface cache BUILD lines " << builds << "\n"
              << "last close: " << lastClose.trim() << "\n"
              << "resident memory after " << warmUp << " cycles " << warmKb << " kB, after " << options.cycles
              << " cycles " << residentKb() << " kB\n";

    const auto endsAtZero = lastClose.contains ("(now 0)");
    // A good run of 20 cycles logs 20 opens and 20 closes, builds the typeface cache once for the
    // whole process, and its last close line reports "(now 0)". The memory figures are printed but
    // do not decide the result.
    return (opened == options.cycles && closed == options.cycles && builds == 1 && endsAtZero) ? 0 : 2;
}

// Takes two times from the same start: until the editor object exists, and until it is also in a
// visible window and the message loop has run briefly. The steps of HostWindow::open are written
// out here so that the clock can be read between them.
int timing (zeph::tools::PluginHost& host, const Options& options)
{
    using Clock = std::chrono::steady_clock;
    HostWindow window;
    std::vector<double> constructMs, shownMs;

    for (int i = 0; i < options.timeRuns; ++i)
    {
        const auto start = Clock::now();
        window.editor.reset (host.getInstance()->createEditorIfNeeded());
        const auto constructed = Clock::now();
        window.addAndMakeVisible (*window.editor);
        window.setSize (window.editor->getWidth(), window.editor->getHeight());
        window.setVisible (true);
        runMessages (1);
        const auto shown = Clock::now();

        constructMs.push_back (std::chrono::duration<double, std::milli> (constructed - start).count());
        shownMs.push_back (std::chrono::duration<double, std::milli> (shown - start).count());

        // These waits lie outside the measured span. They let the editor finish its first work and
        // then its closing, so that neither is charged to the next run.
        runMessages (50);
        window.closeEditor();
        runMessages (20);
    }

    // Expects at least one value, which holds because main calls timing only for a positive count.
    // The first opening is printed apart, since it includes one-time set-up that would distort the
    // figures of the repeats.
    const auto report = [] (const char* what, std::vector<double> values) {
        std::cout << what << ": first " << juce::String (values.front(), 2) << " ms";
        if (values.size() > 1)
        {
            // Of five runs the last four are sorted and entry 4 / 2 = 2 is printed, the third
            // smallest. For an even count the median is thus the upper of the two middle values.
            std::vector<double> rest (values.begin() + 1, values.end());
            std::sort (rest.begin(), rest.end());
            std::cout << ", repeated (" << rest.size() << ") median " << juce::String (rest[rest.size() / 2], 2)
                      << " ms, min " << juce::String (rest.front(), 2) << " ms, max "
                      << juce::String (rest.back(), 2) << " ms";
        }
        std::cout << "\n";
    };
    report ("editor constructed", constructMs);
    report ("editor constructed and shown", shownMs);
    return 0;
}

} // namespace

int main (int argc, char** argv)
{
    Options options;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    // An empty command line passes parse with its defaults, so it is tested separately to show the
    // usage text.
    if (! parse (args, options) || args.isEmpty())
    {
        std::cerr << usage;
        return 64;
    }

    zeph::tools::X11Screen screen;
    if (! screen.isOpen())
        return fail ("no X display; run under xvfb-run");

    // The plug-in writes its session log, presets and scale file into a
    // private per-user folder, never into the user's own.
    auto configHome = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("zeph-hostshot", "");
    // The folder's name was free a moment ago, so this run starts without a log or settings from
    // another one. The variable is set before JUCE starts and before the plug-in is loaded, so
    // both see the new place.
    configHome.createDirectory();
    ::setenv ("XDG_CONFIG_HOME", configHome.getFullPathName().toRawUTF8(), 1);

    // JUCE and the plug-in host live inside this lambda, so both are shut down on every way out of
    // it before the folder they may write to is deleted.
    const auto run = [&]() -> int {
        juce::ScopedJuceInitialiser_GUI juce;

        // --grab wins over the other modes and loads no plug-in: it takes a picture of whatever
        // another program shows on the display.
        if (options.grab.isNotEmpty())
        {
            // Away from wherever the application opens its window, so no
            // control is hovered and no tooltip shows.
            screen.parkPointer();
            runMessages (options.waitMs);
            const auto area = screen.mappedWindowsArea();
            std::cout << "captured " << area.toString() << "\n";
            return savePng (screen.capture (area), options.grab) ? 0 : fail ("could not write " + options.grab);
        }

        auto format = zeph::tools::PluginHost::Format::vst3;
        auto plugin = options.plugin.isNotEmpty() ? options.plugin : juce::String (ZEPH_BUILT_VST3);

        if (options.lv2)
        {
            // JUCE's LV2 host looks in ~/.lv2 when it starts: a private home holds a link to the bundle.
            const juce::File bundle (options.plugin.isNotEmpty() ? options.plugin : juce::String (ZEPH_BUILT_LV2));
            const auto lv2Folder = configHome.getChildFile (".lv2");
            lv2Folder.createDirectory();
            bundle.createSymbolicLink (lv2Folder.getChildFile (bundle.getFileName()), true);
            ::setenv ("HOME", configHome.getFullPathName().toRawUTF8(), 1);
            format = zeph::tools::PluginHost::Format::lv2;
            // For LV2 the path given on the command line only chooses the bundle to link. What
            // gets loaded is the name defaultPlugin returns. HOME has to be changed before the
            // host below is made.
            plugin = zeph::tools::PluginHost::defaultPlugin (format);
        }

        zeph::tools::PluginHost host;

        if (! host.load (plugin, format, 48000.0, 512))
            return fail (host.getLastError());
        host.prepare (48000.0, 512);

        // Parameters are set after prepare, on a plug-in that is ready to run, as automation
        // would. An id the host refuses ends the run, so a mistyped name cannot give a picture of
        // the wrong state.
        for (const auto& [id, text] : options.parameters)
            if (! host.setParameterFromText (id, text))
                return fail ("no parameter " + id);

        // If both are given, --cycles wins over --time; with neither, the run is a screenshot.
        if (options.cycles > 0)
            return cycles (host, options, screen);
        if (options.timeRuns > 0)
            return timing (host, options);
        return screenshot (host, options, screen);
    };

    const auto result = run();
    configHome.deleteRecursively();
    return result;
}

/*
 * Opens the editor shell on real clipper processors and checks its frame, scaling, scale file,
 * scrim, preset panel, tooltips and diagnostics. Nearly all expected sizes derive from one design
 * size of 560 by 480: the shell's own size yields a scale, which goes into root's transform and
 * the processor's editorScale at once and into the scale file after a quiet period or on closing.
 * The scale file is shared by all tests, so the fixture removes it before and after each one.
 * Anything that arrives through timers or from other threads is awaited by running the message
 * loop.
 */
#include "core/Diagnostics.h"
#include "gui/zeph_EditorShell.h"
#include "gui/zeph_ScaleFile.h"
#include "plugins/zephclipper/Processor.h"
#include "support/ControlTestUtils.h"
#include "support/ProcessorTestUtils.h"
#include "FrameTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <sys/stat.h>
#include <thread>

namespace
{

using zeph::gui::EditorShell;
using zeph::plugins::zephclipper::Processor;

// Used both for the shell built here and to check the accent of the editor the clipper creates
// itself.
constexpr juce::uint32 clipperRed = 0xFFD03A2E;

/** The shell a derived editor builds on, opened for a clipper. */
struct Shell : EditorShell
{
    // 560 by 480 is the design size at scale 1; the window sizes expected below are multiples of
    // it, such as 700 by 600 at 1.25.
    explicit Shell (zeph::core::ProcessorBase& p) : EditorShell (p, juce::Colour (clipperRed), 560, 480) {}

    using EditorShell::corner;
    using EditorShell::hostFreeCornerConstrainer;
    using EditorShell::scrim;
    using EditorShell::tooltipLayer;
};

// The path is looked up anew on each call and is the same one the shell uses, so two test runs
// sharing a configuration folder would disturb each other.
juce::File scaleFile() { return zeph::gui::ScaleFile::locate ("ZephClipper"); }

void writeScaleFile (const std::string& content)
{
    // The folder may not exist yet on a fresh account, and writing the file does not create it.
    scaleFile().getParentDirectory().createDirectory();
    scaleFile().replaceWithData (content.data(), content.size());
    // JUCE's replaceWithData deletes the file when given no bytes, so an empty file has to be
    // created separately; otherwise the "empty file" case would test a missing one.
    if (content.empty())
        scaleFile().create();
}

/** Every test starts without a scale file and leaves none behind. */
struct ShellTest : ::testing::Test
{
    // Also clears away a FIFO left by an aborted run, and does no harm when nothing is there.
    void SetUp() override { scaleFile().deleteRecursively(); }
    // Runs after the test body's locals are destroyed, so it also removes the file a shell writes
    // while closing.
    void TearDown() override { scaleFile().deleteRecursively(); }
};

// In this transform mat00 and mat11 are the horizontal and vertical scale, mat02 and mat12 the
// offset of the frame inside the window.
juce::AffineTransform rootTransform (Shell& shell) { return shell.getRoot().getTransform(); }

TEST_F (ShellTest, LaysOutTheFrameOnceInDesignCoordinates)
{
    Processor processor;
    Shell shell (processor);
    ASSERT_EQ (shell.getBounds(), juce::Rectangle<int> (0, 0, 560, 480));

    // The header's 56 and the bottom bar's 44 leave 480 - 56 - 44 = 380 for the body. The panel is
    // centred, (560 - 290) / 2 = 135, and starts 6 below the header. The corner keeps 2 pixels
    // from the window's edges: 560 - 16 - 2 = 542.
    const std::pair<juce::Component*, juce::Rectangle<int>> cases[] = {
        { &shell.getRoot(), { 0, 0, 560, 480 } },
        { &shell.getHeaderBar(), { 0, 0, 560, 56 } },
        { &shell.body, { 0, 56, 560, 380 } },
        { &shell.getScrim(), { 0, 56, 560, 380 } },
        { &shell.bottomBar, { 0, 436, 560, 44 } },
        { &shell.getPresetPanel(), { 135, 62, 290, 260 } },
        { shell.corner.get(), { 542, 462, 16, 16 } },
    };
    for (const auto& [component, bounds] : cases)
        EXPECT_EQ (component->getBounds(), bounds) << component->getName();

    EXPECT_TRUE ((bool) shell.getRoot().getProperties()["zephRoot"]);
    EXPECT_EQ (shell.corner->getParentComponent(), &shell) << "the corner is not scaled with root";

    // Drawing order inside root, and what starts hidden.
    const auto& children = shell.getRoot().getChildren();
    // JUCE paints children in this order, the last on top. The scrim therefore dims the body but
    // not the bottom bar, and tooltips appear above the preset panel.
    ASSERT_EQ (children.size(), 6);
    EXPECT_EQ (children[0], &shell.getHeaderBar());
    EXPECT_EQ (children[1], &shell.body);
    EXPECT_EQ (children[2], &shell.getScrim());
    EXPECT_EQ (children[3], &shell.bottomBar);
    EXPECT_EQ (children[4], &shell.getPresetPanel());
    EXPECT_EQ (children[5], &shell.getTooltipLayer());
    EXPECT_FALSE (shell.getPresetPanel().isVisible());
    EXPECT_FALSE (shell.getScrim().isVisible());
    EXPECT_FALSE (shell.getTooltipLayer().isVisible());
    // Both start as true, so the check below passes only if the call really sets them to false.
    bool clicksOnScrim = true, clicksOnChildren = true;
    shell.getScrim().getInterceptsMouseClicks (clicksOnScrim, clicksOnChildren);
    EXPECT_FALSE (clicksOnScrim || clicksOnChildren) << "controls under the scrim stay usable";
}

TEST_F (ShellTest, StartingScaleFromTheFileOrTheProject)
{
    struct Case
    {
        const char* what;
        // No value means that no file exists, which is a different case from a file with empty
        // content.
        std::optional<std::string> file;
        float stored;
        int width, height;
    };
    // A file value just past an edge is accepted and limited: 0.74 opens at 0.75, that is 420 by
    // 360. One further out, such as 2.02, is ignored and the stored 1.25 applies, giving 700 by
    // 600. A stored value is limited however far out it is, 3.0 to 2.0, but one that is not finite
    // falls back to 1.
    const Case cases[] = {
        { "file at the lower edge", "0.7400", 1.0f, 420, 360 },
        { "file at the upper edge", "2.0100", 1.0f, 1120, 960 },
        { "file wins over the project", "1.5000", 1.25f, 840, 720 },
        { "file out of range", "2.02", 1.25f, 700, 600 },
        { "file with a word", "huge", 1.25f, 700, 600 },
        { "empty file", "", 1.25f, 700, 600 },
        { "file with nan", "nan", 1.25f, 700, 600 },
        { "no file, stored too large", std::nullopt, 3.0f, 1120, 960 },
        { "no file, stored too small", std::nullopt, 0.1f, 420, 360 },
        { "no file, stored not a number", std::nullopt, std::numeric_limits<float>::quiet_NaN(), 560, 480 },
        { "no file, stored infinite", std::nullopt, std::numeric_limits<float>::infinity(), 560, 480 },
    };

    for (const auto& c : cases)
    {
        // The shell of the previous round wrote its scale on closing; left in place, that file
        // would win over the stored value of this round.
        scaleFile().deleteRecursively();
        if (c.file)
            writeScaleFile (*c.file);

        Processor processor;
        // Has to be set before the shell is built, because the constructor picks the starting
        // scale.
        processor.getStateManager().editorScale = c.stored;
        Shell shell (processor);

        EXPECT_EQ (shell.getWidth(), c.width) << c.what;
        EXPECT_EQ (shell.getHeight(), c.height) << c.what;
        EXPECT_FLOAT_EQ (rootTransform (shell).mat00, (float) c.width / 560.0f) << c.what;
        // The scale that was chosen goes back into the processor's state, so a file that wins over
        // the project also replaces the project's value.
        EXPECT_FLOAT_EQ (processor.getStateManager().editorScale.load(), (float) c.width / 560.0f) << c.what;
    }
}

TEST_F (ShellTest, AFifoInPlaceOfTheScaleFileIsIgnored)
{
    scaleFile().getParentDirectory().createDirectory();
    // Opening a FIFO for reading normally blocks until somebody writes to it, so a shell that
    // simply read this path would hang here. SetUp has cleared the path, which mkfifo needs to
    // succeed.
    ASSERT_EQ (::mkfifo (scaleFile().getFullPathName().toRawUTF8(), 0600), 0);

    Processor processor;
    processor.getStateManager().editorScale = 1.25f;
    auto shell = std::make_unique<Shell> (processor);
    EXPECT_EQ (shell->getWidth(), 700);

    // Closing replaces the FIFO with the scale instead of blocking on it.
    shell.reset();
    EXPECT_TRUE (scaleFile().existsAsFile());
    EXPECT_EQ (scaleFile().loadFileAsString(), "1.2500");
}

TEST_F (ShellTest, SmallestScalePlacesTheCornerInTheWindow)
{
    writeScaleFile ("0.75");
    Processor processor;
    Shell shell (processor);
    EXPECT_EQ (shell.getBounds(), juce::Rectangle<int> (0, 0, 420, 360));
    EXPECT_FLOAT_EQ (rootTransform (shell).mat00, 0.75f);
    EXPECT_EQ (shell.corner->getBounds(), juce::Rectangle<int> (402, 342, 16, 16));

    // The limits and the aspect ratio the host and the corner are held to.
    auto* constrainer = shell.getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_EQ (constrainer->getMinimumWidth(), 420);
    EXPECT_EQ (constrainer->getMinimumHeight(), 360);
    EXPECT_EQ (constrainer->getMaximumWidth(), 1120);
    EXPECT_EQ (constrainer->getMaximumHeight(), 960);
    // The design's ratio, held where a float computation of a height from a
    // width (JUCE's VST3 wrapper) never comes out above the exact height.
    const auto ratio = constrainer->getFixedAspectRatio();
    // The tolerance leaves room for a ratio held slightly above 7 / 6. A larger ratio gives a
    // smaller height, so 700 pixels of width yield 600 or a trace less, never more.
    EXPECT_NEAR (ratio, 560.0 / 480.0, 1.0e-6);
    for (const auto width : { 420, 560, 700, 840, 1120 })
        EXPECT_LE ((float) width / (float) ratio, (float) width * 480.0f / 560.0f) << width;
}

TEST_F (ShellTest, ResizingScalesRootAndSavesTheScaleAfterAQuietPeriod)
{
    Processor processor;
    // Held by pointer so that the test can close the editor midway and look at what it wrote.
    auto shell = std::make_unique<Shell> (processor);
    EXPECT_TRUE (shell->isScaleWritePending()) << "opening writes the file a little later";

    shell->setSize (700, 600);
    EXPECT_FLOAT_EQ (processor.getStateManager().editorScale.load(), 1.25f);
    EXPECT_FLOAT_EQ (rootTransform (*shell).mat00, 1.25f);
    EXPECT_FLOAT_EQ (rootTransform (*shell).mat11, 1.25f);
    EXPECT_EQ (shell->getHeaderBar().getBounds(), juce::Rectangle<int> (0, 0, 560, 56)) << "children keep their design bounds";
    EXPECT_EQ (shell->corner->getBounds(), juce::Rectangle<int> (682, 582, 16, 16));

    ASSERT_TRUE (shell->isScaleWritePending());
    EXPECT_FALSE (scaleFile().exists()) << "not on every step of a drag";
    // Runs the message loop until the timer has written the file; 700 / 560 is stored with four
    // decimals.
    ASSERT_TRUE (zeph::test::runMessagesUntil ([&] { return ! shell->isScaleWritePending(); }));
    EXPECT_EQ (scaleFile().loadFileAsString(), "1.2500");

    // The menu's sizes are applied directly.
    shell->getHeaderBar().onScaleChosen (1.5f);
    EXPECT_EQ (shell->getBounds(), juce::Rectangle<int> (0, 0, 840, 720));

    // Closing writes at once, also within the quiet period.
    shell->setSize (1120, 960);
    // Overwritten on purpose: only a write made while closing can turn this text into the new
    // scale, 1120 / 560 = 2.
    scaleFile().replaceWithText ("stale");
    shell.reset();
    EXPECT_EQ (scaleFile().loadFileAsString(), "2.0000");
}

TEST_F (ShellTest, AWindowOffTheAspectRatioIsScaledByTheSmallerFactorAndCentred)
{
    Processor processor;
    Shell shell (processor);

    struct Case
    {
        int width, height;
        float scaleX, scaleY;
        float x, y;
    };
    // The smaller of width / 560 and height / 480 is used on both axes and the rest is split
    // evenly. 840 by 600 gives 1.5 and 1.25, so the frame is 700 wide and starts at (840 - 700) /
    // 2 = 70. Offsets are whole pixels: at 300 by 300 the frame is 257.1 high and 21.4 becomes 21.
    // At 560 by 483 half of the 3 spare pixels becomes 1.
    const Case cases[] = {
        { 1000, 480, 1.0f, 1.0f, 220.0f, 0.0f }, // too wide: height decides
        { 560, 700, 1.0f, 1.0f, 0.0f, 110.0f },  // too tall: width decides
        { 840, 600, 1.25f, 1.25f, 70.0f, 0.0f },
        { 3000, 3000, 2.0f, 2.0f, 940.0f, 1020.0f }, // beyond the largest scale: centred at 200 %
        { 300, 300, 300.0f / 560.0f, 300.0f / 560.0f, 0.0f, 21.0f },
        // A host's rounding, a pixel off the ratio: filled, no hairline gap.
        { 560, 481, 1.0f, 481.0f / 480.0f, 0.0f, 0.0f },
        { 701, 600, 701.0f / 560.0f, 1.25f, 0.0f, 0.0f },
        // Two pixels off is a different ratio: centred.
        { 560, 483, 1.0f, 1.0f, 0.0f, 1.0f },
    };
    for (const auto& c : cases)
    {
        shell.setSize (c.width, c.height);
        const auto t = rootTransform (shell);
        const auto where = juce::String (c.width) + " x " + juce::String (c.height);
        EXPECT_FLOAT_EQ (t.mat00, c.scaleX) << where;
        EXPECT_FLOAT_EQ (t.mat11, c.scaleY) << where;
        EXPECT_FLOAT_EQ (t.mat02, c.x) << where;
        EXPECT_FLOAT_EQ (t.mat12, c.y) << where;
        // The stored scale stays within 0.75 and 2 even where the frame is drawn smaller: the 300
        // by 300 window draws at about 0.54 but stores 0.75.
        EXPECT_FLOAT_EQ (processor.getStateManager().editorScale.load(),
                         juce::jlimit (0.75f, 2.0f, juce::jmin (c.scaleX, c.scaleY)))
            << where;
        EXPECT_EQ (shell.corner->getBounds(), juce::Rectangle<int> (c.width - 18, c.height - 18, 16, 16)) << where;
    }
}

// In an LV2 host the editor's own sizes (settings menu, corner) are what the
// host's window takes, both ways; a size the host sets is taken as it is and
// the whole frame fitted into it.
TEST_F (ShellTest, InAnLv2HostTheEditorTakesAnySizeItIsGivenAndAsksForItsOwn)
{
    // The processor takes its wrapper type from this setting while it is constructed. It is reset
    // right afterwards so that processors created later in the run do not count as LV2.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_LV2);
    Processor processor;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    Shell shell (processor);

    EXPECT_FALSE (shell.isResizable()) << "the host's window is told to follow the editor";

    // JUCE's LV2 UI hands the host's area to setBoundsConstrained.
    struct Case
    {
        int width, height;
        float scale;
    };
    // Height decides in all three: for 600 by 490 the factors are 1.071 and 1.021. The last one,
    // at about 0.417, lies below the smallest scale the menu and the corner allow and is still
    // drawn whole.
    for (const auto& c : { Case { 600, 490, 490.0f / 480.0f }, Case { 700, 520, 520.0f / 480.0f }, Case { 300, 200, 200.0f / 480.0f } })
    {
        const auto where = juce::String (c.width) + " x " + juce::String (c.height);
        shell.setBoundsConstrained ({ 0, 0, c.width, c.height });
        EXPECT_EQ (shell.getBounds(), juce::Rectangle<int> (0, 0, c.width, c.height)) << where;
        const auto t = rootTransform (shell);
        EXPECT_FLOAT_EQ (t.mat00, c.scale) << where;
        EXPECT_FLOAT_EQ (t.mat11, c.scale) << where;
        // getBounds() leaves out root's own transform, so applying it gives the area the frame
        // covers in the window. The small margin absorbs float rounding.
        const auto frame = shell.getRoot().getBounds().toFloat().transformedBy (t);
        EXPECT_TRUE (shell.getLocalBounds().toFloat().expanded (0.01f).contains (frame)) << where << ": nothing cut off, frame " << frame.toString();
    }

    shell.getHeaderBar().onScaleChosen (2.0f);
    EXPECT_EQ (shell.getBounds(), juce::Rectangle<int> (0, 0, 1120, 960));
    shell.getHeaderBar().onScaleChosen (1.0f);
    EXPECT_EQ (shell.getBounds(), juce::Rectangle<int> (0, 0, 560, 480));

    // The corner keeps the limits and the ratio.
    const auto& corner = shell.hostFreeCornerConstrainer;
    EXPECT_EQ (corner.getMinimumWidth(), 420);
    EXPECT_EQ (corner.getMaximumHeight(), 960);
    // Without a constrainer setBoundsConstrained passes the size through unchanged, which is what
    // the sizes above depend on; the limits live in the corner's own constrainer instead.
    EXPECT_EQ (shell.getConstrainer(), nullptr) << "a size the host sets is taken as it is";
    EXPECT_NEAR (corner.getFixedAspectRatio(), 560.0 / 480.0, 1.0e-6);
}

TEST_F (ShellTest, HostScaleCombinesWithTheEditorsOwnScale)
{
    Processor processor;
    Shell shell (processor);
    shell.setSize (700, 600);

    // A VST3 host's content scale is a transform on the editor itself; the shell's
    // own scale stays what the editor's logical size says.
    shell.setScaleFactor (1.5f);
    EXPECT_FLOAT_EQ (rootTransform (shell).mat00, 1.25f);
    EXPECT_EQ (shell.getWidth(), 700);

    // Painted at the host's pixel scale, the logos are resampled for both scales
    // together: device pixels, neither blurred up nor scaled twice.
    zeph::test::render (shell, 1.5f);
    const auto& headerLogo = shell.getHeaderBar().getLogo();
    // 26 * 1.25 * 1.5 = 48.75, rounded to 49; the bar's logo below comes to 28.1, so 28 high.
    EXPECT_EQ (headerLogo.getCachedCopy().getWidth(), juce::roundToInt (26.0f * 1.25f * 1.5f));
    const auto& barLogo = shell.bottomBar.getLogo();
    EXPECT_EQ (barLogo.getCachedCopy().getHeight(), juce::roundToInt (15.0f * 1.25f * 1.5f));

    // Painted again at the same scales: the copies are kept.
    const auto rebuilds = headerLogo.getRebuildCount();
    zeph::test::render (shell, 1.5f);
    EXPECT_EQ (headerLogo.getRebuildCount(), rebuilds);
}

TEST_F (ShellTest, ScrimFollowsBypassSetOnAnotherThread)
{
    Processor processor;
    Shell shell (processor);
    ASSERT_FALSE (shell.getScrim().isVisible());

    // The thread is joined before the wait, so the parameter is already set and only the message
    // loop's part, showing the scrim, is still to come.
    std::thread host ([&] { zeph::test::setPlain (processor, "bypass", 1.0f); });
    host.join();
    EXPECT_TRUE (zeph::test::runMessagesUntil ([&] { return shell.getScrim().isVisible(); }));

    std::thread ([&] { zeph::test::setPlain (processor, "bypass", 0.0f); }).join();
    EXPECT_TRUE (zeph::test::runMessagesUntil ([&] { return ! shell.getScrim().isVisible(); }));

    // Opened while bypassed: dimmed from the start.
    zeph::test::setPlain (processor, "bypass", 1.0f);
    Shell second (processor);
    EXPECT_TRUE (second.getScrim().isVisible());
}

TEST_F (ShellTest, PresetPanelOpensClosesAndHidesAfterLoading)
{
    Processor processor;
    Shell shell (processor);
    auto& panel = shell.getPresetPanel();
    auto& header = shell.getHeaderBar();

    header.onPresetButtonClicked();
    ASSERT_TRUE (panel.isVisible());
    EXPECT_EQ (panel.getNames().size(), 17) << "refreshed when shown";
    header.onPresetButtonClicked();
    EXPECT_FALSE (panel.isVisible()) << "the name button toggles";

    // A click inside the panel or the header leaves it to them; anywhere else closes it.
    header.onPresetButtonClicked();
    // The event is passed to the shell directly, with the clicked component as its source; the
    // shell decides by that component and not by the position.
    shell.mouseDown (zeph::test::mouseAt (panel.getList(), {}, {}));
    EXPECT_TRUE (panel.isVisible());
    shell.mouseDown (zeph::test::mouseAt (header.presetButton, {}, {}));
    EXPECT_TRUE (panel.isVisible());
    shell.mouseDown (zeph::test::mouseAt (shell.body, {}, {}));
    EXPECT_FALSE (panel.isVisible());

    header.onPresetButtonClicked();
    shell.mouseDown (zeph::test::mouseAt (shell.bottomBar.getBypassToggle(), {}, {}));
    EXPECT_FALSE (panel.isVisible());

    // Escape closes it, from the shell or from inside the panel.
    header.onPresetButtonClicked();
    EXPECT_TRUE (shell.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (panel.isVisible());
    // Returning false leaves an unused Escape to whoever is next in line, such as the host.
    EXPECT_FALSE (shell.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey))) << "nothing to close";
    header.onPresetButtonClicked();
    // A focused text editor handles Escape itself, so the shell's keyPressed would not see it; the
    // panel needs this second way to close.
    panel.getNameEditor().onEscapeKey();
    EXPECT_FALSE (panel.isVisible());

    // Loading from the list hides it; the header shows the name.
    header.onPresetButtonClicked();
    // The row is looked up by name, so the test does not depend on the preset's place in the list.
    panel.listBoxItemClicked (panel.getNames().indexOf ("Drums - Smash"), zeph::test::mouseAt (panel, {}, {}));
    EXPECT_FALSE (panel.isVisible());
    header.refresh();
    EXPECT_EQ (header.presetButton.getButtonText(), "Drums - Smash");
}

TEST_F (ShellTest, TooltipsComeFromTheComponentOrItsParentOnly)
{
    Processor processor;
    Shell shell (processor);

    // Nested in this order, with texts on the outer two only. They are declared after the shell
    // and so are destroyed before it.
    juce::Component grandparent, parent, child, plain;
    shell.body.addAndMakeVisible (grandparent);
    grandparent.addAndMakeVisible (parent);
    parent.addAndMakeVisible (child);
    child.addAndMakeVisible (plain);
    grandparent.getProperties().set ("zephTooltip", "Grosseltern");
    parent.getProperties().set ("zephTooltip", "Eltern");

    auto& layer = shell.tooltipLayer;

    shell.mouseEnter (zeph::test::mouseAt (parent, {}, {}));
    EXPECT_EQ (layer.pendingText, "Eltern");
    EXPECT_EQ (layer.target.getComponent(), &parent);

    shell.mouseEnter (zeph::test::mouseAt (child, {}, {}));
    EXPECT_EQ (layer.pendingText, "Eltern") << "the parent's text";
    EXPECT_EQ (layer.target.getComponent(), &child) << "shown at the component under the mouse";

    // Two levels above plain is parent, which does have a text; the search stops at child, which
    // has none, so the tooltip still showing is to be hidden.
    shell.mouseEnter (zeph::test::mouseAt (plain, {}, {}));
    EXPECT_TRUE (layer.hidePending) << "a grandparent's text is not used";
    EXPECT_EQ (layer.target.getComponent(), nullptr);

    // The bottom bar's toggle carries its German help text.
    shell.mouseEnter (zeph::test::mouseAt (shell.bottomBar.getBypassToggle(), {}, {}));
    EXPECT_EQ (layer.pendingText, "bypass: plugin klanglos durchschleifen");

    // The help button switches help mode.
    shell.getHeaderBar().onHelpClicked();
    EXPECT_TRUE (layer.helpMode);
    shell.getHeaderBar().onHelpClicked();
    EXPECT_FALSE (layer.helpMode);
    EXPECT_FALSE (layer.isVisible());
}

TEST_F (ShellTest, CountsOpenEditorsBeatsAndKeepsTheTypefacesForTheProcessor)
{
    auto& diagnostics = zeph::core::Diagnostics::instance();
    // The counter belongs to the whole process, so the test compares with its starting value and
    // not with zero.
    const auto before = diagnostics.openEditors.load();

    Processor processor;
    EXPECT_EQ (processor.typefaceCache, nullptr);

    const zeph::gui::TypefaceCache* firstCache = nullptr;
    for (int i = 0; i < 3; ++i)
    {
        // Set to zero so that a value found after construction can only come from this shell's
        // first beat; it is cleared again below to catch the timer's.
        diagnostics.lastUiBeat = 0;
        Shell shell (processor);
        EXPECT_EQ (diagnostics.openEditors.load(), before + 1);
        EXPECT_NE (diagnostics.lastUiBeat.load(), 0u) << "beats at once";

        ASSERT_NE (processor.typefaceCache, nullptr);
        // Compared by address: each new editor must pick up the cache the processor has kept since
        // the first one.
        const auto* cache = &processor.typefaceCache->get();
        if (firstCache == nullptr)
            firstCache = cache;
        EXPECT_EQ (cache, firstCache) << "the same cache for every editor of the processor";

        diagnostics.lastUiBeat = 0;
        ASSERT_TRUE (zeph::test::runMessagesUntil ([&] { return diagnostics.lastUiBeat.load() != 0; }))
            << "the heartbeat timer runs";
    }
    EXPECT_EQ (diagnostics.openEditors.load(), before);
    EXPECT_NE (processor.typefaceCache, nullptr) << "kept after the last editor closed";
}

TEST_F (ShellTest, WithoutAPerUserFolderNothingIsWritten)
{
    const auto* xdg = std::getenv ("XDG_CONFIG_HOME");
    const auto* home = std::getenv ("HOME");
    // Copied before the environment changes, since the pointers from getenv may no longer be valid
    // afterwards.
    const std::string savedXdg = xdg != nullptr ? xdg : "", savedHome = home != nullptr ? home : "";
    ::unsetenv ("XDG_CONFIG_HOME");
    ::setenv ("HOME", "not-absolute", 1);

    {
        // Processor and shell live in their own scope, so the closing write is tried while the
        // home is still unusable and before the variables are put back.
        Processor processor;
        auto shell = std::make_unique<Shell> (processor);
        // A relative HOME gives no location, which the shell reports as an empty file.
        EXPECT_EQ (shell->scaleFile(), juce::File());
        shell->setSize (700, 600);
        // Asks for the write explicitly, so all three occasions are covered: the resize, the flush
        // and the closing below.
        shell->flushPendingScaleWrite();
        shell.reset();
    }
    // JUCE's theme query runs gsettings, which may leave its own cache below
    // the relative home; nothing of ours may appear there or beside it.
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    // These checks are EXPECTs on purpose of order: a failing one carries on to the lines that
    // restore the environment for later tests.
    EXPECT_TRUE (cwd.getChildFile ("not-absolute").findChildFiles (juce::File::findFilesAndDirectories, true, "Zeph Audio").isEmpty());
    EXPECT_TRUE (cwd.getChildFile ("not-absolute").findChildFiles (juce::File::findFiles, true, "ui-scale.txt").isEmpty());
    EXPECT_FALSE (cwd.getChildFile ("Zeph Audio").exists());

    ::setenv ("XDG_CONFIG_HOME", savedXdg.c_str(), 1);
    ::setenv ("HOME", savedHome.c_str(), 1);
}

TEST_F (ShellTest, TheClippersEditorIsTheShell)
{
    Processor processor;
    // createEditor hands over ownership. Declared after the processor, the editor is deleted
    // first, as JUCE requires.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    auto* shell = dynamic_cast<EditorShell*> (editor.get());
    ASSERT_NE (shell, nullptr);
    EXPECT_EQ (shell->getBounds(), juce::Rectangle<int> (0, 0, 560, 480));
    EXPECT_EQ (shell->theme.accent, juce::Colour (clipperRed));
}

} // namespace

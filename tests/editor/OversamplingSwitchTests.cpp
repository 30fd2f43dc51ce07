// The clipper's oversampling switch: its four segments over "os" and
// "osfactor", the settings menu's latency line following the mode, and its
// texts reading in the bottom bar at the editor's sizes.

#include "plugins/zephclipper/editor/Editor.h"
#include "plugins/zephclipper/Processor.h"
#include "gui/FrameTestSupport.h"
#include "support/ControlTestUtils.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

using zeph::gui::ModeSwitch;
using zeph::plugins::zephclipper::Editor;
using zeph::plugins::zephclipper::Processor;

juce::MouseEvent pressOnSegment (ModeSwitch& control, int segment)
{
    const auto x = ((float) segment + 0.5f) * (float) control.getWidth() / (float) control.getNumSegments();
    return zeph::test::mouseAt (control, { x, 11.0f }, { x, 11.0f });
}

juce::String latencyLine (Editor& editor)
{
    // The iterator refers to the menu, which must outlive it.
    const auto menu = editor.getHeaderBar().makeCurrentSettingsMenu();
    juce::PopupMenu::MenuItemIterator it (menu);
    return it.next() && it.next() ? it.getItem().text : juce::String();
}

/** The latency a processor reports when it is prepared with these settings
    already in place, without any editor. */
int preparedLatency (float guard, float os, float factor)
{
    Processor reference;
    auto& state = reference.getStateManager();
    zeph::test::setNormalised (state, "guard", state.parameter ("guard").convertTo0to1 (guard));
    zeph::test::setNormalised (state, "os", state.parameter ("os").convertTo0to1 (os));
    zeph::test::setNormalised (state, "osfactor", state.parameter ("osfactor").convertTo0to1 (factor));
    reference.prepareToPlay (44100.0, 512);
    const auto latency = reference.getLatencySamples();
    reference.releaseResources();
    return latency;
}

TEST (ClipperOversamplingSwitch, EachSegmentSetsTheModeAndTheMenuShowsItsLatency)
{
    Processor processor;
    processor.prepareToPlay (44100.0, 512);
    auto& state = processor.getStateManager();
    Editor editor (processor);
    auto& control = *editor.oversamplingSwitch;

    ASSERT_EQ (control.getNumSegments(), 4);
    EXPECT_EQ (control.getIndex(), 1) << "oversampling on at 4x, as a new instance starts";
    // Otherwise a line stuck at the first latency would pass.
    ASSERT_NE (preparedLatency (0, 1, 0), preparedLatency (0, 1, 1));

    struct Step
    {
        const char* segment;
        float guard; // set with the guard's switch first
        float os, factor;
    };
    const Step steps[] {
        { "8x", 0, 1, 1 },
        { "16x", 0, 1, 2 },
        { "off", 0, 0, 2 }, // off keeps the rate
        { "4x", 0, 1, 0 },
        { "16x", 2, 1, 2 },
        { "4x", 2, 1, 0 },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (juce::String (step.segment) + ", guard " + juce::String (step.guard));
        editor.guardSwitch->select ((int) step.guard);
        auto segment = 0;
        while (segment < control.getNumSegments() && control.getSegmentText (segment) != step.segment)
            ++segment;
        ASSERT_LT (segment, control.getNumSegments());

        control.mouseDown (pressOnSegment (control, segment));
        EXPECT_EQ (control.getIndex(), segment);
        EXPECT_EQ (zeph::test::plainValue (state, "os"), step.os);
        EXPECT_EQ (zeph::test::plainValue (state, "osfactor"), step.factor);

        const auto expected = "latency: " + juce::String (preparedLatency (step.guard, step.os, step.factor)) + " smp";
        EXPECT_TRUE (zeph::test::runMessagesUntil ([&] { return latencyLine (editor) == expected; }))
            << latencyLine (editor).toStdString() << " instead of " << expected;
    }
    processor.releaseResources();
}

/** Rows of a rendered switch where its texts put ink in a column range:
    the pixels that differ from the same switch drawn without texts. */
juce::Range<int> inkRows (const juce::Image& withText, const juce::Image& bare, juce::Range<int> columns)
{
    juce::Range<int> rows;
    bool any = false;
    for (int y = 0; y < withText.getHeight(); ++y)
        for (int x = columns.getStart(); x < columns.getEnd(); ++x)
        {
            const auto a = withText.getPixelAt (x, y), b = bare.getPixelAt (x, y);
            if (std::abs (a.getPerceivedBrightness() - b.getPerceivedBrightness()) > 0.15f)
            {
                rows = any ? rows.getUnionWith (juce::Range<int> (y, y + 1)) : juce::Range<int> (y, y + 1);
                any = true;
            }
        }
    return rows;
}

/** Columns where the texts put ink, one run per text: the gaps between the
    letters of a word (under 2 design pixels) do not split it. */
std::vector<juce::Range<int>> inkRuns (const juce::Image& withText, const juce::Image& bare, float scale)
{
    const auto letterGap = juce::roundToInt (2.0f * scale);
    std::vector<juce::Range<int>> runs;
    for (int x = 0; x < withText.getWidth(); ++x)
        if (! inkRows (withText, bare, { x, x + 1 }).isEmpty())
        {
            if (! runs.empty() && runs.back().getEnd() >= x - letterGap)
                runs.back().setEnd (x + 1);
            else
                runs.push_back ({ x, x + 1 });
        }
    return runs;
}

/** At the editor's smallest, usual and largest sizes, whichever segment is
    chosen: every text sits whole in its own segment, clear of its
    neighbours, and its digits stand no smaller than the guard switch's
    capitals beside it. The bar keeps the switch clear of its toggles. */
TEST (ClipperOversamplingSwitch, TheSegmentsReadInTheBarAtEverySize)
{
    Processor processor;
    auto& state = processor.getStateManager();
    Editor editor (processor);
    auto& control = *editor.oversamplingSwitch;
    const juce::SharedResourcePointer<zeph::gui::TypefaceCache> fonts;

    // Twins without texts: what the switches draw besides their texts.
    std::vector<ModeSwitch::Segment> blankSegments;
    for (const auto& settings : { std::vector<ModeSwitch::Setting> { { "os", 0.0f } },
                                  std::vector<ModeSwitch::Setting> { { "osfactor", 0.0f }, { "os", 1.0f } },
                                  std::vector<ModeSwitch::Setting> { { "osfactor", 1.0f }, { "os", 1.0f } },
                                  std::vector<ModeSwitch::Setting> { { "osfactor", 2.0f }, { "os", 1.0f } } })
        blankSegments.push_back ({ {}, settings });
    ModeSwitch bare (state, "Oversampling", blankSegments, editor.theme, {});
    bare.setSize (control.getWidth(), control.getHeight());
    editor.guardSwitch->select (2); // "TP": capitals only
    zeph::gui::ChoiceSwitch bareGuard (state, "guard", editor.theme, {});
    bareGuard.segmentTexts = { "", "", "" };
    bareGuard.setSize (editor.guardSwitch->getWidth(), editor.guardSwitch->getHeight());

    auto& bar = editor.bottomBar;
    const auto segmentWidth = (float) (control.getWidth() - 2) / 4.0f;
    for (const auto scale : { 0.75f, 1.0f, 2.0f })
    {
        editor.setSize (juce::roundToInt (560.0f * scale), juce::roundToInt (480.0f * scale));
        const auto clearOfToggles = control.getBounds().getX() - bar.getDeltaToggle()->getRight();
        EXPECT_GE (clearOfToggles, 8) << scale;
        EXPECT_TRUE (bar.getLocalBounds().contains (control.getBounds())) << scale;

        const auto guardImage = zeph::test::render (*editor.guardSwitch, scale);
        const auto guardBare = zeph::test::render (bareGuard, scale);
        const auto guardCaps = inkRows (guardImage, guardBare, { (int) ((float) guardImage.getWidth() * 2.0f / 3.0f), guardImage.getWidth() });
        ASSERT_FALSE (guardCaps.isEmpty());

        for (int selected = 0; selected < 4; ++selected)
        {
            const auto what = "segment " + juce::String (selected) + " at " + juce::String (scale);
            control.select (selected);
            bare.select (selected);
            ASSERT_EQ (control.getIndex(), selected) << what;
            ASSERT_EQ (bare.getIndex(), selected) << what;
            const auto image = zeph::test::render (control, scale);
            const auto blank = zeph::test::render (bare, scale);

            const auto runs = inkRuns (image, blank, scale);
            ASSERT_EQ (runs.size(), 4u) << what << ": one text per segment, none run together";
            for (int i = 0; i < 4; ++i)
            {
                // In design pixels: 2 clear to either end of its segment.
                const auto left = (float) i * segmentWidth + 1.0f, right = left + segmentWidth;
                EXPECT_GE ((float) runs[(size_t) i].getStart() / scale, left + 2.0f) << what << ", text " << i;
                EXPECT_LE ((float) runs[(size_t) i].getEnd() / scale, right - 2.0f) << what << ", text " << i;
            }

            const auto digits = inkRows (image, blank, { juce::roundToInt ((3.0f * segmentWidth + 1.0f) * scale), image.getWidth() });
            EXPECT_GE (digits.getLength(), guardCaps.getLength()) << what << ": \"16x\" against \"TP\"";
        }
    }
}

} // namespace

/*
 * Drives the switch controls against a real plugin processor without a window or a host. The tests
 * call the mouse, key and accessibility entry points directly, then look at the parameter, the
 * undo history, the listener's counts or the painted pixels. Those with a processor begin with
 * offState, so that values and undo steps start from a known point. Controls and listeners are
 * declared after the processor they refer to and are therefore destroyed before it.
 */
#include "gui/zeph_Switches.h"
#include "gui/zeph_Typography.h"
#include "plugins/zephclipper/Processor.h"
#include "support/ControlTestUtils.h"

#include <gtest/gtest.h>

namespace
{

using zeph::gui::ChoiceSwitch;
using zeph::gui::RoundToggle;
using zeph::gui::SectionLabel;
using zeph::plugins::zephclipper::Processor;

/** Built when a test runs: JUCE's named colours are not yet set up while
    statics are initialised, so a theme made then would lose its white. */
const zeph::gui::Theme& testTheme()
{
    // Built on the first call and then shared; the returned reference stays valid until the
    // program ends.
    static const auto theme = zeph::gui::makeTheme (juce::Colour (0xFFD03A2E));
    return theme;
}

juce::MouseEvent mouseAt (juce::Component& c, int x, int y)
{
    const juce::Point<float> p ((float) x, (float) y);
    // The position is relative to the component. Each event counts as a fresh single click that
    // was not dragged, even when a test hands it to mouseDrag.
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                             juce::Time(), p, juce::Time(), 1, false);
}

juce::Image paint (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g (image);
    // The true ignores the component's own alpha level, so pixels can be compared with theme
    // colours directly.
    component.paintEntireComponent (g, true);
    return image;
}

/** What a host sees of a parameter's gestures. */
struct GestureRecorder : juce::AudioProcessorParameter::Listener
{
    // The listener is registered for exactly this object's lifetime, so the parameter must outlive
    // it.
    explicit GestureRecorder (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~GestureRecorder() override { parameter.removeListener (this); }
    void parameterValueChanged (int, float) override { ++changes; }
    // Only the beginnings of gestures are counted, so one complete gesture adds one.
    void parameterGestureChanged (int, bool starting) override { starts += starting ? 1 : 0; }

    juce::AudioProcessorParameter& parameter;
    int changes = 0;
    int starts = 0;
};

/** Records repaint requests: a visible component with a cached image reports every repaint to it. */
struct RepaintRecorder : juce::CachedComponentImage
{
    void paint (juce::Graphics&) override {}
    // Whole and partial repaints share one counter, as a control may ask for either. Returning
    // true lets the component go on with its normal repaint.
    bool invalidateAll() override
    {
        ++requests;
        return true;
    }
    bool invalidate (const juce::Rectangle<int>&) override
    {
        ++requests;
        return true;
    }
    void releaseResources() override {}
    int requests = 0;
};

/** The clipper's state with oversampling and bypass off and no undo history. */
zeph::core::StateManager& offState (Processor& processor)
{
    auto& state = processor.getStateManager();
    state.parameter ("os").setValueNotifyingHost (0.0f);
    state.parameter ("bypass").setValueNotifyingHost (0.0f);
    // copyState writes pending parameter values into the state tree. Doing this before the history
    // is cleared keeps the two resets above from turning up later as undo steps.
    state.apvts.copyState();
    state.undoManager.clearUndoHistory();
    return state;
}

float plain (Processor& p, const juce::String& id)
{
    auto& parameter = p.getStateManager().parameter (id);
    // getValue is normalised to 0..1; the conversion gives the parameter's own units, for a choice
    // its index.
    return parameter.convertFrom0to1 (parameter.getValue());
}

TEST (ChoiceSwitch, SegmentFromX)
{
    struct Case
    {
        int x, width, choices, segment;
    };
    // The segment is x * choices / width, held within the valid indices: 49 * 2 / 100 gives 0 and
    // 50 * 2 / 100 gives 1. Width 0 must not divide by zero, and no choices at all still gives 0.
    // In the last two rows x * 4 does not fit into an int, so a wrapped product would pick the
    // wrong end.
    const Case cases[] = {
        { 0, 100, 2, 0 },
        { 49, 100, 2, 0 },
        { 50, 100, 2, 1 },
        { 99, 100, 2, 1 },
        // dragged beyond the edges
        { -40, 100, 2, 0 },
        { 100, 100, 2, 1 },
        { 5000, 100, 2, 1 },
        { 0, 90, 3, 0 },
        { 29, 90, 3, 0 },
        { 30, 90, 3, 1 },
        { 60, 90, 3, 2 },
        { 89, 90, 3, 2 },
        // no width yet
        { 10, 0, 2, 1 },
        { 0, 0, 2, 0 },
        { 50, 100, 0, 0 },
        { 50, 100, 1, 0 },
        { std::numeric_limits<int>::max(), 3, 4, 3 },
        { std::numeric_limits<int>::min(), 3, 4, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ChoiceSwitch::segmentAt (c.x, c.width, c.choices), c.segment)
            << "x " << c.x << ", width " << c.width << ", " << c.choices << " choices";
}

TEST (ChoiceSwitch, PressAndDragSendOnlyChanges)
{
    const auto& theme = testTheme();
    Processor processor;
    auto& state = offState (processor);
    // Registered after offState, so the resets there are not counted.
    GestureRecorder host (state.parameter ("os"));
    ChoiceSwitch choice (state, "os", theme, "tip");
    // Two choices on 100 px make segments of 50 px: x 10 is in the first and x 70 in the second.
    choice.setSize (100, 24);
    ASSERT_EQ (choice.getIndex(), 0);

    choice.mouseDown (mouseAt (choice, 10, 12));
    EXPECT_EQ (host.starts, 0) << "pressing the selected segment sends nothing";

    choice.mouseDown (mouseAt (choice, 70, 12));
    EXPECT_EQ (choice.getIndex(), 1);
    EXPECT_FLOAT_EQ (plain (processor, "os"), 1.0f);
    EXPECT_EQ (host.starts, 1);

    choice.mouseDrag (mouseAt (choice, 400, 12));
    EXPECT_EQ (host.starts, 1) << "beyond the right edge is still the last segment";

    choice.mouseDrag (mouseAt (choice, -400, 12));
    EXPECT_EQ (choice.getIndex(), 0);
    // The drag back opens a gesture of its own, so a drag across several segments is not one
    // single gesture.
    EXPECT_EQ (host.starts, 2);
    EXPECT_EQ (host.changes, 2);
}

TEST (Switches, EveryClickIsItsOwnUndoStep)
{
    const auto& theme = testTheme();
    Processor processor;
    auto& state = offState (processor);

    RoundToggle toggle (state, "bypass", RoundToggle::Icon::power, theme, "tip");
    toggle.setSize (30, 30);
    ChoiceSwitch choice (state, "os", theme, "tip");
    choice.setSize (100, 24);

    // Quicker than the state tree's own timer: nothing flushes in between.
    toggle.mouseUp (mouseAt (toggle, 15, 15));
    // The toggle acts on release and the switch on press, so one call makes a full click for
    // either. Three releases take bypass from 0 to 1, 0 and 1 again.
    toggle.mouseUp (mouseAt (toggle, 15, 15));
    toggle.mouseUp (mouseAt (toggle, 15, 15));
    choice.mouseDown (mouseAt (choice, 80, 12));
    EXPECT_TRUE (toggle.isOn());
    EXPECT_EQ (choice.getIndex(), 1);

    // Undo runs backwards: the first step takes back the switch and leaves bypass at 1, then the
    // three toggles are undone one by one to 0, 1 and 0.
    const std::pair<float, float> expectedAfterUndo[] = { { 1.0f, 0.0f }, { 0.0f, 0.0f }, { 1.0f, 0.0f }, { 0.0f, 0.0f } };
    for (const auto& [bypass, os] : expectedAfterUndo)
    {
        ASSERT_TRUE (state.undoManager.undo());
        EXPECT_FLOAT_EQ (plain (processor, "bypass"), bypass);
        EXPECT_FLOAT_EQ (plain (processor, "os"), os);
    }
    EXPECT_FALSE (state.undoManager.canUndo()) << "four clicks, four steps";
}

TEST (RoundToggle, ClickHoverKeyboardAndReaders)
{
    const auto& theme = testTheme();
    Processor processor;
    auto& state = offState (processor);
    // Declared before the toggle, so the toggle goes first and leaves its parent while that still
    // exists.
    juce::Component parent;
    parent.setSize (60, 60);
    RoundToggle toggle (state, "bypass", RoundToggle::Icon::power, theme, "bypass: plugin klanglos durchschleifen");
    toggle.setBounds (10, 10, 30, 30);
    parent.addAndMakeVisible (toggle);
    parent.setVisible (true);

    // Coordinates are local to the 30 x 30 toggle: x 35 is beyond its right edge though still
    // within the parent, and y -1 is just above it.
    toggle.mouseUp (mouseAt (toggle, 35, 15));
    toggle.mouseUp (mouseAt (toggle, 15, -1));
    EXPECT_FALSE (toggle.isOn()) << "a release outside does not toggle";
    // The corner counts as inside: it is about 20 px from the centre, well beyond a circle of
    // radius 15, so the bounds decide and not the round shape.
    toggle.mouseUp (mouseAt (toggle, 29, 29));
    EXPECT_TRUE (toggle.isOn());

    // The toggle takes ownership of this object, hence the plain new without a delete.
    auto* recorder = new RepaintRecorder();
    toggle.setCachedComponentImage (recorder);
    // Installing the recorder may itself cause a repaint, so only the differences from here on are
    // checked.
    const auto before = recorder->requests;
    toggle.mouseEnter (mouseAt (toggle, 5, 5));
    EXPECT_EQ (recorder->requests, before + 1) << "hover enter repaints";
    toggle.mouseExit (mouseAt (toggle, 50, 5));
    EXPECT_EQ (recorder->requests, before + 2) << "hover exit repaints";
    // This deletes the recorder; the pointer must not be used after it.
    toggle.setCachedComponentImage (nullptr);

    EXPECT_TRUE (toggle.getWantsKeyboardFocus());
    EXPECT_TRUE (toggle.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_FALSE (toggle.isOn());
    EXPECT_TRUE (toggle.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_TRUE (toggle.isOn());
    // A key the toggle does not use is reported as not handled, which lets JUCE offer it to other
    // components.
    EXPECT_FALSE (toggle.keyPressed (juce::KeyPress ('x')));

    // JUCE asks for the handler once a window shows the control; headless, the test asks.
    const auto handler = toggle.createAccessibilityHandler();
    ASSERT_NE (handler, nullptr);
    EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::toggleButton);
    EXPECT_EQ (handler->getTitle(), "Bypass");
    EXPECT_TRUE (handler->getCurrentState().isChecked());
    ASSERT_TRUE (handler->getActions().invoke (juce::AccessibilityActionType::toggle));
    EXPECT_FALSE (toggle.isOn());
    // The same handler reports the new state, so it reads the live value and not a copy from its
    // creation.
    EXPECT_FALSE (handler->getCurrentState().isChecked());
    EXPECT_EQ (toggle.getProperties()["zephTooltip"].toString(), "bypass: plugin klanglos durchschleifen");
}

TEST (RoundToggle, FacesOfTheStates)
{
    const auto& theme = testTheme();
    Processor processor;
    auto& state = offState (processor);
    // Set after offState, so the first toggle is painted in its on state.
    state.parameter ("bypass").setValueNotifyingHost (1.0f);

    RoundToggle power (state, "bypass", RoundToggle::Icon::power, theme, {});
    // No parameter has this id; the control must cope with that when it is built, painted and
    // clicked.
    RoundToggle off (state, "missing", RoundToggle::Icon::power, theme, {});
    for (auto* t : { &power, &off })
        t->setSize (40, 40);

    // Left of the glyph, inside the circle.
    const auto onImage = paint (power);
    EXPECT_EQ (onImage.getPixelAt (9, 20), theme.textPrimary) << "power on is filled in textPrimary";
    EXPECT_EQ (onImage.getPixelAt (20, 27), theme.textOnFill) << "white glyph";

    EXPECT_FALSE (off.isEnabled()) << "an unknown parameter leaves it disabled";
    const auto offImage = paint (off);
    EXPECT_NE (offImage.getPixelAt (9, 20), theme.textPrimary);
    // The veil is blended into the face and does not make it see-through, so alpha stays at 255.
    EXPECT_EQ (offImage.getPixelAt (9, 20).getAlpha(), 255);
    EXPECT_NE (offImage.getPixelAt (9, 20), theme.surface) << "a disabled toggle is veiled";
    // JUCE's own event dispatch is skipped here, so the control itself has to ignore the release
    // while disabled.
    off.mouseUp (mouseAt (off, 20, 20));
    EXPECT_FALSE (off.isOn());
}

TEST (ChoiceSwitch, KeyboardReadersAndPaint)
{
    const auto& theme = testTheme();
    Processor processor;
    auto& state = offState (processor);
    // Keeps the shared typeface cache alive for the whole test; it would otherwise be deleted
    // whenever its last user goes.
    const juce::SharedResourcePointer<zeph::gui::TypefaceCache> fonts;
    ChoiceSwitch choice (state, "os", theme, "tip");
    choice.setSize (100, 24);

    EXPECT_TRUE (choice.keyPressed (juce::KeyPress (juce::KeyPress::rightKey)));
    EXPECT_EQ (choice.getIndex(), 1);
    EXPECT_TRUE (choice.keyPressed (juce::KeyPress (juce::KeyPress::rightKey)));
    EXPECT_EQ (choice.getIndex(), 1) << "no wrap with arrows";
    EXPECT_TRUE (choice.keyPressed (juce::KeyPress (juce::KeyPress::homeKey)));
    EXPECT_EQ (choice.getIndex(), 0);
    // Space moves on from the first segment to the second, like the right arrow.
    EXPECT_TRUE (choice.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_EQ (choice.getIndex(), 1);

    const auto handler = choice.createAccessibilityHandler();
    ASSERT_NE (handler, nullptr);
    ASSERT_NE (handler->getValueInterface(), nullptr);
    EXPECT_EQ (handler->getTitle(), "Oversampling");
    EXPECT_EQ (handler->getValueInterface()->getCurrentValueAsString(), "4x");
    // Text is mapped back to an index, so a screen reader can set a choice by its name.
    handler->getValueInterface()->setValueAsString ("off");
    EXPECT_EQ (choice.getIndex(), 0);

    // The selected segment is the dark inner pill; the other one the surface.
    const auto image = paint (choice);
    // Both pixels are 8 px from an edge at half height, beside the text, so they show the plain
    // fill. The first segment is selected because of the "off" just above.
    EXPECT_EQ (image.getPixelAt (8, 12), theme.selectedFill);
    EXPECT_EQ (image.getPixelAt (92, 12), theme.surface);

    // This parameter exists but is not a choice. The switch then stays disabled, stores no tooltip
    // and leaves its area fully transparent.
    ChoiceSwitch notAChoice (state, "bypass", theme, "tip");
    notAChoice.setSize (100, 24);
    EXPECT_FALSE (notAChoice.isEnabled());
    EXPECT_FALSE (notAChoice.getProperties().contains ("zephTooltip"));
    const auto blank = paint (notAChoice);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 100; ++x)
            ASSERT_EQ (blank.getPixelAt (x, y).getAlpha(), 0);
}

/** The guard's switch as the clipper's editor has it (84 x 22, three short
    texts): the dark pill of the selected segment leaves room around its text
    at the editor's smallest size and at 100 %, whichever segment it is. */
TEST (ChoiceSwitch, TheSelectedPillLeavesAMarginAroundItsText)
{
    const auto& theme = testTheme();
    Processor processor;
    auto& state = offState (processor);
    const juce::SharedResourcePointer<zeph::gui::TypefaceCache> fonts;
    ChoiceSwitch guard (state, "guard", theme, "tip");
    guard.segmentTexts = { "off", "peak", "TP" };
    guard.setSize (84, 22);

    // A border of 1 px on either side leaves 82 px, so a segment is about 27.33 px wide.
    const auto segment = (84.0f - 2.0f) / 3.0f;
    // Halfway between the brightness of the fill and of the text: a pixel above this is more text
    // than pill.
    const auto threshold = (theme.selectedFill.getPerceivedBrightness() + theme.textOnFill.getPerceivedBrightness()) * 0.5f;
    for (const auto scale : { 0.75f, 1.0f })
        for (int index = 0; index < 3; ++index)
        {
            guard.select (index);
            ASSERT_EQ (guard.getIndex(), index);
            // The same state is rendered without texts first, so that comparing the two images
            // leaves only what the texts add.
            guard.segmentTexts = { "", "", "" };
            const auto bare = zeph::test::render (guard, scale);
            guard.segmentTexts = { "off", "peak", "TP" };
            const auto image = zeph::test::render (guard, scale);

            // The pill is a stadium (its ends are half circles): the text's
            // clearance is the least distance from its ink to that outline,
            // measured at every ink pixel, in the editor's design pixels.
            const auto pillLeft = (float) index * segment + 3.0f, pillRight = pillLeft + segment - 4.0f;
            // For index 0 the pill runs from 3 to about 26.33. Its radius is (22 - 2 - 4) / 2 = 8
            // and its centre line lies at 3 + 8 = 11, half the height.
            const auto radius = (22.0f - 2.0f - 4.0f) * 0.5f, centreY = 3.0f + radius;
            const auto clearance = [&] (float x, float y) {
                // Finds the closest point on the line between the centres of the two end circles.
                // At (11, 5) the distance to it is 6 and the clearance 8 - 6 = 2; outside the pill
                // the result is negative.
                const auto nearestX = juce::jlimit (pillLeft + radius, pillRight - radius, x);
                return radius - juce::Point<float> (x, y).getDistanceFrom ({ nearestX, centreY });
            };

            // The selected text's ink: light pixels the texts add, in and around the pill.
            auto least = radius;
            // The least clearance starts at the radius, the greatest value possible. Without any
            // ink it would stay there and pass the final check, so the pixels are counted as well.
            int inkPixels = 0;
            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                {
                    // Takes the pixel's centre back to design pixels: at scale 0.75 pixel 0 lies
                    // at 0.5 / 0.75, about 0.67.
                    const auto px = ((float) x + 0.5f) / scale, py = ((float) y + 0.5f) / scale;
                    // The 3 px on either side keep text that spills out of the pill in view, while
                    // the rest of the neighbouring segments is left out.
                    if (px < pillLeft - 3.0f || px > pillRight + 3.0f)
                        continue;
                    if (image.getPixelAt (x, y) != bare.getPixelAt (x, y) && image.getPixelAt (x, y).getPerceivedBrightness() > threshold)
                    {
                        ++inkPixels;
                        least = juce::jmin (least, clearance (px, py));
                    }
                }

            const auto what = "segment " + juce::String (index) + " at " + juce::String (scale);
            ASSERT_GT (inkPixels, 0) << what << ": the text shows in the pill";
            EXPECT_GE (least, 3.0f) << what;
        }
}

TEST (SectionLabel, RulesOnlyWhereThereIsRoom)
{
    const auto& theme = testTheme();
    const juce::SharedResourcePointer<zeph::gui::TypefaceCache> fonts;
    SectionLabel wide ("clip", theme);
    wide.setSize (200, 16);
    SectionLabel narrow ("clip", theme);
    narrow.setSize (30, 16);

    const auto wideImage = paint (wide);
    // Row 8 is the middle of the 16 px height, and the two pixels lie 1 px in from either end. Row
    // 6 being empty shows that the rule is a thin line and not a filled background.
    EXPECT_EQ (wideImage.getPixelAt (1, 8), theme.divider);
    EXPECT_EQ (wideImage.getPixelAt (198, 8), theme.divider);
    EXPECT_EQ (wideImage.getPixelAt (1, 6).getAlpha(), 0);

    const auto narrowImage = paint (narrow);
    EXPECT_EQ (narrowImage.getPixelAt (0, 8).getAlpha(), 0);
    EXPECT_EQ (narrowImage.getPixelAt (29, 8).getAlpha(), 0);

    // Both start as true, so the false values can only come from the call.
    bool clicks = true, childClicks = true;
    wide.getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks);
    EXPECT_FALSE (childClicks);
}

} // namespace

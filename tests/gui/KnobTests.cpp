/*
 * Tests the rotary knob against a real processor: its layout, drawing, mouse, wheel and keyboard
 * input, undo steps and accessibility. Input is fed straight into the slider's handlers with
 * made-up events, and the result is read back from the parameter, so no window or focus is needed.
 * Where a test sets the parameter itself, it also sets the slider's value by hand, because the two
 * are otherwise brought together by a poll. Drawing is checked by rendering to an image and
 * reading single pixels or the cached face.
 */
#include "gui/zeph_Knob.h"
#include "plugins/zephclipper/Processor.h"
#include "support/ControlTestUtils.h"

#include <gtest/gtest.h>

#include <set>

namespace
{

using zeph::gui::Knob;
using zeph::plugins::zephclipper::Processor;
using namespace zeph::test;

constexpr float pi = juce::MathConstants<float>::pi;

// A large unipolar knob on "drive" with an empty undo history. The members are initialised in the
// order they are declared, so the knob has to stay last: it is built from the state and the theme
// above it.
struct KnobFixture : ::testing::Test
{
    KnobFixture()
    {
        knob.setBounds (0, 0, 96, 140);
        flush (state);
        // Clears anything recorded while setting up, so the tests can count undo steps from zero.
        state.undoManager.clearUndoHistory();
    }

    Processor processor;
    zeph::core::StateManager& state = processor.getStateManager();
    const zeph::gui::Theme theme = zeph::gui::makeTheme (juce::Colour (0xFFD03A2E));
    Knob knob { state, "drive", "drive", theme, false, "Drive: Eingangsanhebung 0 bis +24 dB", Knob::Size::large };
};

TEST_F (KnobFixture, LayoutFollowsTheSizeClass)
{
    // The height of 140 splits into 15 above the knob area, 100 for it, a gap of 5 and the value
    // chip's 20. The chip is centred: (96 - 64) / 2 = 16.
    EXPECT_EQ (knob.getKnobArea(), juce::Rectangle<int> (0, 15, 96, 100));
    ASSERT_NE (knob.getValueChip(), nullptr);
    EXPECT_EQ (knob.getValueChip()->getBounds(), juce::Rectangle<int> (16, 120, 64, 20));
    EXPECT_EQ (knob.getDialBounds().getWidth(), 78.0f) << "96 x 100 leaves room for the largest face";
    EXPECT_EQ (knob.getSlider().getBounds(), knob.getKnobArea());
}

TEST_F (KnobFixture, DoubleClickAndAltClickResetToTheDefault)
{
    auto& slider = knob.getSlider();
    // The middle of the slider in its own coordinates, as it covers the knob area of 96 x 100.
    // Press and release at the same point mean no drag.
    const juce::Point<float> centre { 48.0f, 50.0f };

    const auto setDrive = [&] (float plain) {
        // Drive runs evenly from 0 to 24 dB, so 12 dB is stored as 0.5.
        setNormalised (state, "drive", plain / 24.0f);
        slider.setValue (plain, juce::dontSendNotification); // as the link's next poll would
    };

    setDrive (12.0f);
    slider.mouseDoubleClick (mouseAt (slider, centre, centre, {}, 2));
    EXPECT_FLOAT_EQ (plainValue (state, "drive"), 0.0f);

    // The double click left the value at 0; without setting it again the check after the Alt-click
    // would pass even if the click did nothing.
    setDrive (12.0f);
    slider.mouseDown (mouseAt (slider, centre, centre, juce::ModifierKeys::altModifier));
    slider.mouseUp (mouseAt (slider, centre, centre, juce::ModifierKeys::altModifier));
    EXPECT_FLOAT_EQ (plainValue (state, "drive"), 0.0f);
}

TEST (Knob, TheValueArcGrowsFromItsOrigin)
{
    Processor processor;
    auto& state = processor.getStateManager();
    const auto theme = zeph::gui::makeTheme (juce::Colours::red);
    // Both knobs show the same parameter and differ only in the bipolar flag, so a difference in
    // their arcs comes from that flag.
    Knob unipolar (state, "ceiling", "ceiling", theme, false, {}, Knob::Size::large);
    Knob bipolar (state, "ceiling", "ceiling", theme, true, {}, Knob::Size::large);

    struct Case
    {
        float normalised;
        bool isBipolar;
        float start, end;
    };
    // Angles run clockwise from twelve o'clock, from 1.25 pi at the lower left over 1.5 pi to 2.75
    // pi at the lower right. A value v lies at 1.25 pi + v * 1.5 pi, so 0.25 gives 1.625 pi. A
    // unipolar arc starts at the lower left, a bipolar one at 2 pi, and the smaller angle always
    // comes first.
    const Case cases[] = {
        { 0.0f, false, 1.25f * pi, 1.25f * pi },
        { 1.0f, false, 1.25f * pi, 2.75f * pi },
        { 0.5f, false, 1.25f * pi, 2.0f * pi },
        { 0.5f, true, 2.0f * pi, 2.0f * pi },    // zero length at the middle
        { 0.25f, true, 1.625f * pi, 2.0f * pi }, // below the middle: counter-clockwise from twelve o'clock
        { 1.0f, true, 2.0f * pi, 2.75f * pi },
    };

    for (const auto& c : cases)
    {
        auto& knob = c.isBipolar ? bipolar : unipolar;
        setNormalised (state, "ceiling", c.normalised);
        knob.getSlider().setValue (plainValue (state, "ceiling"), juce::dontSendNotification);
        const auto arc = knob.getValueArcAngles();
        EXPECT_NEAR (arc.getStart(), c.start, 1.0e-4f) << c.normalised << (c.isBipolar ? " bipolar" : "");
        EXPECT_NEAR (arc.getEnd(), c.end, 1.0e-4f) << c.normalised << (c.isBipolar ? " bipolar" : "");
    }
}

TEST (Knob, ABipolarKnobAtTheMiddleDrawsNoValueArc)
{
    Processor processor;
    auto& state = processor.getStateManager();
    const auto theme = zeph::gui::makeTheme (juce::Colours::red);
    Knob knob (state, "ceiling", "ceiling", theme, true, {}, Knob::Size::large);
    knob.setBounds (0, 0, 96, 140);

    // Reads the pixel 5 outside the dial's edge at an angle. Sine goes to x and negative cosine to
    // y, since angles start at the top and y grows downwards.
    const auto arcPixelAt = [&] (float angle) {
        const auto dial = knob.getDialBounds();
        const auto r = dial.getWidth() * 0.5f + 5.0f;
        const auto image = render (knob);
        return image.getPixelAt (juce::roundToInt (dial.getCentreX() + r * std::sin (angle)),
                                 juce::roundToInt (dial.getCentreY() - r * std::cos (angle)));
    };

    setNormalised (state, "ceiling", 0.5f);
    knob.getSlider().setValue (-12.0, juce::dontSendNotification);
    // 1.9 pi is just left of twelve o'clock. At 0.5 the arc has no length and leaves the track
    // visible there; at 0.25, which is -18 dB, it spans 1.625 pi to 2 pi and covers this point.
    const auto trackOnly = arcPixelAt (1.9f * pi);

    setNormalised (state, "ceiling", 0.25f);
    knob.getSlider().setValue (-18.0, juce::dontSendNotification);
    const auto withValue = arcPixelAt (1.9f * pi);

    EXPECT_EQ (trackOnly.getARGB(), theme.knobTrack.getARGB());
    EXPECT_EQ (withValue.getARGB(), theme.knobValueArc.getARGB()) << "left of twelve o'clock the value arc covers the track";
}

TEST_F (KnobFixture, TheFaceIsRenderedOncePerSizeAndScale)
{
    // Each rendering makes a new image; the same image means no rendering happened.
    std::set<const void*> faces;
    // Paints at a scale and returns how many different face images have been seen so far, so an
    // unchanged count means the cached one was used.
    const auto paintAt = [&] (float scale) {
        render (knob, scale);
        EXPECT_TRUE (knob.getFaceCache().isValid());
        faces.insert (knob.getFaceCache().getPixelData());
        return faces.size();
    };

    EXPECT_EQ (paintAt (1.0f), 1u);
    EXPECT_EQ (paintAt (1.0f), 1u);
    setNormalised (state, "drive", 0.8f);
    knob.getSlider().setValue (19.2, juce::sendNotificationSync);
    EXPECT_EQ (paintAt (1.0f), 1u) << "a value change reuses the face";

    EXPECT_EQ (paintAt (2.0f), 2u);
    EXPECT_EQ (paintAt (2.0f), 2u);
    // The cached image is 40 wider than the knob and is held in physical pixels, so at scale 2 it
    // is 272 wide.
    EXPECT_EQ (knob.getFaceCache().getWidth(), (96 + 40) * 2);

    knob.setSize (96, 120);
    EXPECT_EQ (paintAt (2.0f), 3u) << "a resize renders again at the same scale";
    EXPECT_EQ (paintAt (2.0f), 3u);
    EXPECT_EQ (paintAt (1.5f), 4u);
}

TEST (Knob, ADialUnderEightPixelsHasNoFaceButStillItsArcs)
{
    Processor processor;
    auto& state = processor.getStateManager();
    const auto theme = zeph::gui::makeTheme (juce::Colours::red);
    Knob knob (state, "drive", "drive", theme, false, {}, Knob::Size::small);
    knob.setBounds (0, 0, 40, 60); // knob area 40 x 20: dial 6

    const auto image = render (knob);
    EXPECT_FALSE (knob.getFaceCache().isValid());

    // The pointer sits inside the arcs even on so small a dial: at the start of the range, lower left.
    const auto d = knob.getDialBounds().getWidth();
    const auto q = d * 0.5f - 5.0f;
    const auto a = 1.25f * pi;
    const auto centre = knob.getDialBounds().getCentre();
    const auto pointer = juce::Point<float> (centre.x + q * std::sin (a), centre.y - q * std::cos (a));
    EXPECT_EQ (image.getPixelAt ((int) pointer.x, (int) pointer.y).getARGB(), theme.knobPointer.getARGB());
}

TEST (Knob, AnUnknownParameterLeavesADisabledKnobWithCaptionAndFaceOnly)
{
    Processor processor;
    auto& state = processor.getStateManager();
    Knob knob (state, "nope", "nope", zeph::gui::makeTheme (juce::Colours::red), false, "tip", Knob::Size::medium);
    knob.setBounds (0, 0, 96, 140);

    EXPECT_FALSE (knob.isEnabled());
    EXPECT_EQ (knob.getValueChip(), nullptr);
    EXPECT_EQ (knob.getParameter(), nullptr);
    EXPECT_EQ (knob.getNumChildComponents(), 0);
    // A tip was passed in, but without a parameter it is not attached.
    EXPECT_FALSE (knob.getProperties().contains ("zephTooltip"));

    const auto image = render (knob);
    // A missing parameter takes away the controls, not the face, which depends on the dial's size.
    EXPECT_TRUE (knob.getFaceCache().isValid());
    const auto centre = knob.getDialBounds().getCentre().toInt();
    EXPECT_GT (image.getPixelAt (centre.x, centre.y).getAlpha(), 250) << "the face is drawn";
}

TEST_F (KnobFixture, WheelNotchesCloseTogetherAreOneUndoStep)
{
    auto& slider = knob.getSlider();
    const juce::Point<float> centre { 48.0f, 50.0f };
    juce::MouseWheelDetails notch {};
    notch.deltaY = 1.0f / 8.0f;

    // The time travels in the event, so the pauses between notches are simulated and the test does
    // not wait for them.
    const auto turn = [&] (juce::int64 atMs) {
        slider.mouseWheelMove (mouseAt (slider, centre, centre, {}, 0, juce::Time (atMs)), notch);
        flush (state);
    };

    const juce::int64 t0 = 1'000'000;
    // The six notches span 600 ms in all, yet no two neighbours are more than 120 ms apart. The
    // next one follows 1400 ms after the last, so the limit for joining lies somewhere between.
    for (juce::int64 t : { t0, t0 + 120, t0 + 240, t0 + 360, t0 + 480, t0 + 600 })
        turn (t);
    const auto afterFirstTurn = plainValue (state, "drive");
    EXPECT_GT (afterFirstTurn, 0.0f);
    EXPECT_EQ (countUndoSteps (state), 1) << "notches 120 ms apart are one step";

    turn (t0 + 2000);
    EXPECT_EQ (countUndoSteps (state), 2) << "a notch after a pause starts a new step";

    // Undoing once has to take back the late notch alone, and undoing again all six earlier ones
    // together.
    state.undoManager.undo();
    EXPECT_FLOAT_EQ (plainValue (state, "drive"), afterFirstTurn);
    state.undoManager.undo();
    EXPECT_FLOAT_EQ (plainValue (state, "drive"), 0.0f);
}

TEST_F (KnobFixture, KeyboardStepsAndEnds)
{
    auto& slider = knob.getSlider();
    EXPECT_TRUE (slider.getWantsKeyboardFocus());
    EXPECT_EQ (slider.getTitle(), "drive");

    EXPECT_TRUE (slider.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    // One key press moves a hundredth of the range: 24 / 100 = 0.24 dB.
    EXPECT_NEAR (plainValue (state, "drive"), 0.24f, 1.0e-4f);
    EXPECT_TRUE (slider.keyPressed (juce::KeyPress (juce::KeyPress::upKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_NEAR (plainValue (state, "drive"), 0.26f, 1.0e-4f) << "Shift steps a tenth as far (0.024 dB snaps to 0.02)";
    EXPECT_TRUE (slider.keyPressed (juce::KeyPress (juce::KeyPress::endKey)));
    EXPECT_FLOAT_EQ (plainValue (state, "drive"), 24.0f);
    EXPECT_TRUE (slider.keyPressed (juce::KeyPress (juce::KeyPress::homeKey)));
    EXPECT_FLOAT_EQ (plainValue (state, "drive"), 0.0f);
    // Tab is reported as not handled, which leaves it to JUCE for moving the focus on.
    EXPECT_FALSE (slider.keyPressed (juce::KeyPress (juce::KeyPress::tabKey)));
}

TEST_F (KnobFixture, ScreenReadersReadAndSetTheValue)
{
    // JUCE has no screen-reader backend on Linux; the handler is what one would talk to.
    auto& slider = static_cast<Knob::SilentSlider&> (knob.getSlider());
    const auto handler = slider.createAccessibilityHandler();
    ASSERT_NE (handler, nullptr);
    EXPECT_EQ (handler->getTitle(), "drive");
    EXPECT_EQ (handler->getHelp(), "Drive: Eingangsanhebung 0 bis +24 dB");

    auto* value = handler->getValueInterface();
    ASSERT_NE (value, nullptr);
    EXPECT_EQ (value->getCurrentValueAsString(), "0.0 dB");
    EXPECT_DOUBLE_EQ (value->getRange().getMaximumValue(), 24.0);

    // The text is given with its unit, in the form the value is read out, so what a screen reader
    // reads can be entered again.
    value->setValueAsString ("6.5 dB");
    EXPECT_FLOAT_EQ (plainValue (state, "drive"), 6.5f);
    EXPECT_EQ (value->getCurrentValueAsString(), "6.5 dB");
    // Text without a number is ignored: the value stays, and the count below shows that it adds no
    // undo step either.
    value->setValueAsString ("loud");
    EXPECT_FLOAT_EQ (plainValue (state, "drive"), 6.5f);
    EXPECT_EQ (countUndoSteps (state), 1);
}

} // namespace

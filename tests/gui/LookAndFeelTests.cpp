/*
 * Paints JUCE buttons, toggles and the theme's drawing helpers into transparent off-screen images
 * and compares the pixels with the theme's colours. A control is added to a Fixture, whose parent
 * passes the LookAndFeel down to it, and then goes through paint(); the free drawing functions go
 * through drawInto(), which needs no component. Flat areas are read at fixed pixels by
 * expectColour, while text is found by searching for the darkest or lightest pixel, because the
 * place of a glyph is not known. Fonts and colour ids are asked of the LookAndFeel directly.
 */
#include "gui/zeph_LookAndFeel.h"
#include "gui/zeph_Typography.h"

#include <gtest/gtest.h>

namespace
{

using zeph::gui::LookAndFeel;
using zeph::gui::makeTheme;
using zeph::gui::Theme;

/** Built when a test runs: JUCE's named colours are not yet set up while
    statics are initialised, so a theme made then would lose its white. */
const zeph::gui::Theme& testTheme()
{
    static const auto theme = zeph::gui::makeTheme (juce::Colour (0xFFD03A2E));
    return theme;
}

juce::Image paint (juce::Component& component)
{
    // The image is at least 1 x 1, since a JUCE image needs a positive size and
    // DegenerateSizesAndTheInvisibleCorner paints components of width or height 0. It starts
    // cleared, so alpha 0 later means that nothing was drawn there.
    juce::Image image (juce::Image::ARGB, std::max (component.getWidth(), 1), std::max (component.getHeight(), 1), true);
    juce::Graphics g (image);
    // The true ignores the component's own alpha level, so a translucent pixel in the result comes
    // from the drawing code itself.
    component.paintEntireComponent (g, true);
    return image;
}

/** Colours compared as drawn into 8-bit pixels. */
void expectColour (juce::Colour actual, juce::Colour expected, const std::string& what, int tolerance = 2)
{
    // Alpha is compared as well, so a face of the right colour that is drawn faded still fails.
    EXPECT_NEAR (actual.getAlpha(), expected.getAlpha(), tolerance) << what;
    EXPECT_NEAR (actual.getRed(), expected.getRed(), tolerance) << what;
    EXPECT_NEAR (actual.getGreen(), expected.getGreen(), tolerance) << what;
    EXPECT_NEAR (actual.getBlue(), expected.getBlue(), tolerance) << what;
}

/** The colour of the text: the darkest (or lightest) opaque pixel in the
    middle of the face, where glyphs cover pixels fully. */
juce::Colour textColour (const juce::Image& image, bool darkest)
{
    juce::Colour best;
    // Both start values lie outside the brightness range of 0 to 1, so the first pixel with any
    // ink replaces them. If the middle holds no ink at all, the result stays transparent black.
    float bestBrightness = darkest ? 2.0f : -1.0f;
    // Searches the middle half each way, which keeps the outline out: for an 80 x 24 button that
    // is x 20 to 59 and y 6 to 17.
    for (int y = image.getHeight() / 4; y < image.getHeight() * 3 / 4; ++y)
        for (int x = image.getWidth() / 4; x < image.getWidth() * 3 / 4; ++x)
        {
            const auto p = image.getPixelAt (x, y);
            const auto b = p.getPerceivedBrightness();
            if (p.getAlpha() > 0 && (darkest ? b < bestBrightness : b > bestBrightness))
            {
                best = p;
                bestBrightness = b;
            }
        }
    return best;
}

// Sum of the red, green and blue differences, from 0 for equal colours to 765 for black against
// white. Alpha is left out, so fading has to be checked separately.
int distance (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue());
}

/** The text is drawn in expected rather than in other. */
void expectText (const juce::Image& image, bool darkText, juce::Colour expected, juce::Colour other, const char* what)
{
    const auto text = textColour (image, darkText);
    // Being nearer to expected than to other is not enough, as a colour far from both could pass;
    // the second check therefore also limits the distance to expected.
    EXPECT_LT (distance (text, expected), distance (text, other)) << what << ": " << text.toDisplayString (true);
    EXPECT_LT (distance (text, expected), 64) << what << ": " << text.toDisplayString (true);
}

int countNear (const juce::Image& image, juce::Colour colour, int tolerance)
{
    int count = 0;
    // Untouched pixels read as black, so without the alpha test they would count as matches for a
    // dark colour.
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 0 && distance (image.getPixelAt (x, y), colour) <= tolerance)
                ++count;
    return count;
}

// Owns the look and feel, a parent that uses it, and the controls under test. Members are
// destroyed in reverse order: the controls go first, while their parent still exists, and the look
// and feel last.
struct Fixture
{
    Fixture()
    {
        parent.setLookAndFeel (&lookAndFeel);
        parent.setSize (200, 100);
    }
    // The parent lets go of the look and feel before the members are destroyed, because JUCE
    // expects no component to use a LookAndFeel that is being deleted.
    ~Fixture() { parent.setLookAndFeel (nullptr); }

    // Sizes a control, shows it in the parent and takes ownership. The returned reference stays
    // valid when later calls grow the vector, since only the pointers move and not the controls.
    template <typename C>
    C& add (std::unique_ptr<C> c, int w, int h)
    {
        auto& ref = *c;
        ref.setSize (w, h);
        parent.addAndMakeVisible (ref);
        owned.push_back (std::move (c));
        return ref;
    }

    LookAndFeel lookAndFeel { testTheme() };
    juce::Component parent;
    std::vector<std::unique_ptr<juce::Component>> owned;
};

TEST (LookAndFeel, TextButtonFaceFollowsItsState)
{
    const auto& theme = testTheme();
    Fixture f;
    using State = juce::Button::ButtonState;

    struct Case
    {
        const char* what;
        State state;
        bool on;
        juce::Colour face;
    };
    // The last row sets the rule for combined states: a button that is toggled on keeps
    // selectedFill while pressed and does not turn to accentSoft.
    const Case cases[] = {
        { "normal", State::buttonNormal, false, theme.surface },
        { "hover darkens surface by 4 %", State::buttonOver, false, theme.surface.darker (0.04f) },
        { "pressed (also hovered)", State::buttonDown, false, theme.accentSoft },
        { "toggled on", State::buttonNormal, true, theme.selectedFill },
        { "toggled on, pressed", State::buttonDown, true, theme.selectedFill },
    };

    for (const auto& c : cases)
    {
        // The buttons of all cases lie on top of each other in the parent, which does no harm
        // because paint() draws one button alone.
        auto& button = f.add (std::make_unique<juce::TextButton> ("x"), 80, 24);
        button.setColour (juce::TextButton::buttonColourId, juce::Colours::red); // has no effect
        button.setToggleState (c.on, juce::dontSendNotification);
        button.setState (c.state);
        const auto image = paint (button);

        // The pixel at (8, 12) is halfway down the 24-pixel button and well left of the centred
        // "x", so it shows the face without text or outline.
        expectColour (image.getPixelAt (8, 12), c.face, std::string (c.what) + ": face");
        // The outline runs along the top edge when not toggled on; on, the face alone covers half of it.
        if (c.on)
            EXPECT_NEAR (image.getPixelAt (40, 0).getAlpha(), 128, 20) << c.what;
        else
            expectColour (image.getPixelAt (40, 0), theme.outline, std::string (c.what) + ": top edge");
    }
}

TEST (LookAndFeel, TextColourOfButtonsAndToggles)
{
    const auto& theme = testTheme();
    Fixture f;

    auto& enabled = f.add (std::make_unique<juce::TextButton> ("Save"), 80, 24);
    auto& disabled = f.add (std::make_unique<juce::TextButton> ("Save"), 80, 24);
    disabled.setEnabled (false);
    auto& on = f.add (std::make_unique<juce::TextButton> ("Save"), 80, 24);
    on.setToggleState (true, juce::dontSendNotification);

    expectText (paint (enabled), true, theme.textPrimary, theme.textDisabled, "enabled button");
    expectText (paint (disabled), true, theme.textDisabled, theme.textPrimary, "disabled button");
    // The search is for the lightest pixel here, because text on the selected fill is lighter than
    // its face; the other two buttons have dark text on a light face.
    expectText (paint (on), false, theme.textOnFill, theme.selectedFill, "toggled-on button");

    // A disabled toggle reads as unavailable: muted text and a faded face.
    auto& toggle = f.add (std::make_unique<juce::ToggleButton> ("100 %"), 80, 24);
    auto& disabledToggle = f.add (std::make_unique<juce::ToggleButton> ("100 %"), 80, 24);
    disabledToggle.setEnabled (false);
    auto& disabledOn = f.add (std::make_unique<juce::ToggleButton> ("100 %"), 80, 24);
    disabledOn.setToggleState (true, juce::dontSendNotification);
    disabledOn.setEnabled (false);

    const auto toggleImage = paint (toggle);
    expectText (toggleImage, true, theme.textPrimary, theme.textDisabled, "toggle");
    expectColour (toggleImage.getPixelAt (8, 12), theme.surface, "enabled toggle face");

    const auto disabledImage = paint (disabledToggle);
    expectText (disabledImage, true, theme.textDisabled, theme.textPrimary, "disabled toggle");
    // Only alpha is checked: reading a pixel undoes the premultiplication, so a faded face still
    // has nearly its full red, green and blue.
    EXPECT_LT (disabledImage.getPixelAt (8, 12).getAlpha(), 200) << "faded face";

    const auto disabledOnImage = paint (disabledOn);
    EXPECT_LT (disabledOnImage.getPixelAt (8, 12).getAlpha(), 200) << "faded face";
    EXPECT_LT (textColour (disabledOnImage, false).getAlpha(), 230) << "muted text";
}

TEST (LookAndFeel, DegenerateSizesAndTheInvisibleCorner)
{
    Fixture f;
    for (const auto& [w, h] : { std::pair { 0, 0 }, std::pair { 0, 20 }, std::pair { 30, 0 }, std::pair { 1, 1 } })
    {
        auto& text = f.add (std::make_unique<juce::TextButton> ("x"), w, h);
        auto& toggle = f.add (std::make_unique<juce::ToggleButton> ("x"), w, h);
        // Nothing is compared for these sizes; the case passes if painting gets through without a
        // crash or failed assertion.
        juce::ignoreUnused (paint (text), paint (toggle));
    }

    juce::ComponentBoundsConstrainer constrainer;
    auto& corner = f.add (std::make_unique<juce::ResizableCornerComponent> (&f.parent, &constrainer), 16, 16);
    // The corner must leave all 256 pixels untouched, so the resize handle is present as a
    // component but draws nothing.
    const auto image = paint (corner);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0);
}

TEST (LookAndFeel, ColoursAndFonts)
{
    const auto& theme = testTheme();
    LookAndFeel lookAndFeel (theme);
    EXPECT_EQ (lookAndFeel.findColour (juce::Label::textColourId), theme.textSecondary);
    EXPECT_EQ (lookAndFeel.findColour (juce::TextButton::buttonOnColourId), theme.accentSoft);
    EXPECT_EQ (lookAndFeel.findColour (juce::TextEditor::focusedOutlineColourId), theme.accent);
    EXPECT_EQ (lookAndFeel.findColour (juce::ListBox::backgroundColourId), juce::Colours::transparentBlack);
    EXPECT_EQ (lookAndFeel.findColour (juce::ScrollBar::thumbColourId), theme.divider);
    EXPECT_EQ (lookAndFeel.findColour (juce::Slider::textBoxTextColourId), theme.textPrimary);

    // Every SharedResourcePointer to this type refers to the same object while one is alive, so
    // the typeface checks below can compare pointers.
    const juce::SharedResourcePointer<zeph::gui::TypefaceCache> cache;
    juce::TextButton button;
    EXPECT_FLOAT_EQ (lookAndFeel.getTextButtonFont (button, 20).getHeight(), 11.6f);
    // The text does not grow in proportion: 11.6 is 0.58 of a height of 20, but 0.58 of 40 would
    // be 23.2 and the font stays at 14.
    EXPECT_FLOAT_EQ (lookAndFeel.getTextButtonFont (button, 40).getHeight(), 14.0f);
    EXPECT_EQ (lookAndFeel.getTextButtonFont (button, 20).getTypefacePtr(), cache->displayFace);

    juce::Label label;
    label.setFont (juce::Font (17.0f));
    // A label keeps the height of the font it was given, 17 here, while its typeface is replaced
    // by the body face.
    EXPECT_FLOAT_EQ (lookAndFeel.getLabelFont (label).getHeight(), 17.0f);
    EXPECT_EQ (lookAndFeel.getLabelFont (label).getTypefacePtr(), cache->bodyFace);
}

juce::Image drawInto (int w, int h, const std::function<void (juce::Graphics&)>& draw)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    draw (g);
    return image;
}

TEST (LookAndFeel, DrawingFunctions)
{
    const auto& theme = testTheme();
    const juce::Rectangle<float> area (0.0f, 0.0f, 60.0f, 40.0f);

    const auto emptyCurve = drawInto (60, 40, [&] (juce::Graphics& g) { zeph::gui::drawCurveFill (g, {}, area, theme); });
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x)
            ASSERT_EQ (emptyCurve.getPixelAt (x, y).getAlpha(), 0) << "an empty curve draws nothing";

    // The line runs from the bottom left to the top right, so its height at x is 40 - 2x/3. At x =
    // 50 that is about 6.7, which puts (50, 36) far under the curve; at x = 5 it is about 36.7, so
    // (5, 5) is above it; (30, 20) is on it.
    juce::Path diagonal;
    diagonal.startNewSubPath (0.0f, 40.0f);
    diagonal.lineTo (60.0f, 0.0f);
    const auto filled = drawInto (60, 40, [&] (juce::Graphics& g) { zeph::gui::drawCurveFill (g, diagonal, area, theme); });
    expectColour (filled.getPixelAt (50, 36), theme.curveFillBottom, "under the curve, near the bottom", 8);
    EXPECT_EQ (filled.getPixelAt (5, 5).getAlpha(), 0) << "above the curve";
    expectColour (filled.getPixelAt (30, 20), theme.curveStroke, "on the line", 40);

    const auto guide = drawInto (60, 40, [&] (juce::Graphics& g) { zeph::gui::drawGuideLine (g, area, 20.0f, theme, {}); });
    // Comparing the two truth values catches both a missing row and ink in a wrong one: the guide
    // at y = 20 covers rows 20 and 21 and no others.
    for (int y = 0; y < 40; ++y)
        EXPECT_EQ (guide.getPixelAt (30, y).getAlpha() != 0, y == 20 || y == 21) << y;
    EXPECT_EQ (guide.getPixelAt (30, 20).getAlpha(), 0xD9);

    const auto labelled = drawInto (60, 40, [&] (juce::Graphics& g) { zeph::gui::drawGuideLine (g, area, 20.0f, theme, "ceil"); });
    int labelInk = 0;
    // Rows 8 to 18 lie above the guide, so the line's own ink at rows 20 and 21 cannot be counted
    // as label.
    for (int y = 8; y < 19; ++y)
        for (int x = 4; x < 40; ++x)
            labelInk += labelled.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
    EXPECT_GT (labelInk, 10);

    const auto card = drawInto (60, 40, [&] (juce::Graphics& g) { zeph::gui::drawCard (g, area, theme); });
    expectColour (card.getPixelAt (30, 20), theme.cardFill, "card body");
    EXPECT_EQ (card.getPixelAt (0, 0).getAlpha(), 0) << "rounded corner";
    EXPECT_GT (countNear (card, theme.divider, 30), 0);
}

} // namespace

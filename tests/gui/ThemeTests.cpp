/*
 * Pins down what makeTheme derives from an accent colour, and how Theme compares and
 * default-constructs. Colours are compared as whole ARGB values, so a change of one alpha step is
 * enough to fail.
 */
#include "gui/zeph_Theme.h"

#include <gtest/gtest.h>

namespace
{

using zeph::gui::makeTheme;
using zeph::gui::Theme;

constexpr juce::uint32 clipperRed = 0xFFD03A2E;

TEST (Theme, DerivedColoursCarryTheirExactAlphaBytes)
{
    const auto theme = makeTheme (juce::Colour (clipperRed));

    struct Case
    {
        const char* field;
        juce::Colour actual;
        juce::uint32 expected;
    };
    // The top byte is the alpha: 0x4C is 76 of 255, about 30 percent, and 0x52 is 82, about 32
    // percent. The shadows share the colour bytes 1C2334 and differ in alpha alone.
    const Case cases[] = {
        { "accent", theme.accent, 0xFFD03A2E },
        { "accentSoft", theme.accentSoft, 0x4CD03A2E },
        { "scrimFill", theme.scrimFill, 0x8C9AB4D6 },
        { "knobShadowFar", theme.knobShadowFar.colour, 0x521C2334 },
        { "knobShadowNear", theme.knobShadowNear.colour, 0x2E1C2334 },
        { "controlShadow", theme.controlShadow.colour, 0x291C2334 },
        { "liftShadow", theme.liftShadow.colour, 0x141C2334 },
        { "popupShadow", theme.popupShadow.colour, 0x401C2334 },
        { "textOnFill", theme.textOnFill, 0xFFFFFFFF },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.actual.getARGB(), c.expected) << c.field;
}

TEST (Theme, ShadowGeometry)
{
    const auto theme = makeTheme (juce::Colour (clipperRed));

    struct Case
    {
        const char* field;
        // A reference into the theme built above, which therefore has to outlive the table.
        const juce::DropShadow& shadow;
        int radius;
        juce::Point<int> offset;
    };
    const Case cases[] = {
        { "knobShadowFar", theme.knobShadowFar, 14, { 0, 6 } },
        { "knobShadowNear", theme.knobShadowNear, 4, { 0, 2 } },
        { "controlShadow", theme.controlShadow, 6, { 0, 2 } },
        { "liftShadow", theme.liftShadow, 12, { 0, 4 } },
        { "popupShadow", theme.popupShadow, 24, { 0, 10 } },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (c.shadow.radius, c.radius) << c.field;
        EXPECT_EQ (c.shadow.offset, c.offset) << c.field;
    }
}

TEST (Theme, AccentAlphaStaysInAccentButNotInItsSoftVariant)
{
    struct Case
    {
        juce::uint32 accent, accentSoft;
    };
    // The soft variant replaces the accent's alpha instead of scaling it: 0x80 becomes 0x4C just
    // as 0xFF does, where scaling would give 0x26. The fully transparent zero accent is the
    // exception and stays zero.
    const Case cases[] = {
        { 0x00000000, 0x00000000 }, // no accent, no soft accent
        { 0x80123456, 0x4C123456 },
        { 0xFF00FF00, 0x4C00FF00 },
    };
    for (const auto& c : cases)
    {
        const auto theme = makeTheme (juce::Colour (c.accent));
        EXPECT_EQ (theme.accent.getARGB(), c.accent);
        EXPECT_EQ (theme.accentSoft.getARGB(), c.accentSoft);
        // Nothing else depends on the accent.
        auto withoutAccent = theme;
        auto reference = makeTheme (juce::Colour (clipperRed));
        // With both accent fields taken from the reference, any difference left must come from
        // another field that followed the accent.
        withoutAccent.accent = reference.accent;
        withoutAccent.accentSoft = reference.accentSoft;
        EXPECT_TRUE (withoutAccent == reference) << std::hex << c.accent;
    }
}

TEST (Theme, EqualityCoversEveryFieldKind)
{
    const auto a = makeTheme (juce::Colour (clipperRed));
    EXPECT_TRUE (a == makeTheme (juce::Colour (clipperRed)));

    // One copy is changed for each kind of field: a colour, a float and a shadow. The shadow moves
    // by a single pixel, from 10 to 11, so the comparison has to look inside it.
    auto colour = a;
    colour.clip = juce::Colours::black;
    auto radius = a;
    radius.radiusLarge = 13.0f;
    auto shadow = a;
    shadow.popupShadow.offset = { 0, 11 };
    EXPECT_TRUE (a != colour);
    EXPECT_TRUE (a != radius);
    EXPECT_TRUE (a != shadow);
}

TEST (Theme, DefaultConstructedHoldsTransparentColoursAndBaseSizes)
{
    // These sizes are not all those of makeTheme: its popup shadow has radius 24 and offset (0,
    // 10), a blank theme's has 8 and (0, 2).
    const Theme blank;
    EXPECT_EQ (blank.background.getARGB(), 0u);
    EXPECT_EQ (blank.accentSoft.getARGB(), 0u);
    EXPECT_EQ (blank.radiusSmall, 6.0f);
    EXPECT_EQ (blank.radiusLarge, 14.0f);
    EXPECT_EQ (blank.arcThickness, 4.0f);
    EXPECT_EQ (blank.popupShadow.colour.getARGB(), 0u);
    EXPECT_EQ (blank.popupShadow.radius, 8);
    EXPECT_EQ (blank.popupShadow.offset, juce::Point<int> (0, 2));
}

} // namespace

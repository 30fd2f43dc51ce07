/*
 * Compares two themes by value and builds the palette the controls are drawn with. Equality ties
 * the colours and the float sizes into tuples and compares the shadows one by one. makeTheme takes
 * just the accent from its caller and fixes the rest; it sets the base colours first, because the
 * soft accent, the scrim and the shadows are derived from colours assigned earlier in the same
 * function.
 */
#include "gui/zeph_Theme.h"

namespace zeph::gui
{

namespace
{
    // Compares colour, blur radius and offset, which together make up a juce::DropShadow.
    bool sameShadow (const juce::DropShadow& a, const juce::DropShadow& b)
    {
        return a.colour == b.colour && a.radius == b.radius && a.offset == b.offset;
    }
} // namespace

// A field added to Theme has to be added here too, otherwise two themes that differ only in it
// count as equal. Floats are compared exactly, without a tolerance.
bool Theme::operator== (const Theme& other) const
{
    // std::tie holds references, so the lambda must take the theme by reference: with a by-value
    // parameter the returned tuple would dangle.
    const auto colours = [] (const Theme& t) {
        return std::tie (t.background, t.barBackground, t.wellBackground, t.divider, t.cardFill, t.curveFillBottom,
                         t.curveFillTop, t.curveStroke, t.grid, t.slate, t.surface, t.outline, t.textPrimary,
                         t.textSecondary, t.textDisabled, t.knobFaceTop, t.knobFaceBottom, t.knobRim, t.knobValueArc,
                         t.knobPointer, t.knobTrack, t.selectedFill, t.accent, t.accentSoft, t.textOnFill, t.meterLow,
                         t.meterMid, t.meterHot, t.clip, t.shadowColour, t.scrimFill);
    };
    const auto sizes = [] (const Theme& t) { return std::tie (t.radiusSmall, t.radiusMedium, t.radiusLarge, t.arcThickness); };

    return colours (*this) == colours (other) && sizes (*this) == sizes (other)
           && sameShadow (knobShadowFar, other.knobShadowFar) && sameShadow (knobShadowNear, other.knobShadowNear)
           && sameShadow (controlShadow, other.controlShadow) && sameShadow (liftShadow, other.liftShadow)
           && sameShadow (popupShadow, other.popupShadow);
}

Theme makeTheme (juce::Colour accent)
{
    Theme t;
    t.background = juce::Colour (0xFF9AB4D6);
    t.barBackground = juce::Colour (0xFFA0B8D9);
    t.wellBackground = juce::Colour (0xFFA9BFDD);
    t.divider = juce::Colour (0xFF7E97BC);
    t.cardFill = juce::Colour (0xFFC9D3E8);
    t.curveFillBottom = juce::Colour (0xFF7B8FC5);
    t.curveFillTop = juce::Colour (0xFF8496CA);
    t.curveStroke = juce::Colour (0xFFFFFFFF);
    t.grid = juce::Colour (0xFFB4C1DC);
    t.slate = juce::Colour (0xFF56648E);
    t.surface = juce::Colour (0xFFF2F5FA);
    t.outline = juce::Colour (0xFFC2CCE0);
    t.textPrimary = juce::Colour (0xFF2F3542);
    t.textSecondary = juce::Colour (0xFF44506B);
    t.textDisabled = juce::Colour (0xFF6F7D9C);
    t.knobFaceTop = juce::Colour (0xFF4A4A55);
    t.knobFaceBottom = juce::Colour (0xFF3A3A43);
    t.knobRim = juce::Colour (0xFF2A2A32);
    t.knobValueArc = juce::Colour (0xFFE9EDF5);
    t.knobPointer = juce::Colour (0xFFFAFBFD);
    t.knobTrack = juce::Colour (0xFF8FA6C9);
    t.selectedFill = juce::Colour (0xFF3C3C46);
    t.accent = accent;
    // No accent means no soft accent either: a transparent accent would
    // otherwise turn into a translucent black highlight.
    t.accentSoft = accent.isTransparent() ? juce::Colour() : accent.withAlpha (0.30f);
    // Spelled out rather than juce::Colours::white, which is itself a static
    // and may not be constructed yet when a theme is built during static set-up.
    t.textOnFill = juce::Colour (0xFFFFFFFF);
    t.meterLow = juce::Colour (0xFF58A98A);
    t.meterMid = juce::Colour (0xFFD9B15C);
    t.meterHot = juce::Colour (0xFFD08150);
    t.clip = juce::Colour (0xFFD25C55);
    t.shadowColour = juce::Colour (0xFF1C2334);
    // Derived from the background, so it has to come after that assignment.
    t.scrimFill = t.background.withAlpha (0.55f);

    t.radiusSmall = 6.0f;
    t.radiusMedium = 10.0f;
    t.radiusLarge = 14.0f;
    t.arcThickness = 4.0f;

    // Each shadow is colour, blur radius, offset: this one is 32 % opaque, blurred by 14 and moved
    // 6 down. The defaults in Theme are fully transparent, so a shadow left out here would not
    // show.
    t.knobShadowFar = { t.shadowColour.withAlpha (0.32f), 14, { 0, 6 } };
    t.knobShadowNear = { t.shadowColour.withAlpha (0.18f), 4, { 0, 2 } };
    t.controlShadow = { t.shadowColour.withAlpha (0.16f), 6, { 0, 2 } };
    t.liftShadow = { t.shadowColour.withAlpha (0.08f), 12, { 0, 4 } };
    t.popupShadow = { t.shadowColour.withAlpha (0.25f), 24, { 0, 10 } };
    return t;
}

} // namespace zeph::gui

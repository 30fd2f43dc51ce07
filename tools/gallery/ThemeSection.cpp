// The theme's colours with their names and values, and its radii.

#include "tools/gallery/Gallery.h"

#include "gui/zeph_Typography.h"

namespace
{

using zeph::gui::Theme;

// Pairs each colour with its field name by hand, so a colour added to the theme appears on the
// sheet only once it is listed here. The order of the list is the order of the swatches.
std::vector<std::pair<const char*, juce::Colour>> colours (const Theme& t)
{
    return { { "background", t.background }, { "barBackground", t.barBackground }, { "wellBackground", t.wellBackground }, { "divider", t.divider }, { "cardFill", t.cardFill }, { "curveFillBottom", t.curveFillBottom }, { "curveFillTop", t.curveFillTop }, { "curveStroke", t.curveStroke }, { "grid", t.grid }, { "slate", t.slate }, { "surface", t.surface }, { "outline", t.outline }, { "textPrimary", t.textPrimary }, { "textSecondary", t.textSecondary }, { "textDisabled", t.textDisabled }, { "knobFaceTop", t.knobFaceTop }, { "knobFaceBottom", t.knobFaceBottom }, { "knobRim", t.knobRim }, { "knobValueArc", t.knobValueArc }, { "knobPointer", t.knobPointer }, { "knobTrack", t.knobTrack }, { "selectedFill", t.selectedFill }, { "accent", t.accent }, { "accentSoft", t.accentSoft }, { "textOnFill", t.textOnFill }, { "meterLow", t.meterLow }, { "meterMid", t.meterMid }, { "meterHot", t.meterHot }, { "clip", t.clip }, { "shadowColour", t.shadowColour }, { "scrimFill", t.scrimFill } };
}

// Draws a white and grey pattern that makes transparency visible when a colour is laid over it.
void drawChecker (juce::Graphics& g, juce::Rectangle<float> area)
{
    g.setColour (juce::Colours::white);
    g.fillRect (area);
    g.setColour (juce::Colour (0xFFCCCCCC));
    // Rows are 6 px high and squares 12 px apart. Even rows start at the left edge and odd rows 6
    // px further in, which staggers them; the intersection cuts off squares that would stick out
    // at the right or bottom.
    for (float y = area.getY(); y < area.getBottom(); y += 6.0f)
        for (float x = area.getX() + (((int) ((y - area.getY()) / 6.0f)) % 2 == 0 ? 0.0f : 6.0f); x < area.getRight(); x += 12.0f)
            g.fillRect (juce::Rectangle<float> (x, y, 6.0f, 6.0f).getIntersection (area));
}

std::unique_ptr<juce::Component> makeThemeSection (zeph::gallery::Context& context)
{
    auto strip = std::make_unique<zeph::gallery::Strip> (context.theme, context.width);
    const auto& theme = context.theme;

    for (const auto& [name, colour] : colours (theme))
    {
        // A structured binding cannot be captured by a lambda in C++17, hence the named copy. It
        // also outlives the temporary list the loop runs over.
        const auto swatchColour = colour;
        // The true includes the alpha, so 0xFFCCCCCC reads "FFCCCCCC".
        const auto hex = colour.toDisplayString (true);
        strip->addPainter (name, 96, 46, [&theme, swatchColour, hex] (juce::Graphics& g, juce::Rectangle<float> area) {
            // Takes the upper 30 px for the swatch and leaves the rest of the area, 16 px of 46,
            // for the hex value.
            auto swatch = area.removeFromTop (30.0f);
            {
                // Restores the clip region at the end of this block. Without it the hex value
                // below the swatch would be clipped away.
                const juce::Graphics::ScopedSaveState saved (g);
                juce::Path rounded;
                rounded.addRoundedRectangle (swatch, 5.0f);
                g.reduceClipRegion (rounded);
                // The pattern comes first and the colour over it: an opaque colour hides the
                // pattern, a translucent one lets it show through.
                drawChecker (g, swatch);
                g.setColour (swatchColour);
                g.fillRect (swatch);
            }
            g.setColour (theme.divider);
            // Half a pixel inwards puts the one-pixel stroke wholly inside the swatch's edge,
            // where it stays sharp.
            g.drawRoundedRectangle (swatch.reduced (0.5f), 5.0f, 1.0f);
            g.setColour (theme.textPrimary);
            g.setFont (zeph::gui::bodyFont (10.0f));
            g.drawText (hex, area, juce::Justification::centred);
        });
    }

    // The radii follow the colours in cells of the same size, so the three roundings can be
    // compared directly.
    for (const auto& [name, radius] : { std::pair { "radiusSmall", theme.radiusSmall }, std::pair { "radiusMedium", theme.radiusMedium },
                                        std::pair { "radiusLarge", theme.radiusLarge } })
    {
        const auto r = radius;
        strip->addPainter (name, 96, 46, [&theme, r] (juce::Graphics& g, juce::Rectangle<float> area) {
            g.setColour (theme.surface);
            // In a 96 by 46 area this leaves a box of 80 by 42. The outline is inset by another
            // half pixel so that its stroke lies on the edge of the fill.
            g.fillRoundedRectangle (area.reduced (8.0f, 2.0f), r);
            g.setColour (theme.outline);
            g.drawRoundedRectangle (area.reduced (8.5f, 2.5f), r, 1.0f);
            g.setColour (theme.textSecondary);
            g.setFont (zeph::gui::bodyFont (10.0f));
            g.drawText (juce::String (r, 0) + " px", area, juce::Justification::centred);
        });
    }
    return strip;
}

// Order 10 puts the theme ahead of the text roles at 20.
const zeph::gallery::SectionRegistration themeSection { 10, "Theme", makeThemeSection };

} // namespace

// The shadow kit: the theme's shadows under their controls' shapes, spread
// and offset, and inner shadows.

#include "tools/gallery/Gallery.h"

#include "gui/zeph_Shadows.h"

namespace
{

using zeph::gui::DropShadow;
using zeph::gui::InnerShadow;

// Each cell draws a shape together with its shadow, and the order of the drawing calls decides
// what is seen: drop shadows go beneath the fill, inner shadows on top of it.
std::unique_ptr<juce::Component> makeShadowSection (zeph::gallery::Context& context)
{
    const auto& theme = context.theme;
    auto strip = std::make_unique<zeph::gallery::Strip> (context.theme, context.width);

    // Makes a painter for one shadow. The painter keeps its own copy, which lives as long as the
    // cell and serves both renderings of the sheet; mutable lets render() be called on that copy
    // as a non-const object.
    const auto pillUnder = [&theme] (DropShadow shadow) {
        return [&theme, shadow] (juce::Graphics& g, juce::Rectangle<float> area) mutable {
            juce::Path pill;
            // The radius of 14 is half the height of 28, which gives fully round ends. Centred in
            // a 120 by 70 area, the pill has 18 px at the sides and 21 px above and below for the
            // shadow.
            pill.addRoundedRectangle (area.withSizeKeepingCentre (84.0f, 28.0f), 14.0f);
            // Drawn before the pill, which then covers the part of the shadow that lies under it.
            shadow.render (g, pill);
            g.setColour (theme.surface);
            g.fillPath (pill);
        };
    };

    strip->addPainter ("controlShadow", 120, 70, pillUnder (DropShadow (theme.controlShadow)));
    strip->addPainter ("liftShadow", 120, 70, pillUnder (DropShadow (theme.liftShadow)));
    // This cell and the next two differ only in the last argument, so any difference between them
    // comes from the spread alone.
    strip->addPainter ("spread -4", 120, 70, pillUnder (DropShadow (theme.shadowColour.withAlpha (0.5f), 8, { 0, 3 }, -4)));
    strip->addPainter ("spread 0", 120, 70, pillUnder (DropShadow (theme.shadowColour.withAlpha (0.5f), 8, { 0, 3 }, 0)));
    strip->addPainter ("spread +6", 120, 70, pillUnder (DropShadow (theme.shadowColour.withAlpha (0.5f), 8, { 0, 3 }, 6)));
    // Leaves the spread at its default and moves the shadow along both axes, in the accent colour
    // so that the shift is easy to see.
    strip->addPainter ("offset (8, 8), accent", 120, 70, pillUnder (DropShadow (theme.accent.withAlpha (0.6f), 6, { 8, 8 })));

    strip->addPainter ("popupShadow", 190, 120, [&theme, shadow = DropShadow (theme.popupShadow)] (juce::Graphics& g, juce::Rectangle<float> area) mutable {
        juce::Path bubble;
        // Moved up by 12 px to give the shadow room below: in an area 120 high the bubble covers
        // 26 to 70 instead of 38 to 82.
        bubble.addRoundedRectangle (area.withSizeKeepingCentre (110.0f, 44.0f).translated (0.0f, -12.0f), theme.radiusMedium);
        shadow.render (g, bubble);
        g.setColour (theme.surface);
        g.fillPath (bubble);
    });

    // Stacks five layers in a fixed order: the far shadow, the near shadow, the gradient face and
    // the inner shadow, all following the same path, inside one cell that shows how they combine.
    strip->addPainter ("knob shadows + inner", 110, 90,
                       [&theme, far = DropShadow (theme.knobShadowFar), near = DropShadow (theme.knobShadowNear),
                        inner = InnerShadow (juce::Colours::white.withAlpha (0.25f), 3, { 0, 1 })] (juce::Graphics& g, juce::Rectangle<float> area) mutable {
                           juce::Path face;
                           face.addEllipse (area.withSizeKeepingCentre (56.0f, 56.0f).translated (0.0f, -6.0f));
                           far.render (g, face);
                           near.render (g, face);
                           // The gradient takes its ends from the face's own bounds, so it runs
                           // exactly from the top edge to the bottom edge even if the face is
                           // moved or resized.
                           const auto box = face.getBounds();
                           g.setGradientFill (juce::ColourGradient (theme.knobFaceTop, box.getCentreX(), box.getY(), theme.knobFaceBottom,
                                                                    box.getCentreX(), box.getBottom(), false));
                           g.fillPath (face);
                           // Follows the fill, which would otherwise paint over it.
                           inner.render (g, face);
                       });

    // Uses the theme's shadow colour with an offset of 3 px downwards, so the shading is uneven
    // and the shape reads as sunken.
    strip->addPainter ("inner shadow (well)", 140, 90,
                       [&theme, inner = InnerShadow (theme.shadowColour.withAlpha (0.45f), 8, { 0, 3 })] (juce::Graphics& g, juce::Rectangle<float> area) mutable {
                           juce::Path well;
                           well.addRoundedRectangle (area.withSizeKeepingCentre (110.0f, 50.0f), theme.radiusLarge);
                           g.setColour (theme.wellBackground);
                           g.fillPath (well);
                           inner.render (g, well);
                       });

    // Without an offset the shading is even on opposite sides, which leaves the effect of the
    // spread of 4 to be seen by itself.
    strip->addPainter ("inner, spread 4", 140, 90,
                       [&theme, inner = InnerShadow (theme.accent.withAlpha (0.6f), 6, { 0, 0 }, 4)] (juce::Graphics& g, juce::Rectangle<float> area) mutable {
                           juce::Path well;
                           well.addRoundedRectangle (area.withSizeKeepingCentre (110.0f, 50.0f), theme.radiusLarge);
                           g.setColour (theme.surface);
                           g.fillPath (well);
                           inner.render (g, well);
                       });
    return strip;
}

// Order 30 places the shadows between the text roles at 20 and the standard widgets at 40.
const zeph::gallery::SectionRegistration shadowSection { 30, "Shadows", makeShadowSection };

} // namespace

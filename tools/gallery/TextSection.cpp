// The two font roles at the sizes the controls use, and the bold display cut.

#include "tools/gallery/Gallery.h"

#include "gui/zeph_Typography.h"

namespace
{

// One cell of the section: its caption, the font being shown and a text typical of where that font
// is used.
struct Sample
{
    juce::String caption;
    juce::Font font;
    juce::String text;
};

std::unique_ptr<juce::Component> makeTextSection (zeph::gallery::Context& context)
{
    using namespace zeph::gui;
    auto strip = std::make_unique<zeph::gallery::Strip> (context.theme, context.width);
    const auto& theme = context.theme;

    // Reports the typeface the font really resolves to, so a substituted face shows up in the line
    // at the end of the section. A missing typeface gives "none".
    const auto faceName = [] (const juce::Font& font) {
        const auto face = font.getTypefacePtr();
        return face != nullptr ? face->getName() + " " + face->getStyle() : juce::String ("none");
    };

    // The sizes are written out here, so a control that changes its font size needs its row
    // changed as well.
    const std::vector<Sample> samples {
        { "display 14: button", displayFont (14.0f), "Save preset" },
        { "display 13: knob caption", displayFont (13.0f), "Drive  Ceiling" },
        { "display 12.5: section", displayFont (12.5f), "clip" },
        { "display 12: switch", displayFont (12.0f), "off  4x" },
        { "display 10: meter caption", displayFont (10.0f), "IN  OUT" },
        { "body 13.5: value chip", bodyFont (13.5f), "-0.3 dB  35 %" },
        { "body 12: chip editor", bodyFont (12.0f), "+12.0 dB" },
        { "body 11.5: tooltip", bodyFont (11.5f), "drive: pegel vor dem clipper" },
        { "body 9.5: guide label", bodyFont (9.5f), "ceiling" },
        { "body 8.5: meter scale", bodyFont (8.5f), "-6 -12 -18 -24" },
    };

    for (const auto& sample : samples)
    {
        // Copied because the painter runs long after this function has returned, when samples no
        // longer exists. The theme can be held by reference, since it outlives the sheet.
        const auto font = sample.font;
        const auto text = sample.text;
        strip->addPainter (sample.caption, 214, 34, [&theme, font, text] (juce::Graphics& g, juce::Rectangle<float> area) {
            g.setColour (theme.textPrimary);
            g.setFont (font);
            g.drawText (text, area, juce::Justification::centred, true);
        });
    }

    for (const auto height : { 13.0f, 16.0f, 24.0f })
    {
        // Both cuts are made at the same height, so the cell shows the difference in weight and
        // not in size.
        const auto regular = displayFont (height);
        const auto bold = displayFontBold (height);
        strip->addPainter ("display " + juce::String (height, 0) + ": regular / bold", 290, 40,
                           [&theme, regular, bold] (juce::Graphics& g, juce::Rectangle<float> area) {
                               g.setColour (theme.textPrimary);
                               g.setFont (regular);
                               // removeFromLeft also shrinks the area, so the bold text below gets
                               // the remaining right half: 290 px split into 145 and 145. The
                               // painter receives the area by value, so each paint starts from the
                               // full width again.
                               g.drawText ("Clipper", area.removeFromLeft (area.getWidth() * 0.5f), juce::Justification::centredLeft, true);
                               g.setFont (bold);
                               g.drawText ("Clipper", area, juce::Justification::centredLeft, true);
                           });
    }

    // Put together once while the section is built, then copied into the painter.
    const auto faces = "faces: display = " + faceName (displayFont (12.0f)) + ", body = " + faceName (bodyFont (12.0f))
                       + ", display bold = " + faceName (displayFontBold (12.0f));
    // With the sheet's 924 px this makes a cell 904 px wide, enough for the three names on one
    // line. The width is read now and not inside the painter, because the context does not live
    // that long.
    strip->addPainter ({}, context.width - 20, 20, [&theme, faces] (juce::Graphics& g, juce::Rectangle<float> area) {
        g.setColour (theme.textSecondary);
        g.setFont (zeph::gui::bodyFont (11.5f));
        g.drawText (faces, area, juce::Justification::centredLeft, true);
    });
    return strip;
}

// Order 20 puts the text roles after the theme at 10.
const zeph::gallery::SectionRegistration textSection { 20, "Text roles", makeTextSection };

} // namespace

#pragma once

#include <juce_graphics/juce_graphics.h>

/** The GUI-side spellings that differ between JUCE 7 and JUCE 8, in one place.

    JUCE 8 builds fonts from juce::FontOptions and measures text with
    juce::GlyphArrangement::getStringWidth; JUCE 7.0.5 has neither. The rest of
    the toolkit calls these helpers, so moving to JUCE 8 touches this file only. */
namespace zeph::gui::compat
{

/** A font of the given height in pixels from a typeface, or from JUCE's
    default sans-serif typeface when face is null. No kerning or tracking. */
inline juce::Font fontFromTypeface (juce::Typeface::Ptr face, float height)
{
#if JUCE_MAJOR_VERSION >= 8
    auto options = juce::FontOptions {}.withName ({}).withStyle ("Regular");
    if (face != nullptr)
        options = options.withTypeface (face);
    return juce::Font (options.withHeight (height));
#else
    if (face != nullptr)
        return juce::Font (face).withHeight (height);
    return juce::Font (height);
#endif
}

/** The width of one line of text laid out as glyphs in this font. */
inline float stringWidth (const juce::Font& font, const juce::String& text)
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::GlyphArrangement::getStringWidth (font, text);
#else
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    return glyphs.getBoundingBox (0, -1, true).getWidth();
#endif
}

} // namespace zeph::gui::compat

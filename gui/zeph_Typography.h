#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace zeph::gui
{

/** One embedded file as the typeface search sees it: the file name it was
    embedded from and its bytes (null or empty when it has none). */
struct FontResource
{
    juce::String fileName;
    const void* data = nullptr;
    int size = 0;
};

/** The module's embedded files, in the order of the generated resource list. */
std::vector<FontResource> embeddedResources();

/** The first resource with bytes whose file name contains the term and ends
    in ".ttf" (both without regard to case), trying "CoFoSans" before the
    fallback name; null when none matches. */
const FontResource* findFontResource (const std::vector<FontResource>& resources, const juce::String& fallbackName);

/** The typeface of findFontResource, or null. */
juce::Typeface::Ptr findTypeface (const std::vector<FontResource>& resources, const juce::String& fallbackName);

/** A bold cut drawn from a regular typeface by thickening its glyph outlines.

    JUCE 7's Font::boldened() looks the family up among the system's fonts,
    which know nothing of a typeface loaded from memory, so bold text would
    fall to a system font. Instead every glyph of the regular face is drawn
    as the union of four copies of its outline shifted by a small fraction of
    the em (to the right and upwards) and its advance grows by the shift. The
    copies share the outline's winding, so their union under non-zero
    winding keeps the counters open. It needs no second font file, works for
    whichever face the display role found (CoFo Sans has no bold cut here)
    and draws alike on every platform. Glyphs are made on first use. */
juce::Typeface::Ptr makeEmboldenedTypeface (juce::Typeface::Ptr regular);

/** The embedded typefaces of the two font roles, created once per process.

    Creating a typeface from memory is slow, so the faces live here and are
    shared by every editor; reach the cache only through
    juce::SharedResourcePointer<TypefaceCache>. Its construction is logged, so
    that unwanted rebuilds show in the session log. */
struct TypefaceCache
{
    TypefaceCache();

    /** Builds the faces from the given resources instead of the embedded
        ones, without logging (for tools and tests). */
    explicit TypefaceCache (const std::vector<FontResource>& resources);

    juce::Typeface::Ptr displayFace, bodyFace;

    /** The display face thickened (see makeEmboldenedTypeface); null when displayFace is. */
    juce::Typeface::Ptr displayBoldFace;

    static constexpr const char* buildLogLine = "typeface cache BUILD (must stay rare - see zeph_Typography)";

    JUCE_DECLARE_NON_COPYABLE (TypefaceCache)
};

/** A font of the given height in pixels; a null face gives JUCE's default sans-serif. */
juce::Font makeFont (juce::Typeface::Ptr face, float height);

/** Captions, button labels, switch segments and headings. */
juce::Font displayFont (float height);

/** Values, labels, editors, scales and tooltips. */
juce::Font bodyFont (float height);

/** Bold display text, thickened from the embedded display face: never a system font. */
juce::Font displayFontBold (float height);

} // namespace zeph::gui

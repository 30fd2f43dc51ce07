/*
 * Scans the embedded resources for a display face and a body face, thickens the display face into
 * a bold one, and hands out fonts of a requested height from all three. The faces live in a
 * TypefaceCache shared through juce::SharedResourcePointer, which the font functions at the end
 * look up on each call. A face that is not found stays null through the whole chain, so the bold
 * face is then null too and makeFont receives the null.
 */
#include "gui/zeph_Typography.h"

#include "core/Diagnostics.h"
#include "gui/zeph_JuceCompat.h"

#include <BinaryData.h>

#include <map>

namespace zeph::gui
{

std::vector<FontResource> embeddedResources()
{
    std::vector<FontResource> resources;
    resources.reserve ((size_t) BinaryData::namedResourceListSize);

    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        FontResource resource;
        resource.fileName = juce::String::fromUTF8 (BinaryData::originalFilenames[i]);
        // The two name lists share an index, and getNamedResource writes the byte count into
        // resource.size. Only the pointer is stored, so copying a FontResource never copies font
        // data.
        resource.data = BinaryData::getNamedResource (BinaryData::namedResourceList[i], resource.size);
        resources.push_back (resource);
    }
    return resources;
}

// The result points into the caller's vector, so it is valid only while that vector lives
// unchanged.
const FontResource* findFontResource (const std::vector<FontResource>& resources, const juce::String& fallbackName)
{
    // Terms form the outer loop so that preference beats list order: with "Inter.ttf" first and
    // "CoFoSans.ttf" second, a search for "Inter" still returns the second.
    for (const auto& term : { juce::String ("CoFoSans"), fallbackName })
    {
        // Every name contains the empty string, so an empty fallback would match the first .ttf
        // file with bytes.
        if (term.isEmpty())
            continue;

        for (const auto& resource : resources)
            if (resource.fileName.containsIgnoreCase (term)
                && resource.fileName.endsWithIgnoreCase (".ttf")
                && resource.data != nullptr && resource.size > 0)
                return &resource;
    }
    return nullptr;
}

juce::Typeface::Ptr findTypeface (const std::vector<FontResource>& resources, const juce::String& fallbackName)
{
    if (const auto* resource = findFontResource (resources, fallbackName))
        return juce::Typeface::createSystemTypefaceFor (resource->data, (size_t) resource->size);
    return nullptr;
}

//==============================================================================
namespace
{

    /** See makeEmboldenedTypeface. Shifts are in units of the font height. */
    class EmboldenedTypeface final : public juce::Typeface
    {
    public:
        // The base class is initialised before the member, so the name is read before regularFace
        // is moved from.
        explicit EmboldenedTypeface (juce::Typeface::Ptr regularFace)
            : juce::Typeface (regularFace->getName(), "Bold"), regular (std::move (regularFace))
        {
        }

        static constexpr float shiftX = 0.042f;
        static constexpr float shiftY = 0.022f;

        float getAscent() const override { return regular->getAscent(); }
        float getDescent() const override { return regular->getDescent(); }
        float getHeightToPointsFactor() const override { return regular->getHeightToPointsFactor(); }

        float getStringWidth (const juce::String& text) override
        {
            // Four characters add 4 * 0.042 = 0.168 of the font height.
            return regular->getStringWidth (text) + shiftX * (float) text.length();
        }

        void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override
        {
            // The regular face's positions keep its kerning; each glyph grows by the shift.
            const auto firstOffset = xOffsets.size();
            regular->getGlyphPositions (text, glyphs, xOffsets);
            // Entries already in the array and the first new offset stay put; the next two move by
            // 0.042 and 0.084, so each glyph's extra width pushes all later ones.
            for (int i = firstOffset + 1; i < xOffsets.size(); ++i)
                xOffsets.setUnchecked (i, xOffsets.getUnchecked (i) + shiftX * (float) (i - firstOffset));
        }

        bool getOutlineForGlyph (int glyphNumber, juce::Path& path) override
        {
            // Held while an outline is built as well as looked up, since lookups and insertions
            // share one map.
            const juce::ScopedLock lock (outlinesLock);

            if (const auto known = outlines.find (glyphNumber); known != outlines.end())
            {
                path = known->second;
                return ! path.isEmpty();
            }

            juce::Path outline;
            regular->getOutlineForGlyph (glyphNumber, outline);

            juce::Path bold;
            bold.setUsingNonZeroWinding (true);
            if (! outline.isEmpty())
                for (const auto shift : { juce::Point<float> (0.0f, 0.0f), { shiftX, 0.0f }, { 0.0f, -shiftY }, { shiftX, -shiftY } })
                    bold.addPath (outline, juce::AffineTransform::translation (shift));

            // Empty outlines, such as a space's, are stored too, so they are not requested again.
            outlines.emplace (glyphNumber, bold);
            path = bold;
            return ! path.isEmpty();
        }

        bool isHinted() const override { return regular->isHinted(); }

    private:
        juce::Typeface::Ptr regular;
        juce::CriticalSection outlinesLock;
        std::map<int, juce::Path> outlines;
    };

} // namespace

juce::Typeface::Ptr makeEmboldenedTypeface (juce::Typeface::Ptr regular)
{
    if (regular == nullptr)
        return nullptr;
    return new EmboldenedTypeface (std::move (regular));
}

//==============================================================================
TypefaceCache::TypefaceCache (const std::vector<FontResource>& resources)
    : displayFace (findTypeface (resources, "HankenGrotesk")),
      bodyFace (findTypeface (resources, "Inter")),
      displayBoldFace (makeEmboldenedTypeface (displayFace))
{
}

TypefaceCache::TypefaceCache()
    : TypefaceCache (embeddedResources())
{
    core::Diagnostics::instance().log ("%s", buildLogLine);
}

juce::Font makeFont (juce::Typeface::Ptr face, float height)
{
    return compat::fontFromTypeface (std::move (face), height);
}

juce::Font displayFont (float height)
{
    // The cache lasts only while some SharedResourcePointer to it exists. A longer-lived holder
    // elsewhere keeps this local one from building and destroying the faces on every call.
    const juce::SharedResourcePointer<TypefaceCache> cache;
    return makeFont (cache->displayFace, height);
}

juce::Font bodyFont (float height)
{
    const juce::SharedResourcePointer<TypefaceCache> cache;
    return makeFont (cache->bodyFace, height);
}

juce::Font displayFontBold (float height)
{
    const juce::SharedResourcePointer<TypefaceCache> cache;
    return makeFont (cache->displayBoldFace, height);
}

} // namespace zeph::gui

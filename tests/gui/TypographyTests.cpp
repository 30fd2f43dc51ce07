/*
 * Checks how a font file is picked from a resource list, which faces the display and body roles
 * get, how the bold face differs from the display face, and how long the shared TypefaceCache
 * lives. The search runs on hand-written lists, while the role, bold and lifetime tests use the
 * cache behind juce::SharedResourcePointer, which exists only as long as someone holds it. The
 * lifetime test counts build lines in the session log, so it needs a processor to open that log
 * and no other holder of the cache.
 */
#include "core/Diagnostics.h"
#include "gui/zeph_JuceCompat.h"
#include "gui/zeph_Typography.h"
#include "plugins/zephclipper/Processor.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

namespace
{

using zeph::gui::FontResource;
using zeph::gui::TypefaceCache;

/** The real font bytes from the source tree, so the search runs on fonts the
    platform can load whatever names the list gives them. */
const juce::MemoryBlock& fontBytes (const char* fileName)
{
    // The blocks stay loaded for the whole run, since resource() passes on only a pointer and a
    // size. References into a std::map stay valid when entries are added, so loading a second font
    // does not disturb the first.
    static std::map<std::string, juce::MemoryBlock> loaded;
    auto& block = loaded[fileName];
    // A failed load leaves the block empty: the next call tries again, and the caller has to check
    // for it.
    if (block.isEmpty())
        juce::File (ZEPH_SOURCE_DIR).getChildFile ("resources").getChildFile (fileName).loadFileAsData (block);
    return block;
}

// Points into the given bytes without owning them, so they must outlive the result.
FontResource resource (const char* name, const juce::MemoryBlock& bytes)
{
    return { name, bytes.getData(), (int) bytes.getSize() };
}

// Stands for files that are not fonts as well as for fonts whose data is missing.
FontResource empty (const char* name)
{
    return { name, nullptr, 0 };
}

// Turns a null result into "(none)", so the tables can expect it like any other name and a failure
// prints readable text.
juce::String nameOf (const FontResource* found)
{
    return found != nullptr ? found->fileName : juce::String ("(none)");
}

TEST (Typography, TypefaceSearchOverResourceLists)
{
    const auto& hanken = fontBytes ("HankenGrotesk.ttf");
    const auto& inter = fontBytes ("Inter.ttf");
    ASSERT_FALSE (hanken.isEmpty());
    ASSERT_FALSE (inter.isEmpty());

    // CoFo Sans is not in the repository; any real TrueType bytes stand in for it.
    struct Case
    {
        const char* what;
        std::vector<FontResource> resources;
        const char* display;
        const char* body;
    };
    // A match needs more than a fitting name: the entry must have bytes and a .ttf extension in
    // any letter case. The name may continue after the searched part, so "HankenGrotesk2.ttf"
    // answers for "HankenGrotesk" when the exact file is empty, and "Inter-Display.ttf" beats
    // "Inter.ttf" by standing first.
    const std::vector<Case> cases {
        { "CoFoSans present: both roles use it",
          { empty ("design-tokens.json"), resource ("CoFoSans.ttf", inter), resource ("HankenGrotesk.ttf", hanken), resource ("Inter.ttf", inter) },
          "CoFoSans.ttf",
          "CoFoSans.ttf" },
        { "CoFoSans absent: the fallbacks",
          { empty ("design-tokens.json"), resource ("HankenGrotesk.ttf", hanken), resource ("Inter.ttf", inter), empty ("zephlogo.png") },
          "HankenGrotesk.ttf",
          "Inter.ttf" },
        { "other letter case and an upper-case extension match",
          { resource ("cofosans-REGULAR.TTF", inter), resource ("HankenGrotesk.ttf", hanken), resource ("Inter.ttf", inter) },
          "cofosans-REGULAR.TTF",
          "cofosans-REGULAR.TTF" },
        { "an OTF file does not match",
          { resource ("CoFoSans.otf", inter), resource ("HankenGrotesk.ttf", hanken), resource ("Inter.ttf", inter) },
          "HankenGrotesk.ttf",
          "Inter.ttf" },
        { "a file without bytes is skipped",
          { empty ("CoFoSans.ttf"), empty ("HankenGrotesk.ttf"), resource ("HankenGrotesk2.ttf", hanken), resource ("Inter.ttf", inter) },
          "HankenGrotesk2.ttf",
          "Inter.ttf" },
        { "the first match in list order wins",
          { resource ("Inter-Display.ttf", inter), resource ("Inter.ttf", inter), resource ("HankenGrotesk.ttf", hanken) },
          "HankenGrotesk.ttf",
          "Inter-Display.ttf" },
        { "no fonts at all", { empty ("design-tokens.json"), empty ("zephlogo.png") }, "(none)", "(none)" },
        { "an empty list", {}, "(none)", "(none)" },
    };

    for (const auto& c : cases)
    {
        // Only the fallback name is passed in. The preference for CoFoSans has to come from the
        // search itself, which is why the first case expects "CoFoSans.ttf" from both calls.
        EXPECT_EQ (nameOf (zeph::gui::findFontResource (c.resources, "HankenGrotesk")), c.display) << c.what;
        EXPECT_EQ (nameOf (zeph::gui::findFontResource (c.resources, "Inter")), c.body) << c.what;

        // A cache built from the same list must have a face exactly where the search found a file.
        // The bold face is tied to the display face and is present or null along with it.
        const TypefaceCache cache (c.resources);
        EXPECT_EQ (cache.displayFace != nullptr, std::string (c.display) != "(none)") << c.what;
        EXPECT_EQ (cache.bodyFace != nullptr, std::string (c.body) != "(none)") << c.what;
        EXPECT_EQ (cache.displayBoldFace != nullptr, cache.displayFace != nullptr) << c.what;
    }
}

TEST (Typography, RolesUseTheEmbeddedFaces)
{
    // Held for the whole test, because without a holder the fonts below could come from another
    // build of the cache than the faces they are compared with.
    const juce::SharedResourcePointer<TypefaceCache> cache;
    ASSERT_NE (cache->displayFace, nullptr);
    ASSERT_NE (cache->bodyFace, nullptr);

    // The expected family names depend on whether this file is in the source tree, so the checks
    // fit both setups.
    const bool cofo = juce::File (ZEPH_SOURCE_DIR).getChildFile ("resources/CoFoSans.ttf").existsAsFile();
    const auto display = zeph::gui::displayFont (13.0f);
    const auto body = zeph::gui::bodyFont (11.5f);

    EXPECT_EQ (display.getTypefacePtr(), cache->displayFace);
    EXPECT_EQ (body.getTypefacePtr(), cache->bodyFace);
    EXPECT_FLOAT_EQ (display.getHeight(), 13.0f);
    EXPECT_FLOAT_EQ (body.getHeight(), 11.5f);
    EXPECT_TRUE (display.getTypefacePtr()->getName().containsIgnoreCase (cofo ? "CoFo" : "Hanken"))
        << display.getTypefacePtr()->getName();
    EXPECT_TRUE (body.getTypefacePtr()->getName().containsIgnoreCase (cofo ? "CoFo" : "Inter"))
        << body.getTypefacePtr()->getName();

    // A null face is JUCE's default sans-serif of the same height, not a crash.
    const auto fallback = zeph::gui::makeFont (nullptr, 10.0f);
    EXPECT_FLOAT_EQ (fallback.getHeight(), 10.0f);
}

/** Ink of a text line: the sum of the alpha of all pixels. */
double ink (const juce::Font& font, const juce::String& text)
{
    juce::Image image (juce::Image::ARGB, 400, 60, true);
    {
        // The inner scope ends the Graphics before the pixels are read, so all drawing has reached
        // the image.
        juce::Graphics g (image);
        g.setColour (juce::Colours::black);
        g.setFont (font);
        g.drawSingleLineText (text, 4, 44);
    }
    double sum = 0.0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            sum += image.getPixelAt (x, y).getAlpha();
    // Scales the sum to whole pixels: two half-covered pixels count about as much as one opaque
    // one.
    return sum / 255.0;
}

TEST (Typography, BoldIsTheThickenedDisplayFaceNeverASystemFont)
{
    const juce::SharedResourcePointer<TypefaceCache> cache;
    const auto regular = zeph::gui::displayFont (24.0f);
    const auto bold = zeph::gui::displayFontBold (24.0f);

    ASSERT_NE (bold.getTypefacePtr(), nullptr);
    EXPECT_EQ (bold.getTypefacePtr(), cache->displayBoldFace);
    EXPECT_EQ (bold.getTypefacePtr()->getName(), cache->displayFace->getName()) << "same family as the display role";
    EXPECT_EQ (bold.getTypefacePtr()->getStyle(), "Bold");

    // Same glyphs with more ink, not another font: the outline of a glyph is
    // the regular one widened by the shift, advances grow by it.
    const juce::String text ("Clipper 4x");
    const auto regularInk = ink (regular, text);
    const auto boldInk = ink (bold, text);
    // The bounds ask for visibly heavier text that is still far from blotted: a regular ink of 100
    // allows a bold ink between 115 and 200.
    EXPECT_GT (boldInk, regularInk * 1.15);
    EXPECT_LT (boldInk, regularInk * 2.0);

    const auto extra = zeph::gui::compat::stringWidth (bold, text) - zeph::gui::compat::stringWidth (regular, text);
    EXPECT_GT (extra, 0.0f);
    // Allows less than a tenth of the font height per character: for the ten characters of
    // "Clipper 4x" that is 0.1 * 24 * 10 = 24 pixels.
    EXPECT_LT (extra, 0.1f * 24.0f * (float) text.length());

    juce::Array<int> regularGlyphs, boldGlyphs;
    juce::Array<float> regularOffsets, boldOffsets;
    cache->displayFace->getGlyphPositions (text, regularGlyphs, regularOffsets);
    cache->displayBoldFace->getGlyphPositions (text, boldGlyphs, boldOffsets);
    EXPECT_EQ (regularGlyphs, boldGlyphs) << "the embedded face's own glyphs";

    juce::Path regularOutline, boldOutline;
    ASSERT_TRUE (cache->displayFace->getOutlineForGlyph (regularGlyphs[0], regularOutline));
    ASSERT_TRUE (cache->displayBoldFace->getOutlineForGlyph (boldGlyphs[0], boldOutline));
    const auto r = regularOutline.getBounds();
    const auto b = boldOutline.getBounds();
    // Left and bottom edges stay put while width and height grow, so the thickening goes right and
    // up. The glyph keeps its start position and does not sink below its baseline.
    EXPECT_FLOAT_EQ (b.getX(), r.getX());
    EXPECT_FLOAT_EQ (b.getBottom(), r.getBottom());
    EXPECT_GT (b.getWidth(), r.getWidth());
    EXPECT_GT (b.getHeight(), r.getHeight());

    // A space has no outline and stays so.
    juce::Path space;
    // Reuses the arrays filled above. Taking the last glyph finds the space whether the call
    // replaces their content or appends to it.
    cache->displayBoldFace->getGlyphPositions (" ", boldGlyphs, boldOffsets);
    EXPECT_FALSE (cache->displayBoldFace->getOutlineForGlyph (boldGlyphs.getLast(), space));
}

// Reads the log from its start on each call and returns the total so far, so callers compare two
// totals. A log that cannot be opened counts as zero.
int countBuildLines()
{
    std::ifstream log (zeph::core::Diagnostics::instance().getLogPath());
    int count = 0;
    for (std::string line; std::getline (log, line);)
        if (line.find (TypefaceCache::buildLogLine) != std::string::npos)
            ++count;
    return count;
}

TEST (Typography, TheCacheIsBuiltOnceWhileTheProcessorKeepsIt)
{
    // A processor opens the session log the build line goes to.
    zeph::plugins::zephclipper::Processor processor;
    ASSERT_FALSE (zeph::core::Diagnostics::instance().getLogPath().empty());
    const auto before = countBuildLines();

    // What the processor keeps once the first editor opened.
    std::shared_ptr<juce::SharedResourcePointer<TypefaceCache>> processorHolder;

    for (int editor = 0; editor < 2; ++editor)
    {
        const juce::SharedResourcePointer<TypefaceCache> editorHolder;
        if (editor == 0)
        {
            // The count includes editorHolder itself, so 1 means that it has just created the
            // cache.
            ASSERT_EQ (editorHolder.getReferenceCount(), 1) << "nothing else may hold the cache, or the count below means nothing";
        }
        // Taken while the first editorHolder is alive, so the count goes from 1 to 2 and falls
        // back to 1 when that editor's round ends. The second round then finds the same cache, and
        // no second build line is written.
        if (processorHolder == nullptr)
            processorHolder = std::make_shared<juce::SharedResourcePointer<TypefaceCache>>();

        // Painting asks for fonts many times.
        for (int i = 0; i < 10; ++i)
            juce::ignoreUnused (zeph::gui::displayFont (12.0f), zeph::gui::bodyFont (11.5f), zeph::gui::displayFontBold (13.0f));
    }
    EXPECT_EQ (countBuildLines() - before, 1);

    // Without any holder the next request builds it again, and says so.
    processorHolder.reset();
    juce::ignoreUnused (zeph::gui::displayFont (12.0f));
    EXPECT_EQ (countBuildLines() - before, 2);
}

} // namespace

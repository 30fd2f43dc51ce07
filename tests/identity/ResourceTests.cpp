/*
 * Compares the resources compiled into the BinaryData module with the files in the source tree,
 * then checks that the embedded pictures, fonts and design tokens are usable. One expected list
 * drives the order and byte comparisons, while the content tests fetch a copy of each resource
 * through a shared helper that yields an empty block for a missing name. The source folder is read
 * at run time, so a listed file changed there without a rebuild fails the byte check.
 */
#include <BinaryData.h>
#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <cstring>
#include <vector>

namespace
{

// Pairs a lookup key with the original file name. The key loses hyphens and turns the dot into an
// underscore: design-tokens.json becomes designtokens_json.
struct Resource
{
    const char* name;
    const char* fileName;
};

juce::File resourceFolder()
{
    return juce::File (ZEPH_SOURCE_DIR).getChildFile ("resources");
}

/** What the module must embed, in list order. The licensed display font is
    embedded only when a copy has been dropped into the folder. */
std::vector<Resource> expectedResources()
{
    // Order matters, as the list is compared index by index. The optional font sits second, giving
    // six entries with it and five without; dropping the file in without rebuilding makes the
    // count differ.
    std::vector<Resource> list { { "designtokens_json", "design-tokens.json" } };
    if (resourceFolder().getChildFile ("CoFoSans.ttf").existsAsFile())
        list.push_back ({ "CoFoSans_ttf", "CoFoSans.ttf" });
    list.insert (list.end(), { { "HankenGrotesk_ttf", "HankenGrotesk.ttf" },
                               { "Inter_ttf", "Inter.ttf" },
                               { "zephlogo_png", "zephlogo.png" },
                               { "zephmoon1024_png", "zeph-moon-1024.png" } });
    return list;
}

juce::MemoryBlock embedded (const char* name)
{
    int size = -1;
    const auto* data = BinaryData::getNamedResource (name, size);
    if (data == nullptr || size <= 0)
        return {};
    return { data, (size_t) size };
}

TEST (EmbeddedResources, ListHoldsEveryFileInOrder)
{
    const auto expected = expectedResources();
    // Fatal, because the loop below indexes the module's raw arrays up to expected.size().
    ASSERT_EQ ((size_t) BinaryData::namedResourceListSize, expected.size());

    for (size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE (expected[i].name);
        EXPECT_STREQ (BinaryData::namedResourceList[i], expected[i].name);
        EXPECT_STREQ (BinaryData::originalFilenames[i], expected[i].fileName);
        EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename (expected[i].name), expected[i].fileName);
    }
}

TEST (EmbeddedResources, BytesAreTheFilesOnDisk)
{
    for (const auto& resource : expectedResources())
    {
        SCOPED_TRACE (resource.name);
        juce::MemoryBlock onDisk;
        ASSERT_TRUE (resourceFolder().getChildFile (resource.fileName).loadFileAsData (onDisk));
        ASSERT_GT (onDisk.getSize(), 0u);

        int size = -1;
        const auto* data = BinaryData::getNamedResource (resource.name, size);
        ASSERT_NE (data, nullptr);
        // The sizes must agree before memcmp, which would otherwise read past the end of a shorter
        // embedded copy.
        ASSERT_EQ ((size_t) size, onDisk.getSize());
        EXPECT_EQ (std::memcmp (data, onDisk.getData(), onDisk.getSize()), 0);
    }
}

// Lookup must be exact and case-sensitive, so the names include near misses: a file name in place
// of a key, the wrong case, one character short and one too many. A null name is tried separately.
TEST (EmbeddedResources, UnknownNamesGiveNothing)
{
    // The size is preset so that a lookup that forgets to clear it is caught.
    for (const char* name : { "", "nope", "Inter.ttf", "inter_ttf", "zephlogo_pn", "zephlogo_png_" })
    {
        SCOPED_TRACE (name);
        int size = 1234;
        EXPECT_EQ (BinaryData::getNamedResource (name, size), nullptr);
        EXPECT_EQ (size, 0);
        EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename (name), nullptr);
    }

    int size = 1234;
    EXPECT_EQ (BinaryData::getNamedResource (nullptr, size), nullptr);
    EXPECT_EQ (size, 0);
}

TEST (EmbeddedResources, PicturesAreRgbaPngsOfTheirSize)
{
    struct Picture
    {
        const char* name;
        int width, height;
    };

    for (const auto& picture : { Picture { "zephlogo_png", 1609, 288 }, Picture { "zephmoon1024_png", 1024, 1024 } })
    {
        SCOPED_TRACE (picture.name);
        const auto bytes = embedded (picture.name);
        // A PNG's 8-byte signature and 25-byte IHDR chunk make 33 bytes, so the fixed offsets read
        // below, up to 28, stay inside the block.
        ASSERT_GT (bytes.getSize(), 33u);

        // IHDR: bit depth 8, colour type 6 (RGBA), not interlaced.
        const auto* header = static_cast<const juce::uint8*> (bytes.getData());
        // The first chunk's type follows the signature and a 4-byte length, 8 + 4 = 12. Its data
        // starts at 16, where width and height take 8 bytes, which puts the bit depth at 24.
        EXPECT_EQ (std::memcmp (header + 12, "IHDR", 4), 0);
        EXPECT_EQ (header[24], 8);
        EXPECT_EQ (header[25], 6);
        EXPECT_EQ (header[28], 0);

        const auto image = juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getSize());
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), picture.width);
        EXPECT_EQ (image.getHeight(), picture.height);
        EXPECT_TRUE (image.hasAlphaChannel());

        // Drawn on a transparent background: the corners are clear, the artwork is not.
        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);
        EXPECT_EQ (image.getPixelAt (picture.width - 1, picture.height - 1).getAlpha(), 0);
        int opaque = 0;
        for (int y = 0; y < picture.height; y += 4)
            for (int x = 0; x < picture.width; x += 4)
                opaque += image.getPixelAt (x, y).getAlpha() == 255 ? 1 : 0;
        // The loop samples every fourth pixel in both directions, and about a twentieth of those
        // samples must be fully opaque. With integer division the 1609 x 288 picture needs more
        // than 402 * 72 / 20 = 1447, the 1024 x 1024 one more than 256 * 256 / 20 = 3276.
        EXPECT_GT (opaque, (picture.width / 4) * (picture.height / 4) / 20);
    }
}

TEST (EmbeddedResources, FontsLoadAsTypefaces)
{
    struct Font
    {
        const char* name;
        const char* family;
    };

    for (const auto& font : { Font { "HankenGrotesk_ttf", "Hanken Grotesk" }, Font { "Inter_ttf", "Inter" } })
    {
        SCOPED_TRACE (font.name);
        const auto bytes = embedded (font.name);
        ASSERT_GT (bytes.getSize(), 4u);
        EXPECT_EQ (std::memcmp (bytes.getData(), "\x00\x01\x00\x00", 4), 0) << "TrueType outlines";

        auto face = juce::Typeface::createSystemTypefaceFor (bytes.getData(), bytes.getSize());
        ASSERT_NE (face, nullptr);
        EXPECT_TRUE (face->getName().startsWith (font.family)) << face->getName();

        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        face->getGlyphPositions ("zephsound", glyphs, offsets);
        // Expects one glyph per letter; a font that merged some of them into a ligature would give
        // fewer.
        ASSERT_EQ (glyphs.size(), 9);
        EXPECT_FALSE (glyphs.contains (0)) << "every letter has a glyph";
        EXPECT_GT (offsets.getLast(), 0.0f);
    }
}

TEST (DesignTokens, FileIsFormattedAsDocumented)
{
    const auto bytes = embedded ("designtokens_json");
    const auto text = bytes.toString();
    ASSERT_TRUE (text.isNotEmpty());

    EXPECT_FALSE (text.containsChar ('\r'));
    EXPECT_FALSE (text.containsChar ('\t'));
    EXPECT_TRUE (text.endsWith ("}\n"));
    EXPECT_FALSE (text.endsWith ("\n\n"));

    juce::StringArray lines;
    lines.addLines (text);
    for (const auto& line : lines)
    {
        // Counts the leading whitespace characters: a line indented by four gives 4 % 2 = 0, one
        // indented by three fails. Tabs are rejected above, as each would count as a single
        // character here.
        const auto indent = line.length() - line.trimStart().length();
        EXPECT_EQ (indent % 2, 0) << line;
        EXPECT_FALSE (line.endsWithChar (' ')) << line;
    }
    EXPECT_TRUE (lines[1].startsWith ("  \"brand\""));
    EXPECT_TRUE (lines.contains ("    \"bg0\": \"#0B0E14\","));
}

TEST (DesignTokens, KeysAndValuesAreTheDocumentedOnes)
{
    const auto json = juce::JSON::parse (embedded ("designtokens_json").toString());
    // A parse failure gives a void var, whose getDynamicObject is null, so the next check also
    // catches invalid JSON.
    auto* root = json.getDynamicObject();
    ASSERT_NE (root, nullptr);

    // Lists property names in stored order, which JUCE keeps as parsed, so the comparisons below
    // also pin the order of keys in the file. A value that is not an object gives an empty list,
    // and the comparison fails without a null dereference.
    const auto keysOf = [] (const juce::var& v) {
        juce::StringArray keys;
        if (auto* object = v.getDynamicObject())
            for (const auto& property : object->getProperties())
                keys.add (property.name.toString());
        return keys;
    };

    EXPECT_EQ (keysOf (json), juce::StringArray ({ "brand", "tagline", "colors", "accents", "spacing", "radius", "font" }));
    EXPECT_EQ (json["brand"].toString(), "Zeph Audio");
    EXPECT_TRUE (json["tagline"].toString().isNotEmpty());

    const std::vector<std::pair<const char*, const char*>> colours {
        { "bg0", "#0B0E14" }, { "bg1", "#12161F" }, { "panel", "#1A2029" }, { "panelStroke", "#262E3B" }, { "controlTrack", "#2A3342" }, { "textPrimary", "#E8ECF2" }, { "textSecondary", "#8A94A6" }, { "textDisabled", "#566073" }, { "meterLow", "#4DE0A6" }, { "meterMid", "#FFD166" }, { "meterHot", "#FF8A3D" }, { "clip", "#FF4E4E" }
    };
    const auto colourKeys = keysOf (json["colors"]);
    ASSERT_EQ ((size_t) colourKeys.size(), colours.size());
    for (size_t i = 0; i < colours.size(); ++i)
    {
        EXPECT_EQ (colourKeys[(int) i], colours[i].first);
        EXPECT_EQ (json["colors"][colours[i].first].toString(), colours[i].second);
    }

    // The length test is needed because containsOnly accepts an empty string, so "#" alone would
    // pass without it. Both letter cases are allowed.
    const auto isHexColour = [] (const juce::String& s) { return s.length() == 7 && s[0] == '#' && s.substring (1).containsOnly ("0123456789ABCDEFabcdef"); };

    const auto accents = keysOf (json["accents"]);
    // The first accent is pinned by value and the others by format alone, so their colours can
    // change without touching this test, but adding or removing an accent cannot.
    ASSERT_EQ (accents.size(), 11);
    EXPECT_EQ (accents[0], "ZephClipper");
    EXPECT_EQ (json["accents"]["ZephClipper"].toString(), "#FF5C4D");
    for (const auto& product : accents)
        EXPECT_TRUE (isHexColour (json["accents"][juce::Identifier (product)].toString())) << product;

    const auto* spacing = json["spacing"].getArray();
    ASSERT_NE (spacing, nullptr);
    EXPECT_EQ (*spacing, juce::Array<juce::var> ({ 4, 8, 12, 16, 24, 32 }));

    EXPECT_EQ (keysOf (json["radius"]), juce::StringArray ({ "s", "m", "l" }));
    EXPECT_EQ ((int) json["radius"]["s"], 4);
    EXPECT_EQ ((int) json["radius"]["m"], 8);
    EXPECT_EQ ((int) json["radius"]["l"], 12);

    EXPECT_EQ (keysOf (json["font"]), juce::StringArray ({ "display", "body" }));
    EXPECT_EQ (json["font"]["display"].toString(), "Space Grotesk");
    EXPECT_EQ (json["font"]["body"].toString(), "Inter");
}

} // namespace

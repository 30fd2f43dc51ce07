/*
 * Renders drop and inner shadows into transparent images, without a window, and judges them by the
 * alpha of single pixels. The shapes are squares with edges on whole pixels, so a test can name
 * the pixels just inside and outside an edge. Most expectations are properties such as symmetry,
 * falloff and reach, with tolerances for 8-bit rounding. Where a shadow object is drawn more than
 * once, the later images also show that nothing stale from an earlier call gets in.
 */
#include "gui/zeph_Shadows.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using zeph::gui::DropShadow;
using zeph::gui::InnerShadow;

/** Renders a shadow of path into a transparent image of size × scale pixels. */
template <typename Shadow>
juce::Image renderShadow (Shadow& shadow, const juce::Path& path, int size, float scale = 1.0f)
{
    // The final true clears the image, so a pixel nothing was drawn on reads as alpha 0.
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) size * scale), juce::roundToInt ((float) size * scale), true);
    juce::Graphics g (image);
    // The path stays in logical units; the shadow has to take the physical scale from the graphics
    // context.
    g.addTransform (juce::AffineTransform::scale (scale));
    shadow.render (g, path);
    return image;
}

int alphaAt (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).getAlpha();
}

bool isBlank (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return false;
    return true;
}

// With x 40 and side 20 the square fills pixels 40 to 59 and leaves 39 and 60 empty.
juce::Path square (float x, float y, float side)
{
    juce::Path p;
    p.addRectangle (x, y, side, side);
    return p;
}

TEST (Shadows, ThreeBoxesMatchTheGaussiansVariance)
{
    for (const auto sigma : { 0.5, 1.0, 2.0, 3.0, 7.0, 12.0, 48.0 })
    {
        const auto widths = zeph::gui::shadows::boxWidthsForSigma (sigma);
        double variance = 0.0;
        for (const auto w : widths)
        {
            EXPECT_EQ (w % 2, 1) << "a box must have a centre pixel, sigma " << sigma;
            // A box of w pixels has the variance (w² - 1) / 12, and the variances of successive
            // blurs add up. Three boxes of width 3 give 3 * 8 / 12 = 2, a sigma of about 1.41.
            variance += (w * w - 1) / 12.0;
        }
        // Odd whole widths cannot hit an arbitrary sigma exactly, hence the tolerance.
        EXPECT_NEAR (std::sqrt (variance), sigma, 0.5) << sigma;
    }
    // A box of width 1 changes nothing, so a zero or negative sigma means no blur.
    EXPECT_EQ (zeph::gui::shadows::boxWidthsForSigma (0.0), (std::array<int, 3> { 1, 1, 1 }));
    EXPECT_EQ (zeph::gui::shadows::boxWidthsForSigma (-3.0), (std::array<int, 3> { 1, 1, 1 }));
}

TEST (Shadows, DropShadowFallsOffMonotonicallyAndSymmetrically)
{
    DropShadow shadow (juce::Colours::black, 12, { 0, 0 });
    const auto image = renderShadow (shadow, square (40.0f, 40.0f, 20.0f), 100);

    // Along the middle row and column, from the far edge in to the square.
    // JUCE's 8-bit image clipping may lose one level, hence the 1 allowed.
    const int mid = 50;
    // The square spans 40 to 60, so its centre lies between pixels 49 and 50 and the mirror of
    // pixel i is 99 - i. The loop ends at 40, the first pixel inside.
    for (int i = 1; i <= 40; ++i)
    {
        EXPECT_GE (alphaAt (image, i, mid) + 1, alphaAt (image, i - 1, mid)) << "left, x " << i;
        EXPECT_GE (alphaAt (image, 99 - i, mid) + 1, alphaAt (image, 100 - i, mid)) << "right, x " << 99 - i;
        EXPECT_GE (alphaAt (image, mid, i) + 1, alphaAt (image, mid, i - 1)) << "top, y " << i;
        EXPECT_NEAR (alphaAt (image, i, mid), alphaAt (image, 99 - i, mid), 1) << "mirror, x " << i;
        EXPECT_NEAR (alphaAt (image, mid, i), alphaAt (image, mid, 99 - i), 1) << "mirror, y " << i;
        EXPECT_NEAR (alphaAt (image, i, mid), alphaAt (image, mid, i), 1) << "round, " << i;
    }

    // Soft: about half at the edge, nothing far away, dense inside.
    EXPECT_NEAR (alphaAt (image, 39, mid), 128, 40);
    EXPECT_EQ (alphaAt (image, 2, mid), 0);
    EXPECT_GT (alphaAt (image, mid, mid), 200);
    EXPECT_GT (alphaAt (image, 30, mid), 5) << "a real blur reaches past the edge";
}

TEST (Shadows, OffsetColourAndSpread)
{
    const auto path = square (40.0f, 40.0f, 20.0f);

    DropShadow plain (juce::Colours::black, 6, { 0, 0 });
    DropShadow moved (juce::Colours::black, 6, { 0, 8 });
    const auto a = renderShadow (plain, path, 100);
    const auto b = renderShadow (moved, path, 100);
    // Shifting by whole pixels only moves the shadow, so the values must match exactly. Starting
    // at 8 keeps y - 8 inside the image.
    for (int y = 8; y < 100; ++y)
        ASSERT_EQ (alphaAt (b, 50, y), alphaAt (a, 50, y - 8)) << y;

    DropShadow tinted (juce::Colour (0x80FF0000), 6, { 0, 0 });
    const auto red = renderShadow (tinted, path, 100).getPixelAt (50, 50);
    // Colour is stored premultiplied by alpha, so reading it back at half alpha can lose a few
    // levels.
    EXPECT_NEAR (red.getRed(), 255, 3);
    EXPECT_EQ (red.getGreen(), 0);
    EXPECT_NEAR (red.getAlpha(), 0x80, 2);

    // Spread grows or shrinks the shape before the blur.
    DropShadow grown (juce::Colours::black, 4, { 0, 0 }, 6);
    DropShadow shrunk (juce::Colours::black, 4, { 0, 0 }, -6);
    const auto g = renderShadow (grown, path, 100);
    const auto s = renderShadow (shrunk, path, 100);
    // Spread 6 turns the span 40 to 60 into 34 to 66, so x 37 is 3 px inside. Spread -6 turns it
    // into 46 to 54, so x 42 is 4 px outside. The plain shadow at x 34 serves as the comparison.
    EXPECT_GT (alphaAt (g, 37, 50), 240) << "6 px out is inside the grown shape";
    EXPECT_LT (alphaAt (a, 34, 50), 30);
    EXPECT_LT (alphaAt (s, 42, 50), 60) << "2 px in is outside the shrunk shape";
    EXPECT_GT (alphaAt (s, 50, 50), 200);
}

TEST (Shadows, NothingToDrawDrawsNothing)
{
    // Offset and spread are not zero here, so neither may make a shape out of an empty path.
    DropShadow drop (juce::Colours::black, 8, { 0, 2 }, 4);
    InnerShadow inner (juce::Colours::black, 8, { 0, 2 }, 4);
    EXPECT_TRUE (isBlank (renderShadow (drop, juce::Path(), 40)));
    EXPECT_TRUE (isBlank (renderShadow (inner, juce::Path(), 40)));

    DropShadow clear (juce::Colours::transparentBlack, 8, { 0, 2 });
    EXPECT_TRUE (isBlank (renderShadow (clear, square (10.0f, 10.0f, 20.0f), 40)));

    // A default shadow (as a control holds before it is set up) is harmless too.
    DropShadow unset;
    EXPECT_TRUE (isBlank (renderShadow (unset, square (10.0f, 10.0f, 20.0f), 40)));
}

TEST (Shadows, DrawnAtThePhysicalPixelScale)
{
    // Without blur the shadow is the shape itself: at 200 % its edge must be
    // one device pixel sharp, as drawn at that scale and not enlarged.
    DropShadow hard (juce::Colours::black, 0, { 0, 0 });
    const auto path = square (10.0f, 10.0f, 20.0f);
    // At scale 2 the span 10 to 30 becomes 20 to 60 device pixels: 20 and 59 are the outermost
    // filled ones. Row 40 is the middle of the 80 pixel image.
    const auto image = renderShadow (hard, path, 40, 2.0f);
    EXPECT_EQ (alphaAt (image, 19, 40), 0);
    EXPECT_EQ (alphaAt (image, 20, 40), 255);
    EXPECT_EQ (alphaAt (image, 59, 40), 255);
    EXPECT_EQ (alphaAt (image, 60, 40), 0);

    // The blur scales with the display: the 200 % falloff is the 100 % one at twice the distance.
    DropShadow soft (juce::Colours::black, 8, { 0, 0 });
    const auto at100 = renderShadow (soft, path, 40, 1.0f);
    const auto at200 = renderShadow (soft, path, 40, 2.0f);
    // The centre of pixel 2x lies at x + 0.25 in logical units at 200 %, but that of pixel x at x
    // + 0.5 at 100 %. This quarter pixel on a steep falloff is part of the tolerance.
    for (int x = 2; x < 20; ++x)
        EXPECT_NEAR (alphaAt (at200, 2 * x, 40), alphaAt (at100, x, 20), 14) << x;
}

TEST (Shadows, TheCacheFollowsThePath)
{
    DropShadow shadow (juce::Colours::black, 6, { 0, 0 });
    const auto first = renderShadow (shadow, square (10.0f, 10.0f, 20.0f), 80);
    const auto again = renderShadow (shadow, square (10.0f, 10.0f, 20.0f), 80);
    const auto moved = renderShadow (shadow, square (40.0f, 40.0f, 20.0f), 80);
    // A shadow that never saw another path gives the reference for the moved one.
    const auto fresh = [] { DropShadow s (juce::Colours::black, 6, { 0, 0 }); return renderShadow (s, square (40.0f, 40.0f, 20.0f), 80); }();

    for (int y = 0; y < 80; y += 3)
        for (int x = 0; x < 80; x += 3)
        {
            ASSERT_EQ (alphaAt (again, x, y), alphaAt (first, x, y));
            ASSERT_EQ (alphaAt (moved, x, y), alphaAt (fresh, x, y)) << "a moved path must not reuse the old mask";
        }
    EXPECT_GT (alphaAt (moved, 50, 50), 200);
    // Pixel 12, 12 lies in the first square but 28 px away from the second, so a leftover mask
    // would show here.
    EXPECT_EQ (alphaAt (moved, 12, 12), 0);
}

TEST (Shadows, InnerShadowStaysInsideAndFadesInwards)
{
    InnerShadow shadow (juce::Colours::black, 8, { 0, 0 });
    const auto path = square (20.0f, 20.0f, 60.0f);
    const auto image = renderShadow (shadow, path, 100);

    for (int x = 0; x < 20; ++x)
        ASSERT_EQ (alphaAt (image, x, 50), 0) << "outside the path, x " << x;

    EXPECT_GT (alphaAt (image, 20, 50), 100) << "dark along the edge";
    for (int x = 21; x <= 50; ++x)
    {
        EXPECT_LE (alphaAt (image, x, 50), alphaAt (image, x - 1, 50) + 1) << x;
        // The path covers pixels 20 to 79, so x and 99 - x are mirror images.
        EXPECT_NEAR (alphaAt (image, x, 50), alphaAt (image, 99 - x, 50), 1) << x;
    }
    EXPECT_EQ (alphaAt (image, 50, 50), 0) << "the middle of a large shape stays clear";

    // An offset pushes the shadow down: more along the top edge, less along the bottom.
    InnerShadow lit (juce::Colours::black, 4, { 0, 6 });
    const auto offsetImage = renderShadow (lit, path, 100);
    // Rows 23 and 76 are both 3 px inside their edge and would be equal without the offset.
    EXPECT_GT (alphaAt (offsetImage, 50, 23), alphaAt (offsetImage, 50, 76));

    InnerShadow spread (juce::Colours::black, 2, { 0, 0 }, 8);
    // Spread 8 moves the dark border from 20 in to 28, so x 26 is still 2 px within it.
    EXPECT_GT (alphaAt (renderShadow (spread, path, 100), 26, 50), 230) << "spread thickens it inwards";
}

} // namespace

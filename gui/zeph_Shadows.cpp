#include "gui/zeph_Shadows.h"

#include <cmath>
#include <cstring>

namespace zeph::gui
{
namespace shadows
{

    std::array<int, 3> boxWidthsForSigma (double sigma)
    {
        if (! (sigma > 0.0))
            return { 1, 1, 1 };

        // n box passes of width w have the variance n (w^2 - 1) / 12; mixing the
        // two odd widths around the ideal one matches the Gaussian's variance.
        constexpr int n = 3;
        const auto ideal = std::sqrt (12.0 * sigma * sigma / n + 1.0);
        auto lower = (int) std::floor (ideal);
        if (lower % 2 == 0)
            --lower;
        lower = std::max (lower, 1);
        const auto upper = lower + 2;
        const auto numLower = (int) std::lround ((12.0 * sigma * sigma - n * lower * lower - 4.0 * n * lower - 3.0 * n)
                                                 / (-4.0 * lower - 4.0));

        std::array<int, 3> widths {};
        for (int i = 0; i < n; ++i)
            widths[(size_t) i] = i < numLower ? lower : upper;
        return widths;
    }

    namespace
    {

        /** One box pass over count values spaced stride apart; values beyond the ends repeat the end values. */
        void boxPass (const float* source, float* destination, int count, int stride, int boxWidth)
        {
            const auto radius = boxWidth / 2;
            if (radius <= 0 || count <= 0)
            {
                for (int i = 0; i < count; ++i)
                    destination[i * stride] = source[i * stride];
                return;
            }

            const auto at = [&] (int i) { return source[juce::jlimit (0, count - 1, i) * stride]; };
            const auto scale = 1.0f / (float) boxWidth;

            double sum = 0.0;
            for (int i = -radius; i <= radius; ++i)
                sum += at (i);

            for (int i = 0; i < count; ++i)
            {
                destination[i * stride] = (float) (sum * scale);
                sum += at (i + radius + 1) - at (i - radius);
            }
        }

        std::uint64_t mix (std::uint64_t hash, std::uint64_t value)
        {
            // FNV-1a over the value's bytes.
            for (int i = 0; i < 8; ++i)
            {
                hash ^= (value >> (i * 8)) & 0xff;
                hash *= 0x100000001b3ull;
            }
            return hash;
        }

        std::uint64_t mixFloat (std::uint64_t hash, float value)
        {
            std::uint32_t bits = 0;
            std::memcpy (&bits, &value, sizeof (bits));
            return mix (hash, bits);
        }

        std::uint64_t keyFor (const juce::Path& path, float scale, int radius, int spread, bool inner)
        {
            auto hash = 0xcbf29ce484222325ull;
            hash = mixFloat (hash, scale);
            hash = mix (hash, (std::uint64_t) (std::int64_t) radius);
            hash = mix (hash, (std::uint64_t) (std::int64_t) spread);
            hash = mix (hash, inner ? 1u : 0u);
            hash = mix (hash, path.isUsingNonZeroWinding() ? 1u : 0u);

            for (juce::Path::Iterator element (path); element.next();)
            {
                hash = mix (hash, (std::uint64_t) element.elementType);
                for (const auto v : { element.x1, element.y1, element.x2, element.y2, element.x3, element.y3 })
                    hash = mixFloat (hash, v);
            }
            return hash;
        }

        /** How far the blur reaches beyond the shape: three passes of the widest box. */
        int blurReach (int radius)
        {
            const auto widths = boxWidthsForSigma (radius * 0.5);
            return (widths[0] + widths[1] + widths[2]) / 2 + 1;
        }

        /** The path's coverage in a single-channel image covering area at the given
    scale, grown by a positive spread or shrunk by a negative one. */
        juce::Image coverageMask (const juce::Path& path, juce::Rectangle<int> pixelArea, float scale, int spread)
        {
            const auto toMask = juce::AffineTransform::scale (scale).translated ((float) -pixelArea.getX(), (float) -pixelArea.getY());

            juce::Image mask (juce::Image::SingleChannel, pixelArea.getWidth(), pixelArea.getHeight(), true);
            {
                juce::Graphics g (mask);
                g.setColour (juce::Colours::white);
                g.fillPath (path, toMask);
                if (spread > 0)
                    g.strokePath (path, juce::PathStrokeType ((float) spread * 2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded), toMask);
            }

            if (spread < 0)
            {
                // Shrinking: take away a band of the spread's width along the outline.
                juce::Image band (juce::Image::SingleChannel, pixelArea.getWidth(), pixelArea.getHeight(), true);
                {
                    juce::Graphics g (band);
                    g.setColour (juce::Colours::white);
                    g.strokePath (path, juce::PathStrokeType ((float) -spread * 2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded), toMask);
                }

                const juce::Image::BitmapData maskPixels (mask, juce::Image::BitmapData::readWrite);
                const juce::Image::BitmapData bandPixels (band, juce::Image::BitmapData::readOnly);
                for (int y = 0; y < maskPixels.height; ++y)
                    for (int x = 0; x < maskPixels.width; ++x)
                    {
                        auto* m = maskPixels.getPixelPointer (x, y);
                        const auto b = *bandPixels.getPixelPointer (x, y);
                        *m = (juce::uint8) ((*m * (255 - b) + 127) / 255);
                    }
            }
            return mask;
        }

        void invert (juce::Image& mask)
        {
            const juce::Image::BitmapData pixels (mask, juce::Image::BitmapData::readWrite);
            for (int y = 0; y < pixels.height; ++y)
                for (int x = 0; x < pixels.width; ++x)
                {
                    auto* p = pixels.getPixelPointer (x, y);
                    *p = (juce::uint8) (255 - *p);
                }
        }

        float physicalScale (juce::Graphics& g)
        {
            const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
            return std::isfinite (scale) ? juce::jlimit (0.1f, 8.0f, scale) : 1.0f;
        }

        /** Renders the mask (drop: the shape; inner: everything but the shape) if the cache does not hold it. */
        void prepare (MaskCache& cache, const juce::Path& path, float scale, int radius, int spread, bool inner, int extraPad)
        {
            const auto key = keyFor (path, scale, radius, spread, inner);
            if (cache.key == key && cache.mask.isValid())
                return;

            const auto pad = (float) (blurReach (radius) + std::abs (spread) + extraPad + 1);
            const auto area = path.getBounds().expanded (pad);
            const auto pixelArea = juce::Rectangle<int>::leftTopRightBottom ((int) std::floor (area.getX() * scale),
                                                                             (int) std::floor (area.getY() * scale),
                                                                             (int) std::ceil (area.getRight() * scale),
                                                                             (int) std::ceil (area.getBottom() * scale));

            // An inner shadow grows inwards: its hole is the shape shrunk by the spread.
            auto mask = coverageMask (path, pixelArea, scale, inner ? -spread : spread);
            if (inner)
                invert (mask);
            blurMask (mask, radius * 0.5 * scale);

            cache.mask = mask;
            cache.area = pixelArea.toFloat() / scale;
            cache.key = key;
        }

        void drawMask (juce::Graphics& g, const MaskCache& cache, juce::Colour colour, juce::Point<int> offset, float scale)
        {
            g.setColour (colour);
            g.drawImageTransformed (cache.mask,
                                    juce::AffineTransform::scale (1.0f / scale)
                                        .translated (cache.area.getX() + (float) offset.x, cache.area.getY() + (float) offset.y),
                                    true);
        }

    } // namespace

    void blurMask (juce::Image& mask, double sigma)
    {
        if (! mask.isValid() || ! (sigma > 0.0))
            return;

        const auto widths = boxWidthsForSigma (sigma);
        const auto width = mask.getWidth();
        const auto height = mask.getHeight();

        std::vector<float> a ((size_t) width * (size_t) height), b (a.size());
        {
            const juce::Image::BitmapData pixels (mask, juce::Image::BitmapData::readOnly);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    a[(size_t) (y * width + x)] = *pixels.getPixelPointer (x, y);
        }

        for (const auto w : widths)
        {
            for (int y = 0; y < height; ++y)
                boxPass (a.data() + y * width, b.data() + y * width, width, 1, w);
            std::swap (a, b);
        }
        for (const auto w : widths)
        {
            for (int x = 0; x < width; ++x)
                boxPass (a.data() + x, b.data() + x, height, width, w);
            std::swap (a, b);
        }

        const juce::Image::BitmapData pixels (mask, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                *pixels.getPixelPointer (x, y) = (juce::uint8) juce::jlimit (0, 255, (int) std::lround (a[(size_t) (y * width + x)]));
    }

} // namespace shadows

//==============================================================================
DropShadow::DropShadow (juce::Colour c, int r, juce::Point<int> o, int s)
    : colour (c), radius (std::max (r, 0)), offset (o), spread (s)
{
}

DropShadow::DropShadow (const juce::DropShadow& fromTheme, int s)
    : DropShadow (fromTheme.colour, fromTheme.radius, fromTheme.offset, s)
{
}

void DropShadow::render (juce::Graphics& g, const juce::Path& path)
{
    if (path.isEmpty() || colour.isTransparent())
        return;

    const auto scale = shadows::physicalScale (g);
    shadows::prepare (cache, path, scale, radius, spread, false, 0);

    if (g.clipRegionIntersects (cache.area.translated ((float) offset.x, (float) offset.y).getSmallestIntegerContainer()))
        shadows::drawMask (g, cache, colour, offset, scale);
}

InnerShadow::InnerShadow (juce::Colour c, int r, juce::Point<int> o, int s)
    : colour (c), radius (std::max (r, 0)), offset (o), spread (s)
{
}

InnerShadow::InnerShadow (const juce::DropShadow& fromTheme, int s)
    : InnerShadow (fromTheme.colour, fromTheme.radius, fromTheme.offset, s)
{
}

void InnerShadow::render (juce::Graphics& g, const juce::Path& path)
{
    if (path.isEmpty() || colour.isTransparent())
        return;

    const auto scale = shadows::physicalScale (g);
    // The mask must reach past the shape by the offset, or the shifted mask
    // would leave a bare edge inside the shape.
    shadows::prepare (cache, path, scale, radius, spread, true, std::max (std::abs (offset.x), std::abs (offset.y)));

    const juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (path);
    if (! g.isClipEmpty())
        shadows::drawMask (g, cache, colour, offset, scale);
}

} // namespace zeph::gui

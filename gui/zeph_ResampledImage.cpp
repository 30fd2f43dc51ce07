#include "gui/zeph_ResampledImage.h"

#include "BinaryData.h"

#include <cmath>
#include <vector>

namespace zeph::gui
{

ResampledImage::ResampledImage (juce::Image sourceImage)
    : source (std::move (sourceImage))
{
}

juce::Image ResampledImage::fromResource (const char* resourceName)
{
    int size = 0;
    const auto* data = BinaryData::getNamedResource (resourceName, size);
    if (data == nullptr || size <= 0)
        return {};

    return juce::ImageCache::getFromMemory (data, size);
}

void ResampledImage::draw (juce::Graphics& g, juce::Rectangle<float> area)
{
    if (! source.isValid() || area.isEmpty())
        return;

    const auto fitted = juce::RectanglePlacement (juce::RectanglePlacement::centred)
                            .appliedTo (source.getBounds().toFloat(), area);
    const auto pixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto width = juce::jmax (1, juce::roundToInt (fitted.getWidth() * pixelScale));
    const auto height = juce::jmax (1, juce::roundToInt (fitted.getHeight() * pixelScale));

    if (cached.getWidth() != width || cached.getHeight() != height)
    {
        cached = resample (source, width, height);
        ++rebuilds;
    }

    const juce::Graphics::ScopedSaveState saved (g);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (cached, fitted, juce::RectanglePlacement::stretchToFit);
}

juce::Image ResampledImage::resample (const juce::Image& sourceImage, int width, int height)
{
    if (! sourceImage.isValid() || width <= 0 || height <= 0)
        return {};

    if (width >= sourceImage.getWidth() || height >= sourceImage.getHeight())
        return sourceImage.rescaled (width, height, juce::Graphics::highResamplingQuality);

    const auto src = sourceImage.convertedToFormat (juce::Image::ARGB);
    const juce::Image::BitmapData in (src, juce::Image::BitmapData::readOnly);
    const int sw = src.getWidth(), sh = src.getHeight();
    const double stepX = (double) sw / width, stepY = (double) sh / height;

    // The weights of the source cells that overlap one destination cell, along one axis.
    struct Span
    {
        int first = 0;
        std::vector<float> weights;
    };
    const auto spans = [] (int count, double step, int sourceCount) {
        std::vector<Span> result ((size_t) count);
        for (int d = 0; d < count; ++d)
        {
            const auto start = d * step, end = juce::jmin ((d + 1) * step, (double) sourceCount);
            auto& span = result[(size_t) d];
            span.first = (int) std::floor (start);
            for (int s = span.first; s < (int) std::ceil (end); ++s)
                span.weights.push_back ((float) ((juce::jmin ((double) s + 1, end) - juce::jmax ((double) s, start)) / step));
        }
        return result;
    };
    const auto columns = spans (width, stepX, sw);
    const auto rows = spans (height, stepY, sh);

    // Horizontal pass into floats, then vertical; premultiplied values average correctly.
    std::vector<float> horizontal ((size_t) width * (size_t) sh * 4);
    for (int y = 0; y < sh; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            float sum[4] = {};
            const auto& span = columns[(size_t) x];
            for (size_t i = 0; i < span.weights.size(); ++i)
            {
                const auto* p = reinterpret_cast<const juce::PixelARGB*> (in.getPixelPointer (span.first + (int) i, y));
                const auto w = span.weights[i];
                sum[0] += w * p->getAlpha();
                sum[1] += w * p->getRed();
                sum[2] += w * p->getGreen();
                sum[3] += w * p->getBlue();
            }
            std::copy (sum, sum + 4, horizontal.begin() + ((ptrdiff_t) y * width + x) * 4);
        }
    }

    juce::Image result (juce::Image::ARGB, width, height, true);
    const juce::Image::BitmapData out (result, juce::Image::BitmapData::writeOnly);
    const auto toByte = [] (float v) { return (juce::uint8) juce::jlimit (0, 255, (int) std::lround (v)); };

    for (int y = 0; y < height; ++y)
    {
        const auto& span = rows[(size_t) y];
        for (int x = 0; x < width; ++x)
        {
            float sum[4] = {};
            for (size_t i = 0; i < span.weights.size(); ++i)
            {
                const auto* h = horizontal.data() + ((ptrdiff_t) (span.first + (int) i) * width + x) * 4;
                for (int c = 0; c < 4; ++c)
                    sum[c] += span.weights[i] * h[c];
            }
            const auto alpha = toByte (sum[0]);
            auto* p = reinterpret_cast<juce::PixelARGB*> (out.getPixelPointer (x, y));
            p->setARGB (alpha, juce::jmin (alpha, toByte (sum[1])), juce::jmin (alpha, toByte (sum[2])),
                        juce::jmin (alpha, toByte (sum[3])));
        }
    }

    return result;
}

} // namespace zeph::gui

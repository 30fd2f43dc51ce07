#pragma once

#include <juce_graphics/juce_graphics.h>

namespace zeph::gui
{

/** A large picture drawn small (a logo), resampled once for the size and pixel
    scale it is drawn at and then drawn from that copy.

    Drawing a 1024-pixel picture into a few dozen pixels on every paint is slow
    and, with JUCE's resampling, aliased; an area-averaged copy at the exact
    number of device pixels is sharp and costs one blit. The copy is rebuilt
    only when the drawn size or the pixel scale (editor scale, host scale,
    display scale) changes. */
class ResampledImage
{
public:
    ResampledImage() = default;
    explicit ResampledImage (juce::Image source);

    bool isValid() const noexcept { return source.isValid(); }
    const juce::Image& getSource() const noexcept { return source; }

    /** Draws the picture fitted and centred into area, keeping its aspect ratio. */
    void draw (juce::Graphics& g, juce::Rectangle<float> area);

    /** The copy used by the last draw (tests and tools). */
    const juce::Image& getCachedCopy() const noexcept { return cached; }
    int getRebuildCount() const noexcept { return rebuilds; }

    /** Every destination pixel is the coverage-weighted mean of the source pixels
        under it (premultiplied ARGB). Larger targets are interpolated by JUCE. */
    static juce::Image resample (const juce::Image& source, int width, int height);

    /** The embedded picture of this resource name, decoded once through JUCE's image cache. */
    static juce::Image fromResource (const char* resourceName);

private:
    juce::Image source;
    juce::Image cached;
    int rebuilds = 0;
};

} // namespace zeph::gui

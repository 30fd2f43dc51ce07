#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>
#include <vector>

namespace zeph::gui
{

/** The soft shadows of the toolkit, for any juce::Path.

    A shadow is a blurred copy of the path's coverage: the path is drawn into a
    single-channel mask at the physical pixel scale of the target, grown or
    shrunk by the spread, blurred with three box-blur passes in each direction
    (which together approach a Gaussian with sigma = radius / 2), and drawn
    back in the shadow's colour. The mask is kept and reused for as long as the
    path (shape and position), the scale and the shadow's own settings stay the
    same, so a control that repaints draws one image per shadow. */
namespace shadows
{

    /** The three box widths (odd, in pixels) whose successive passes blur like a
    Gaussian of the given sigma; all 1 (no blur) for sigma <= 0. */
    std::array<int, 3> boxWidthsForSigma (double sigma);

    /** Blurs a single-channel image in place: three box passes across and three
    down. Pixels beyond the edges repeat the edge pixel. */
    void blurMask (juce::Image& mask, double sigma);

    /** What a rendered shadow looked like, for reuse. */
    struct MaskCache
    {
        juce::Image mask;
        juce::Rectangle<float> area; // where the mask lies, in the caller's coordinates
        std::uint64_t key = 0;
    };

} // namespace shadows

/** A shadow cast under a path (drawn before the path's own fill). */
class DropShadow
{
public:
    DropShadow() = default;
    DropShadow (juce::Colour colour, int radius, juce::Point<int> offset, int spread = 0);
    explicit DropShadow (const juce::DropShadow& fromTheme, int spread = 0);

    /** Draws the path's shadow under g's current transform, rendered at g's
        physical pixel scale; cached per path and size. An empty path, a
        transparent colour or a clip that misses the shadow draws nothing. */
    void render (juce::Graphics& g, const juce::Path& path);

    juce::Colour colour;
    int radius = 0;
    juce::Point<int> offset;
    int spread = 0;

private:
    shadows::MaskCache cache;
};

/** A shadow cast inside a path by its edges, as if the shape were a hollow
    (drawn after the path's own fill). */
class InnerShadow
{
public:
    InnerShadow() = default;
    InnerShadow (juce::Colour colour, int radius, juce::Point<int> offset, int spread = 0);
    explicit InnerShadow (const juce::DropShadow& fromTheme, int spread = 0);

    /** Draws the shadow inside the path under g's current transform, clipped to
        the path, at g's physical pixel scale; cached per path and size. */
    void render (juce::Graphics& g, const juce::Path& path);

    juce::Colour colour;
    int radius = 0;
    juce::Point<int> offset;
    int spread = 0;

private:
    shadows::MaskCache cache;
};

} // namespace zeph::gui

// Tooltip bubbles: a one-word and a wrapping text, below a target and
// flipped above it at the bottom edge, and moved off a value chip.

#include "tools/gallery/Gallery.h"

#include "gui/zeph_TooltipLayer.h"
#include "gui/zeph_Typography.h"

namespace
{

/** A stand-in editor area with a target and a tooltip layer shown for it. */
class TooltipDemo final : public juce::Component
{
public:
    // Runs the whole sequence up to a shown tooltip, so the demo needs no pointer and no waiting
    // afterwards: size, target, optional chip, layer, then the pointer call.
    TooltipDemo (const zeph::gui::Theme& t, int width, int height, juce::Rectangle<int> targetArea, const juce::String& text,
                 juce::Rectangle<int> chipArea = {})
        : theme (t), layer (t)
    {
        // The layer places itself against its parent, so the size comes first.
        setSize (width, height);
        target.setBounds (targetArea);
        addAndMakeVisible (target);
        // Without a chip area the chip is never added and stays invisible, as JUCE components
        // start out. paint() relies on that to leave it out.
        if (! chipArea.isEmpty())
        {
            chip.setBounds (chipArea);
            // Marks the chip as an area for the bubble to avoid. It is set before the layer is
            // asked to show anything.
            chip.getProperties().set (zeph::gui::TooltipLayer::keepClearProperty, true);
            addAndMakeVisible (chip);
        }
        // Added after the target and the chip, so it lies above them. addChildComponent leaves it
        // hidden, and showing it is up to the layer.
        addChildComponent (layer);
        // Replaces the query of the real mouse with a fixed answer, so a button held down during
        // the run cannot change the picture.
        layer.isMouseButtonDown = [] { return false; };
        layer.setHelpMode (true);
        // Stands in for a pointer moving onto the target. The target needs its bounds by now,
        // since the bubble is placed relative to it.
        layer.pointerEntered (target, text);
    }

    // Draws the target and the chip itself, as both are plain components without a look of their
    // own. The layer is a child and therefore paints over this.
    void paint (juce::Graphics& g) override
    {
        g.setColour (theme.barBackground);
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);
        g.setColour (theme.surface);
        g.fillRoundedRectangle (target.getBounds().toFloat(), 4.0f);
        g.setColour (theme.outline);
        g.drawRoundedRectangle (target.getBounds().toFloat().reduced (0.5f), 4.0f, 1.0f);

        if (chip.isVisible())
        {
            const auto pill = chip.getBounds().toFloat().reduced (0.5f);
            g.setColour (theme.surface);
            g.fillRoundedRectangle (pill, pill.getHeight() * 0.5f);
            g.setColour (theme.outline);
            g.drawRoundedRectangle (pill, pill.getHeight() * 0.5f, 1.0f);
            g.setColour (theme.textPrimary);
            g.setFont (zeph::gui::bodyFont (12.0f));
            g.drawText ("-0.3 dB", chip.getBounds(), juce::Justification::centred);
        }
    }

private:
    const zeph::gui::Theme& theme;
    // Declared before the layer, so the layer is destroyed first, while the components it was
    // given still exist.
    juce::Component target, chip;
    zeph::gui::TooltipLayer layer;
};

std::unique_ptr<juce::Component> makeTooltipSection (zeph::gallery::Context& context)
{
    auto strip = std::make_unique<zeph::gallery::Strip> (context.theme, context.width);

    // The chip has a default and comes last, so cases that leave it out get an empty rectangle and
    // thus no chip.
    struct Case
    {
        const char* caption;
        int width, height;
        juce::Rectangle<int> target;
        const char* text;
        juce::Rectangle<int> chip {};
    };
    // The rectangles force each placement. In the bottom edge case the target ends at 96 + 24 =
    // 120 of 130, leaving 10 px below it. In the last case the chip starts 4 px under the target
    // and only 30 px are free above, while 220 px remain to the right.
    const Case cases[] = {
        { "one word: below the target", 200, 130, { 80, 20, 40, 24 }, "drive" },
        { "long text wraps (3 lines)", 340, 150, { 140, 16, 60, 24 }, "ceiling: hoechster ausgangspegel nach dem clipper, der wert wird nie ueberschritten, auch nicht bei 4x oversampling" },
        { "bottom edge: flips above", 220, 130, { 90, 96, 40, 24 }, "bypass: plugin klanglos durchschleifen" },
        { "left edge: starts at x = 2", 220, 130, { 4, 20, 30, 24 }, "delta: nur den bearbeiteten Anteil hoeren" },
        { "value chip below: bubble above", 220, 150, { 80, 70, 60, 40 }, "drive: Eingangsanhebung", { 80, 114, 60, 20 } },
        { "chip below, no room above: beside", 300, 130, { 20, 30, 60, 40 }, "ceiling: Ausgangspegel", { 20, 74, 60, 20 } },
    };

    // The size goes in twice: the demo needs it in its constructor to place the bubble, and the
    // strip needs it for the cell. The two have to agree, or the bubble would be placed for
    // another area.
    for (const auto& c : cases)
        strip->add (c.caption, std::make_unique<TooltipDemo> (context.theme, c.width, c.height, c.target, c.text, c.chip), c.width, c.height);
    return strip;
}

const zeph::gallery::SectionRegistration tooltipSection { 60, "Tooltips", makeTooltipSection };

} // namespace

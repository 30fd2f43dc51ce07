/*
 * Keeps the list of gallery sections, fakes the input that puts controls into hover, press and
 * focus looks, and lays out captioned items in wrapping rows. Registration objects fill the list
 * while the program's static objects are being constructed, and each entry holds a factory that
 * builds its section later. Within a strip, adding an item places it at once from a running cursor
 * and extends the strip's height, so the width has to be known before the first item. Captions are
 * painted by the strip itself, in the areas worked out during placement.
 */
#include "tools/gallery/Gallery.h"

#include "gui/zeph_JuceCompat.h"
#include "gui/zeph_Typography.h"

#include <algorithm>
#include <cmath>

namespace zeph::gallery
{

// The vector is a function-local static, so it is constructed on first use. Registrations in other
// source files run in no fixed order, and a global vector might not exist yet when the first one
// arrives.
std::vector<Section>& registeredSections()
{
    static std::vector<Section> sections;
    return sections;
}

SectionRegistration::SectionRegistration (int order, const juce::String& title, SectionFactory create)
{
    registeredSections().push_back ({ order, title, std::move (create) });
}

// The position serves as both the current and the mouse-down point, so the event reports no drag
// distance until the caller derives a moved one with withNewPosition.
juce::MouseEvent mouseEventFor (juce::Component& component, juce::Point<float> position)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, juce::ModifierKeys(),
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &component, &component, now, position, now, 1, false);
}

// Only the callback runs and real focus does not move, so many items can show the focus look at
// once.
void showFocus (juce::Component& component)
{
    component.focusGained (juce::Component::focusChangedByTabKey);
}

//==============================================================================
Strip::Strip (const gui::Theme& t, int width)
    : theme (t)
{
    setSize (width, 0);
}

void Strip::place (Item& item, int itemWidth, int itemHeight)
{
    // Each item sits centred in a cell wide enough for its caption.
    const auto captionWidth = item.caption.isEmpty() ? 0 : (int) std::ceil (gui::compat::stringWidth (gui::bodyFont (captionFontHeight), item.caption)) + 4;
    const auto cellWidth = std::max (itemWidth, captionWidth);

    // With a width of 400 and cells of 96, items start at 0, 114 and 228; the fourth would end at
    // 342 + 96 = 438 and wraps. The cursorX test keeps a cell wider than the strip from leaving an
    // empty row above it.
    if (cursorX > 0 && cursorX + cellWidth > getWidth())
    {
        rowY += rowHeight + gap;
        cursorX = 0;
        rowHeight = 0;
    }

    item.component->setBounds (cursorX + (cellWidth - itemWidth) / 2, rowY, itemWidth, itemHeight);
    item.captionArea = { cursorX, rowY + itemHeight + 2, cellWidth, captionHeight };
    cursorX += cellWidth + gap;
    rowHeight = std::max (rowHeight, itemHeight + 2 + captionHeight);
    setSize (getWidth(), rowY + rowHeight);
}

juce::Component& Strip::add (const juce::String& caption, std::unique_ptr<juce::Component> item, int itemWidth, int itemHeight)
{
    items.push_back ({ caption, std::move (item), {} });
    // Valid only until the next push_back, which may move the items. The reference returned below
    // is to the component on the heap, so it survives that.
    auto& added = items.back();
    addAndMakeVisible (*added.component);
    place (added, itemWidth, itemHeight);
    return *added.component;
}

namespace
{
    class Painter final : public juce::Component
    {
    public:
        explicit Painter (std::function<void (juce::Graphics&, juce::Rectangle<float>)> f) : painter (std::move (f))
        {
            setInterceptsMouseClicks (false, false);
        }

        void paint (juce::Graphics& g) override { painter (g, getLocalBounds().toFloat()); }

    private:
        std::function<void (juce::Graphics&, juce::Rectangle<float>)> painter;
    };
} // namespace

juce::Component& Strip::addPainter (const juce::String& caption, int itemWidth, int itemHeight,
                                    std::function<void (juce::Graphics&, juce::Rectangle<float>)> painter)
{
    return add (caption, std::make_unique<Painter> (std::move (painter)), itemWidth, itemHeight);
}

void Strip::paint (juce::Graphics& g)
{
    // Must be the font that place() measures with, or captions could outgrow their cells and be
    // cut short with an ellipsis.
    g.setFont (gui::bodyFont (captionFontHeight));
    g.setColour (theme.textSecondary);
    for (const auto& item : items)
        if (item.caption.isNotEmpty())
            g.drawText (item.caption, item.captionArea, juce::Justification::centredTop, true);
}

} // namespace zeph::gallery

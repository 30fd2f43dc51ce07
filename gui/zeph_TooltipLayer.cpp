#include "gui/zeph_TooltipLayer.h"

#include "gui/zeph_JuceCompat.h"
#include "gui/zeph_Typography.h"

namespace zeph::gui
{

TooltipLayer::TooltipLayer (const Theme& t)
    : isMouseButtonDown ([] { return juce::ModifierKeys::getCurrentModifiersRealtime().isAnyMouseButtonDown(); }),
      theme (t),
      bubbleShadow (t.popupShadow)
{
    setInterceptsMouseClicks (false, false);
    setAlwaysOnTop (true);
    setVisible (false);
}

TooltipLayer::~TooltipLayer()
{
    stopTimer();
}

void TooltipLayer::hideSoon()
{
    target = nullptr;
    hidePending = true;
    startTimer (hideDelayMs);
}

void TooltipLayer::setHelpMode (bool shouldBeOn)
{
    helpMode = shouldBeOn;
    if (! helpMode)
    {
        stopTimer();
        setVisible (false);
    }
}

void TooltipLayer::pointerEntered (juce::Component& component, const juce::String& text)
{
    if (text.isEmpty())
    {
        hideSoon();
        return;
    }

    target = &component;
    pendingText = text;
    hidePending = false;

    if (isVisible() || helpMode)
        showNow();
    else
        startTimer (showDelayMs);
}

void TooltipLayer::timerCallback()
{
    stopTimer();
    if (hidePending)
        setVisible (false);
    else
        showNow();
}

juce::Point<int> TooltipLayer::bubbleSize (int textWidth)
{
    const auto box = std::min (textWidth + 8, 240);
    const auto lines = std::max ((textWidth + 8) / std::max (box, 1) + 1, 1);
    return { box + 28, lines * 14 + 20 };
}

juce::Rectangle<int> TooltipLayer::placeBubble (juce::Rectangle<int> r, juce::Point<int> size, int parentWidth, int parentHeight)
{
    auto x = r.getX() + r.getWidth() / 2 - size.x / 2;
    if (x < 2)
        x = 2;
    else
        x = std::min (x, std::max (parentWidth - size.x - 2, 2));

    auto y = r.getBottom() + 4;
    if (y + size.y > parentHeight - 2)
        y = std::max (r.getY() - size.y - 4, 2);

    return { x, y, size.x, size.y };
}

void TooltipLayer::showNow()
{
    if (isMouseButtonDown != nullptr && isMouseButtonDown())
    {
        startTimer (retryDelayMs);
        return;
    }

    stopTimer();

    auto* parent = getParentComponent();
    if (parent == nullptr || target == nullptr || pendingText.isEmpty())
        return;

    shownText = pendingText;

    const auto textWidth = (int) std::ceil (compat::stringWidth (bodyFont (fontHeight), shownText));
    const auto area = parent->getLocalArea (target.getComponent(), target->getLocalBounds());
    bubbleBounds = placeBubble (area, bubbleSize (textWidth), parent->getWidth(), parent->getHeight());
    setBounds (bubbleBounds.expanded (shadowMargin()));
    setVisible (true);
    toFront (false);
    repaint();
}

int TooltipLayer::shadowMargin() const noexcept
{
    // The blur reaches about 1.5 radii; the 6-pixel margin inside the bubble's size covers a little of it.
    return std::max (0, (bubbleShadow.radius * 3 + 1) / 2 + std::max (std::abs (bubbleShadow.offset.x), std::abs (bubbleShadow.offset.y)) - 6);
}

void TooltipLayer::paint (juce::Graphics& g)
{
    const auto margin = shadowMargin();
    g.setOrigin (margin, margin);
    const auto width = (float) bubbleBounds.getWidth();
    const auto height = (float) bubbleBounds.getHeight();

    juce::Path bubble;
    bubble.addRoundedRectangle (6.0f, 6.0f, std::max (width - 12.0f, 0.0f), std::max (height - 12.0f, 0.0f), theme.radiusMedium);
    bubbleShadow.render (g, bubble);
    g.setColour (theme.surface);
    g.fillPath (bubble);

    g.setColour (theme.outline);
    g.drawRoundedRectangle (6.5f, 6.5f, std::max (width - 13.0f, 0.0f), std::max (height - 13.0f, 0.0f), theme.radiusMedium, 1.0f);

    g.setColour (theme.textSecondary);
    g.setFont (bodyFont (fontHeight));
    g.drawFittedText (shownText, juce::Rectangle<int> (14, 10, std::max (bubbleBounds.getWidth() - 28, 0), std::max (bubbleBounds.getHeight() - 20, 0)),
                      juce::Justification::centredLeft, 3);
}

} // namespace zeph::gui

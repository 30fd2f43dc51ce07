/*
 * Shows, places and draws one help bubble, with a single timer serving the delayed show, the
 * delayed hide and the retry. pointerEntered and hideSoon record what is wanted in target,
 * pendingText and hidePending, and restarting the timer replaces whatever was waiting. When it
 * fires, timerCallback hides the layer or calls showNow, which measures the text, looks for a free
 * place among the keep-clear areas and sets the bounds. paint then draws inside those bounds, with
 * the same insets that bubbleSize added.
 */
#include "gui/zeph_TooltipLayer.h"

#include "gui/zeph_JuceCompat.h"
#include "gui/zeph_Typography.h"

#include <algorithm>

namespace zeph::gui
{

TooltipLayer::TooltipLayer (const Theme& t)
    : isMouseButtonDown ([] { return juce::ModifierKeys::getCurrentModifiersRealtime().isAnyMouseButtonDown(); }),
      theme (t),
      bubbleShadow (t.popupShadow)
{
    // Lets the mouse through to the controls beneath, so a bubble under the pointer does not
    // itself become the hovered component.
    setInterceptsMouseClicks (false, false);
    setAlwaysOnTop (true);
    setVisible (false);
}

TooltipLayer::~TooltipLayer()
{
    stopTimer();
}

// Restarting the timer also cancels a show still waiting, since both share it.
void TooltipLayer::hideSoon()
{
    target = nullptr;
    hidePending = true;
    startTimer (hideDelayMs);
}

// Switching on shows nothing by itself; it takes effect at the next pointerEntered. Switching off
// also drops a waiting show or hide.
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
    // Calls off a hide still counting down: its timer is stopped or restarted below, and the
    // cleared flag makes the next callback a show.
    hidePending = false;

    if (isVisible() || helpMode)
        showNow();
    else
        startTimer (showDelayMs);
}

void TooltipLayer::timerCallback()
{
    // JUCE timers repeat, so this makes it a single shot. It comes first because showNow may start
    // the timer again for a retry.
    stopTimer();
    if (hidePending)
        setVisible (false);
    else
        showNow();
}

// The text box is at most 240 wide, and 28 and 20 are the insets paint takes off again. A width of
// 500 gives a box of 240, 508 / 240 + 1 = 3 lines and a size of 268 x 62.
juce::Point<int> TooltipLayer::bubbleSize (int textWidth)
{
    const auto box = std::min (textWidth + 8, 240);
    const auto lines = std::max ((textWidth + 8) / std::max (box, 1) + 1, 1);
    return { box + 28, lines * lineHeight + 20 };
}

juce::Point<int> TooltipLayer::bubbleSize (const juce::String& text)
{
    // Words do not break where the width runs out, so a wrapped text can take
    // a line more than its width alone says.
    auto size = bubbleSize ((int) std::ceil (compat::stringWidth (bodyFont (fontHeight), text)));
    // Taking off the 28 gives back the inner width, so the text is wrapped here exactly as paint
    // will wrap it.
    const auto lines = layOutText (text, (float) (size.x - 28)).getNumLines();
    size.y = std::max (size.y, lines * lineHeight + 20);
    return size;
}

juce::TextLayout TooltipLayer::layOutText (const juce::String& text, float width, juce::Colour colour)
{
    // JUCE's fitted text would squeeze the glyphs or split the text into
    // lines of equal length, half the box wide; the bubble wraps at its
    // full width instead.
    const auto font = bodyFont (fontHeight);
    juce::AttributedString attributed;
    attributed.setWordWrap (juce::AttributedString::byWord);
    attributed.setJustification (juce::Justification::left);
    // The extra spacing fills the font's height up to lineHeight, which the height sums in
    // bubbleSize count on.
    attributed.setLineSpacing ((float) lineHeight - font.getHeight());
    attributed.append (text, font, colour);

    juce::TextLayout layout;
    layout.createLayout (attributed, std::max (width, 1.0f));
    return layout;
}

namespace
{
    /** A coordinate moved into [2, limit - extent - 2], or 2 where that range is empty. */
    int clampInto (int position, int extent, int limit)
    {
        // With an extent of 100 and a limit of 320, position 300 becomes 218; an extent of 400
        // leaves no room and gives 2.
        return position < 2 ? 2 : std::min (position, std::max (limit - extent - 2, 2));
    }
} // namespace

juce::Rectangle<int> TooltipLayer::placeBubble (juce::Rectangle<int> r, juce::Point<int> size, int parentWidth, int parentHeight,
                                                const std::vector<juce::Rectangle<int>>& keepClear)
{
    // The bubble's 6-pixel rim holds only its shadow.
    const auto hidesSomething = [&keepClear] (juce::Rectangle<int> candidate) {
        const auto bubble = candidate.reduced (6);
        return std::any_of (keepClear.begin(), keepClear.end(), [&bubble] (const auto& area) { return area.intersects (bubble); });
    };

    const auto centredX = clampInto (r.getX() + r.getWidth() / 2 - size.x / 2, size.x, parentWidth);
    // Example: a target from y 250 to 270 in a parent 300 high, with a bubble 48 high. Below it
    // would end at 322, past 298, so it goes above, at 198.
    auto y = r.getBottom() + 4;
    if (y + size.y > parentHeight - 2)
        y = std::max (r.getY() - size.y - 4, 2);

    const juce::Rectangle<int> usual { centredX, y, size.x, size.y };
    if (! hidesSomething (usual))
        return usual;

    // Below, above, right, left, then below or above moved on past what they
    // would hide (a row of chips over a switch): the first place inside the
    // parent that hides nothing.
    const auto movedPast = [&] (juce::Rectangle<int> candidate, bool downwards) {
        // Each move clears one area for good, as the candidate travels in one direction only; the
        // extra round checks the place after the last move.
        for (size_t i = 0; i <= keepClear.size(); ++i)
        {
            const auto bubble = candidate.reduced (6);
            const auto hidden = std::find_if (keepClear.begin(), keepClear.end(), [&bubble] (const auto& area) { return area.intersects (bubble); });
            if (hidden == keepClear.end())
                break;
            // The 6 is the rim, the 2 the visible gap. Moving down past an area that ends at 100
            // sets y to 96, so the drawn bubble starts at 102.
            candidate.setY (downwards ? hidden->getBottom() - 6 + 2 : hidden->getY() - size.y + 6 - 2);
        }
        return candidate;
    };
    const auto centredY = clampInto (r.getCentreY() - size.y / 2, size.y, parentHeight);
    const juce::Rectangle<int> below { centredX, r.getBottom() + 4, size.x, size.y };
    const juce::Rectangle<int> above { centredX, r.getY() - size.y - 4, size.x, size.y };
    const juce::Rectangle<int> candidates[] {
        below,
        above,
        { r.getRight() + 4, centredY, size.x, size.y },
        { r.getX() - size.x - 4, centredY, size.x, size.y },
        movedPast (below, true),
        movedPast (above, false),
    };
    const auto parent = juce::Rectangle<int> (2, 2, parentWidth - 4, parentHeight - 4);
    // The array order is the preference. Candidates may stick out of the parent, as not every
    // coordinate is clamped; this test drops those.
    for (const auto& candidate : candidates)
        if (parent.contains (candidate) && ! hidesSomething (candidate))
            return candidate;

    // No place is free, so covering a keep-clear area is accepted rather than showing no bubble.
    return usual;
}

std::vector<juce::Rectangle<int>> TooltipLayer::findKeepClearAreas() const
{
    std::vector<juce::Rectangle<int>> areas;
    auto* parent = getParentComponent();
    if (parent == nullptr)
        return areas;

    // A std::function, because the lambda has to call itself by name.
    std::function<void (juce::Component&)> visit = [&] (juce::Component& c) {
        for (auto* child : c.getChildren())
        {
            if (! child->isVisible())
                continue;
            // The property's presence counts, not its value.
            if (child->getProperties().contains (keepClearProperty))
                areas.push_back (parent->getLocalArea (child, child->getLocalBounds()));
            visit (*child);
        }
    };
    visit (*parent);
    return areas;
}

void TooltipLayer::showNow()
{
    if (isMouseButtonDown != nullptr && isMouseButtonDown())
    {
        // The target and text stay stored, so the callback tries again with whatever is current by
        // then.
        startTimer (retryDelayMs);
        return;
    }

    stopTimer();

    // The target is a SafePointer and reads as null once its component is deleted during the
    // delay.
    auto* parent = getParentComponent();
    if (parent == nullptr || target == nullptr || pendingText.isEmpty())
        return;

    // Kept apart from pendingText, which can change while the old bubble is still up; a repaint
    // then still draws the text its size was measured for.
    shownText = pendingText;

    const auto area = parent->getLocalArea (target.getComponent(), target->getLocalBounds());
    bubbleBounds = placeBubble (area, bubbleSize (shownText), parent->getWidth(), parent->getHeight(), findKeepClearAreas());
    setBounds (bubbleBounds.expanded (shadowMargin()));
    setVisible (true);
    // False keeps the bubble from taking the keyboard focus.
    toFront (false);
    // Needed when a new text yields the same bounds, which alone would not trigger a redraw.
    repaint();
}

// Radius 24 with offset (0, 10) gives 36 + 10 - 6 = 40. The larger offset is used on every side,
// so the margin is symmetrical.
int TooltipLayer::shadowMargin() const noexcept
{
    // The blur reaches about 1.5 radii; the 6-pixel margin inside the bubble's size covers a little of it.
    return std::max (0, (bubbleShadow.radius * 3 + 1) / 2 + std::max (std::abs (bubbleShadow.offset.x), std::abs (bubbleShadow.offset.y)) - 6);
}

void TooltipLayer::paint (juce::Graphics& g)
{
    const auto margin = shadowMargin();
    // From here on coordinates are relative to bubbleBounds, not to the larger layer.
    g.setOrigin (margin, margin);
    const auto width = (float) bubbleBounds.getWidth();
    const auto height = (float) bubbleBounds.getHeight();

    juce::Path bubble;
    bubble.addRoundedRectangle (6.0f, 6.0f, std::max (width - 12.0f, 0.0f), std::max (height - 12.0f, 0.0f), theme.radiusMedium);
    bubbleShadow.render (g, bubble);
    g.setColour (theme.surface);
    g.fillPath (bubble);

    g.setColour (theme.outline);
    // The half pixel centres the 1-pixel stroke on a pixel row, keeping straight edges sharp.
    g.drawRoundedRectangle (6.5f, 6.5f, std::max (width - 13.0f, 0.0f), std::max (height - 13.0f, 0.0f), theme.radiusMedium, 1.0f);

    const juce::Rectangle<float> textBox (14.0f, 10.0f, std::max (width - 28.0f, 0.0f), std::max (height - 20.0f, 0.0f));
    const auto layout = layOutText (shownText, textBox.getWidth(), theme.textSecondary);
    // Centres the text vertically, sharing out height the measured lines do not fill.
    layout.draw (g, textBox.withSizeKeepingCentre (textBox.getWidth(), layout.getHeight()));
}

} // namespace zeph::gui

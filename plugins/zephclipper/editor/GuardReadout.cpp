/*
 * Keeps a displayed copy of an atomic level that another thread lowers, and draws it as text in a
 * pill. The shared tick calls uiTick, which goes on to pollHold when a poll is due; pollHold
 * refreshes the copy in shown, and both paint and the accessibility value take their text from it
 * through getText. Mouse, keyboard and the accessible press action all end in reset, which zeroes
 * the atomic and polls at once.
 */
#include "plugins/zephclipper/editor/GuardReadout.h"

#include "gui/zeph_Typography.h"
#include "plugins/zephclipper/editor/ClipCurveView.h"

namespace zeph::plugins::zephclipper
{

// shown starts at the current hold, so the first poll repaints only if the level has moved since
// construction.
GuardReadout::GuardReadout (std::atomic<float>& holdToShow, const gui::Theme& themeToUse, const juce::String& tooltip)
    : hold (holdToShow), theme (themeToUse), shown (holdToShow.load (std::memory_order_relaxed))
{
    setOpaque (false);
    setWantsKeyboardFocus (true);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // The toolkit's tooltip layer reads this property.
    getProperties().set ("zephTooltip", tooltip);
    setDescription (tooltip);
    setTitle ("guard reduction");
    uiTickSource->add (*this);
}

GuardReadout::~GuardReadout()
{
    // The tick holds a reference to this client, so it has to be dropped before the members go.
    uiTickSource->remove (*this);
}

juce::String GuardReadout::getText() const
{
    return ClipCurveView::readoutText (shown);
}

bool GuardReadout::uiTick (double nowMs)
{
    return gui::UiTick::isDue (nowMs, lastPollMs, ClipCurveView::pollIntervalMs) && pollHold();
}

bool GuardReadout::pollHold()
{
    const auto now = hold.load (std::memory_order_relaxed);
    // The comparison is with the figure last shown, not last read, so small steps add up: from 0
    // dB a move of 0.03 is skipped, but one of 0.06 in total is shown.
    if (std::abs (now - shown) <= ClipCurveView::clipThresholdDb)
        return false;

    shown = now;
    repaint();
    // shown is already updated here, so a screen reader that asks for the value on this event gets
    // the new text. JUCE returns null when the component has no handler.
    if (auto* handler = getAccessibilityHandler())
        handler->notifyAccessibilityEvent (juce::AccessibilityEvent::valueChanged);
    return true;
}

void GuardReadout::paint (juce::Graphics& g)
{
    // Half a pixel of inset keeps the one pixel outline inside the bounds.
    const auto box = getLocalBounds().toFloat().reduced (0.5f);
    const auto radius = box.getHeight() * 0.5f;
    g.setColour (theme.surface);
    g.fillRoundedRectangle (box, radius);
    g.setColour (hasKeyboardFocus (false) ? theme.accent : theme.outline);
    g.drawRoundedRectangle (box, radius, 1.0f);
    g.setColour (theme.textPrimary);
    g.setFont (gui::bodyFont (11.0f));
    g.drawText (getText(), getLocalBounds(), juce::Justification::centred, true);
}

void GuardReadout::reset()
{
    // The audio thread only lowers the hold by compare-and-swap, so a plain
    // store is never lost halfway.
    hold.store (0.0f, std::memory_order_relaxed);
    // Polling here updates the figure at once instead of at the next due tick.
    pollHold();
}

void GuardReadout::mouseDown (const juce::MouseEvent&)
{
    reset();
}

bool GuardReadout::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::returnKey || key == juce::KeyPress::spaceKey)
    {
        reset();
        return true;
    }
    return false;
}

std::unique_ptr<juce::AccessibilityHandler> GuardReadout::createAccessibilityHandler()
{
    struct Value : juce::AccessibilityTextValueInterface
    {
        explicit Value (GuardReadout& r) : readout (r) {}
        bool isReadOnly() const override { return true; }
        juce::String getCurrentValueAsString() const override { return readout.getText(); }
        void setValueAsString (const juce::String&) override {}
        GuardReadout& readout;
    };

    return std::make_unique<juce::AccessibilityHandler> (
        *this, juce::AccessibilityRole::button,
        juce::AccessibilityActions().addAction (juce::AccessibilityActionType::press, [this] { reset(); }),
        juce::AccessibilityHandler::Interfaces { std::make_unique<Value> (*this) });
}

} // namespace zeph::plugins::zephclipper

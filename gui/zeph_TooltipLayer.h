#pragma once

#include "gui/zeph_Shadows.h"
#include "gui/zeph_Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace zeph::gui
{

/** The editor's own tooltips: a rounded bubble just below (or, near the
    bottom edge, above) the component the pointer rests on, with that
    component's help text. It lives hidden and on top inside the editor's
    scaled root; the editor shell drives it from the mouse events of its
    descendants (pointerEntered, hideSoon). In help mode tooltips appear
    without delay. */
class TooltipLayer : public juce::Component, private juce::Timer
{
public:
    explicit TooltipLayer (const Theme& theme);
    ~TooltipLayer() override;

    static constexpr int showDelayMs = 350;
    static constexpr int hideDelayMs = 120;
    static constexpr int retryDelayMs = 200;
    static constexpr float fontHeight = 11.5f;

    /** Shows the bubble for target with pendingText now; while a mouse button
        is down it retries every 200 ms instead. */
    void showNow();

    /** Forgets the target and hides the bubble after 120 ms, unless another
        control with text is entered before. */
    void hideSoon();

    /** Help mode shows tooltips without delay; leaving it hides the bubble at once. */
    void setHelpMode (bool shouldBeOn);

    /** What the editor shell does when the pointer enters a component with
        help text: follow it at once if a bubble is up or help mode is on,
        otherwise after 350 ms. Empty text hides the bubble soon. */
    void pointerEntered (juce::Component& component, const juce::String& text);

    /** Size of the bubble (shadow margin included) for text of the given width in pixels. */
    static juce::Point<int> bubbleSize (int textWidth);

    /** Size of the bubble for a text: as for its width, and tall enough for
        every line the text wraps into at the bubble's inner width. */
    static juce::Point<int> bubbleSize (const juce::String& text);

    /** The text as the bubble shows it: one line, or wrapped word by word at
        the given width (the bubble's inner width). */
    static juce::TextLayout layOutText (const juce::String& text, float width, juce::Colour colour = juce::Colours::black);

    /** Distance between the baselines of a wrapped text's lines. */
    static constexpr int lineHeight = 14;

    /** Where a bubble of the given size goes for a target, all in the parent's
        coordinates: below the target or, near the bottom, above it; where that
        would cover a keep-clear area, the first of below, above, right, left,
        and below or above moved on past the areas in the way, that fits into
        the parent and covers none. */
    static juce::Rectangle<int> placeBubble (juce::Rectangle<int> target, juce::Point<int> size, int parentWidth, int parentHeight,
                                             const std::vector<juce::Rectangle<int>>& keepClear = {});

    /** Components with this property set are never covered by a bubble where
        another place is free: the value chips, whose value the user reads
        while hovering or turning the control. */
    static constexpr const char* keepClearProperty = "zephKeepClear";

    /** The showing components below the parent marked keep-clear, in the parent's coordinates. */
    std::vector<juce::Rectangle<int>> findKeepClearAreas() const;

    /** The bubble last placed, in the parent's coordinates (its size includes
        the bubble's own 6-pixel margin). The layer itself reaches further by
        shadowMargin() on every side, so that the wide popup shadow fades out
        instead of ending at a hard edge. */
    juce::Rectangle<int> getBubbleBounds() const noexcept { return bubbleBounds; }
    int shadowMargin() const noexcept;

    /** Whether a mouse button is down right now. The default asks the system
        at the moment of the call, not the last mouse event seen, so a
        release that never reached the editor cannot keep the bubble away. */
    std::function<bool()> isMouseButtonDown;

    void paint (juce::Graphics&) override;

    const Theme theme;

    juce::Component::SafePointer<juce::Component> target;
    juce::String pendingText;
    juce::String shownText;
    bool hidePending = false;
    bool helpMode = false;

private:
    void timerCallback() override;

    DropShadow bubbleShadow;
    juce::Rectangle<int> bubbleBounds;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TooltipLayer)
};

} // namespace zeph::gui

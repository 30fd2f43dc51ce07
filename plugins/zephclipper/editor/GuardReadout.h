#pragma once

#include "gui/zeph_Theme.h"
#include "gui/zeph_UiTick.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

namespace zeph::plugins::zephclipper
{

/** What the output guard takes: its deepest gain reduction since the last
    reset, in a pill like the clip read-out. It polls on the editors' shared
    tick at the curve view's pace and repaints only when the figure moves; a
    click, or Return or space while it has the focus, starts it again from
    0 dB. */
class GuardReadout : public juce::Component,
                     private gui::UiTick::Client
{
public:
    /** hold is lowered by the audio thread with compare-and-swap; this only
        stores 0 into it on a reset. */
    GuardReadout (std::atomic<float>& hold, const gui::Theme& theme, const juce::String& tooltip);
    ~GuardReadout() override;

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& event) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void focusGained (FocusChangeType) override { repaint(); }
    void focusLost (FocusChangeType) override { repaint(); }
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    /** Sets the hold back to 0 dB. */
    void reset();

    /** The text shown, e.g. "2.4 dB". */
    juce::String getText() const;

    /** Reads the hold now and repaints if the figure moved; returns whether it did. */
    bool pollHold();

private:
    bool uiTick (double nowMs) override;

    std::atomic<float>& hold;
    const gui::Theme theme;
    float shown = 0.0f;
    double lastPollMs = -1.0e9;
    juce::SharedResourcePointer<gui::UiTick> uiTickSource;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GuardReadout)
};

} // namespace zeph::plugins::zephclipper

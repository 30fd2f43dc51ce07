#pragma once

#include "core/StateManager.h"
#include "gui/zeph_Theme.h"
#include "gui/zeph_UiTick.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

namespace zeph::plugins::zephclipper
{

/** The clipper's transfer curve for the current drive, ceiling and softness,
    with its grid, the ceiling line and a read-out of the deepest clipping.

    It polls its inputs ten times a second on the editors' shared tick (at
    the tick's resting pace while nothing moves) and repaints only when one of
    them has moved noticeably, so a steady signal or a parked mouse costs no
    drawing. A click on the read-out starts it again from 0 dB. */
class ClipCurveView : public juce::Component,
                      private gui::UiTick::Client
{
public:
    /** gainReductionHold is lowered by the audio thread with compare-and-swap;
        this view only stores 0 into it when the user resets the read-out. */
    ClipCurveView (core::StateManager& state, std::atomic<float>& gainReductionHold, const gui::Theme& theme);
    ~ClipCurveView() override;

    void paint (juce::Graphics& g) override;
    /** Reads the inputs now and repaints if one moved past its threshold;
        returns whether it repainted. */
    bool pollInputs();
    void mouseDown (const juce::MouseEvent& event) override;
    juce::MouseCursor getMouseCursor() override;

    static constexpr const char* tooltip = "Kurve: Kennlinie aus Drive, Ceiling und Softness, "
                                           "Klick auf die Clip-Anzeige setzt sie auf 0 dB zurueck";

    /** Where the curve and the grid are drawn inside a view of the given size. */
    static juce::Rectangle<float> plotAreaFor (float width, float height) noexcept;
    /** The clip read-out's box in the plot area's bottom-right corner. */
    static juce::Rectangle<float> readoutBoxFor (juce::Rectangle<float> plotArea) noexcept;

    /** One vertex per pixel column of the plot area plus one; empty for an empty area. */
    static juce::Path makeCurve (juce::Rectangle<float> plotArea, float driveDb, float ceilingDb, float softnessPercent);

    /** A level with exactly one decimal, rounded half away from zero, and " dB". */
    static juce::String formatDb (float value);

    /** The read-out's text for a gain-reduction hold (0 dB or a positive depth). */
    static juce::String readoutText (float gainReductionHoldDb);

    static constexpr int pollIntervalMs = 100;
    static constexpr float parameterThreshold = 0.01f;
    static constexpr float clipThresholdDb = 0.05f;

private:
    struct Inputs
    {
        float drive, ceiling, softness, clip;
    };
    Inputs readInputs() const noexcept;
    bool uiTick (double nowMs) override;
    bool isOnReadout (juce::Point<float> position) const noexcept;

    std::atomic<float>& gainReductionHold;
    const gui::Theme theme;
    const std::atomic<float>* driveValue = nullptr;
    const std::atomic<float>* ceilingValue = nullptr;
    const std::atomic<float>* softnessValue = nullptr;
    float lastDrive = -1000.0f;
    float lastCeiling = -1000.0f;
    float lastSoftness = -1000.0f;
    float lastClip = 1.0f;
    double lastPollMs = -1.0e9;
    juce::SharedResourcePointer<gui::UiTick> uiTickSource;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClipCurveView)
};

} // namespace zeph::plugins::zephclipper

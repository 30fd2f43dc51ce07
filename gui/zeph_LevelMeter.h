#pragma once

#include "core/MeterValues.h"
#include "gui/zeph_Theme.h"
#include "gui/zeph_UiTick.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

namespace zeph::gui
{

/** A vertical one- or two-channel level meter with a clip lamp, an optional
    caption and a small dB scale.

    The audio thread publishes levels into a MeterValues record; the meter takes
    them on the editors' shared UiTick (about thirty times a second while
    anything it shows moves), applies its own fall-back and peak-hold
    ballistics and repaints only when something visibly changed. With every
    bar, peak and hold line down it only listens at the tick's resting pace.
    While the meter is not on a showing window it leaves the tick, so a closed
    or hidden editor costs nothing; a click on the meter resets the clip lamp
    and the hold lines. */
class LevelMeter : public juce::Component, private UiTick::Client
{
public:
    struct ChannelState
    {
        float peakDb = -60.0f;
        float rmsDb = -60.0f;
        float holdDb = -60.0f;
        double holdSinceMs = 0.0;
    };

    /** Milliseconds on any monotonic time base. */
    using Clock = std::function<double()>;

    static constexpr float floorDb = -60.0f;
    static constexpr int tickIntervalMs = UiTick::activeIntervalMs;
    static constexpr double holdTimeMs = 1500.0;
    static constexpr float peakFallDbPerSecond = 30.0f;
    static constexpr float rmsFallDbPerSecond = 24.0f;
    static constexpr float visibleChangeDb = 0.05f;
    /** Between ticks while the bars, peaks and hold lines are all down: only
        listening for audio, which starts the bars within this time. */
    static constexpr int restingIntervalMs = UiTick::restingIntervalMs;

    /** numChannels is clamped to 1..2; pass the channel count of the bus the
        record is measured on, so that a mono bus shows one bar. */
    LevelMeter (core::MeterValues& source, const Theme& theme, int numChannels, juce::String label);
    ~LevelMeter() override;

    /** Follows a change of the bus layout (clamped to 1..2). */
    void setNumChannels (int numChannels);
    int getNumChannels() const noexcept { return numChannels; }

    /** Replaces the clock the ballistics run on and restarts its time base. */
    void setClock (Clock newClock);

    /** Takes the published levels and moves the display on by the time since
        the previous tick. The shared tick calls it while the meter is showing. */
    void tick();

    /** Whether the meter is on the shared tick (only while it is showing). */
    bool isTicking() const noexcept { return uiTickSource->contains (*this); }

    /** Everything shown is at the floor: nothing falls, nothing holds. */
    bool isAtRest() const noexcept;

    const ChannelState& getChannelState (int channel) const { return channels[(size_t) juce::jlimit (0, 1, channel)]; }

    /** Normalised bar height of a level: the floor at 0, 0 dB at 1. */
    static float normalise (float db) noexcept { return juce::jlimit (0.0f, 1.0f, (db - floorDb) / -floorDb); }

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void visibilityChanged() override { updateTicking(); }
    void parentHierarchyChanged() override { updateTicking(); }

private:
    bool uiTick (double nowMs) override;
    void updateTicking();

    core::MeterValues& source;
    const Theme theme;
    int numChannels = 2;
    juce::String label;
    std::array<ChannelState, 2> channels;
    Clock clock;
    double lastTickMs = 0.0;
    bool clipShown = false;
    juce::SharedResourcePointer<UiTick> uiTickSource;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeter)
};

} // namespace zeph::gui

#include "gui/zeph_LevelMeter.h"

#include "gui/zeph_Typography.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace zeph::gui
{

namespace
{
    float toDb (float gain) noexcept
    {
        return juce::Decibels::gainToDecibels (gain, LevelMeter::floorDb);
    }

    /** Rounds to the nearest integer, halves to even, like the scale's layout expects. */
    int roundHalfEven (float value) noexcept
    {
        return (int) std::nearbyint (value);
    }

    // Lines below this height are hidden; a hold line sitting on the floor
    // would otherwise draw along the bottom edge for ever.
    constexpr float holdVisibleAboveDb = -59.0f;
} // namespace

LevelMeter::LevelMeter (core::MeterValues& sourceToUse, const Theme& themeToUse, int channelCount, juce::String caption)
    : source (sourceToUse),
      theme (themeToUse),
      numChannels (juce::jlimit (1, 2, channelCount)),
      label (std::move (caption)),
      clock ([] { return juce::Time::getMillisecondCounterHiRes(); })
{
    lastTickMs = clock();
    updateTicking();
}

LevelMeter::~LevelMeter()
{
    uiTickSource->remove (*this);
}

void LevelMeter::setNumChannels (int channelCount)
{
    const auto clamped = juce::jlimit (1, 2, channelCount);
    if (clamped == numChannels)
        return;

    numChannels = clamped;
    // A channel that comes back starts from silence, not from what it showed before.
    for (size_t c = (size_t) numChannels; c < channels.size(); ++c)
        channels[c] = {};
    repaint();
}

void LevelMeter::setClock (Clock newClock)
{
    if (newClock == nullptr)
        return;

    clock = std::move (newClock);
    lastTickMs = clock();
}

void LevelMeter::updateTicking()
{
    if (isShowing())
    {
        if (! isTicking())
        {
            // The levels kept rising while nobody looked; the first tick
            // after a pause counts as one normal interval of fall.
            lastTickMs = clock() - tickIntervalMs;
            uiTickSource->add (*this);
        }
    }
    else
    {
        uiTickSource->remove (*this);
    }
}

bool LevelMeter::uiTick (double)
{
    // A minimised window or a hidden ancestor tells this component nothing;
    // find out here and leave the tick until the next paint or visibility change.
    if (! isShowing())
    {
        uiTickSource->remove (*this);
        return false;
    }

    tick();

    // With nothing moving, the meter only listens for audio at the tick's
    // resting pace; a level that arrives keeps the tick active.
    return ! isAtRest();
}

bool LevelMeter::isAtRest() const noexcept
{
    for (size_t c = 0; c < (size_t) numChannels; ++c)
    {
        const auto& state = channels[c];
        if (state.peakDb > floorDb || state.rmsDb > floorDb || state.holdDb > floorDb)
            return false;
    }
    return true;
}

void LevelMeter::tick()
{
    const auto now = clock();
    const auto dtMs = juce::jlimit (1.0, 100.0, now - lastTickMs);
    lastTickMs = now;

    const auto peakFall = (float) (dtMs / 1000.0) * peakFallDbPerSecond;
    const auto rmsFall = (float) (dtMs / 1000.0) * rmsFallDbPerSecond;

    bool needsRepaint = false;

    for (size_t c = 0; c < (size_t) numChannels; ++c)
    {
        auto& state = channels[c];
        const auto incomingPeak = toDb (source.peak[c].exchange (0.0f));
        const auto incomingRms = toDb (source.rms[c].exchange (0.0f));

        const auto newPeak = juce::jmax (state.peakDb - peakFall, incomingPeak);
        const auto oldHold = state.holdDb;

        if (state.holdDb < newPeak)
        {
            state.holdDb = newPeak;
            state.holdSinceMs = now;
        }
        else if (now - state.holdSinceMs > holdTimeMs)
        {
            state.holdDb = juce::jmax (state.holdDb - peakFall, floorDb);
        }

        const auto newRms = juce::jmax (state.rmsDb - rmsFall, incomingRms);

        // The hold line falls on its own once the levels have settled, so its
        // movement needs a repaint of its own, as does its disappearance.
        const bool holdMoved = std::abs (state.holdDb - oldHold) > visibleChangeDb
                               || ((oldHold > holdVisibleAboveDb) != (state.holdDb > holdVisibleAboveDb));

        if (std::abs (newPeak - state.peakDb) > visibleChangeDb || std::abs (newRms - state.rmsDb) > visibleChangeDb || holdMoved)
            needsRepaint = true;

        state.peakDb = newPeak;
        state.rmsDb = newRms;
    }

    // A clip can arrive with a peak that changes nothing visible (the bar is
    // already at the top); the lamp must light all the same.
    if (source.clipped.load() != clipShown)
        needsRepaint = true;

    if (needsRepaint)
        repaint();
}

void LevelMeter::mouseDown (const juce::MouseEvent&)
{
    source.clipped.store (false);
    for (auto& state : channels)
        state.holdDb = floorDb;
    repaint();
}

void LevelMeter::paint (juce::Graphics& g)
{
    // Coming back from a minimised window or a hidden ancestor shows up here first.
    if (! isTicking())
        updateTicking();

    const auto W = (float) getWidth();
    const auto H = (float) getHeight();

    // Clip lamp.
    clipShown = source.clipped.load();
    const auto lampHeight = juce::jmin (H, 6.0f);
    g.setColour (clipShown ? theme.clip : theme.divider.withAlpha ((juce::uint8) 0x8C));
    g.fillRoundedRectangle (1.0f, 0.5f, juce::jmax (W - 2.0f, 0.0f), juce::jmax (lampHeight - 1.0f, 0.0f), 2.5f);

    auto rest = H - lampHeight;
    const auto gap = juce::jmin (rest, 2.0f);
    const auto top = lampHeight + gap;
    rest -= gap;

    if (label.isNotEmpty())
    {
        const auto captionHeight = juce::jmin (rest, 13.0f);
        g.setColour (theme.textSecondary);
        g.setFont (displayFont (10.0f));
        g.drawText (label, juce::Rectangle<float> (0.0f, top + rest - captionHeight, W, captionHeight),
                    juce::Justification::centred, true);
        rest -= captionHeight;
        rest -= juce::jmin (rest, 1.0f);
    }

    const auto h = rest;
    const auto bottom = top + h;
    const auto yFor = [&] (float db) { return bottom - h * normalise (db); };

    // The scale has a column of its own, between the two bars or right of the
    // one bar, so that its labels never sit on a bar's level.
    const auto scaleFont = bodyFont (8.5f);
    const auto scaleWidth = juce::jmin (std::ceil (scaleFont.getStringWidthFloat ("-36")) + 3.0f, W * 0.4f);
    const auto barWidth = juce::jmax (0.0f, (W - scaleWidth) / (float) numChannels);
    const auto scaleX = numChannels == 2 ? barWidth : W - scaleWidth;

    for (int c = 0; c < numChannels; ++c)
    {
        const auto& state = channels[(size_t) c];
        const auto x = (float) c * (barWidth + scaleWidth);

        g.setColour (theme.wellBackground);
        g.fillRoundedRectangle (x, top, barWidth, h, 3.0f);
        g.setColour (theme.divider.withAlpha ((juce::uint8) 0xB2));
        g.drawRoundedRectangle (x + 0.5f, top + 0.5f, juce::jmax (barWidth - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), 3.0f, 1.0f);

        const auto levelTop = yFor (state.rmsDb);
        const auto zoneMid = bottom - 0.7f * h;
        const auto zoneHot = bottom - 0.9f * h;
        const auto innerX = x + 1.5f;
        const auto innerWidth = barWidth - 3.0f;
        const auto fillSpan = [&] (float from, float to, juce::Colour colour) {
            if (to > from)
            {
                g.setColour (colour);
                g.fillRect (juce::Rectangle<float> (innerX, from, innerWidth, to - from));
            }
        };
        fillSpan (juce::jmax (zoneMid, levelTop), bottom, theme.meterLow);
        fillSpan (juce::jmax (zoneHot, levelTop), zoneMid, theme.meterMid);
        fillSpan (juce::jmax (top, levelTop), zoneHot, theme.meterHot);

        g.setColour (theme.divider);
        for (auto tickDb : { -12.0f, -36.0f })
            g.fillRect (juce::Rectangle<float> (x + 1.0f, yFor (tickDb), barWidth - 2.0f, 1.0f));

        g.setColour (theme.textPrimary.withAlpha ((juce::uint8) 0xD9));
        g.fillRect (juce::Rectangle<float> (x + 1.0f, yFor (state.peakDb), barWidth - 2.0f, 1.5f));

        if (state.holdDb > holdVisibleAboveDb)
        {
            g.setColour (theme.textSecondary.withAlpha ((juce::uint8) 0xCC));
            g.fillRect (juce::Rectangle<float> (x + 1.0f, yFor (state.holdDb), barWidth - 2.0f, 1.0f));
        }
    }

    // The scale in its column; a label that would collide with the one above it is
    // left out. Without bars there is nothing to label, and the labels would
    // land on the lamp.
    if (h <= 0.0f)
        return;

    g.setColour (theme.textSecondary);
    g.setFont (scaleFont);
    const auto labelX = roundHalfEven (scaleX), labelWidth = roundHalfEven (scaleX + scaleWidth) - labelX;
    juce::Rectangle<int> previous (labelX, roundHalfEven (top + 1.0f), labelWidth, 10);
    g.drawText ("0", previous, juce::Justification::centred, true);

    for (auto [db, text] : { std::pair { -12.0f, "-12" }, std::pair { -36.0f, "-36" } })
    {
        // Beside the bars a label centres on its tick, which the bars draw.
        const juce::Rectangle<int> area (labelX, roundHalfEven (yFor (db) - 5.0f), labelWidth, 10);
        if (area.intersects (previous.expanded (0, 1)))
            continue;

        g.drawText (text, area, juce::Justification::centred, true);
        previous = area;
    }
}

} // namespace zeph::gui

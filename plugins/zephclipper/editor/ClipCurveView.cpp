#include "plugins/zephclipper/editor/ClipCurveView.h"

#include "gui/zeph_LookAndFeel.h"
#include "gui/zeph_Typography.h"
#include "plugins/zephclipper/Processor.h"

#include <cmath>
#include <iterator>

namespace zeph::plugins::zephclipper
{

namespace
{
    // Parameters that do not exist read as 0.
    const std::atomic<float> missingValue { 0.0f };

    const std::atomic<float>* lookUp (core::StateManager& state, const char* id)
    {
        if (auto* value = state.apvts.getRawParameterValue (id))
            return value;
        return &missingValue;
    }

    // A damaged state can leave a non-finite raw value behind; drawing it
    // would put NaN into the path, so it reads like a missing parameter.
    float load (const std::atomic<float>& value) noexcept
    {
        const auto v = value.load (std::memory_order_relaxed);
        return std::isfinite (v) ? v : 0.0f;
    }

    float gainFromDb (float db) noexcept
    {
        return db > -100.0f ? std::pow (10.0f, 0.05f * db) : 0.0f;
    }

    constexpr float gridValues[] { 1.0f, 0.5f, 0.0f, -0.5f, -1.0f };
    constexpr const char* gridLabels[] { "+1", "+0.5", "0", "-0.5", "-1" };
} // namespace

ClipCurveView::ClipCurveView (core::StateManager& state, std::atomic<float>& hold, const gui::Theme& themeToUse)
    : gainReductionHold (hold),
      theme (themeToUse),
      driveValue (lookUp (state, "drive")),
      ceilingValue (lookUp (state, "ceiling")),
      softnessValue (lookUp (state, "softness"))
{
    setOpaque (false);
    getProperties().set ("zephTooltip", tooltip);
    setDescription (tooltip);
    uiTickSource->add (*this);
}

ClipCurveView::~ClipCurveView()
{
    uiTickSource->remove (*this);
}

ClipCurveView::Inputs ClipCurveView::readInputs() const noexcept
{
    return { load (*driveValue), load (*ceilingValue), load (*softnessValue), load (gainReductionHold) };
}

bool ClipCurveView::uiTick (double nowMs)
{
    // Every third beat at the active pace; every beat at the resting one.
    return gui::UiTick::isDue (nowMs, lastPollMs, pollIntervalMs) && pollInputs();
}

bool ClipCurveView::pollInputs()
{
    const auto now = readInputs();
    if (std::abs (now.drive - lastDrive) <= parameterThreshold && std::abs (now.ceiling - lastCeiling) <= parameterThreshold
        && std::abs (now.softness - lastSoftness) <= parameterThreshold && std::abs (now.clip - lastClip) <= clipThresholdDb)
        return false;

    lastDrive = now.drive;
    lastCeiling = now.ceiling;
    lastSoftness = now.softness;
    lastClip = now.clip;
    repaint();
    return true;
}

juce::Rectangle<float> ClipCurveView::plotAreaFor (float width, float height) noexcept
{
    const auto innerWidth = juce::jmax (width - 24.0f, 0.0f);
    const auto innerHeight = juce::jmax (height - 24.0f, 0.0f);
    return { 38.0f, 12.0f, juce::jmax (innerWidth + 12.0f - 38.0f, 0.0f), innerHeight };
}

juce::Rectangle<float> ClipCurveView::readoutBoxFor (juce::Rectangle<float> plotArea) noexcept
{
    return { plotArea.getRight() - 64.0f, plotArea.getBottom() - 20.0f, 64.0f, 20.0f };
}

juce::Path ClipCurveView::makeCurve (juce::Rectangle<float> plot, float driveDb, float ceilingDb, float softnessPercent)
{
    juce::Path curve;

    // An area without width or height has no columns to plot (and the column
    // formula would divide by its width).
    if (! (plot.getWidth() > 0.0f && plot.getHeight() > 0.0f))
        return curve;

    const auto drive = gainFromDb (driveDb);
    const auto ceiling = gainFromDb (ceilingDb);
    const auto softness = juce::jlimit (0.0f, 1.0f, softnessPercent * 0.01f);
    const auto columns = (int) plot.getWidth();
    const auto middle = plot.getY() + plot.getHeight() * 0.5f;
    const auto halfHeight = plot.getHeight() * 0.5f;

    curve.preallocateSpace (3 * (columns + 1));
    for (int i = 0; i <= columns; ++i)
    {
        const auto x = 2.0f * (float) i / plot.getWidth() - 1.0f;
        // A ceiling of nothing lets nothing through; the curve needs a positive one.
        const auto y = ceiling > 0.0f ? Processor::transferCurve (x * drive, ceiling, softness) : 0.0f;
        const juce::Point<float> point { plot.getX() + (float) i, middle - y * halfHeight };
        if (i == 0)
            curve.startNewSubPath (point);
        else
            curve.lineTo (point);
    }
    return curve;
}

juce::String ClipCurveView::formatDb (float value)
{
    // std::round rounds half away from zero; a value that rounds to zero
    // reads 0.0, never -0.0.
    const auto rounded = std::round ((double) value * 10.0) / 10.0 + 0.0;
    return juce::String::formatted ("%.1f", rounded == 0.0 ? 0.0 : rounded) + " dB";
}

juce::String ClipCurveView::readoutText (float gainReductionHoldDb)
{
    return formatDb (juce::jmax (-gainReductionHoldDb, 0.0f));
}

void ClipCurveView::paint (juce::Graphics& g)
{
    const auto width = (float) getWidth();
    const auto height = (float) getHeight();
    if (width <= 0.0f || height <= 0.0f)
        return;

    gui::drawCard (g, { 0.0f, 0.0f, width, height }, theme);

    const auto plot = plotAreaFor (width, height);
    if (plot.isEmpty())
        return;

    const auto inner = juce::Rectangle<float> (12.0f, 12.0f, juce::jmax (width - 24.0f, 0.0f), juce::jmax (height - 24.0f, 0.0f));
    const auto now = readInputs();
    const auto rowFor = [&plot] (float value) { return plot.getY() + plot.getHeight() * 0.5f - value * plot.getHeight() * 0.5f; };

    // The identity diagonal: where the curve would lie without any clipping.
    g.setColour (theme.grid);
    g.drawLine ({ plot.getBottomLeft(), plot.getTopRight() }, 1.0f);

    gui::drawCurveFill (g, makeCurve (plot, now.drive, now.ceiling, now.softness), plot, theme);

    g.setFont (gui::bodyFont (9.5f));
    for (size_t i = 0; i < std::size (gridValues); ++i)
    {
        const auto y = rowFor (gridValues[i]);
        gui::drawGuideLine (g, plot, y, theme, {});
        g.setColour (theme.textSecondary);
        g.drawText (gridLabels[i], juce::Rectangle<float> (inner.getX(), y - 5.0f, plot.getX() - inner.getX() - 4.0f, 11.0f),
                    juce::Justification::centredRight, true);
    }

    const auto ceilingY = rowFor (gainFromDb (now.ceiling));
    gui::drawGuideLine (g, plot, ceilingY, theme, {});
    const auto ceilingText = formatDb (now.ceiling);
    g.setFont (gui::bodyFont (9.5f));
    if (ceilingY - 13.0f >= plot.getY())
    {
        g.setColour (theme.textSecondary);
        g.drawText (ceilingText, juce::Rectangle<float> (plot.getRight() - 66.0f, ceilingY - 13.0f, 60.0f, 11.0f),
                    juce::Justification::centredRight, true);
    }
    else
    {
        // Near 0 dB there is no room above the line: a pill just below it.
        const juce::Rectangle<float> pill (plot.getRight() - 56.0f, ceilingY + 3.0f, 50.0f, 13.0f);
        g.setColour (theme.surface);
        g.fillRoundedRectangle (pill, 6.5f);
        g.setColour (theme.textSecondary);
        g.drawText (ceilingText, pill, juce::Justification::centred, true);
    }

    const auto box = readoutBoxFor (plot);
    g.setColour (theme.surface);
    g.fillRoundedRectangle (box, 10.0f);
    g.setColour (theme.outline);
    g.drawRoundedRectangle ({ box.getX() + 0.5f, box.getY() + 0.5f, 63.0f, 19.0f }, 10.0f, 1.0f);
    g.setColour (theme.textPrimary);
    g.setFont (gui::bodyFont (11.0f));
    g.drawText (readoutText (now.clip), box, juce::Justification::centred, true);
    g.setColour (theme.textSecondary);
    g.setFont (gui::bodyFont (9.5f));
    g.drawText ("clip", juce::Rectangle<float> (box.getX() - 46.0f, box.getY(), 40.0f, 20.0f), juce::Justification::centredRight,
                true);
}

bool ClipCurveView::isOnReadout (juce::Point<float> position) const noexcept
{
    const auto plot = plotAreaFor ((float) getWidth(), (float) getHeight());
    if (plot.isEmpty())
        return false;

    // The box and the word "clip" beside it.
    const auto box = readoutBoxFor (plot);
    return box.withLeft (box.getX() - 46.0f).contains (position);
}

void ClipCurveView::mouseDown (const juce::MouseEvent& event)
{
    if (! isOnReadout (event.position))
        return;

    // The audio thread only ever lowers the hold with compare-and-swap, so a
    // plain store cannot be lost halfway: a block that clips afterwards
    // lowers it again from 0.
    gainReductionHold.store (0.0f, std::memory_order_relaxed);
    pollInputs();
}

juce::MouseCursor ClipCurveView::getMouseCursor()
{
    const auto position = getMouseXYRelative().toFloat();
    return isOnReadout (position) ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor;
}

} // namespace zeph::plugins::zephclipper

/*
 * Builds and draws the bar along the editor's bottom edge. The constructor creates the toggles
 * from the processor's parameters, and their presence then steers the geometry. Both resized() and
 * paint() take positions from computeLayout(), so the toggles and the logo stay in step. The text
 * is fitted against the extra control's actual bounds, so resized() has to run after that control
 * is set or its width changes.
 */
#include "gui/zeph_BottomBar.h"

#include "gui/zeph_Typography.h"

#include <cmath>

namespace zeph::gui
{

namespace
{
    constexpr int toggleSize = 28;
    constexpr int sideMargin = 14;
    constexpr int verticalMargin = 8;
    constexpr int toggleGap = 8;
    constexpr int extraHeight = 22;
    constexpr float logoHeight = 15.0f;

    juce::Font barFont() { return displayFont (10.5f); }

    int textWidth (const juce::Font& font, const juce::String& text)
    {
        // Rounds up, so a text of 100.2 px counts as 101 and is not accepted into 100.
        return (int) std::ceil (font.getStringWidthFloat (text));
    }
} // namespace

BottomBar::BottomBar (core::ProcessorBase& processor, const Theme& themeToUse)
    : processorBase (processor),
      theme (themeToUse),
      logo (ResampledImage::fromResource ("zephlogo_png"))
{
    auto& stateManager = processorBase.getStateManager();

    bypassToggle = std::make_unique<RoundToggle> (stateManager, "bypass", RoundToggle::Icon::power, theme, bypassTooltip);
    addAndMakeVisible (*bypassToggle);

    if (stateManager.apvts.getParameter ("delta") != nullptr)
    {
        deltaToggle = std::make_unique<RoundToggle> (stateManager, "delta", RoundToggle::Icon::delta, theme, deltaTooltip);
        addAndMakeVisible (*deltaToggle);
        bypassToggle->onStateChanged = [this] (bool) { showWhetherDeltaIsBypassed(); };
        // Bypass may already be on at this point, so the delta toggle is brought in line once
        // without waiting for a change.
        showWhetherDeltaIsBypassed();
    }
}

void BottomBar::showWhetherDeltaIsBypassed()
{
    if (deltaToggle != nullptr)
        deltaToggle->setOverridden (bypassToggle->isOn(), deltaBypassedTooltip);
}

BottomBar::~BottomBar()
{
    // The callback captures this and reaches deltaToggle, so it is cut before either toggle is
    // destroyed.
    bypassToggle->onStateChanged = nullptr;
    deltaToggle.reset();
    bypassToggle.reset();
}

BottomBar::Layout BottomBar::computeLayout (int width, int height) const
{
    Layout layout;
    auto r = juce::Rectangle<int> (width, height).reduced (sideMargin, verticalMargin);

    layout.bypass = r.removeFromLeft (toggleSize).withSizeKeepingCentre (toggleSize, toggleSize);

    if (deltaToggle != nullptr)
    {
        r.removeFromLeft (toggleGap);
        layout.delta = r.removeFromLeft (toggleSize).withSizeKeepingCentre (toggleSize, toggleSize);
    }

    if (extraControl != nullptr)
    {
        // A 400 px bar gives 100; a 560 px bar would give 140 and is held at 130. The control is
        // centred on the whole bar, not on the space the toggles leave.
        const auto e = extraControlWidth > 0 ? extraControlWidth : juce::jmin (width / 4, 130);
        layout.extra = { (width - e) / 2, (height - extraHeight) / 2, e, extraHeight };
    }

    // Follows from the constants above plus a 12 px gap: 14 + 28 + 12 = 54, or 14 + 28 + 8 + 28 +
    // 12 = 90 with delta. Change them together.
    layout.logoX = deltaToggle != nullptr ? 90.0f : 54.0f;
    return layout;
}

BottomBar::TextLine BottomBar::computeText (int width, int height, bool logoDrawn, float logoWidth) const
{
    const auto logoX = (int) computeLayout (width, height).logoX;
    const auto textX = logoDrawn ? logoX + 8 + (int) logoWidth : logoX;
    const auto rightLimit = extraControl != nullptr ? extraControl->getX() : width - 220;
    const auto avail = rightLimit - textX - 10;

    const auto font = barFont();
    const juce::String creditText (credit);
    const auto version = "v" + processorBase.getVersionString();

    auto text = creditText + "  " + juce::String::charToString ((juce::juce_wchar) 0x00B7) + "  " + version;
    // Falls back from the full line to the credit alone, then to the version, which is used
    // without a width test.
    if (textWidth (font, text) > avail)
        text = textWidth (font, creditText) <= avail ? creditText : version;

    if (! logoDrawn)
        text = "zephsound - " + text;

    // With little or no room avail can be negative; the box still keeps a width of 10.
    return { text, { textX, 0, juce::jmax (avail + 6, 10), height } };
}

void BottomBar::resized()
{
    const auto layout = computeLayout (getWidth(), getHeight());
    bypassToggle->setBounds (layout.bypass);

    if (deltaToggle != nullptr)
        deltaToggle->setBounds (layout.delta);

    if (extraControl != nullptr)
        extraControl->setBounds (layout.extra);
}

void BottomBar::paint (juce::Graphics& g)
{
    const auto width = getWidth(), height = getHeight();

    g.fillAll (theme.barBackground);
    g.setColour (theme.divider);
    g.fillRect (0, 0, width, 1);

    const auto logoX = computeLayout (width, height).logoX;
    auto logoWidth = 0.0f;

    if (logo.isValid())
    {
        const auto& image = logo.getSource();
        // Keeps the image's proportions: a 400 x 100 source is drawn 60 wide at height 15.
        logoWidth = (float) image.getWidth() * logoHeight / (float) image.getHeight();

        g.setOpacity (0.75f);
        logo.draw (g, { logoX, (float) height / 2.0f - logoHeight / 2.0f, logoWidth, logoHeight });
        g.setOpacity (1.0f);
    }

    const auto line = computeText (width, height, logo.isValid(), logoWidth);
    g.setColour (theme.textDisabled);
    g.setFont (barFont());
    g.drawText (line.text, line.box, juce::Justification::centredLeft, true);
}

} // namespace zeph::gui

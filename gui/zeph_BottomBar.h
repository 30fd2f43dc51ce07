#pragma once

#include "core/ProcessorBase.h"
#include "gui/zeph_ResampledImage.h"
#include "gui/zeph_Switches.h"
#include "gui/zeph_Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace zeph::gui
{

/** The strip along the bottom of every editor: the bypass toggle (and a delta
    toggle for plug-ins that have one), the maker's logo, the credit and version
    line, and one optional plug-in control centred in the bar. */
class BottomBar : public juce::Component
{
public:
    BottomBar (core::ProcessorBase& processor, const Theme& theme);
    ~BottomBar() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** A plug-in control centred in the bar. Its owner adds it as a visible child,
        sets these and calls resized(). The bar never deletes it; if the control is
        deleted first, the bar simply forgets it. */
    juce::Component::SafePointer<juce::Component> extraControl;
    /** The extra control's width; 0 or less picks W / 4, at most 130. */
    int extraControlWidth = 0;

    static constexpr const char* credit = "by Zeph Audio";
    static constexpr const char* bypassTooltip = "bypass: plugin klanglos durchschleifen";
    static constexpr const char* deltaTooltip = "delta: nur den bearbeiteten Anteil hoeren";
    static constexpr const char* deltaBypassedTooltip = "delta: ohne Wirkung, solange bypass an ist (bypass hat Vorrang)";

    /** Layout and text as computed for a bar of the given size (also used by paint). */
    struct Layout
    {
        juce::Rectangle<int> bypass, delta, extra;
        float logoX = 0.0f;
    };
    Layout computeLayout (int width, int height) const;

    /** The text the bar draws after the logo, and the box it is drawn in. */
    struct TextLine
    {
        juce::String text;
        juce::Rectangle<int> box;
    };
    TextLine computeText (int width, int height, bool logoDrawn, float logoWidth) const;

    RoundToggle& getBypassToggle() noexcept { return *bypassToggle; }
    RoundToggle* getDeltaToggle() noexcept { return deltaToggle.get(); }
    ResampledImage& getLogo() noexcept { return logo; }

private:
    /** Bypass wins over delta; the delta toggle shows it while bypass is on. */
    void showWhetherDeltaIsBypassed();

    core::ProcessorBase& processorBase;
    const Theme theme;
    std::unique_ptr<RoundToggle> bypassToggle;
    std::unique_ptr<RoundToggle> deltaToggle;
    ResampledImage logo;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BottomBar)
};

} // namespace zeph::gui

#pragma once

#include "core/StateManager.h"
#include "gui/zeph_ParameterLink.h"
#include "gui/zeph_Shadows.h"
#include "gui/zeph_Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace zeph::gui
{

/** A round on/off button for a boolean parameter, showing a power or delta glyph.

    A click (press and release inside) toggles the parameter as one complete
    gesture and one undo step of its own. Keyboard: Tab reaches it, Space or
    Return toggles. Screen readers see a toggle button with its state. A
    missing parameter leaves it disabled, painted in the off look. */
class RoundToggle : public juce::Component
{
public:
    enum class Icon
    {
        power,
        delta
    };

    RoundToggle (core::StateManager& stateManager, const juce::String& paramId, Icon icon, const Theme& theme,
                 const juce::String& tooltip);
    ~RoundToggle() override;

    bool isOn() const noexcept { return on; }

    /** Flips the parameter, as a click does; nothing happens without a parameter. */
    void toggle();

    /** Called on the message thread whenever the toggle's state changes, however it changed. */
    std::function<void (bool isOn)> onStateChanged;

    /** Marks the toggle as having no effect right now because another control
        wins over it: it is veiled and its help text says why (the given text
        instead of its own), while it still works and keeps its state. */
    void setOverridden (bool shouldBeOverridden, const juce::String& tooltipWhileOverridden = {});
    bool isOverridden() const noexcept { return overridden; }

    void paint (juce::Graphics&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;

    const Theme theme;
    const Icon icon;

    /** What screen readers see (JUCE asks for it once the control is on screen). */
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    void mirror (float plainValue);
    void setTooltip (const juce::String& text);

    DropShadow toggleShadow;
    core::StateManager& stateManager;
    juce::RangedAudioParameter* parameter = nullptr;
    std::unique_ptr<ParameterLink> link;
    bool on = false;
    bool hovered = false;
    bool showFocus = false;
    bool overridden = false;
    juce::String ownTooltip;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RoundToggle)
};

/** A segmented pill for a choice parameter: one segment per choice, the
    selected one a dark inner pill.

    Pressing or dragging selects the segment under the pointer, one gesture
    and one undo step per change; pressing the selected segment sends nothing.
    Keyboard: Tab reaches it, the arrow keys, Home and End select, Space or
    Return steps to the next choice. Screen readers see its choice as text. A
    missing or non-choice parameter leaves it disabled and blank. */
class ChoiceSwitch : public juce::Component
{
public:
    ChoiceSwitch (core::StateManager& stateManager, const juce::String& paramId, const Theme& theme,
                  const juce::String& tooltip, bool useAccent = false);
    ~ChoiceSwitch() override;

    /** The segment under x for a switch of the given width, clamped to the segments; 0 without choices. */
    static int segmentAt (int x, int width, int numChoices);

    int getIndex() const noexcept { return index; }
    int getNumChoices() const;

    /** Selects a choice (clamped), as a click does; nothing is sent when it is already selected. */
    void select (int newIndex);

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;

    const Theme theme;

    /** The selected segment in the accent instead of selectedFill. */
    const bool accentSelection;

    /** Shorter texts for the segments where the choice names do not fit (one
        per choice); screen readers still get the choice names. Empty: the
        choice names. */
    juce::StringArray segmentTexts;

    /** What screen readers see (JUCE asks for it once the control is on screen). */
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    void selectAt (int x);

    DropShadow switchShadow;
    core::StateManager& stateManager;
    juce::AudioParameterChoice* parameter = nullptr;
    std::unique_ptr<ParameterLink> link;
    int index = 0;
    bool showFocus = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChoiceSwitch)
};

/** A centred caption with a hairline to its left and right. */
class SectionLabel : public juce::Component
{
public:
    SectionLabel (const juce::String& text, const Theme& theme);

    void paint (juce::Graphics&) override;

    const juce::String text;
    const Theme theme;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SectionLabel)
};

} // namespace zeph::gui

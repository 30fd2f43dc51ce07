#pragma once

#include "core/StateManager.h"
#include "gui/zeph_ParameterLink.h"
#include "gui/zeph_Shadows.h"
#include "gui/zeph_Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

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

/** A segmented pill, drawn as ChoiceSwitch draws it, whose segments each
    stand for values of several parameters: one switch for a mode that the
    plug-in keeps in more than one parameter.

    A segment names the values it writes; parameters it does not name keep
    theirs. Selecting a segment writes its values, in the order given, as one
    gesture (each parameter's gesture opened before the first write and closed
    after the last) and one undo step; selecting the shown segment sends
    nothing. The switch shows the first segment whose values all match the
    parameters, however they changed (automation, presets, A/B, undo), and no
    segment while none does. Keyboard, pointer and screen readers as for
    ChoiceSwitch. A missing parameter leaves it disabled and blank. */
class ModeSwitch : public juce::Component
{
public:
    /** A parameter's plain value (for a choice: the index) that a segment writes. */
    struct Setting
    {
        juce::String paramId;
        float value = 0.0f;
    };

    struct Segment
    {
        /** What the segment shows and screen readers read. */
        juce::String text;
        std::vector<Setting> settings;
    };

    ModeSwitch (core::StateManager& stateManager, const juce::String& title, std::vector<Segment> segments,
                const Theme& theme, const juce::String& tooltip);
    ~ModeSwitch() override;

    /** The shown segment; -1 while the parameters match none. */
    int getIndex() const noexcept { return index; }
    int getNumSegments() const noexcept { return bound.empty() ? 0 : (int) segments.size(); }
    const juce::String& getSegmentText (int i) const { return segments[(size_t) i].text; }

    /** Selects a segment (clamped), as a click does; nothing is sent when it is already shown. */
    void select (int newIndex);

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;

    const Theme theme;

    /** What screen readers see (JUCE asks for it once the control is on screen). */
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    struct Bound
    {
        juce::RangedAudioParameter* parameter = nullptr;
        std::unique_ptr<ParameterLink> link;
    };

    const Bound* find (const juce::String& paramId) const;
    Bound* find (const juce::String& paramId) { return const_cast<Bound*> (std::as_const (*this).find (paramId)); }
    bool matches (const Segment&) const;
    void showMatchingSegment();

    DropShadow switchShadow;
    core::StateManager& stateManager;
    const std::vector<Segment> segments;
    std::vector<Bound> bound;
    int index = -1;
    bool showFocus = false;
    bool writing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModeSwitch)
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

#pragma once

#include "core/StateManager.h"
#include "gui/zeph_ParameterLink.h"
#include "gui/zeph_Shadows.h"
#include "gui/zeph_TextEntryFocus.h"
#include "gui/zeph_Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>

namespace zeph::gui
{

/** Undo steps of one control.

    A step starts with the values still waiting for the value tree written
    into the step before, so a change never lands in the wrong step. Changes
    that arrive in quick succession (wheel notches, a held arrow key) can
    share one step instead of filling the history with one step per notch. */
class UndoSteps
{
public:
    explicit UndoSteps (core::StateManager& stateManager) : state (stateManager) {}

    /** Starts a new undo step now. */
    void begin();

    /** Starts a new undo step unless the previous grouped change was less
        than groupWindowMs before nowMs. */
    void beginOrContinue (double nowMs);

    /** Changes this close together are one undo step. */
    static constexpr double groupWindowMs = 500.0;

private:
    core::StateManager& state;
    double lastGroupedMs = 0.0;
    bool hasGrouped = false;
};

/** The value a keyboard step leads to: one hundredth of the range, a
    thousandth when fine, and at least one legal step of the parameter. */
float steppedPlainValue (const juce::RangedAudioParameter& parameter, int direction, bool fine);

/** The plain value typed text stands for, snapped to the parameter's steps and
    clamped to its range; nothing for text that does not start with a number
    (empty, "abc", a lone minus), which would otherwise be read as 0. A decimal
    comma reads as a decimal point ("6,5" is 6.5), as German keyboards type it. */
std::optional<float> plainValueForText (const juce::RangedAudioParameter& parameter, const juce::String& text);

/** What screen readers read and set of a control on a parameter: its value,
    range and text. setPlain makes the change (as one gesture and undo step). */
std::unique_ptr<juce::AccessibilityValueInterface> makeParameterValueInterface (juce::RangedAudioParameter* parameter,
                                                                                std::function<void (float plainValue)> setPlain);

/** A small pill that shows a parameter's value as text. Dragging it vertically
    changes the value (one gesture and one undo step per drag), a double-click
    resets it, a click or Return opens a text entry. With keyboard focus the
    arrow keys step the value (Shift for fine steps) and Home and End go to the
    ends of the range.

    One text entry of all chips is open at a time. It closes, applying what was
    typed, on a click anywhere else, as it does when it loses the keyboard
    focus; while nothing has been typed into it, it follows the value when that
    moves from elsewhere (automation, a knob). Keys that reach the window while
    it is open go to it, even where the host never gives the window the
    keyboard focus itself (an LV2 editor embedded through suil). */
class ValueChip : public juce::Component, public juce::TextEditor::Listener
{
public:
    ValueChip (core::StateManager& stateManager, const juce::String& paramId, const Theme& theme, const juce::String& tooltip);
    ~ValueChip() override;

    /** Pixels of vertical drag that sweep the whole range, normally and with Shift held. */
    static constexpr float dragDistance = 220.0f;
    static constexpr float fineDragDistance = 900.0f;
    /** A press becomes a drag once it has moved further than this. */
    static constexpr int dragThreshold = 3;

    bool isEditing() const noexcept { return editor != nullptr; }
    /** The chip whose text entry is open, if any (message thread). */
    static ValueChip* getChipBeingEdited() noexcept { return chipBeingEdited; }
    ParameterLink* getParameterLink() const noexcept { return attachment.get(); }
    juce::TextEditor* getEditor() const noexcept { return editor.get(); }
    bool isDragActive() const noexcept { return active; }
    /** The accent outline: while dragging, or with focus that came from the keyboard. */
    bool isOutlined() const noexcept { return active || (keyboardFocused && editor == nullptr); }
    juce::RangedAudioParameter* getParameter() const noexcept { return parameter; }

    /** Opens the text entry over the chip, with the current value selected. */
    void openEditor();

    /** Applies typed text as one undo step. Text that does not start with a
        number (empty, "abc", a lone minus) changes nothing; returns whether a
        value was applied. */
    bool applyText (const juce::String& text);

    /** Sets a plain value as one complete gesture and undo step. */
    void setPlainValue (float plainValue);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void modifierKeysChanged (const juce::ModifierKeys&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void lookAndFeelChanged() override { recolourEditorText(); }
    void parentHierarchyChanged() override { recolourEditorText(); }

    void textEditorReturnKeyPressed (juce::TextEditor&) override { commitEditor (true); }
    void textEditorEscapeKeyPressed (juce::TextEditor&) override { commitEditor (false); }
    void textEditorFocusLost (juce::TextEditor&) override { commitEditor (true); }
    void textEditorTextChanged (juce::TextEditor&) override {}

    /** A slider-like element with the parameter's value, range and text; its press action opens the text entry. */
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    void commitEditor (bool apply);
    void parameterChanged();
    void recolourEditorText();
    void showKeyboardFocus (bool shouldShow);
    void resetToDefault();
    void reanchorDrag (float y, bool fine);
    float plainFromNormalised (float normalised) const;
    bool isOwnEvent (const juce::MouseEvent& e) const { return e.eventComponent == this; }

    const Theme theme;
    DropShadow chipShadow;
    core::StateManager& stateManager;
    juce::RangedAudioParameter* parameter = nullptr;
    std::unique_ptr<ParameterLink> attachment;
    std::unique_ptr<juce::TextEditor> editor;
    /** A closed text entry, kept until the message loop has left its callbacks. */
    std::unique_ptr<juce::TextEditor> closingEditor;
    float dragStartValue = 0.0f;
    bool dragging = false;
    bool active = false;
    bool keyboardFocused = false;
    bool editorOpenedFromKeyboard = false;
    bool editorFromKeyboard = false;
    bool returningFocusFromKeyboard = false;
    /** The text the entry was given (the value when it opened, or as it
        followed it); text that differs from it was typed. */
    juce::String shownText;

    /** Keeps the keys coming to the open entry where the host does not keep the focus in the window. */
    TextEntryFocus entryFocus;
    static inline ValueChip* chipBeingEdited = nullptr;

    // A drag measures from an anchor that moves when Shift is pressed or
    // released, so changing the sensitivity mid-drag never makes the value jump.
    float anchorY = 0.0f;
    float anchorValue = 0.0f;
    bool anchorFine = false;
    float lastDragY = 0.0f;

    UndoSteps undoSteps;
    juce::uint32 editorOpenedAtMs = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ValueChip)
};

} // namespace zeph::gui

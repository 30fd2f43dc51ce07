#include "gui/zeph_ValueChip.h"

#include "gui/zeph_TooltipLayer.h"
#include "gui/zeph_Typography.h"

#include <cmath>
#include <utility>

namespace zeph::gui
{

//==============================================================================
void UndoSteps::begin()
{
    // A host restore made on another thread installs its tree on the message
    // thread; it must land before this change, or it would undo it. That and
    // the values still waiting for the value tree belong to the step before.
    state.beginUndoStep();
    hasGrouped = false;
}

void UndoSteps::beginOrContinue (double nowMs)
{
    const bool continues = hasGrouped && nowMs >= lastGroupedMs && nowMs - lastGroupedMs < groupWindowMs;
    if (continues)
        state.completePendingRestore();
    else
        begin();

    hasGrouped = true;
    lastGroupedMs = nowMs;
}

float steppedPlainValue (const juce::RangedAudioParameter& parameter, int direction, bool fine)
{
    const auto& range = parameter.getNormalisableRange();
    const auto current = range.convertFrom0to1 (parameter.getValue());
    const auto step = fine ? 0.001f : 0.01f;
    auto next = range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter.getValue() + (float) direction * step)));

    // A step smaller than the parameter's own interval would snap back to where it started.
    if (next == current && range.interval > 0.0f)
        next = range.snapToLegalValue (current + (float) direction * range.interval);

    return next;
}

//==============================================================================
namespace
{
    /** Whether typed text begins with a number the parameter can read; text
        without one would otherwise be read as 0 and set the value there. */
    bool startsWithNumber (const juce::String& text)
    {
        auto s = text.trimStart();
        if (s.startsWithChar ('-') || s.startsWithChar ('+') || s.startsWithChar (0x2212))
            s = s.substring (1);

        if (s.isEmpty())
            return false;
        if (juce::CharacterFunctions::isDigit (s[0]))
            return true;
        return s[0] == '.' && juce::CharacterFunctions::isDigit (s[1]);
    }

    class ParameterValueInterface : public juce::AccessibilityValueInterface
    {
    public:
        ParameterValueInterface (juce::RangedAudioParameter* p, std::function<void (float)> setter)
            : parameter (p), setPlain (std::move (setter))
        {
        }

        bool isReadOnly() const override { return parameter == nullptr; }

        double getCurrentValue() const override
        {
            return parameter != nullptr ? parameter->convertFrom0to1 (parameter->getValue()) : 0.0;
        }

        void setValue (double newValue) override
        {
            if (parameter != nullptr && std::isfinite (newValue))
            {
                const auto& range = parameter->getNormalisableRange();
                setPlain (range.snapToLegalValue (juce::jlimit (range.start, range.end, (float) newValue)));
            }
        }

        juce::String getCurrentValueAsString() const override
        {
            return parameter != nullptr ? parameter->getCurrentValueAsText() : juce::String();
        }

        void setValueAsString (const juce::String& newValue) override
        {
            if (parameter != nullptr)
                if (const auto plain = plainValueForText (*parameter, newValue))
                    setPlain (*plain);
        }

        AccessibleValueRange getRange() const override
        {
            if (parameter != nullptr)
            {
                const auto& range = parameter->getNormalisableRange();
                if (range.end > range.start)
                    return { { range.start, range.end }, range.interval };
            }
            return {};
        }

    private:
        juce::RangedAudioParameter* parameter;
        std::function<void (float)> setPlain;
    };

    class ChipAccessibilityHandler : public juce::AccessibilityHandler
    {
    public:
        explicit ChipAccessibilityHandler (ValueChip& c)
            : juce::AccessibilityHandler (c, juce::AccessibilityRole::slider,
                                          juce::AccessibilityActions().addAction (juce::AccessibilityActionType::press,
                                                                                  [&c] { c.openEditor(); }),
                                          Interfaces { makeParameterValueInterface (c.getParameter(), [&c] (float v) { c.setPlainValue (v); }) }),
              chip (c)
        {
        }

        juce::String getHelp() const override { return chip.getProperties()["zephTooltip"].toString(); }

    private:
        ValueChip& chip;
    };
} // namespace

std::optional<float> plainValueForText (const juce::RangedAudioParameter& parameter, const juce::String& typed)
{
    // JUCE reads a number up to the first character that is not part of one,
    // so "6,5" would be 6. No value of ours is large enough to be typed with a
    // thousands separator, so a comma can only be a decimal one.
    const auto text = typed.replaceCharacter (',', '.');
    if (! startsWithNumber (text))
        return std::nullopt;

    const auto normalised = parameter.getValueForText (text.trim());
    if (! std::isfinite (normalised))
        return std::nullopt;

    const auto& range = parameter.getNormalisableRange();
    return range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalised)));
}

std::unique_ptr<juce::AccessibilityValueInterface> makeParameterValueInterface (juce::RangedAudioParameter* parameter,
                                                                                std::function<void (float)> setPlain)
{
    return std::make_unique<ParameterValueInterface> (parameter, std::move (setPlain));
}

//==============================================================================
ValueChip::ValueChip (core::StateManager& sm, const juce::String& paramId, const Theme& themeToUse, const juce::String& tooltip)
    : theme (themeToUse),
      chipShadow (themeToUse.controlShadow),
      stateManager (sm),
      undoSteps (sm)
{
    if (stateManager.apvts.getParameter (paramId) != nullptr)
    {
        parameter = &stateManager.parameter (paramId);
        attachment = std::make_unique<ParameterLink> (*parameter, [this] (float) { parameterChanged(); });
        attachment->sendInitialUpdate();
        setTitle (parameter->getName (64));
        // Focus comes from Tab only; a click must not leave the chip outlined as focused.
        setWantsKeyboardFocus (true);
        setMouseClickGrabsKeyboardFocus (false);
    }
    else
    {
        setEnabled (false);
    }

    if (tooltip.isNotEmpty())
    {
        getProperties().set ("zephTooltip", tooltip);
        setDescription (tooltip);
    }

    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);

    // Its value stays readable while the pointer rests on its control.
    getProperties().set (TooltipLayer::keepClearProperty, true);
}

ValueChip::~ValueChip()
{
    // Whoever deletes the chip in the middle of a drag must not leave the
    // host waiting for the end of a gesture.
    if (dragging && attachment != nullptr)
        attachment->endGesture();

    if (editor != nullptr)
    {
        editor->removeListener (this);
        editor->removeMouseListener (this);
    }

    entryFocus.deactivate();
    if (chipBeingEdited == this)
        chipBeingEdited = nullptr;
}

void ValueChip::parameterChanged()
{
    // The value moved from elsewhere (automation, a knob, undo). An open entry
    // nobody has typed into yet follows it rather than showing a stale value
    // that a click elsewhere would then apply; what was typed stays.
    if (editor != nullptr && editor->getText() == shownText)
    {
        shownText = parameter->getCurrentValueAsText();
        editor->setText (shownText, false);
        editor->selectAll();
    }
    repaint();
}

float ValueChip::plainFromNormalised (float normalised) const
{
    const auto& range = parameter->getNormalisableRange();
    return range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalised)));
}

void ValueChip::setPlainValue (float plainValue)
{
    if (parameter == nullptr)
        return;

    undoSteps.begin();
    attachment->setValueAsCompleteGesture (plainValue);
}

void ValueChip::resetToDefault()
{
    if (parameter != nullptr)
        setPlainValue (plainFromNormalised (parameter->getDefaultValue()));
}

void ValueChip::mouseDown (const juce::MouseEvent& e)
{
    if (parameter == nullptr || ! isOwnEvent (e))
        return;

    dragStartValue = parameter->getValue();
    dragging = false;
}

void ValueChip::reanchorDrag (float y, bool fine)
{
    const auto distance = anchorFine ? fineDragDistance : dragDistance;
    anchorValue = juce::jlimit (0.0f, 1.0f, anchorValue - (float) juce::roundToInt (y - anchorY) / distance);
    anchorY = y;
    anchorFine = fine;
}

void ValueChip::mouseDrag (const juce::MouseEvent& e)
{
    if (parameter == nullptr || ! isOwnEvent (e))
        return;

    if (! dragging && juce::roundToInt (e.position.getDistanceFrom (e.mouseDownPosition)) > dragThreshold)
    {
        dragging = true;
        active = true;
        anchorY = e.mouseDownPosition.y;
        anchorValue = dragStartValue;
        anchorFine = e.mods.isShiftDown();
        undoSteps.begin();
        attachment->beginGesture();
        repaint();
    }

    if (! dragging)
        return;

    lastDragY = e.position.y;
    if (e.mods.isShiftDown() != anchorFine)
        reanchorDrag (e.position.y, e.mods.isShiftDown());

    const auto distance = anchorFine ? fineDragDistance : dragDistance;
    const auto dy = (float) juce::roundToInt (e.position.y - anchorY);
    attachment->setValueAsPartOfGesture (plainFromNormalised (anchorValue - dy / distance));
}

void ValueChip::modifierKeysChanged (const juce::ModifierKeys& mods)
{
    if (dragging && mods.isShiftDown() != anchorFine)
        reanchorDrag (lastDragY, mods.isShiftDown());
}

void ValueChip::mouseUp (const juce::MouseEvent& e)
{
    if (parameter == nullptr || ! isOwnEvent (e))
        return;

    if (dragging)
    {
        attachment->endGesture();
        dragging = false;
        active = false;
        repaint();
        return;
    }

    if (e.x >= 0 && e.x < getWidth() && e.y >= 0 && e.y < getHeight())
        openEditor();
}

void ValueChip::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (parameter == nullptr)
        return;

    if (! isOwnEvent (e))
    {
        // The first click of a double-click opened the text entry, which now
        // covers the chip and receives the second one: that click still means reset.
        if (editor != nullptr && e.eventComponent == editor.get()
            && juce::Time::getMillisecondCounter() - editorOpenedAtMs <= (juce::uint32) juce::MouseEvent::getDoubleClickTimeout() + 100)
        {
            commitEditor (false);
            resetToDefault();
        }
        return;
    }

    resetToDefault();
}

bool ValueChip::keyPressed (const juce::KeyPress& key)
{
    if (parameter == nullptr)
        return false;

    // A key on a chip that took focus back after a click shows the keyboard is on it now.
    if (hasKeyboardFocus (false))
        showKeyboardFocus (true);

    if (key == juce::KeyPress::returnKey)
    {
        editorOpenedFromKeyboard = true;
        openEditor();
        return true;
    }

    const auto code = key.getKeyCode();
    const bool fine = key.getModifiers().isShiftDown();

    if (code == juce::KeyPress::homeKey || code == juce::KeyPress::endKey)
    {
        setPlainValue (plainFromNormalised (code == juce::KeyPress::homeKey ? 0.0f : 1.0f));
        return true;
    }

    int direction = 0;
    if (code == juce::KeyPress::upKey || code == juce::KeyPress::rightKey)
        direction = 1;
    else if (code == juce::KeyPress::downKey || code == juce::KeyPress::leftKey)
        direction = -1;

    if (direction == 0 || key.getModifiers().isCommandDown() || key.getModifiers().isAltDown())
        return false;

    undoSteps.beginOrContinue (juce::Time::getMillisecondCounterHiRes());
    attachment->setValueAsCompleteGesture (steppedPlainValue (*parameter, direction, fine));
    return true;
}

void ValueChip::focusGained (FocusChangeType cause)
{
    // Tab shows where the keyboard is; focus handed back after typing shows
    // only if the typing began from the keyboard, not after a click.
    showKeyboardFocus (cause == focusChangedByTabKey || returningFocusFromKeyboard);
}

void ValueChip::focusLost (FocusChangeType)
{
    showKeyboardFocus (false);
}

void ValueChip::showKeyboardFocus (bool shouldShow)
{
    if (std::exchange (keyboardFocused, shouldShow) != shouldShow)
        repaint();
}

void ValueChip::openEditor()
{
    if (parameter == nullptr)
        return;

    if (editor != nullptr)
        commitEditor (false);

    // One entry open at a time: another chip's closes as if it had lost the focus.
    if (chipBeingEdited != nullptr && chipBeingEdited != this)
        chipBeingEdited->commitEditor (true);
    chipBeingEdited = this;

    editorFromKeyboard = std::exchange (editorOpenedFromKeyboard, false);
    editor = std::make_unique<juce::TextEditor>();
    editor->setJustification (juce::Justification::centred);
    editor->setFont (bodyFont (12.0f));
    shownText = parameter->getCurrentValueAsText();
    editor->setText (shownText, false);
    editor->setSelectAllWhenFocused (true);
    editor->setTitle (getTitle());
    editor->addListener (this);
    editor->addMouseListener (this, false);
    addAndMakeVisible (*editor);
    recolourEditorText();
    resized();
    editorOpenedAtMs = juce::Time::getMillisecondCounter();
    // A click anywhere else applies what was typed, as the loss of the focus
    // does where the host passes the focus on.
    entryFocus.onLeft = [this] { commitEditor (true); };
    if (isShowing())
        entryFocus.activate (*editor);
    repaint();
}

bool ValueChip::applyText (const juce::String& text)
{
    if (parameter == nullptr)
        return false;

    const auto plain = plainValueForText (*parameter, text);
    if (! plain)
        return false;

    setPlainValue (*plain);
    return true;
}

void ValueChip::commitEditor (bool apply)
{
    if (editor == nullptr)
        return;

    const auto text = editor->getText();
    const bool hadFocus = editor->hasKeyboardFocus (true);

    // The focus comes back to the chip as the entry goes (or below): shown
    // only if the keyboard began the typing.
    const juce::ScopedValueSetter<bool> fromKeyboard (returningFocusFromKeyboard, editorFromKeyboard);
    editor->removeListener (this);
    editor->removeMouseListener (this);
    entryFocus.deactivate();
    if (chipBeingEdited == this)
        chipBeingEdited = nullptr;

    // This runs inside the editor's own callbacks, so the editor is only
    // taken off the screen here and deleted on a later turn of the message
    // loop. The chip keeps owning it until then: a loop that never turns again
    // (a host shutting down) leaves it to the chip's destructor, not to a leak.
    removeChildComponent (editor.get());
    closingEditor = std::move (editor);
    if (! juce::MessageManager::callAsync ([chip = juce::Component::SafePointer<ValueChip> (this)] {
            if (chip != nullptr)
                chip->closingEditor.reset();
        }))
        closingEditor.reset();

    // Text left as it was shown changes nothing: the entry shows a tenth of a
    // dB, and applying it would round a value it did not show exactly.
    if (apply && text != shownText)
        applyText (text);

    // Keyboard users stay on the chip after typing.
    if (hadFocus && isShowing())
        grabKeyboardFocus();

    repaint();
}

void ValueChip::recolourEditorText()
{
    // A text editor keeps the colour its text was typed in; an editor opened
    // before the chip reached its look-and-feel would keep the default one.
    if (editor != nullptr)
        editor->applyColourToAllText (editor->findColour (juce::TextEditor::textColourId), false);
}

void ValueChip::resized()
{
    if (editor != nullptr)
        editor->setBounds (2, 2, juce::jmax (getWidth() - 4, 0), juce::jmax (getHeight() - 4, 0));
}

void ValueChip::paint (juce::Graphics& g)
{
    const auto w = juce::jmax ((float) getWidth() - 2.0f, 0.0f);
    const auto h = juce::jmax ((float) getHeight() - 2.0f, 0.0f);
    const auto corner = h * 0.5f;

    juce::Path pill;
    pill.addRoundedRectangle (1.0f, 1.0f, w, h, corner);
    chipShadow.render (g, pill);
    g.setColour (theme.surface);
    g.fillPath (pill);

    // Keyboard focus shows like a drag, so keyboard users see where they are.
    const bool highlighted = isOutlined();
    g.setColour (highlighted ? theme.accent : theme.outline);
    g.drawRoundedRectangle (1.5f, 1.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), corner, highlighted ? 1.4f : 1.0f);

    if (editor == nullptr && parameter != nullptr)
    {
        g.setColour (theme.textPrimary);
        g.setFont (bodyFont (juce::jmin (h * 0.68f, 13.5f)));
        g.drawText (parameter->getCurrentValueAsText(), juce::Rectangle<float> (1.0f, 1.0f, w, h), juce::Justification::centred, true);
    }
}

std::unique_ptr<juce::AccessibilityHandler> ValueChip::createAccessibilityHandler()
{
    return std::make_unique<ChipAccessibilityHandler> (*this);
}

} // namespace zeph::gui

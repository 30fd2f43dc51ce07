#include "gui/zeph_TextEntryFocus.h"

namespace zeph::gui
{

TextEntryFocus::~TextEntryFocus()
{
    deactivate();
    if (auto* entry = watched.getComponent())
        entry->removeMouseListener (this);
}

void TextEntryFocus::watch (juce::TextEditor& entry)
{
    if (auto* previous = watched.getComponent())
        previous->removeMouseListener (this);
    watched = &entry;
    entry.addMouseListener (this, true);
}

void TextEntryFocus::activate (juce::TextEditor& entry)
{
    if (active.getComponent() != &entry)
    {
        deactivate();
        active = &entry;
        typed = false;
        entry.addListener (this);
        entry.addKeyListener (this);
        juce::Desktop::getInstance().addGlobalMouseListener (this);
        juce::Desktop::getInstance().addFocusChangeListener (this);
    }
    focusEntry();
}

void TextEntryFocus::deactivate()
{
    stopRouting();
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    juce::Desktop::getInstance().removeGlobalMouseListener (this);
    if (auto* entry = active.getComponent())
    {
        entry->removeListener (this);
        entry->removeKeyListener (this);
    }
    active = nullptr;
}

void TextEntryFocus::focusEntry()
{
    auto* entry = active.getComponent();
    if (entry == nullptr || ! entry->isShowing() || entry->hasKeyboardFocus (false))
        return;

    // Focus that arrives after typing must not select the typed text, which
    // the next key would then replace.
    if (typed)
        entry->setSelectAllWhenFocused (false);

    entry->grabKeyboardFocus();
    if (entry->hasKeyboardFocus (false))
        return;

    route();
}

void TextEntryFocus::route()
{
    auto* entry = active.getComponent();
    auto* window = entry != nullptr ? entry->getTopLevelComponent() : nullptr;
    if (window == nullptr || window == entry)
        return;

    // The keys go to the focused control, else to the window's top-level
    // component; with no control focused they all come to the entry.
    if (auto* focused = juce::Component::getCurrentlyFocusedComponent(); focused != nullptr && focused != entry)
        focused->giveAwayKeyboardFocus();

    if (routingWindow.getComponent() == window)
        return;

    stopRouting();
    routingWindow = window;
    window->addKeyListener (this);

    // The display's focus often comes back a moment after the click that
    // opened the entry, once the host's toolkit and the window manager have
    // passed it around.
    juce::MessageManager::callAsync ([focus = juce::WeakReference<TextEntryFocus> (this)] {
        if (focus != nullptr)
            focus->focusEntry();
    });
}

void TextEntryFocus::stopRouting()
{
    if (auto* window = routingWindow.getComponent())
        window->removeKeyListener (this);
    routingWindow = nullptr;
}

bool TextEntryFocus::keyPressed (const juce::KeyPress& key, juce::Component* origin)
{
    auto* entry = active.getComponent();
    if (entry == nullptr)
    {
        deactivate();
        return false;
    }

    // Tab moves on. A focused entry loses the focus to the next control; one
    // without is left all the same.
    if (key.isKeyCode (juce::KeyPress::tabKey))
    {
        const bool hadFocus = entry->hasKeyboardFocus (false);
        deactivate();
        if (! hadFocus && onLeft)
            onLeft();
        return false;
    }

    // Keys the focused entry saw itself and passed on stay passed on.
    if (origin == entry || entry->hasKeyboardFocus (false))
        return false;

    return entry->keyPressed (key);
}

void TextEntryFocus::globalFocusChanged (juce::Component* focused)
{
    // JUCE gave the focus to another control of the entry's window: the
    // window got the display's focus back and JUCE picked its first control.
    // A control the user chose is reached by Tab or a click, which end this
    // first.
    auto* entry = active.getComponent();
    if (entry == nullptr)
    {
        deactivate();
        return;
    }

    if (focused != nullptr && focused != entry && ! entry->isParentOf (focused)
        && focused->getTopLevelComponent() == entry->getTopLevelComponent())
        focusEntry();
}

void TextEntryFocus::mouseDown (const juce::MouseEvent& e)
{
    auto* entry = active.getComponent();
    if (entry == nullptr)
    {
        deactivate();
        return;
    }

    auto* target = e.eventComponent;
    if (target == entry || entry->isParentOf (target))
        return;

    deactivate();
    if (onLeft)
        onLeft();
}

void TextEntryFocus::mouseUp (const juce::MouseEvent& e)
{
    // A click on a watched entry (it tried to take the focus itself on the
    // press, which may not have stuck).
    auto* entry = watched.getComponent();
    if (entry != nullptr && (e.eventComponent == entry || entry->isParentOf (e.eventComponent)))
        activate (*entry);
}

} // namespace zeph::gui

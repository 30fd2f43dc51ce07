#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace zeph::gui
{

/** Brings the keys typed into a window to one of its text entries, also in a
    host that embeds the window without keeping the keyboard focus in it.

    JUCE gives a component the keyboard focus only while its window holds the
    display's focus. suil's X11 embedding (jalv.gtk3, Ardour's LV2 windows)
    passes that focus around after every click: the host's toolkit takes it
    back for its own top-level window and forwards the keys it receives to
    the plug-in's window. JUCE's focus then fails to arrive, or lands on
    another control when the window gets the focus back, and the keys go to
    whatever holds it, or nowhere.

    While active (from activate() until deactivate(), Tab, a click elsewhere or
    the entry's deletion):
    - the entry takes the keyboard focus when it can: at once, at the next
      turn of the message loop, and whenever JUCE hands the focus to another
      control of the same window;
    - until it has it, no other control keeps the focus, so the keys that
      reach the window come to its top-level component and from there to the
      entry: characters, Return, Escape and the editing keys;
    - a mouse press anywhere but on the entry ends it and calls onLeft, as
      does Tab while the entry has no focus to lose.

    Where the focus arrives as it should (the Standalone, VST3 hosts) the
    entry simply has it, and none of this changes anything. Message thread only. */
class TextEntryFocus : private juce::KeyListener,
                       private juce::FocusChangeListener,
                       private juce::MouseListener,
                       private juce::TextEditor::Listener
{
public:
    TextEntryFocus() = default;
    ~TextEntryFocus() override;

    /** Makes an entry that stays on screen active again whenever it is clicked. */
    void watch (juce::TextEditor& entry);

    /** Makes entry the active one, focused now or as soon as it can be. */
    void activate (juce::TextEditor& entry);
    void deactivate();

    bool isActive() const noexcept { return active != nullptr; }
    /** Whether keys reaching the window go to the entry because it has no focus. */
    bool isRouting() const noexcept { return routingWindow != nullptr; }

    /** The user left the entry without its losing the focus. */
    std::function<void()> onLeft;

private:
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;
    void globalFocusChanged (juce::Component* focused) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void textEditorTextChanged (juce::TextEditor&) override { typed = true; }

    void focusEntry();
    void route();
    void stopRouting();

    juce::Component::SafePointer<juce::TextEditor> watched;
    juce::Component::SafePointer<juce::TextEditor> active;
    juce::Component::SafePointer<juce::Component> routingWindow;
    bool typed = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (TextEntryFocus)
    JUCE_DECLARE_NON_COPYABLE (TextEntryFocus)
};

} // namespace zeph::gui

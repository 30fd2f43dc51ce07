#pragma once

#include "core/PresetManager.h"
#include "gui/zeph_LookAndFeel.h"
#include "gui/zeph_Theme.h"
#include "gui/zeph_TextEntryFocus.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace zeph::gui
{

/** The drop-down card in which presets are browsed, loaded, saved and deleted:
    one list (the factory bank first, tagged "FACTORY", then the user's presets),
    a name field and the buttons "Save" and "Delete". */
class PresetPanel : public juce::Component,
                    public juce::ListBoxModel,
                    private juce::ChangeListener
{
public:
    PresetPanel (core::PresetManager& presetManager, const Theme& theme);
    ~PresetPanel() override;

    /** A click (or Return) in the list loaded a preset. */
    std::function<void()> onPresetLoaded;
    /** Escape was pressed in the panel. */
    std::function<void()> onCloseRequested;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void visibilityChanged() override;
    bool keyPressed (const juce::KeyPress& key) override;

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void returnKeyPressed (int lastRowSelected) override;
    void selectedRowsChanged (int lastRowSelected) override;

    /** Re-reads the names; the selected preset stays selected by name, or nothing is. */
    void refresh();

    /** Saves under the name in the field as the preset manager's name rule has it;
        a refused name says why, an adjusted one what it became. */
    void save();

    /** The first press on Delete asks, the second one deletes; anything else in
        between cancels. Nothing is selected after a delete. */
    void deleteSelected();

    const juce::StringArray& getNames() const noexcept { return names; }
    juce::String getSelectedName() const;
    void selectName (const juce::String& name);
    bool isDeleteArmed() const noexcept { return deleteArmedFor.isNotEmpty(); }
    juce::String getMessage() const { return messageLabel.getText(); }

    juce::ListBox& getList() noexcept { return list; }
    /** The name field; it exists while the panel shows, and is made here when asked for otherwise. */
    juce::TextEditor& getNameEditor();
    bool hasNameEditor() const noexcept { return nameEditor != nullptr; }
    /** The name field's text, also while the field does not exist. */
    juce::String getTypedName() const;
    juce::TextButton& getSaveButton() noexcept { return saveButton; }
    juce::TextButton& getDeleteButton() noexcept { return deleteButton; }

    static constexpr const char* placeholder = "Preset-Name...";
    static constexpr const char* saveText = "Save";
    static constexpr const char* deleteText = "Delete";
    static constexpr const char* confirmText = "Confirm";
    static constexpr const char* factoryTag = "FACTORY";
    static constexpr int rowHeight = 24;

    /** Texts of the panel's message line. */
    static juce::String factoryNameMessage (const juce::String& name);
    static juce::String noPresetNameMessage (const juce::String& name);
    static juce::String unusableNameMessage (const juce::String& name);
    static juce::String dotNameMessage (const juce::String& name);
    static juce::String caseClashMessage (const juce::String& name, const juce::String& existing);
    static juce::String adjustedNameMessage (const juce::String& typed, const juce::String& saved);
    static juce::String confirmDeleteMessage (const juce::String& name);
    static juce::String factoryDeleteMessage (const juce::String& name);
    static constexpr const char* emptyNameMessage = "Type a name to save the preset under";
    static constexpr const char* saveFailedMessage = "The preset file could not be written";

    /** The row of the current preset (the first with its name), or -1. */
    int getCurrentRow() const;

    struct Layout
    {
        juce::Rectangle<int> list, nameField, save, remove;
        /** The message line, across the bottom of the list's area; while it
            shows, the list ends above it. */
        juce::Rectangle<int> message;
    };
    static Layout computeLayout (int width, int height);

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    /** Scrolls the current preset's row into view. */
    void showCurrentRow();
    void loadRow (int row);
    void disarmDelete();
    void showMessage (const juce::String& text);
    bool isFactoryName (const juce::String& name) const;
    /** The list's bounds: its whole area, or what the message line leaves of it. */
    void layOutList();
    /** Selects the current preset's row (or nothing, without one) when the
        current preset is another than the one last shown. */
    void followCurrentPreset();

    core::PresetManager& presetManager;
    const Theme theme;
    juce::StringArray names;
    juce::StringArray factoryNames;
    juce::ListBox list;
    std::unique_ptr<juce::TextEditor> nameEditor;
    /** Keeps the typed keys coming to the name field in hosts that pass the focus around (TextEntryFocus). */
    TextEntryFocus nameFieldFocus;
    juce::String keptName;
    FocusRingButton saveButton;
    FocusRingButton deleteButton;
    juce::Label messageLabel;
    juce::String deleteArmedFor;
    juce::String shownCurrentName;
    bool refreshing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetPanel)
};

} // namespace zeph::gui

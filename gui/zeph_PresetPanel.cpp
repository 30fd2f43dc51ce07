#include "gui/zeph_PresetPanel.h"

#include "gui/zeph_Typography.h"

namespace zeph::gui
{

namespace
{
    constexpr int margin = 10;
    constexpr int bottomRowHeight = 30;
    constexpr int gap = 6;
    constexpr int buttonWidth = 60;
    constexpr int messageHeight = 20;
} // namespace

PresetPanel::PresetPanel (core::PresetManager& manager, const Theme& themeToUse)
    : presetManager (manager),
      theme (themeToUse)
{
    list.setModel (this);
    list.setRowHeight (rowHeight);
    list.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    list.setTitle ("presets");

    saveButton.setButtonText (saveText);
    deleteButton.setButtonText (deleteText);
    saveButton.onClick = [this] { save(); };
    deleteButton.onClick = [this] { deleteSelected(); };

    messageLabel.setFont (bodyFont (11.5f));
    messageLabel.setJustificationType (juce::Justification::centredLeft);
    messageLabel.setColour (juce::Label::backgroundColourId, theme.wellBackground);
    messageLabel.setColour (juce::Label::textColourId, theme.accent);
    messageLabel.setInterceptsMouseClicks (false, false);

    addAndMakeVisible (list);
    addAndMakeVisible (saveButton);
    addAndMakeVisible (deleteButton);
    addChildComponent (messageLabel);

    presetManager.addChangeListener (this);
}

juce::TextEditor& PresetPanel::getNameEditor()
{
    if (nameEditor == nullptr)
    {
        // JUCE's text editor listens to the whole desktop's mouse, which makes
        // JUCE ask the display for the pointer ten times a second, and blinks
        // its caret on a timer of its own, visible or not; so the field
        // exists only while the panel shows (or something asks for it).
        nameEditor = std::make_unique<juce::TextEditor>();
        nameEditor->setFont (bodyFont (13.0f));
        nameEditor->setTextToShowWhenEmpty (placeholder, theme.textDisabled);
        nameEditor->setTitle ("preset name");
        nameEditor->onReturnKey = [this] { save(); };
        nameEditor->onEscapeKey = [this] {
            if (onCloseRequested)
                onCloseRequested();
        };
        nameEditor->setBounds (computeLayout (getWidth(), getHeight()).nameField);
        addAndMakeVisible (*nameEditor);
        // The text editor gives its text the colour it finds when the text is
        // set: set on the panel, the kept name takes the look-and-feel's text
        // colour rather than JUCE's default white.
        nameEditor->setText (keptName, false);
        nameFieldFocus.watch (*nameEditor);
    }
    return *nameEditor;
}

juce::String PresetPanel::getTypedName() const
{
    return nameEditor != nullptr ? nameEditor->getText() : keptName;
}

PresetPanel::~PresetPanel()
{
    presetManager.removeChangeListener (this);
    list.setModel (nullptr);
}

void PresetPanel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Stepping from the header while the list is open moves its mark, and the
    // selection with it: Delete acts on the row the user sees highlighted.
    if (isVisible())
    {
        followCurrentPreset();
        showCurrentRow();
        list.repaint();
    }
}

void PresetPanel::followCurrentPreset()
{
    const auto current = presetManager.getCurrentPresetName();
    if (current == shownCurrentName)
        return;

    shownCurrentName = current;
    disarmDelete();
    if (const auto row = getCurrentRow(); row >= 0)
        list.selectRow (row, true, true);
    else
        list.deselectAllRows();
}

int PresetPanel::getCurrentRow() const
{
    const auto current = presetManager.getCurrentPresetName();
    return current.isEmpty() ? -1 : names.indexOf (current);
}

void PresetPanel::showCurrentRow()
{
    if (const auto row = getCurrentRow(); row >= 0)
        list.scrollToEnsureRowIsOnscreen (row);
}

juce::String PresetPanel::factoryNameMessage (const juce::String& name)
{
    return "\"" + name + "\" is a factory preset - choose another name";
}

juce::String PresetPanel::noPresetNameMessage (const juce::String& name)
{
    return "\"" + name + "\" stands for no preset - choose another name";
}

juce::String PresetPanel::unusableNameMessage (const juce::String& name)
{
    return "\"" + name + "\" has nothing a file name can hold - choose another name";
}

juce::String PresetPanel::dotNameMessage (const juce::String& name)
{
    return "\"" + name + "\" starts with a dot - choose another name";
}

juce::String PresetPanel::caseClashMessage (const juce::String& name, const juce::String& existing)
{
    return "\"" + name + "\" differs from \"" + existing + "\" only in case - choose another name";
}

juce::String PresetPanel::adjustedNameMessage (const juce::String& typed, const juce::String& saved)
{
    // The reason first: a long name would push it out of the line.
    juce::String removed;
    const juce::String illegal ("\"#@,;:<>*^|?\\/");
    for (int i = 0; i < typed.length(); ++i)
        if (const auto c = typed[i]; illegal.containsChar (c) && ! removed.containsChar (c))
            removed += c;

    if (removed.isNotEmpty())
        return "File names cannot hold " + removed + " - saved as \"" + saved + "\"";
    return "Cut to " + juce::String (saved.length()) + " characters - saved as \"" + saved + "\"";
}

juce::String PresetPanel::confirmDeleteMessage (const juce::String& name)
{
    return "Delete \"" + name + "\"? Press Confirm.";
}

juce::String PresetPanel::factoryDeleteMessage (const juce::String& name)
{
    return "\"" + name + "\" is a factory preset - factory presets cannot be deleted";
}

PresetPanel::Layout PresetPanel::computeLayout (int width, int height)
{
    Layout layout;
    auto r = juce::Rectangle<int> (juce::jmax (0, width), juce::jmax (0, height)).reduced (margin);
    auto bottom = r.removeFromBottom (bottomRowHeight);
    r.removeFromBottom (gap);
    layout.list = r;
    layout.message = r.withTop (juce::jmax (r.getY(), r.getBottom() - messageHeight));

    layout.remove = bottom.removeFromRight (buttonWidth);
    bottom.removeFromRight (gap);
    layout.save = bottom.removeFromRight (buttonWidth);
    bottom.removeFromRight (gap);
    layout.nameField = bottom;
    return layout;
}

void PresetPanel::resized()
{
    const auto layout = computeLayout (getWidth(), getHeight());
    if (nameEditor != nullptr)
        nameEditor->setBounds (layout.nameField);
    saveButton.setBounds (layout.save);
    deleteButton.setBounds (layout.remove);
    messageLabel.setBounds (layout.message);
    layOutList();
}

void PresetPanel::layOutList()
{
    // The message line never covers a row: while it shows, the list ends above
    // it, and the row the user works on (the selected one, else the current
    // preset's) stays in view.
    const auto layout = computeLayout (getWidth(), getHeight());
    const auto bounds = messageLabel.isVisible() ? layout.list.withBottom (layout.message.getY()) : layout.list;
    if (bounds == list.getBounds())
        return;

    list.setBounds (bounds);
    if (const auto selected = list.getSelectedRow(); juce::isPositiveAndBelow (selected, names.size()))
        list.scrollToEnsureRowIsOnscreen (selected);
    else
        showCurrentRow();
}

void PresetPanel::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto radius = theme.radiusLarge;

    g.setColour (theme.shadowColour.withAlpha ((juce::uint8) 0x59));
    g.fillRoundedRectangle ({ 0.0f, 2.0f, w, h }, radius);

    g.setColour (theme.wellBackground);
    g.fillRoundedRectangle ({ 0.0f, 0.0f, w, h }, radius);

    g.setColour (theme.divider);
    g.drawRoundedRectangle ({ 0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f) }, radius, 1.0f);
}

void PresetPanel::visibilityChanged()
{
    if (isVisible())
    {
        getNameEditor();
        refresh();
        shownCurrentName = presetManager.getCurrentPresetName();
        showCurrentRow();
    }
    else
    {
        disarmDelete();
        showMessage ({});
        // What was typed is there again when the panel opens next.
        if (nameEditor != nullptr)
        {
            keptName = nameEditor->getText();
            removeChildComponent (nameEditor.get());
            nameEditor.reset();
        }
    }
}

bool PresetPanel::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey && onCloseRequested)
    {
        onCloseRequested();
        return true;
    }
    return false;
}

void PresetPanel::refresh()
{
    const auto selected = getSelectedName();

    factoryNames = presetManager.getFactoryPresetNames();
    names = factoryNames;
    names.addArray (presetManager.getUserPresetNames());

    // The selection follows the name: rows shift when presets come and go.
    const juce::ScopedValueSetter<bool> guard (refreshing, true);
    list.updateContent();
    if (const auto index = names.indexOf (selected); selected.isNotEmpty() && index >= 0)
        list.selectRow (index, true, true);
    else
        list.deselectAllRows();
    list.repaint();
}

juce::String PresetPanel::getSelectedName() const
{
    const auto row = list.getSelectedRow();
    return juce::isPositiveAndBelow (row, names.size()) ? names[row] : juce::String();
}

void PresetPanel::selectName (const juce::String& name)
{
    if (const auto index = names.indexOf (name); index >= 0)
        list.selectRow (index);
    else
        list.deselectAllRows();
}

bool PresetPanel::isFactoryName (const juce::String& name) const
{
    return factoryNames.contains (name);
}

void PresetPanel::save()
{
    disarmDelete();

    const auto typed = getTypedName().trim();
    const auto check = presetManager.checkName (typed);
    using Check = core::PresetManager::NameCheck;

    switch (check.verdict)
    {
        case Check::empty:
            showMessage (emptyNameMessage);
            return;
        case Check::unusable:
            showMessage (unusableNameMessage (typed));
            return;
        case Check::reserved:
            showMessage (check.name.equalsIgnoreCase (core::PresetManager::noPresetName) ? noPresetNameMessage (typed)
                                                                                         : factoryNameMessage (typed));
            return;
        case Check::startsWithDot:
            showMessage (dotNameMessage (typed));
            return;
        case Check::caseClash:
            showMessage (caseClashMessage (check.name, check.existing));
            return;
        case Check::accepted:
        case Check::adjusted:
            break;
    }

    if (! presetManager.savePreset (typed))
    {
        showMessage (saveFailedMessage);
        return;
    }

    showMessage (check.verdict == Check::adjusted ? adjustedNameMessage (typed, check.name) : juce::String());
    refresh();
    // The saved row carries the mark; the selection stays where the user left it.
    shownCurrentName = presetManager.getCurrentPresetName();
    showCurrentRow();
}

void PresetPanel::deleteSelected()
{
    const auto row = list.getSelectedRow();
    if (! juce::isPositiveAndBelow (row, names.size()))
        return;

    const auto name = names[row];

    // Factory rows cannot be deleted; a user file of the same name sits in a
    // row of its own and the manager ignores the name as well.
    if (isFactoryName (name))
    {
        disarmDelete();
        showMessage (factoryDeleteMessage (name));
        return;
    }

    if (deleteArmedFor != name)
    {
        deleteArmedFor = name;
        deleteButton.setButtonText (confirmText);
        showMessage (confirmDeleteMessage (name));
        return;
    }

    disarmDelete();
    showMessage ({});
    presetManager.deletePreset (name);

    // Nothing stays selected, so that a second press never deletes the row that moved up.
    list.deselectAllRows();
    refresh();
}

void PresetPanel::disarmDelete()
{
    if (deleteArmedFor.isEmpty())
        return;

    deleteArmedFor.clear();
    deleteButton.setButtonText (deleteText);
    if (messageLabel.isVisible())
        showMessage ({});
}

void PresetPanel::showMessage (const juce::String& text)
{
    messageLabel.setText (text, juce::dontSendNotification);
    messageLabel.setVisible (text.isNotEmpty());
    layOutList();
}

int PresetPanel::getNumRows()
{
    return names.size();
}

void PresetPanel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (! juce::isPositiveAndBelow (row, names.size()))
        return;

    const auto w = (float) width, h = (float) height;

    if (selected)
    {
        g.setColour (theme.accentSoft);
        g.fillRoundedRectangle ({ 0.0f, 1.0f, w, h - 2.0f }, theme.radiusSmall);
    }

    const auto& name = names[row];
    const auto isFactory = isFactoryName (name);

    // The current preset carries a mark in the accent, whatever is selected.
    if (row == getCurrentRow())
    {
        g.setColour (theme.accent);
        g.fillRoundedRectangle ({ 2.0f, h * 0.5f - 5.0f, 3.0f, 10.0f }, 1.5f);
    }

    g.setColour (isFactory ? theme.textSecondary : theme.textPrimary);
    g.setFont (bodyFont (13.0f));
    g.drawText (name, juce::Rectangle<int> (10, 0, width - 20, height), juce::Justification::centredLeft, true);

    if (isFactory)
    {
        g.setColour (theme.textDisabled);
        g.setFont (displayFont (9.0f).withExtraKerningFactor (0.02f));
        g.drawText (factoryTag, juce::Rectangle<int> (0, 0, width - 10, height), juce::Justification::centredRight, true);
    }
}

void PresetPanel::listBoxItemClicked (int row, const juce::MouseEvent&)
{
    loadRow (row);
}

void PresetPanel::loadRow (int row)
{
    if (! juce::isPositiveAndBelow (row, names.size()))
        return;

    disarmDelete();
    presetManager.loadPreset (names[row]);
    if (onPresetLoaded)
        onPresetLoaded();
}

void PresetPanel::returnKeyPressed (int lastRowSelected)
{
    // Keyboard users move the selection with the arrow keys and load with Return.
    loadRow (lastRowSelected);
}

void PresetPanel::selectedRowsChanged (int)
{
    // Another row chosen: what the message line said was about the last one.
    if (! refreshing)
    {
        disarmDelete();
        showMessage ({});
    }
}

} // namespace zeph::gui

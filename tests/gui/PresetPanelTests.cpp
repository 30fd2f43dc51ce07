#include "gui/zeph_PresetPanel.h"
#include "plugins/zephclipper/Processor.h"
#include "support/ControlTestUtils.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using zeph::gui::PresetPanel;
using zeph::plugins::zephclipper::Processor;

const auto theme = zeph::gui::makeTheme (juce::Colour (0xFFD03A2E));

/** A clipper and its panel with an empty user preset folder, removed afterwards. */
struct PanelFixture
{
    PanelFixture()
    {
        presets().presetDirectory().deleteRecursively();
        panel.setSize (290, 260);
        panel.setVisible (true);
    }
    ~PanelFixture() { presets().presetDirectory().deleteRecursively(); }

    zeph::core::PresetManager& presets() { return processor.getPresetManager(); }

    void saveUser (const juce::String& name) { ASSERT_TRUE (presets().savePreset (name)); }

    Processor processor;
    PresetPanel panel { processor.getPresetManager(), theme };
};

TEST (PresetPanel, LayoutAtTheEditorsSizeAndSmaller)
{
    struct Case
    {
        int width, height;
        PresetPanel::Layout expected;
    };
    const Case cases[] = {
        { 290, 260, { { 10, 10, 270, 204 }, { 10, 220, 138, 30 }, { 154, 220, 60, 30 }, { 220, 220, 60, 30 }, { 10, 194, 270, 20 } } },
        { 200, 100, { { 10, 10, 180, 44 }, { 10, 60, 48, 30 }, { 64, 60, 60, 30 }, { 130, 60, 60, 30 }, { 10, 34, 180, 20 } } },
        // Too small for everything: the list and the name field shrink to nothing first.
        { 100, 40, { { 10, 10, 80, 0 }, { 10, 10, 0, 20 }, { 10, 10, 14, 20 }, { 30, 10, 60, 20 }, { 10, 10, 80, 0 } } },
        { 0, 0, { { 10, 10, 0, 0 }, { 10, 10, 0, 0 }, { 10, 10, 0, 0 }, { 10, 10, 0, 0 }, { 10, 10, 0, 0 } } },
    };

    for (const auto& c : cases)
    {
        const auto layout = PresetPanel::computeLayout (c.width, c.height);
        const auto where = juce::String (c.width) + " x " + juce::String (c.height);
        EXPECT_EQ (layout.list, c.expected.list) << where;
        EXPECT_EQ (layout.nameField, c.expected.nameField) << where;
        EXPECT_EQ (layout.save, c.expected.save) << where;
        EXPECT_EQ (layout.remove, c.expected.remove) << where;
        EXPECT_EQ (layout.message, c.expected.message) << where;
    }
}

TEST (PresetPanel, ListsTheFactoryBankThenUserPresetsInNaturalOrder)
{
    PanelFixture f;
    f.saveUser ("Kick 10");
    f.saveUser ("Kick 2");
    f.panel.refresh();

    const auto& names = f.panel.getNames();
    const auto factory = f.presets().getFactoryPresetNames();
    ASSERT_EQ (factory.size(), 17);
    ASSERT_EQ (names.size(), 19);
    for (int i = 0; i < 17; ++i)
        EXPECT_EQ (names[i], factory[i]);
    EXPECT_EQ (names[17], "Kick 2");
    EXPECT_EQ (names[18], "Kick 10");
}

// JUCE's text editor makes the desktop poll the pointer and blinks a caret on
// timers of its own, shown or not: a closed panel must hold no such field.
TEST (PresetPanel, TheNameFieldExistsOnlyWhileThePanelShowsAndKeepsWhatWasTyped)
{
    PanelFixture f;
    EXPECT_TRUE (f.panel.hasNameEditor());
    EXPECT_EQ (f.panel.getNameEditor().getBounds(), PresetPanel::computeLayout (290, 260).nameField);
    f.panel.getNameEditor().setText ("Half Typed");

    f.panel.setVisible (false);
    EXPECT_FALSE (f.panel.hasNameEditor());
    EXPECT_EQ (f.panel.getChildren().size(), 4) << "list, two buttons and the message line";
    EXPECT_EQ (f.panel.getTypedName(), "Half Typed");

    f.panel.setVisible (true);
    ASSERT_TRUE (f.panel.hasNameEditor());
    EXPECT_EQ (f.panel.getNameEditor().getText(), "Half Typed");
    EXPECT_TRUE (f.panel.getNameEditor().isVisible());
    EXPECT_EQ (f.panel.getNameEditor().getBounds(), PresetPanel::computeLayout (290, 260).nameField);
}

TEST (PresetPanel, SaveTrimsTheNameAndReturnInTheFieldSaves)
{
    PanelFixture f;
    f.panel.getNameEditor().setText ("   My Kick  \t");
    f.panel.getSaveButton().onClick();

    EXPECT_TRUE (f.presets().getUserPresetNames().contains ("My Kick"));
    EXPECT_EQ (f.presets().getCurrentPresetName(), "My Kick");
    EXPECT_TRUE (f.panel.getNames().contains ("My Kick")) << "the list is refreshed";
    EXPECT_EQ (f.panel.getNameEditor().getText(), "   My Kick  \t") << "the field keeps its text";
    EXPECT_EQ (f.panel.getSelectedName(), "") << "nothing becomes selected";

    f.panel.getNameEditor().setText ("Return Saved");
    f.panel.getNameEditor().onReturnKey();
    EXPECT_TRUE (f.presets().getUserPresetNames().contains ("Return Saved"));

    // Blank names do nothing.
    const auto before = f.presets().getUserPresetNames();
    f.panel.getNameEditor().setText ("   ");
    f.panel.save();
    EXPECT_EQ (f.presets().getUserPresetNames(), before);
}

TEST (PresetPanel, SavingUnderAFactoryNameIsRefusedWithAMessage)
{
    PanelFixture f;
    for (const juce::String name : { "Drums - Smash", "  Drums - Smash ", "Drums - Smash?" })
    {
        f.panel.getNameEditor().setText (name);
        f.panel.save();

        EXPECT_TRUE (f.presets().getUserPresetNames().isEmpty()) << name;
        EXPECT_EQ (f.panel.getMessage(), PresetPanel::factoryNameMessage (name.trim())) << name;
    }
    EXPECT_TRUE (f.panel.getMessage().contains ("factory preset"));

    // A good name clears the message.
    f.panel.getNameEditor().setText ("Drums - Smashed");
    f.panel.save();
    EXPECT_TRUE (f.presets().getUserPresetNames().contains ("Drums - Smashed"));
    EXPECT_EQ (f.panel.getMessage(), "");
}

TEST (PresetPanel, DeleteAsksFirstAndLeavesNothingSelected)
{
    PanelFixture f;
    f.saveUser ("A");
    f.saveUser ("B");
    f.saveUser ("C");
    f.panel.refresh();

    // Nothing selected: nothing happens.
    f.panel.deleteSelected();
    EXPECT_FALSE (f.panel.isDeleteArmed());

    // A factory row: nothing is deleted, and the message line says why.
    f.panel.selectName ("Drums - Smash");
    f.panel.deleteSelected();
    EXPECT_FALSE (f.panel.isDeleteArmed());
    EXPECT_EQ (f.panel.getMessage(), PresetPanel::factoryDeleteMessage ("Drums - Smash"));
    EXPECT_TRUE (f.panel.getMessage().contains ("cannot be deleted"));
    EXPECT_EQ (f.presets().getUserPresetNames(), juce::StringArray ({ "A", "B", "C" }));

    // Choosing another row takes that answer back.
    f.panel.selectName ("B");
    EXPECT_EQ (f.panel.getMessage(), "");

    f.panel.getDeleteButton().onClick();
    EXPECT_TRUE (f.panel.isDeleteArmed());
    EXPECT_EQ (f.panel.getDeleteButton().getButtonText(), PresetPanel::confirmText);
    EXPECT_EQ (f.panel.getMessage(), PresetPanel::confirmDeleteMessage ("B"));
    EXPECT_EQ (f.presets().getUserPresetNames(), juce::StringArray ({ "A", "B", "C" })) << "not yet";

    f.panel.getDeleteButton().onClick();
    EXPECT_EQ (f.presets().getUserPresetNames(), juce::StringArray ({ "A", "C" }));
    EXPECT_FALSE (f.panel.isDeleteArmed());
    EXPECT_EQ (f.panel.getDeleteButton().getButtonText(), PresetPanel::deleteText);
    EXPECT_EQ (f.panel.getList().getSelectedRow(), -1) << "C moved up but is not selected";

    // Further presses delete nothing.
    f.panel.getDeleteButton().onClick();
    f.panel.getDeleteButton().onClick();
    EXPECT_EQ (f.presets().getUserPresetNames(), juce::StringArray ({ "A", "C" }));

    // Choosing another row, or closing the panel, takes the question back.
    f.panel.selectName ("A");
    f.panel.deleteSelected();
    ASSERT_TRUE (f.panel.isDeleteArmed());
    f.panel.selectName ("C");
    EXPECT_FALSE (f.panel.isDeleteArmed());
    f.panel.deleteSelected();
    ASSERT_TRUE (f.panel.isDeleteArmed());
    f.panel.setVisible (false);
    EXPECT_FALSE (f.panel.isDeleteArmed());
    EXPECT_EQ (f.panel.getMessage(), "");
    EXPECT_EQ (f.presets().getUserPresetNames(), juce::StringArray ({ "A", "C" }));
}

TEST (PresetPanel, SelectionFollowsTheNameAcrossRefreshes)
{
    PanelFixture f;
    f.saveUser ("M");
    f.saveUser ("Z");
    f.panel.refresh();
    f.panel.selectName ("Z");
    const auto rowBefore = f.panel.getList().getSelectedRow();

    // A preset saved elsewhere sorts in before the selection.
    f.saveUser ("A");
    f.panel.refresh();
    EXPECT_EQ (f.panel.getSelectedName(), "Z");
    EXPECT_EQ (f.panel.getList().getSelectedRow(), rowBefore + 1);

    // The selected preset deleted elsewhere: nothing selected, not its neighbour.
    f.presets().deletePreset ("Z");
    f.panel.refresh();
    EXPECT_EQ (f.panel.getList().getSelectedRow(), -1);

    // Reopening the panel refreshes it.
    f.panel.selectName ("M");
    f.saveUser ("B");
    f.panel.setVisible (false);
    f.panel.setVisible (true);
    EXPECT_TRUE (f.panel.getNames().contains ("B"));
    EXPECT_EQ (f.panel.getSelectedName(), "M");
}

TEST (PresetPanel, ClickingARowLoadsItAndTellsTheShell)
{
    PanelFixture f;
    f.panel.refresh();
    int loaded = 0;
    f.panel.onPresetLoaded = [&] { ++loaded; };

    const auto row = f.panel.getNames().indexOf ("Drums - Smash");
    ASSERT_GE (row, 0);
    f.panel.listBoxItemClicked (row, zeph::test::mouseAt (f.panel, {}, {}));
    EXPECT_EQ (loaded, 1);
    EXPECT_EQ (f.presets().getCurrentPresetName(), "Drums - Smash");

    // Keyboard: Return on the selected row loads it as well.
    f.panel.returnKeyPressed (0);
    EXPECT_EQ (loaded, 2);
    EXPECT_EQ (f.presets().getCurrentPresetName(), f.panel.getNames()[0]);

    // Rows beyond the list do nothing.
    f.panel.listBoxItemClicked (999, zeph::test::mouseAt (f.panel, {}, {}));
    f.panel.listBoxItemClicked (-1, zeph::test::mouseAt (f.panel, {}, {}));
    EXPECT_EQ (loaded, 2);
}

TEST (PresetPanel, RowsShowFactoryTagsAndUserNames)
{
    PanelFixture f;
    f.saveUser ("Mine");
    f.panel.refresh();

    const auto paintRow = [&] (int row, bool selected) {
        juce::Image image (juce::Image::ARGB, 270, 24, true);
        juce::Graphics g (image);
        f.panel.paintListBoxItem (row, g, 270, 24, selected);
        return image;
    };
    const auto inkIn = [] (const juce::Image& image, int x0, int x1) {
        int ink = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = x0; x < x1; ++x)
                ink += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
        return ink;
    };

    const auto factoryRow = paintRow (0, false);
    const auto userRow = paintRow (17, false);
    EXPECT_GT (inkIn (factoryRow, 200, 262), 0) << "FACTORY at the right";
    EXPECT_EQ (inkIn (userRow, 200, 270), 0) << "no tag for a user preset";
    EXPECT_GT (inkIn (userRow, 10, 60), 0) << "the name";

    const auto selected = paintRow (17, true);
    EXPECT_EQ (selected.getPixelAt (135, 12).getARGB() != 0, true) << "the selection fill";
    EXPECT_EQ (inkIn (paintRow (99, true), 0, 270), 0) << "rows beyond the list paint nothing";
}

} // namespace

namespace
{

/** The current preset's row carries the accent mark and is scrolled into
    view when the panel opens, after a save and when the header steps. */
TEST (PresetPanel, TheCurrentPresetIsMarkedAndInView)
{
    PanelFixture f;
    f.panel.setVisible (false);
    const auto last = f.presets().getFactoryPresetNames().size() - 1;
    ASSERT_TRUE (f.presets().loadPreset (f.presets().getFactoryPresetNames()[last]));

    const auto rowInView = [&] (int row) {
        auto& list = f.panel.getList();
        const auto area = list.getViewport()->getViewArea();
        return area.contains (juce::Rectangle<int> (0, row * PresetPanel::rowHeight, area.getWidth(), PresetPanel::rowHeight));
    };
    const auto markAt = [&] (int row) {
        juce::Image image (juce::Image::ARGB, 270, PresetPanel::rowHeight, true);
        juce::Graphics g (image);
        f.panel.paintListBoxItem (row, g, 270, PresetPanel::rowHeight, false);
        return image.getPixelAt (3, PresetPanel::rowHeight / 2) == theme.accent;
    };

    f.panel.setVisible (true);
    EXPECT_EQ (f.panel.getCurrentRow(), last);
    EXPECT_TRUE (rowInView (last)) << "the list opens on the current preset";
    EXPECT_TRUE (markAt (last));
    EXPECT_FALSE (markAt (0));

    // Stepping from the header while the panel is open.
    f.presets().selectAdjacentPreset (+1);
    f.presets().dispatchPendingMessages();
    EXPECT_EQ (f.panel.getCurrentRow(), 0);
    EXPECT_TRUE (rowInView (0));
    EXPECT_TRUE (markAt (0));
    EXPECT_FALSE (markAt (last));

    // A save marks the saved row.
    f.panel.getNameEditor().setText ("Zz Mine");
    f.panel.save();
    const auto saved = f.panel.getNames().indexOf ("Zz Mine");
    EXPECT_EQ (f.panel.getCurrentRow(), saved);
    EXPECT_TRUE (rowInView (saved));
    EXPECT_TRUE (markAt (saved));

    // No preset, no mark.
    f.presets().deletePreset ("Zz Mine");
    f.panel.refresh();
    EXPECT_EQ (f.panel.getCurrentRow(), -1);
}

/** Every name typed to save under gets an answer: saved as typed, saved
    under the name the header then shows (and why), or refused (and why). */
TEST (PresetPanel, EveryNameGetsAnAnswer)
{
    struct Case
    {
        juce::String typed;
        juce::String message;
        juce::String current;
    };
    const juce::String longName = juce::String::repeatedString ("y", 300);
    const Case cases[] {
        { "", PresetPanel::emptyNameMessage, "" },
        { "  \t ", PresetPanel::emptyNameMessage, "" },
        { "?/*", PresetPanel::unusableNameMessage ("?/*"), "" },
        { "default", PresetPanel::noPresetNameMessage ("default"), "" },
        { "DEFAULT", PresetPanel::noPresetNameMessage ("DEFAULT"), "" },
        { "drums - smash", PresetPanel::factoryNameMessage ("drums - smash"), "" },
        { ".hidden", PresetPanel::dotNameMessage (".hidden"), "" },
        { "..", PresetPanel::dotNameMessage (".."), "" },
        { "  .x ", PresetPanel::dotNameMessage (".x"), "" },
        { "a/b", "File names cannot hold / - saved as \"ab\"", "ab" },
        { "x:y?", "File names cannot hold :? - saved as \"xy\"", "xy" },
        { longName, "Cut to 128 characters - saved as \"" + longName.substring (0, 128) + "\"", longName.substring (0, 128) },
        { "Plain", "", "Plain" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed.substring (0, 20));
        PanelFixture f;
        f.panel.getNameEditor().setText (c.typed);
        f.panel.save();
        EXPECT_EQ (f.panel.getMessage(), c.message);
        EXPECT_EQ (f.presets().getCurrentPresetName(), c.current);
        if (c.current.isNotEmpty())
            EXPECT_TRUE (f.panel.getNames().contains (c.current)) << "the list shows the header's name";
        else
            EXPECT_TRUE (f.presets().getUserPresetNames().isEmpty());
    }
}

} // namespace

namespace
{

/** WCAG's contrast ratio of two opaque colours. */
double contrastRatio (juce::Colour a, juce::Colour b)
{
    const auto luminance = [] (juce::Colour c) {
        const auto channel = [] (juce::uint8 v) {
            const auto x = v / 255.0;
            return x <= 0.03928 ? x / 12.92 : std::pow ((x + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel (c.getRed()) + 0.7152 * channel (c.getGreen()) + 0.0722 * channel (c.getBlue());
    };
    const auto la = luminance (a), lb = luminance (b);
    return (juce::jmax (la, lb) + 0.05) / (juce::jmin (la, lb) + 0.05);
}

/** The message line shows across the bottom of the list's area: the list then
    ends above it, so the last row, and a preset just saved there, stay readable. */
TEST (PresetPanel, TheMessageLineNeverCoversARow)
{
    PanelFixture f;
    for (int i = 0; i < 6; ++i)
        f.saveUser ("User " + juce::String (i));
    f.panel.refresh();

    // Saved under a name cut to length: the message says so, and the new
    // current preset is the list's last row.
    const auto longName = "Zz " + juce::String::repeatedString ("long ", 40);
    f.panel.getNameEditor().setText (longName);
    f.panel.save();
    ASSERT_TRUE (f.panel.getMessage().startsWith ("Cut to"));

    auto& list = f.panel.getList();
    const auto current = f.panel.getCurrentRow();
    ASSERT_EQ (current, f.panel.getNames().size() - 1);

    const auto rowInPanel = [&] (int row) { return list.getRowPosition (row, true).translated (list.getX(), list.getY()); };
    juce::Component* messageLine = nullptr;
    for (auto* child : f.panel.getChildren())
        if (dynamic_cast<juce::Label*> (child) != nullptr)
            messageLine = child;
    ASSERT_NE (messageLine, nullptr);
    ASSERT_TRUE (messageLine->isVisible());
    const auto message = messageLine->getBounds();
    ASSERT_EQ (message, PresetPanel::computeLayout (290, 260).message);
    EXPECT_TRUE (list.getBounds().contains (rowInPanel (current))) << "the current row is in view";
    EXPECT_FALSE (rowInPanel (current).intersects (message)) << "and not under the message line";
    EXPECT_LE (list.getBottom(), message.getY());

    // Scrolled to the end, no row reaches under the line either.
    list.scrollToEnsureRowIsOnscreen (f.panel.getNames().size() - 1);
    for (int row = 0; row < f.panel.getNames().size(); ++row)
    {
        if (list.getBounds().intersects (rowInPanel (row)))
        {
            EXPECT_FALSE (rowInPanel (row).getIntersection (list.getBounds()).intersects (message)) << row;
        }
    }

    // Without a message the list takes its whole area again.
    f.panel.getNameEditor().setText ("Plain");
    f.panel.save();
    EXPECT_EQ (f.panel.getMessage(), "");
    EXPECT_EQ (list.getBounds(), PresetPanel::computeLayout (290, 260).list);
}

/** In the editor the panel sits under the theme's look-and-feel; a name typed,
    the panel closed and opened again, the field shows the name in the theme's
    dark text, not JUCE's default white, whether it has the focus or not. */
TEST (PresetPanel, TheNameFieldsTextIsReadableOnItsBackground)
{
    zeph::gui::LookAndFeel lookAndFeel (theme);
    juce::Component root;
    root.setLookAndFeel (&lookAndFeel);
    root.setSize (400, 300);

    PanelFixture f;
    f.panel.setVisible (false);
    root.addAndMakeVisible (f.panel);
    f.panel.getNameEditor().setText ("Half Typed");
    f.panel.setVisible (false);
    f.panel.setVisible (true);

    auto& field = f.panel.getNameEditor();
    ASSERT_EQ (field.getText(), "Half Typed");
    const auto image = zeph::test::render (field);
    const auto background = image.getPixelAt (field.getWidth() - 6, field.getHeight() / 2);
    double best = 1.0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 4; x < field.getWidth() / 2; ++x)
            best = juce::jmax (best, contrastRatio (image.getPixelAt (x, y), background));
    EXPECT_GE (best, 4.5) << "the text against the field's background";
    root.setLookAndFeel (nullptr);
}

/** Stepping with < and > while the panel is open: the selection moves with the
    current preset's mark, so that Delete acts on the row the user sees. */
TEST (PresetPanel, SteppingMovesTheSelectionWithTheMark)
{
    PanelFixture f;
    f.saveUser ("A");
    f.saveUser ("B");
    f.panel.setVisible (false);
    ASSERT_TRUE (f.presets().loadPreset ("A"));
    f.panel.setVisible (true);

    // The user clicks nothing but selects B with the keyboard and arms Delete.
    f.panel.selectName ("B");
    f.panel.deleteSelected();
    ASSERT_TRUE (f.panel.isDeleteArmed());

    // Then steps back from the header: the factory bank's last preset.
    f.presets().selectAdjacentPreset (-1);
    f.presets().dispatchPendingMessages();
    const auto current = f.presets().getCurrentPresetName();
    ASSERT_TRUE (f.presets().getFactoryPresetNames().contains (current));
    EXPECT_EQ (f.panel.getList().getSelectedRow(), f.panel.getCurrentRow());
    EXPECT_EQ (f.panel.getSelectedName(), current);
    EXPECT_FALSE (f.panel.isDeleteArmed()) << "the question about B is taken back";

    // Delete now speaks of what is highlighted, and deletes nothing.
    f.panel.deleteSelected();
    EXPECT_EQ (f.panel.getMessage(), PresetPanel::factoryDeleteMessage (current));
    EXPECT_EQ (f.presets().getUserPresetNames(), juce::StringArray ({ "A", "B" }));

    // Forward again to A: Delete asks about A.
    f.presets().selectAdjacentPreset (+1);
    f.presets().dispatchPendingMessages();
    EXPECT_EQ (f.panel.getSelectedName(), "A");
    f.panel.deleteSelected();
    EXPECT_EQ (f.panel.getMessage(), PresetPanel::confirmDeleteMessage ("A"));
}

} // namespace

namespace
{

/** Two user presets whose names differ only in case would be one file on
    Windows: the second is refused, and the message names the first. Saving
    under exactly the same name still overwrites it. */
TEST (PresetPanel, ANameDifferingOnlyInCaseIsRefusedWithAMessage)
{
    PanelFixture f;
    f.saveUser ("Kick Bus");
    f.panel.refresh();

    for (const juce::String typed : { "kick bus", "  KICK BUS ", "Kick bus" })
    {
        f.panel.getNameEditor().setText (typed);
        f.panel.save();
        EXPECT_EQ (f.panel.getMessage(), PresetPanel::caseClashMessage (typed.trim(), "Kick Bus")) << typed;
        EXPECT_TRUE (f.panel.getMessage().contains ("only in case")) << typed;
        EXPECT_EQ (f.presets().getUserPresetNames(), juce::StringArray ({ "Kick Bus" })) << typed;
    }

    f.panel.getNameEditor().setText ("Kick Bus");
    f.panel.save();
    EXPECT_EQ (f.panel.getMessage(), "");
    EXPECT_EQ (f.presets().getCurrentPresetName(), "Kick Bus");
    EXPECT_EQ (f.presets().getUserPresetNames(), juce::StringArray ({ "Kick Bus" }));
}

} // namespace

#pragma once

#include "core/ProcessorBase.h"
#include "gui/zeph_LookAndFeel.h"
#include "gui/zeph_ResampledImage.h"
#include "gui/zeph_Theme.h"
#include "gui/zeph_UiTick.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace zeph::gui
{

/** The strip across the top of every editor: logo and product name, the preset
    selector (previous, current name, next), A/B compare, undo and redo, help and
    a settings button with the version, the latency and four editor sizes. */
class HeaderBar : public juce::Component,
                  public juce::ChangeListener,
                  private UiTick::Client
{
public:
    HeaderBar (core::ProcessorBase& processor, const Theme& theme);
    ~HeaderBar() override;

    /** Set by the editor shell. */
    std::function<void()> onPresetButtonClicked;
    std::function<void()> onHelpClicked;
    std::function<void (float factor)> onScaleChosen;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { refresh(); }

    /** Follows the managers: preset name with its modified mark, A/B, undo and redo. */
    void refresh();

    /** Shows on the help button whether help mode is on; the editor shell tells it. */
    void setHelpMode (bool isOn);
    bool isHelpModeShown() const { return helpButton.getToggleState(); }

    /** A round icon button drawn by the header itself. */
    struct IconButton : public juce::Button
    {
        enum Glyph
        {
            undo = 0,
            redo = 1,
            help = 2,
            settings = 3
        };

        IconButton (const juce::String& name, int glyph, const Theme* theme);
        void paintButton (juce::Graphics& g, bool highlighted, bool pressed) override;
        void focusGained (FocusChangeType) override;
        void focusLost (FocusChangeType) override;
        bool keyPressed (const juce::KeyPress&) override;

        int glyph = 0;
        const Theme* theme = nullptr;
        bool showingFocus = false;
    };

    /** The settings menu: the product and version as a section header, the latency
        (disabled), a separator and the four sizes, whose item IDs scaleForMenuItem
        turns into factors; the size within half a percent of currentScale is ticked. */
    static juce::PopupMenu makeSettingsMenu (const juce::String& productName, const juce::String& version,
                                             int latencySamples, float currentScale = 0.0f);
    /** 1.0, 1.25, 1.5 or 2.0 for the size items, 0 for anything else (the menu dismissed). */
    static float scaleForMenuItem (int itemId);

    /** The settings menu as it opens now: the latency the processor reports at
        this moment (a setting that changes it shows at the next opening) and
        the editor's current size. */
    juce::PopupMenu makeCurrentSettingsMenu() const;

    /** Shows the settings menu at the settings button; Escape or a click elsewhere dismisses it. */
    void showSettingsMenu();
    bool isSettingsMenuShowing() const noexcept { return settingsMenuShowing; }

    ResampledImage& getLogo() noexcept { return logo; }

    /** Width of the logo and name at the left, for a bar of the given width. */
    int brandWidth (int width) const;

    struct Layout
    {
        juce::Rectangle<int> prev, next, preset, a, b, undo, redo, help, settings;
    };
    Layout computeLayout (int width, int height) const;

    /** The current preset's name with its modified mark: a name too long for
        the button gives way with an ellipsis, the mark is always drawn whole. */
    struct PresetNameButton : public FocusRingButton
    {
        explicit PresetNameButton (const Theme* theme);
        void paintButton (juce::Graphics& g, bool highlighted, bool pressed) override;

        const Theme* theme = nullptr;
    };

    FocusRingButton prevButton, nextButton;
    PresetNameButton presetButton;
    FocusRingButton aButton, bButton;
    IconButton undoButton, redoButton, helpButton, settingsButton;

    static constexpr const char* defaultPresetText = core::PresetManager::noPresetName;
    static constexpr const char* modifiedMark = " *";

    static constexpr const char* prevTooltip = "<: vorheriges Preset laden";
    static constexpr const char* nextTooltip = ">: naechstes Preset laden";
    static constexpr const char* presetTooltip = "Preset: Liste zum Laden, Speichern und Loeschen oeffnen";
    static constexpr const char* aTooltip = "a: Vergleichseinstellung A abrufen";
    static constexpr const char* bTooltip = "b: Vergleichseinstellung B abrufen";
    static constexpr const char* undoTooltip = "undo: letzte Aenderung zuruecknehmen";
    static constexpr const char* redoTooltip = "redo: zurueckgenommene Aenderung wiederholen";
    static constexpr const char* helpTooltip = "Hilfe: Tooltips ohne Verzoegerung zeigen (an/aus)";
    static constexpr const char* settingsTooltip = "Einstellungen: Version, Latenz und Fenstergroesse";

private:
    bool uiTick (double nowMs) override;
    void settingsMenuClosed (int result);
    juce::Font nameFont (int width) const;

    /** The shared look-and-feel with what a readable menu needs on top: the
        section header in the theme's text colour (the default is white on the
        light menu) and the display typeface instead of a system font. */
    struct MenuLookAndFeel : public LookAndFeel
    {
        explicit MenuLookAndFeel (const Theme& theme);
        juce::Font getPopupMenuFont() override;
        void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>&, const juce::String&) override;
    };

    core::ProcessorBase& processor;
    const Theme theme;
    ResampledImage logo;
    MenuLookAndFeel menuLookAndFeel { theme };
    bool settingsMenuShowing = false;
    double lastRefreshMs = -1.0e9;
    juce::SharedResourcePointer<UiTick> uiTickSource;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HeaderBar)
};

} // namespace zeph::gui

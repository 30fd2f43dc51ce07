#pragma once

#include "core/ProcessorBase.h"
#include "gui/zeph_BottomBar.h"
#include "gui/zeph_HeaderBar.h"
#include "gui/zeph_LookAndFeel.h"
#include "gui/zeph_ParameterLink.h"
#include "gui/zeph_PresetPanel.h"
#include "gui/zeph_Theme.h"
#include "gui/zeph_TooltipLayer.h"
#include "gui/zeph_Typography.h"
#include "gui/zeph_UiTick.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <optional>

namespace zeph::gui
{

/** The base of every editor of the maker's plug-ins. A plug-in's editor derives
    from it and adds only its own controls to `body`; the shell supplies the
    theme and look-and-feel, the header bar, the preset panel, the bottom bar,
    tooltips, the scrim shown while bypassed, the resize corner, uniform scaling
    between 75 % and 200 % remembered per user, and the UI heartbeat.

    Everything is laid out once in design coordinates on `root`; resizing only
    changes the scale transform of `root`. */
class EditorShell : public juce::AudioProcessorEditor,
                    private UiTick::Client
{
public:
    EditorShell (core::ProcessorBase& processor, juce::Colour accent, int baseWidth, int baseHeight);
    ~EditorShell() override;

    /** The per-user scale file; invalid when there is no per-user folder. */
    juce::File scaleFile() const;
    /** Writes the current scale to the scale file (silently does nothing on failure). */
    void saveScale();

    /** The scale `root` is drawn at and the offset that centres it. */
    float getScale() const noexcept { return currentScale; }
    juce::Component& getRoot() noexcept { return root; }
    PresetPanel& getPresetPanel() noexcept { return presetPanel; }
    HeaderBar& getHeaderBar() noexcept { return headerBar; }
    TooltipLayer& getTooltipLayer() noexcept { return tooltipLayer; }
    juce::Component& getScrim() noexcept { return scrim; }

    /** Runs the pending scale-file write now (tools and tests). */
    void flushPendingScaleWrite();
    bool isScaleWritePending() const { return debounceTimer.isTimerRunning(); }

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void parentHierarchyChanged() override;
    bool keyPressed (const juce::KeyPress& key) override;

    static constexpr int headerHeight = 56;
    static constexpr int bottomBarHeight = 44;
    static constexpr int panelWidth = 290;
    static constexpr int panelHeight = 260;
    static constexpr int panelTop = 62;
    static constexpr int uiBeatIntervalMs = 500;
    static constexpr int scaleSaveDelayMs = 600;

    /** The scale an editor opens at: a valid scale file wins over the scale stored
        in the host project, which is clamped to the limits. */
    static float startingScale (float storedScale, std::optional<float> fromFile);

    /** How a design size is shown in a window of the given size: scaled by the
        smaller of the two factors (at most the largest scale) and centred, so a
        window off the design's aspect ratio never stretches the content. A window
        within a pixel of the ratio (hosts round sizes, JUCE's VST3 wrapper in
        float) is filled exactly instead, which leaves no hairline gap. */
    struct Placement
    {
        float scale = 1.0f;
        float scaleX = 1.0f, scaleY = 1.0f;
        juce::Point<int> offset;
    };
    static Placement placeFor (int width, int height, int baseWidth, int baseHeight);

protected:
    /** Shown while bypass is on; lets every click through. */
    struct Scrim : public juce::Component
    {
        void paint (juce::Graphics& g) override;
        const Theme* theme = nullptr;
    };

    /** The resize grip in the bottom-right corner of the window, outside the scaled root. */
    struct Corner : public juce::ResizableCornerComponent
    {
        Corner (juce::Component* componentToResize, juce::ComponentBoundsConstrainer* constrainer)
            : juce::ResizableCornerComponent (componentToResize, constrainer)
        {
        }
        void paint (juce::Graphics& g) override;
        const Theme* theme = nullptr;
    };

    /** Called on the message thread, at the next UI beat, after the processor's
        bus layout has changed (channels may have been added or removed). */
    virtual void busLayoutChanged() {}

    struct DebounceTimer : public juce::Timer
    {
        void timerCallback() override;
        std::function<void()> callback;
    };

    core::ProcessorBase& processorBase;

public:
    const Theme theme;

protected:
    juce::SharedResourcePointer<TypefaceCache> typefaceCache;
    LookAndFeel lookAndFeel;
    const int baseWidth;
    const int baseHeight;
    bool initialising = false;
    juce::SharedResourcePointer<UiTick> uiTickSource;
    DebounceTimer debounceTimer;
    juce::Component root;

public:
    /** Where a derived editor adds its controls (design coordinates, below the header). */
    juce::Component body;

protected:
    Scrim scrim;
    HeaderBar headerBar;

public:
    BottomBar bottomBar;

protected:
    PresetPanel presetPanel;
    TooltipLayer tooltipLayer;
    /** The corner's limits where the editor itself takes any size its host sets (LV2). */
    juce::ComponentBoundsConstrainer hostFreeCornerConstrainer;
    std::unique_ptr<Corner> corner;
    std::unique_ptr<ParameterLink> bypassLink;

private:
    /** Follows the size of the window an LV2 host embeds the editor in (the
        LV2 client's top-level component), whose size hints tell the host
        the size the editor wants (EmbeddedWindow). */
    struct EmbeddingWindowWatcher : juce::ComponentListener
    {
        void componentMovedOrResized (juce::Component& window, bool, bool wasResized) override;
        void watch (juce::Component* window);
        juce::Component::SafePointer<juce::Component> watched;
    };

    void togglePresetPanel();
    void toggleHelpMode();
    void applyScaleFactor (float factor);
    /** The heartbeat, every uiBeatIntervalMs on the shared tick, and a look at the bus layout. */
    bool uiTick (double nowMs) override;

    EmbeddingWindowWatcher embeddingWindow;
    float currentScale = 1.0f;
    int seenLayoutChanges = 0;
    double lastBeatMs = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorShell)
};

} // namespace zeph::gui

#include "gui/zeph_EditorShell.h"

#include "core/Diagnostics.h"
#include "gui/zeph_EmbeddedWindow.h"
#include "gui/zeph_ScaleFile.h"

#include <cmath>
#include <limits>

namespace zeph::gui
{

namespace
{
    constexpr const char* tooltipProperty = "zephTooltip";
    constexpr int cornerSize = 16;
    constexpr int cornerInset = 18;

    /** The design's aspect ratio as the constrainers get it. JUCE's VST3 wrapper
        checks a host's size against it in float: 7 / 6 rounded down to a float
        makes 560 wide 480.00003 high, which it rounds up, and the window opens a
        pixel too tall. The float just above the exact ratio keeps every height
        computed from a width at or below the exact one. */
    double designAspectRatio (int width, int height)
    {
        if (width <= 0 || height <= 0)
            return 0.0;
        const auto exact = (double) width / (double) height;
        auto ratio = (float) exact;
        if ((double) ratio < exact)
            ratio = std::nextafter (ratio, std::numeric_limits<float>::infinity());
        return (double) ratio;
    }
} // namespace

//==============================================================================
void EditorShell::Scrim::paint (juce::Graphics& g)
{
    if (theme != nullptr)
        g.fillAll (theme->scrimFill);
}

void EditorShell::Corner::paint (juce::Graphics& g)
{
    if (theme == nullptr)
        return;

    const auto w = (float) getWidth(), h = (float) getHeight();
    g.setColour (theme->textDisabled.withAlpha ((juce::uint8) 0x8C));
    for (int i = 0; i < 2; ++i)
        g.drawLine (w - 9.0f + 4.0f * (float) i, h - 3.0f, w - 3.0f, h - 9.0f + 4.0f * (float) i, 1.1f);
}

void EditorShell::DebounceTimer::timerCallback()
{
    stopTimer();
    if (callback)
        callback();
}

//==============================================================================
float EditorShell::startingScale (float storedScale, std::optional<float> fromFile)
{
    if (fromFile.has_value())
        return juce::jlimit (ScaleFile::minScale, ScaleFile::maxScale, *fromFile);

    if (! std::isfinite (storedScale))
        return 1.0f;

    return juce::jlimit (ScaleFile::minScale, ScaleFile::maxScale, storedScale);
}

EditorShell::Placement EditorShell::placeFor (int width, int height, int designWidth, int designHeight)
{
    Placement placement;
    if (width <= 0 || height <= 0 || designWidth <= 0 || designHeight <= 0)
        return placement;

    // A host may size the window off the design's aspect ratio (or beyond the
    // limits); the content keeps its proportions and is centred in the window.
    const auto scaleX = (float) width / (float) designWidth;
    const auto scaleY = (float) height / (float) designHeight;
    placement.scale = juce::jmin (scaleX, scaleY, ScaleFile::maxScale);

    const auto spareX = (float) width - (float) designWidth * placement.scale;
    const auto spareY = (float) height - (float) designHeight * placement.scale;

    if (placement.scale == juce::jmin (scaleX, scaleY) && spareX <= 1.5f && spareY <= 1.5f)
    {
        placement.scaleX = scaleX;
        placement.scaleY = scaleY;
        return placement;
    }

    placement.scaleX = placement.scaleY = placement.scale;
    // The side that decided the scale has no room to spare; in float it can come
    // out a hair below zero, which must not move the frame a pixel out of the window.
    placement.offset = { (int) std::floor (juce::jmax (0.0f, spareX) / 2.0f), (int) std::floor (juce::jmax (0.0f, spareY) / 2.0f) };
    return placement;
}

//==============================================================================
EditorShell::EditorShell (core::ProcessorBase& processor, juce::Colour accent, int designWidth, int designHeight)
    : juce::AudioProcessorEditor (processor),
      processorBase (processor),
      theme (makeTheme (accent)),
      lookAndFeel (theme),
      baseWidth (designWidth),
      baseHeight (designHeight),
      headerBar (processor, theme),
      bottomBar (processor, theme),
      presetPanel (processor.getPresetManager(), theme),
      tooltipLayer (theme)
{
    // The processor keeps the typefaces loaded between editors, so that reopening
    // the window does not build them again.
    if (processorBase.typefaceCache == nullptr)
        processorBase.typefaceCache = std::make_shared<juce::SharedResourcePointer<TypefaceCache>>();

    if (&getLookAndFeel() != &lookAndFeel)
        setLookAndFeel (&lookAndFeel);

    root.setVisible (true);
    addChildComponent (root);
    root.getProperties().set ("zephRoot", true);

    root.addAndMakeVisible (headerBar);
    root.addAndMakeVisible (body);
    root.addChildComponent (scrim);
    root.addAndMakeVisible (bottomBar);
    root.addChildComponent (presetPanel);
    root.addChildComponent (tooltipLayer);

    const auto w = baseWidth, h = baseHeight;
    root.setBounds (0, 0, w, h);
    headerBar.setBounds (0, 0, w, headerHeight);
    body.setBounds (0, headerHeight, w, h - headerHeight - bottomBarHeight);
    scrim.setBounds (body.getBounds());
    bottomBar.setBounds (0, h - bottomBarHeight, w, bottomBarHeight);
    presetPanel.setBounds (w / 2 - panelWidth / 2, panelTop, panelWidth, panelHeight);

    scrim.theme = &theme;
    scrim.setInterceptsMouseClicks (false, false);
    scrim.setVisible (false);

    headerBar.onPresetButtonClicked = [this] { togglePresetPanel(); };
    presetPanel.onPresetLoaded = [this] { presetPanel.setVisible (false); };
    presetPanel.onCloseRequested = [this] { presetPanel.setVisible (false); };
    headerBar.onHelpClicked = [this] { toggleHelpMode(); };
    headerBar.onScaleChosen = [this] (float factor) { applyScaleFactor (factor); };

    // Polled on the message thread: a host automating bypass on the audio
    // thread never makes the audio thread post a message.
    if (auto* bypass = processorBase.getBypass())
    {
        bypassLink = std::make_unique<ParameterLink> (*bypass, [this] (float value) { scrim.setVisible (value > 0.5f); });
        bypassLink->sendInitialUpdate();
    }

    addMouseListener (this, true);

    const auto scale = startingScale (processorBase.getStateManager().editorScale.load(),
                                      ScaleFile::read (scaleFile()));

    initialising = true;
    setResizable (true, false);
    setResizeLimits ((int) (0.75 * w), (int) (0.75 * h), 2 * w, 2 * h);
    if (auto* constrainer = getConstrainer())
        constrainer->setFixedAspectRatio (designAspectRatio (w, h));

    auto* cornerConstrainer = getConstrainer();
    if (processor.wrapperType == juce::AudioProcessor::wrapperType_LV2)
    {
        // An LV2 host that embeds the editor through suil takes the size it asks
        // for (ui:resize) as the least its window may have: a window the user may
        // resize grows with the editor but never shrinks back. Declared not
        // resizable by the user, the host's window takes exactly every size the
        // editor asks for, smaller ones too; the corner and the settings menu
        // resize it. A host that sets a size all the same gets the whole editor
        // fitted into it, so the editor itself takes any size it is given.
        hostFreeCornerConstrainer.setSizeLimits ((int) (0.75 * w), (int) (0.75 * h), 2 * w, 2 * h);
        hostFreeCornerConstrainer.setFixedAspectRatio (designAspectRatio (w, h));
        cornerConstrainer = &hostFreeCornerConstrainer;
        setConstrainer (nullptr);
        setResizable (false, false);
    }

    corner = std::make_unique<Corner> (this, cornerConstrainer);
    corner->theme = &theme;
    addAndMakeVisible (*corner);

    initialising = false;
    const auto startWidth = (int) std::nearbyint ((double) w * scale);
    const auto startHeight = (int) std::nearbyint ((double) h * scale);
    if (getWidth() == startWidth && getHeight() == startHeight)
        resized();
    else
        setSize (startWidth, startHeight);

    core::Diagnostics::instance().editorOpened();
    // A host may change the bus layout while the window is open; the beat that
    // already runs notices it, so following it costs no wake-up of its own.
    seenLayoutChanges = processorBase.getLayoutChangeCount();
    lastBeatMs = uiTickSource->now();
    uiTickSource->add (*this);

    debounceTimer.callback = [this] { saveScale(); };
}

EditorShell::~EditorShell()
{
    uiTickSource->remove (*this);
    debounceTimer.stopTimer();
    core::Diagnostics::instance().editorClosed();
    saveScale();

    if (&getLookAndFeel() == &lookAndFeel)
        setLookAndFeel (nullptr);

    removeMouseListener (this);
    embeddingWindow.watch (nullptr);
    bypassLink.reset();
    corner.reset();
}

//==============================================================================
juce::File EditorShell::scaleFile() const
{
    return ScaleFile::locate (processorBase.getName());
}

void EditorShell::saveScale()
{
    if (getWidth() <= 0)
        return;

    ScaleFile::write (scaleFile(), currentScale);
}

void EditorShell::flushPendingScaleWrite()
{
    if (debounceTimer.isTimerRunning())
        debounceTimer.timerCallback();
}

void EditorShell::resized()
{
    const auto width = getWidth(), height = getHeight();
    if (initialising || width <= 0 || height <= 0)
        return;

    // One transform on root: the children keep their design coordinates and are
    // drawn at the final pixel scale (times any scale the host applies on top).
    const auto placement = placeFor (width, height, baseWidth, baseHeight);
    currentScale = placement.scale;
    root.setTransform (juce::AffineTransform::scale (placement.scaleX, placement.scaleY)
                           .translated ((float) placement.offset.x, (float) placement.offset.y));

    processorBase.getStateManager().editorScale.exchange (
        juce::jlimit (ScaleFile::minScale, ScaleFile::maxScale, placement.scale));

    debounceTimer.startTimer (scaleSaveDelayMs);

    if (corner != nullptr)
        corner->setBounds (width - cornerInset, height - cornerInset, cornerSize, cornerSize);
}

void EditorShell::parentHierarchyChanged()
{
    juce::AudioProcessorEditor::parentHierarchyChanged();

    // suil (jalv.gtk3, Ardour) sizes the host's window from the hints of the
    // LV2 client's window; each size the editor takes goes there, so every
    // size of the menu and the corner works both ways, whatever size the
    // editor opened at.
    if (processorBase.wrapperType != juce::AudioProcessor::wrapperType_LV2)
        return;

    auto* window = getTopLevelComponent();
    embeddingWindow.watch (window != this ? window : nullptr);
    if (window != this && window->isOnDesktop())
        EmbeddedWindow::declareSize (*window);
}

void EditorShell::EmbeddingWindowWatcher::watch (juce::Component* window)
{
    if (watched.getComponent() == window)
        return;

    if (auto* previous = watched.getComponent())
        previous->removeComponentListener (this);

    watched = window;
    if (window != nullptr)
        window->addComponentListener (this);
}

void EditorShell::EmbeddingWindowWatcher::componentMovedOrResized (juce::Component& window, bool, bool wasResized)
{
    // Called after the window itself has taken its new size.
    if (wasResized && window.isOnDesktop())
        EmbeddedWindow::declareSize (window);
}

bool EditorShell::uiTick (double nowMs)
{
    // The beat keeps its 500 ms at either pace of the tick, so the watchdog's
    // ten missed beats stay 5 s.
    if (UiTick::isDue (nowMs, lastBeatMs, uiBeatIntervalMs))
    {
        core::Diagnostics::instance().uiBeat();
        if (const auto changes = processorBase.getLayoutChangeCount(); changes != seenLayoutChanges)
        {
            seenLayoutChanges = changes;
            busLayoutChanged();
        }
    }
    return false;
}

void EditorShell::paint (juce::Graphics& g)
{
    g.fillAll (theme.background);
}

//==============================================================================
void EditorShell::applyScaleFactor (float factor)
{
    setSize ((int) ((float) baseWidth * factor), (int) ((float) baseHeight * factor));
}

void EditorShell::togglePresetPanel()
{
    presetPanel.setVisible (! presetPanel.isVisible());
    presetPanel.toFront (false);
}

void EditorShell::toggleHelpMode()
{
    tooltipLayer.setHelpMode (! tooltipLayer.helpMode);
    headerBar.setHelpMode (tooltipLayer.helpMode);
}

bool EditorShell::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey && presetPanel.isVisible())
    {
        presetPanel.setVisible (false);
        return true;
    }
    return false;
}

//==============================================================================
void EditorShell::mouseEnter (const juce::MouseEvent& e)
{
    auto* c = e.eventComponent;
    if (c == nullptr)
        return;

    auto text = c->getProperties()[tooltipProperty].toString();
    if (text.isEmpty())
        if (auto* parent = c->getParentComponent())
            text = parent->getProperties()[tooltipProperty].toString();

    tooltipLayer.pointerEntered (*c, text);
}

void EditorShell::mouseExit (const juce::MouseEvent&)
{
    tooltipLayer.hideSoon();
}

void EditorShell::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // The wheel changes the control under the pointer: its value, not the
    // help text, is what the user watches now.
    tooltipLayer.hideSoon();

    if (e.eventComponent == this)
        juce::AudioProcessorEditor::mouseWheelMove (e, wheel);
}

void EditorShell::mouseDown (const juce::MouseEvent& e)
{
    tooltipLayer.hideSoon();

    auto* c = e.eventComponent;
    if (! presetPanel.isVisible() || c == nullptr)
        return;

    const auto within = [c] (juce::Component& area) { return c == &area || area.isParentOf (c); };
    if (! within (presetPanel) && ! within (headerBar))
        presetPanel.setVisible (false);
}

} // namespace zeph::gui

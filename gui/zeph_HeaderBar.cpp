/*
 * Draws the editor's header bar, places its buttons and turns their clicks into actions. Preset,
 * slot and undo clicks go straight to the processor's preset and state managers, while the preset
 * list, help and a chosen size leave through callbacks the owner sets. In the other direction,
 * refresh() copies the managers' state into the buttons; it runs once at construction, after slot
 * and undo clicks, and on a slow shared tick. Geometry comes from computeLayout(), which shares
 * brandWidth() with paint() so that the product name and the preset strip stay apart. The settings
 * menu is asynchronous, so its result is guarded against the bar having gone.
 */
#include "gui/zeph_HeaderBar.h"

#include "gui/zeph_Typography.h"

#include <cmath>
#include <utility>

namespace zeph::gui
{

namespace
{
    // Bar width in pixels from which the larger logo and name font are used; one pixel less
    // selects the smaller pair.
    constexpr int wideBar = 540;
    constexpr int refreshIntervalMs = 600;

    int logoSize (int width) { return width >= wideBar ? 26 : 22; }

    // One size entry of the settings menu. The same table builds the items and translates the
    // chosen id back to a scale, so the two cannot disagree.
    struct SizeItem
    {
        int itemId;
        int percent;
    };
    // Ids start at 1 because JUCE reports 0 for a menu closed without a choice.
    constexpr SizeItem sizeItems[] = { { 1, 100 }, { 2, 125 }, { 3, 150 }, { 4, 200 } };
} // namespace

//==============================================================================
HeaderBar::IconButton::IconButton (const juce::String& name, int glyphToDraw, const Theme* themeToUse)
    : juce::Button (name),
      glyph (glyphToDraw),
      theme (themeToUse)
{
}

// Paints in layers: disc and outline for the round buttons, then the focus ring, then the glyph on
// top. Sizes follow from the button's bounds, so no glyph has a fixed size of its own.
void HeaderBar::IconButton::paintButton (juce::Graphics& g, bool highlighted, bool pressed)
{
    if (theme == nullptr)
        return;

    const auto w = (float) getWidth(), h = (float) getHeight();
    // Side of the centred square the icon lives in, a pixel clear of the shorter side. A 28 by 28
    // button gives e = 26 and r = 6.76; a 22 by 28 one gives e = 20, starting at x = 1 and y = 4.
    const auto e = juce::jmin (w, h) - 2.0f;
    // computeLayout() can hand out empty bounds in a narrow bar.
    if (e <= 0.0f)
        return;

    const auto f = (w - e) / 2.0f, g0 = (h - e) / 2.0f;
    const auto cx = f + e / 2.0f, cy = g0 + e / 2.0f;
    const auto r = 0.26f * e;

    // A toggled icon button (help with help mode on) is filled in the accent.
    const bool on = getToggleState();
    if (glyph == help || glyph == settings)
    {
        // The toggled state wins over pressed, so a lit button keeps its accent fill while it is
        // held down.
        g.setColour (on ? theme->accent : pressed ? theme->accentSoft
                                                  : theme->surface);
        g.fillEllipse (f, g0, e, e);
        g.setColour (on ? theme->accent : highlighted ? theme->textSecondary
                                                      : theme->outline);
        // The one-pixel stroke is centred on its path, so half a pixel of inset on each side keeps
        // it within the filled disc.
        const auto d = juce::jmax (e - 1.0f, 0.0f);
        g.drawEllipse (f + 0.5f, g0 + 0.5f, d, d, 1.0f);
    }

    // Disabled is tested first, so a disabled button looks disabled even when toggled or under the
    // mouse.
    const auto glyphColour = ! isEnabled() ? theme->textDisabled
                             : on          ? theme->textOnFill
                                           : (highlighted ? theme->textPrimary : theme->textSecondary);
    g.setColour (glyphColour);

    if (showingFocus)
    {
        // Round buttons get a round ring, the bare undo and redo glyphs a pill.
        juce::Path ring;
        if (glyph == help || glyph == settings)
        {
            // A light inner line keeps the ring apart from a fill of the same colour.
            if (on)
            {
                g.setColour (theme->textOnFill.withAlpha (0.9f));
                g.drawEllipse (f + 1.6f, g0 + 1.6f, juce::jmax (e - 3.2f, 0.0f), juce::jmax (e - 3.2f, 0.0f), 1.0f);
            }
            ring.addEllipse (f - 1.2f, g0 - 1.2f, e + 2.4f, e + 2.4f);
        }
        else
            ring.addRoundedRectangle (0.8f, 0.8f, w - 1.6f, h - 1.6f, juce::jmin (w, h) * 0.5f - 0.8f);
        drawFocusRing (g, ring, *theme);
        // The ring code above has set other colours, so the glyph's own must be put back before it
        // is drawn.
        g.setColour (glyphColour);
    }

    if (glyph == undo || glyph == redo)
    {
        // Redo is undo mirrored about the vertical axis: negating the angles turns the arc the
        // other way and moves its start to the other side.
        const auto sign = glyph == undo ? 1.0f : -1.0f;
        juce::Path arc;
        // JUCE measures these angles in radians clockwise from twelve o'clock, so undo sweeps from
        // about 34 to 279 degrees and leaves a gap at the upper left.
        arc.addCentredArc (cx, cy, r, r, 0.0f, sign * 0.6f, sign * 4.8694687f, true);
        g.strokePath (arc, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

        // The point where the arc starts, on which the arrowhead sits. For a 22 by 28 undo button
        // (centre 11, 14 and r = 5.2) it is about (13.9, 9.7). The angle must match the arc's
        // start, or the head comes off the line.
        const auto px = cx + r * std::sin (sign * 0.6f), py = cy - r * std::cos (sign * 0.6f);
        juce::Path head;
        head.addTriangle (px - 2.6f, py - 1.2f, px + 2.6f, py - 1.2f, px, py + 3.0f);
        g.fillPath (head);
    }
    else if (glyph == help)
    {
        g.setFont (displayFont (juce::jmax (0.55f * e, 11.0f)));
        g.drawText ("?", juce::Rectangle<float> (f, g0, e, e), juce::Justification::centred, false);
    }
    else if (glyph == settings)
    {
        juce::Path gear;
        gear.addEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);
        const auto distance = r + 2.6f;
        // Six small circles, 60 degrees apart, stand in for the teeth. They join the same path as
        // the rim, so one stroke outlines everything.
        for (int i = 0; i < 6; ++i)
        {
            const auto angle = (float) i * juce::MathConstants<float>::pi / 3.0f;
            const auto x = cx + distance * std::sin (angle), y = cy - distance * std::cos (angle);
            gear.addEllipse (x - 1.3f, y - 1.3f, 2.6f, 2.6f);
        }
        g.strokePath (gear, juce::PathStrokeType (1.5f));
        g.fillEllipse (cx - 1.3f, cy - 1.3f, 2.6f, 2.6f);
    }
}

// Focus that comes by any way but Tab shows no ring at first; keyPressed() turns it on as soon as
// the keyboard is used.
void HeaderBar::IconButton::focusGained (FocusChangeType cause)
{
    // As the text buttons: the ring for the keyboard, not for the focus a
    // window hands its first control.
    showingFocus = cause == focusChangedByTabKey;
    repaint();
}

bool HeaderBar::IconButton::keyPressed (const juce::KeyPress& key)
{
    // exchange() returns the old value, so only the key press that makes the ring appear causes a
    // repaint.
    if (! std::exchange (showingFocus, true))
        repaint();
    return juce::Button::keyPressed (key);
}

void HeaderBar::IconButton::focusLost (FocusChangeType)
{
    // Cleared so that the next focus starts without a ring unless Tab brings it.
    showingFocus = false;
    repaint();
}

//==============================================================================
HeaderBar::PresetNameButton::PresetNameButton (const Theme* themeToUse)
    : theme (themeToUse)
{
}

// The look-and-feel draws the background, but the label is drawn here, because a plain button text
// would let the ellipsis swallow the modified mark.
void HeaderBar::PresetNameButton::paintButton (juce::Graphics& g, bool highlighted, bool pressed)
{
    auto& lf = getLookAndFeel();
    lf.drawButtonBackground (g, *this, findColour (juce::TextButton::buttonColourId), highlighted, pressed);
    if (theme == nullptr)
        return;

    auto name = getButtonText();
    // refresh() appends the mark as the last thing in the button text, and this takes it off again
    // so that name and mark can be placed separately.
    const auto modified = name.endsWith (modifiedMark);
    if (modified)
        name = name.dropLastCharacters (juce::String (modifiedMark).length());

    const auto font = lf.getTextButtonFont (*this, getHeight());
    g.setFont (font);
    g.setColour (isEnabled() ? theme->textPrimary : theme->textDisabled);

    // Inside the pill's round ends the mark keeps its width. A name that fits
    // is centred with its mark; a longer one takes what is left, cut by
    // JUCE's ellipsis, and the mark follows at the end.
    const auto box = getLocalBounds().toFloat().reduced ((float) getHeight() * 0.3f, 0.0f);
    const juce::String mark (modified ? modifiedMark : "");
    const auto markWidth = font.getStringWidthFloat (mark);

    // A pixel of slack, so that a text measured to fit is never cut for a rounding.
    if (font.getStringWidthFloat (name) + markWidth <= box.getWidth())
    {
        g.drawText (name + mark, box.expanded (1.0f, 0.0f), juce::Justification::centred, false);
        return;
    }

    auto nameArea = box;
    const auto markArea = nameArea.removeFromRight (markWidth);
    g.drawText (name, nameArea, juce::Justification::centredLeft, true);
    g.drawText (mark, markArea.expanded (1.0f, 0.0f), juce::Justification::centredLeft, false);
}

//==============================================================================
HeaderBar::MenuLookAndFeel::MenuLookAndFeel (const Theme& themeToUse)
    : LookAndFeel (themeToUse)
{
    // drawPopupMenuSectionHeader() reads this colour back through findColour().
    setColour (juce::PopupMenu::headerTextColourId, theme.textSecondary);
}

juce::Font HeaderBar::MenuLookAndFeel::getPopupMenuFont()
{
    return displayFont (15.0f);
}

void HeaderBar::MenuLookAndFeel::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                             const juce::String& sectionName)
{
    // JUCE's version asks for a bold system font; ours is thickened from the embedded face.
    g.setFont (displayFontBold (15.0f));
    g.setColour (findColour (juce::PopupMenu::headerTextColourId));
    // Using 80 % of the height with bottom alignment lifts the text a little off the section's
    // lower edge.
    g.drawFittedText (sectionName, area.getX() + 12, area.getY(), area.getWidth() - 16,
                      (int) ((float) area.getHeight() * 0.8f), juce::Justification::bottomLeft, 1);
}

//==============================================================================
HeaderBar::HeaderBar (core::ProcessorBase& processorToUse, const Theme& themeToUse)
    : presetButton (&theme),
      undoButton ("undo", IconButton::undo, &theme),
      redoButton ("redo", IconButton::redo, &theme),
      helpButton ("help", IconButton::help, &theme),
      settingsButton ("settings", IconButton::settings, &theme),
      processor (processorToUse),
      theme (themeToUse),
      logo (ResampledImage::fromResource ("zephmoon1024_png"))
{
    prevButton.setButtonText ("<");
    nextButton.setButtonText (">");
    aButton.setButtonText ("a");
    bButton.setButtonText ("b");

    // The click handlers below keep references to both managers, so the processor must outlive
    // this bar.
    auto& presets = processor.getPresetManager();
    auto& state = processor.getStateManager();

    prevButton.onClick = [&presets] { presets.selectAdjacentPreset (-1); };
    nextButton.onClick = [&presets] { presets.selectAdjacentPreset (+1); };
    // The callback is tested at click time, so the owner may set it after construction, and a
    // click does nothing until then.
    presetButton.onClick = [this] {
        if (onPresetButtonClicked)
            onPresetButtonClicked();
    };
    // Refreshing at once moves the highlight and updates undo and redo without waiting for the
    // next tick.
    aButton.onClick = [this, &state] { state.switchToSlot (0); refresh(); };
    bButton.onClick = [this, &state] { state.switchToSlot (1); refresh(); };
    undoButton.onClick = [this, &state] { state.undoManager.undo(); refresh(); };
    redoButton.onClick = [this, &state] { state.undoManager.redo(); refresh(); };
    helpButton.onClick = [this] {
        if (onHelpClicked)
            onHelpClicked();
    };
    settingsButton.onClick = [this] { showSettingsMenu(); };

    // Screen readers announce these titles; Tab visits the buttons left to
    // right. The help texts are the tooltips, as on every other control.
    struct Described
    {
        juce::Button* button;
        const char* title;
        const char* tooltip;
    };
    // The row order is the Tab order, so a button moved in the layout has to move here as well.
    const Described described[] = {
        { &prevButton, "previous preset", prevTooltip },
        { &nextButton, "next preset", nextTooltip },
        { &presetButton, "preset list", presetTooltip },
        { &aButton, "compare slot a", aTooltip },
        { &bButton, "compare slot b", bTooltip },
        { &undoButton, "undo", undoTooltip },
        { &redoButton, "redo", redoTooltip },
        { &helpButton, "help", helpTooltip },
        { &settingsButton, "settings", settingsTooltip },
    };
    // Counting starts at 1 because JUCE takes 0 to mean that no explicit order is set.
    int focusOrder = 1;
    for (const auto& [button, title, tooltip] : described)
    {
        button->setTitle (title);
        button->setDescription (tooltip);
        button->getProperties().set ("zephTooltip", tooltip);
        button->setWantsKeyboardFocus (true);
        // Focus comes from Tab only; a click must not leave the button ringed.
        button->setMouseClickGrabsKeyboardFocus (false);
        button->setExplicitFocusOrder (focusOrder++);
        addAndMakeVisible (*button);
    }
    // Clicking does not flip the state by itself; it runs onHelpClicked, and setHelpMode() sets
    // how the button looks.
    helpButton.setToggleable (true);

    presets.addChangeListener (this);
    refresh();
    // The constructor has just refreshed, so the interval is counted from now. Joining the tick
    // comes last, when everything uiTick() uses is ready.
    lastRefreshMs = uiTickSource->now();
    uiTickSource->add (*this);
}

HeaderBar::~HeaderBar()
{
    // Both registrations hold a reference to this bar and must end before its members are
    // destroyed.
    uiTickSource->remove (*this);
    processor.getPresetManager().removeChangeListener (this);

    // The menu's result would otherwise arrive after this bar is gone.
    if (settingsMenuShowing)
        juce::PopupMenu::dismissAllActiveMenus();
}

bool HeaderBar::uiTick (double nowMs)
{
    // What the preset line shows can change from the host's side (a restored
    // project, a loaded program) without a message to this bar; a look now
    // and then finds it. Its own pace, never a reason for the tick to hurry.
    if (UiTick::isDue (nowMs, lastRefreshMs, refreshIntervalMs))
        refresh();
    return false;
}

// Sent without notification, since a notified change would run the button's click handler and call
// onHelpClicked again.
void HeaderBar::setHelpMode (bool isOn)
{
    helpButton.setToggleState (isOn, juce::dontSendNotification);
}

// Reads everything afresh from the processor and keeps nothing between calls, so calling it too
// often costs only time.
void HeaderBar::refresh()
{
    auto& presets = processor.getPresetManager();
    auto& state = processor.getStateManager();

    auto text = presets.getCurrentPresetName();
    if (text.isEmpty())
        text = defaultPresetText;
    // Added after the default text is chosen, so a modified state without a preset name is marked
    // too. The mark has to stay last, as PresetNameButton looks for it at the end.
    if (presets.isModified())
        text += modifiedMark;

    presetButton.setButtonText (text);
    // Without notification, because a notified toggle would run the click handler, which switches
    // slots and calls refresh() again.
    aButton.setToggleState (state.getActiveSlot() == 0, juce::dontSendNotification);
    bButton.setToggleState (state.getActiveSlot() == 1, juce::dontSendNotification);
    undoButton.setEnabled (state.undoManager.canUndo());
    redoButton.setEnabled (state.undoManager.canRedo());
}

//==============================================================================
juce::Font HeaderBar::nameFont (int width) const
{
    // brandWidth() measures with this font and paint() draws with it, which keeps the reserved
    // space and the drawn name in step.
    return displayFontBold (width >= wideBar ? 20.0f : 17.0f);
}

// Width kept free at the left for logo and name. In a wide bar a name measuring 100 px gives (26 +
// 16) + 104 + 16 = 162. The name's share stops at 160, so a long name cannot push the preset strip
// away.
int HeaderBar::brandWidth (int width) const
{
    const auto s = logoSize (width);
    const auto t = (int) std::ceil (nameFont (width).getStringWidthFloat (processor.getName()));
    return (s + 16) + juce::jmin (t + 4, 160) + 16;
}

HeaderBar::Layout HeaderBar::computeLayout (int width, int height) const
{
    Layout layout;

    // The button cluster is up to 172 px wide and ends 12 px from the right edge: a bar 720 px
    // wide has it from 536 to 708. Below 196 px it shrinks with the bar.
    const auto a = juce::jmax (0, width - 24);
    const auto c = juce::jmin (a, 172);
    auto cluster = juce::Rectangle<int> (12 + (a - c), 0, c, height);

    const auto iconY = 14, iconHeight = juce::jmax (0, height - 28);
    const auto abY = 15, abHeight = juce::jmax (0, height - 30);
    // Cuts the next button off the right end, so the calls below run from right to left. JUCE
    // limits a cut to what remains, so in a narrow bar the slot buttons run out first: at 150 px,
    // b gets 7 px and a gets none.
    const auto take = [&cluster] (int w, int y, int h) { return cluster.removeFromRight (w).withY (y).withHeight (h); };

    layout.settings = take (28, iconY, iconHeight);
    cluster.removeFromRight (3);
    layout.help = take (28, iconY, iconHeight);
    cluster.removeFromRight (8);
    layout.redo = take (22, iconY, iconHeight);
    layout.undo = take (22, iconY, iconHeight);
    cluster.removeFromRight (8);
    layout.b = take (22, abY, abHeight);
    cluster.removeFromRight (2);
    layout.a = take (22, abY, abHeight);

    const auto b = brandWidth (width);
    // Space between brand and cluster. The 186 covers the cluster, its 12 px margin and a gap of 2
    // px, so the strip cannot reach the slot buttons.
    const auto free = juce::jmax (0, juce::jmax (0, width - b) - 186);
    // The strip is at most 330 px wide and centred in its space. With a 720 px bar and a 162 px
    // brand, 372 px are free, so it starts at 162 + 21 = 183.
    const auto m = juce::jmin (free, 330);
    auto strip = juce::Rectangle<int> (b + (free - m) / 2, (height - 28) / 2, m, 28);

    // The arrows take their width first and the name gets the rest: a full strip leaves 330 - 44 -
    // 6 = 280 px, while a 30 px strip gives 22, 8 and nothing for the name.
    layout.prev = strip.removeFromLeft (juce::jmin (strip.getWidth(), 22));
    layout.next = strip.removeFromRight (juce::jmin (strip.getWidth(), 22));
    layout.preset = { layout.prev.getRight() + 3, layout.prev.getY(), juce::jmax (0, strip.getWidth() - 6), 28 };
    return layout;
}

void HeaderBar::resized()
{
    const auto layout = computeLayout (getWidth(), getHeight());
    prevButton.setBounds (layout.prev);
    nextButton.setBounds (layout.next);
    presetButton.setBounds (layout.preset);
    aButton.setBounds (layout.a);
    bButton.setBounds (layout.b);
    undoButton.setBounds (layout.undo);
    redoButton.setBounds (layout.redo);
    helpButton.setBounds (layout.help);
    settingsButton.setBounds (layout.settings);
}

void HeaderBar::paint (juce::Graphics& g)
{
    const auto width = getWidth(), height = getHeight();
    const auto wide = width >= wideBar;

    g.fillAll (theme.barBackground);
    g.setColour (theme.divider);
    g.fillRect (0, height - 1, width, 1);

    const auto name = processor.getName();

    if (logo.isValid())
    {
        const auto s = logoSize (width);
        logo.draw (g, { 16.0f, (float) height / 2.0f - (float) s / 2.0f, (float) s, (float) s });

        const auto x = s + 16 + 8;
        // Comes to the name's share in brandWidth() plus 4 px, so the text ends 4 px before the
        // reserved width does. A name cut short by the cap gets an ellipsis.
        const auto nameWidth = brandWidth (width) - 4 - x;
        if (nameWidth > 30)
        {
            g.setColour (theme.textPrimary);
            g.setFont (nameFont (width));
            g.drawText (name, juce::Rectangle<int> (x, 0, nameWidth, height), juce::Justification::centredLeft, true);
        }
        return;
    }

    // Without a usable logo image, a crescent is drawn instead. Even-odd filling leaves the
    // overlap of the two ellipses empty, and what remains is the crescent at the left.
    juce::Path crescent;
    crescent.addEllipse (0.0f, 0.0f, 20.0f, 20.0f);
    crescent.addEllipse (4.6f, 2.2f, 15.6f, 15.6f);
    crescent.setUsingNonZeroWinding (false);
    g.setColour (theme.accent);
    g.fillPath (crescent, juce::AffineTransform::translation (16.0f, (float) height / 2.0f - 10.0f));

    g.setColour (theme.textPrimary);
    g.setFont (displayFontBold (wide ? 18.0f : 16.0f));
    g.drawText (name, juce::Rectangle<int> (44, 0, wide ? 190 : 100, height), juce::Justification::centredLeft, true);
}

//==============================================================================
juce::PopupMenu HeaderBar::makeSettingsMenu (const juce::String& productName, const juce::String& version,
                                             int latencySamples, float currentScale)
{
    juce::PopupMenu menu;
    menu.addSectionHeader (productName + "  v" + version);
    // Disabled because it only informs and has no action behind it.
    menu.addItem (juce::PopupMenu::Item ("latency: " + juce::String (latencySamples) + " smp").setEnabled (false));
    menu.addSeparator();
    // An entry is ticked when the scale is within half a percent of it: 1.25 ticks 125 %, while
    // 1.27, reached by dragging the corner, ticks none.
    for (const auto& item : sizeItems)
        menu.addItem (item.itemId, "size " + juce::String (item.percent) + " %", true,
                      std::abs (currentScale * 100.0f - (float) item.percent) < 0.5f);
    return menu;
}

float HeaderBar::scaleForMenuItem (int itemId)
{
    for (const auto& item : sizeItems)
        if (item.itemId == itemId)
            return (float) item.percent / 100.0f;
    // Zero stands for "not a size entry", which includes the 0 of a dismissed menu;
    // settingsMenuClosed() relies on it.
    return 0.0f;
}

// Built anew for each opening, so latency and the ticked size are those of the moment.
juce::PopupMenu HeaderBar::makeCurrentSettingsMenu() const
{
    // The editor shell keeps the scale it shows in the state manager.
    return makeSettingsMenu (processor.getName(), processor.getVersionString(), processor.getLatencySamples(),
                             processor.getStateManager().editorScale.load());
}

void HeaderBar::showSettingsMenu()
{
    auto menu = makeCurrentSettingsMenu();
    menu.setLookAndFeel (&menuLookAndFeel);

    // Tells the destructor that a menu is open and has to be dismissed.
    settingsMenuShowing = true;
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&settingsButton),
                        [safeThis = juce::Component::SafePointer<HeaderBar> (this)] (int result) {
                            // The menu may report after the bar has been destroyed; the safe
                            // pointer is null by then and the result is dropped.
                            if (safeThis != nullptr)
                                safeThis->settingsMenuClosed (result);
                        });
}

// Entry 3 gives 150 / 100 = 1.5, which goes to onScaleChosen. The flag is cleared first, whatever
// the result was.
void HeaderBar::settingsMenuClosed (int result)
{
    settingsMenuShowing = false;

    if (const auto factor = scaleForMenuItem (result); factor > 0.0f && onScaleChosen)
        onScaleChosen (factor);
}

} // namespace zeph::gui

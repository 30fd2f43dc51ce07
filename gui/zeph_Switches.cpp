/*
 * Draws and drives small parameter controls: a round on/off button, a segmented pill for one
 * choice parameter, a segmented pill whose segments stand for sets of parameter values, and a
 * passive caption between two rules. Clicks, keys and accessibility actions end in toggle() or
 * select(), which write to the parameters through a ParameterLink and then commit the change to
 * the undo history. The shown state is a cached copy (on or index) that follows the parameters:
 * link callbacks refresh it, and ModeSwitch also works it out again after its own writes. The two
 * pills share their painting, key handling and hit testing. A control whose parameter cannot be
 * found disables itself.
 */
#include "gui/zeph_Switches.h"

#include "gui/zeph_JuceCompat.h"
#include "gui/zeph_LookAndFeel.h"
#include "gui/zeph_Typography.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace zeph::gui
{

namespace
{

    // Key of the component property holding the tooltip text. The constructors and
    // RoundToggle::setTooltip() store under it, so a reader must look up the same name.
    constexpr auto tooltipProperty = "zephTooltip";

    /** Writes the parameter's new value into the state tree now, inside the undo
    transaction the link just opened. The tree otherwise follows on its own
    timer, and two quick clicks would land in one step or cancel out. */
    void commitToUndoHistory (core::StateManager& stateManager)
    {
        // Called for its side effect: copyState() flushes the parameters' current values into the
        // tree before copying it. The returned copy is dropped.
        stateManager.apvts.copyState();
    }

    /** The pill of the segmented switches: one segment per text, the selected
        one (none while it is negative) a dark inner pill. */
    void paintSegmentedPill (juce::Graphics& g, const juce::Component& component, const Theme& theme, DropShadow& shadow,
                             const juce::StringArray& texts, int selected, bool accentSelection, bool showFocus)
    {
        // There must be at least one text, since the width is divided by n below; both paint()
        // callers return early when they have no segments.
        const auto n = texts.size();
        // One pixel stays free on each side, and the sizes are held at zero so that a tiny
        // component yields no negative dimensions.
        const auto w = std::max ((float) component.getWidth() - 2.0f, 0.0f);
        const auto h = std::max ((float) component.getHeight() - 2.0f, 0.0f);
        const auto r = h * 0.5f;

        juce::Path pill;
        pill.addRoundedRectangle (1.0f, 1.0f, w, h, r);
        shadow.render (g, pill);
        g.setColour (theme.surface);
        g.fillPath (pill);
        g.setColour (theme.outline);
        // The half-pixel inset puts the one-pixel stroke wholly inside the pill's edge instead of
        // straddling it.
        g.drawRoundedRectangle (1.5f, 1.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f), r, 1.0f);

        // Example: a component 122 wide with three texts gives w = 120, s = 40 and pillWidth = 36.
        // Segment 1 spans 41 to 81 and its inner pill 43 to 79, two pixels in from either end.
        const auto s = w / (float) n;
        const auto pillWidth = std::max (s - 4.0f, 0.0f);
        if (selected >= 0)
        {
            g.setColour (accentSelection ? theme.accent : theme.selectedFill);
            g.fillRoundedRectangle ((float) selected * s + 3.0f, 3.0f, pillWidth, std::max (h - 4.0f, 0.0f), std::max (r - 2.0f, 0.0f));
        }

        // Every text fits the selected segment's pill with a margin on both sides
        // (the pill is centred on its segment, as the text is): a narrow switch
        // takes a smaller font rather than a pill that touches its text.
        constexpr float textMargin = 4.0f;
        constexpr float smallestFont = 7.0f;
        // The size is measured once at full height and then scaled by room / widest, one size for
        // all segments. Example: h = 20 gives 11; with 28 pixels of room and a widest text of 35
        // it becomes 11 * 28 / 35 = 8.8. Below the smallest font the text is no longer shrunk, and
        // drawText() shortens it with an ellipsis.
        auto fontHeight = std::min (h * 0.55f, 12.0f);
        auto widest = 0.0f;
        for (const auto& text : texts)
            widest = std::max (widest, compat::stringWidth (displayFont (fontHeight), text));
        if (const auto room = pillWidth - 2.0f * textMargin; widest > room && widest > 0.0f)
            fontHeight = std::max (fontHeight * std::max (room, 0.0f) / widest, smallestFont);

        g.setFont (displayFont (fontHeight));
        for (int i = 0; i < n; ++i)
        {
            // A negative selection equals no i, so every text then takes the unselected colour, in
            // step with the inner pill being left out.
            g.setColour (i == selected ? theme.textOnFill : theme.textSecondary);
            g.drawText (texts[i], juce::Rectangle<float> ((float) i * s + 1.0f, 1.0f, s, h), juce::Justification::centred, true);
        }

        if (showFocus)
        {
            juce::Path ring;
            // The ring lies 0.2 pixels outside the pill on every side, still within the one-pixel
            // margin.
            ring.addRoundedRectangle (0.8f, 0.8f, w + 0.4f, h + 0.4f, r + 0.2f);
            drawFocusRing (g, ring, theme);
        }
    }

    /** The segment a key moves a segmented switch to from the shown one (of
        n): arrows step, Home and End go to the ends, Space and Return step
        round. Nothing for other keys. From no segment shown (-1), stepping
        starts at the first. */
    std::optional<int> segmentForKey (const juce::KeyPress& key, int index, int n)
    {
        // The code is compared without modifiers, so Shift plus an arrow steps too. Steps are not
        // limited here: Left on segment 0 gives -1 and Left from -1 gives -2, and the caller's
        // select() clamps both to 0.
        const auto code = key.getKeyCode();
        if (code == juce::KeyPress::leftKey || code == juce::KeyPress::upKey)
            return index - 1;
        if (code == juce::KeyPress::rightKey || code == juce::KeyPress::downKey)
            return index + 1;
        if (code == juce::KeyPress::homeKey)
            return 0;
        if (code == juce::KeyPress::endKey)
            return n - 1;
        // Wraps round: with n = 3, index 2 goes to 0, and -1 also goes to 0. n must not be zero,
        // which both keyPressed() methods check beforehand.
        if (code == juce::KeyPress::spaceKey || code == juce::KeyPress::returnKey)
            return (index + 1) % n;
        return std::nullopt;
    }

} // namespace

//==============================================================================
class RoundToggleAccessibility final : public juce::AccessibilityHandler
{
public:
    // Press and toggle do the same as a click. The actions and owner hold a plain reference, so
    // the handler must not outlive its toggle; the component creates and owns it.
    explicit RoundToggleAccessibility (RoundToggle& t)
        : juce::AccessibilityHandler (t, juce::AccessibilityRole::toggleButton,
                                      juce::AccessibilityActions()
                                          .addAction (juce::AccessibilityActionType::press, [&t] { t.toggle(); })
                                          .addAction (juce::AccessibilityActionType::toggle, [&t] { t.toggle(); })),
          owner (t)
    {
    }

    juce::AccessibleState getCurrentState() const override
    {
        // Reports the cached state that is also painted, so a screen reader and the picture agree.
        auto state = juce::AccessibilityHandler::getCurrentState().withCheckable();
        return owner.isOn() ? state.withChecked() : state;
    }

private:
    RoundToggle& owner;
};

RoundToggle::RoundToggle (core::StateManager& sm, const juce::String& paramId, Icon i, const Theme& t,
                          const juce::String& tooltip)
    : theme (t), icon (i), toggleShadow (t.controlShadow), stateManager (sm)
{
    // The id is looked up as a pointer first because parameter() hands back a reference, which
    // cannot express "not found". Without a parameter the toggle keeps no link, takes no keyboard
    // focus, and toggle() does nothing.
    if (stateManager.apvts.getParameter (paramId) != nullptr)
    {
        parameter = &stateManager.parameter (paramId);
        link = std::make_unique<ParameterLink> (
            *parameter, [this] (float v) { mirror (v); }, &stateManager.undoManager);
        // Takes over the parameter's present value through mirror(), the same path as later
        // changes.
        link->sendInitialUpdate();
        setTitle (parameter->getName (64));
        setWantsKeyboardFocus (true);
    }
    else
    {
        setEnabled (false);
    }

    // A click leaves the keyboard focus where it was, so using the mouse does not bring up the
    // focus ring.
    setMouseClickGrabsKeyboardFocus (false);

    // Kept apart from the shown tooltip because setOverridden() replaces that one and passes this
    // text back to setTooltip() later.
    ownTooltip = tooltip;
    setTooltip (tooltip);
}

RoundToggle::~RoundToggle() = default;

void RoundToggle::setTooltip (const juce::String& text)
{
    if (text.isEmpty())
        return;

    getProperties().set (tooltipProperty, text);
    setDescription (text);
}

// Affects the look and the tooltip alone: toggle() does not consult the flag, so the parameter can
// still be switched while overridden.
void RoundToggle::setOverridden (bool shouldBeOverridden, const juce::String& tooltipWhileOverridden)
{
    if (shouldBeOverridden == overridden)
        return;

    overridden = shouldBeOverridden;
    setTooltip (overridden && tooltipWhileOverridden.isNotEmpty() ? tooltipWhileOverridden : ownTooltip);
    repaint();
}

// Receives the plain value, with exactly 0.5 counting as off. Values that do not cross the
// threshold end here, so repaints, accessibility events and onStateChanged happen on real changes
// only.
void RoundToggle::mirror (float plainValue)
{
    const auto nowOn = plainValue > 0.5f;
    if (nowOn == on)
        return;

    // Set before anyone is told, so that listeners asking for the state get the new one.
    on = nowOn;
    repaint();
    if (auto* handler = getAccessibilityHandler())
        handler->notifyAccessibilityEvent (juce::AccessibilityEvent::valueChanged);
    if (onStateChanged)
        onStateChanged (on);
}

void RoundToggle::toggle()
{
    if (parameter == nullptr || link == nullptr)
        return;

    // The cached state is not touched here; mirror() changes it when the link reports the value.
    // The commit has to come after this write, or the tree would take over the old value.
    link->setValueAsCompleteGesture (on ? 0.0f : 1.0f);
    commitToUndoHistory (stateManager);
}

void RoundToggle::mouseUp (const juce::MouseEvent& e)
{
    // Acts on release, so dragging off the toggle before letting go cancels the click. In a toggle
    // 24 wide, x from 0 to 23 counts and 24 does not.
    if (e.x >= 0 && e.y >= 0 && e.x < getWidth() && e.y < getHeight())
        toggle();
}

void RoundToggle::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void RoundToggle::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

bool RoundToggle::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::spaceKey || key == juce::KeyPress::returnKey)
    {
        toggle();
        // True marks the key as used; false below lets it travel on to the parent component.
        return true;
    }
    return false;
}

void RoundToggle::focusGained (FocusChangeType)
{
    showFocus = true;
    repaint();
}

void RoundToggle::focusLost (FocusChangeType)
{
    showFocus = false;
    repaint();
}

std::unique_ptr<juce::AccessibilityHandler> RoundToggle::createAccessibilityHandler()
{
    return std::make_unique<RoundToggleAccessibility> (*this);
}

void RoundToggle::paint (juce::Graphics& g)
{
    const auto width = (float) getWidth();
    const auto height = (float) getHeight();
    // The largest circle that fits with a one-pixel margin, centred. Example: 30 by 24 gives d =
    // 22 and a box at (4, 1). Later layers cover earlier ones: shadow, fill, glyph, veil, stroke,
    // focus ring.
    const auto d = std::min (width, height) - 2.0f;
    if (d <= 0.0f)
        return;

    const juce::Rectangle<float> box ((width - d) * 0.5f, (height - d) * 0.5f, d, d);
    juce::Path circle;
    circle.addEllipse (box);

    toggleShadow.render (g, circle);

    if (on)
    {
        g.setColour (icon == Icon::power ? theme.textPrimary : theme.accent);
        g.fillPath (circle);
    }
    else
    {
        g.setColour (theme.surface);
        g.fillPath (circle);
        // Hovering shows only in the outline of a toggle that is off and enabled.
        g.setColour (hovered && isEnabled() ? theme.textSecondary : theme.outline);
        g.drawEllipse (box.reduced (0.5f), 1.2f);
    }

    g.setColour (on ? theme.textOnFill : theme.textSecondary);
    // Taking 0.3 d off each side leaves a glyph 0.4 d wide. With d = 20 it is 8 by 8, and rho is
    // 4, half of that.
    const auto glyphBox = box.reduced (0.3f * d);
    const auto centre = box.getCentre();
    const auto rho = std::max (0.4f * d, 0.0f) * 0.5f;

    if (icon == Icon::power)
    {
        juce::Path arc;
        // Angles run clockwise from the top in radians, so starting at 0.6 and stopping 0.6 short
        // of a full turn leaves a gap of 1.2 at the top. The vertical line drawn next passes
        // through that gap.
        arc.addCentredArc (centre.x, centre.y, rho, rho, 0.0f, 0.6f, juce::MathConstants<float>::twoPi - 0.6f, true);
        g.strokePath (arc, juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        g.drawLine (centre.x, glyphBox.getY() - 1.0f, centre.x, centre.y - 1.0f, 1.8f);
    }
    else
    {
        juce::Path triangle;
        triangle.addTriangle (glyphBox.getCentreX(), glyphBox.getY(), glyphBox.getRight(), glyphBox.getBottom(),
                              glyphBox.getX(), glyphBox.getBottom());
        g.strokePath (triangle, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    // Comes after the glyph so that fill and glyph fade together. When the toggle is both disabled
    // and overridden, the stronger 0.6 veil applies.
    if (! isEnabled() || overridden)
    {
        // Unavailable, or without effect while another control wins: veil the
        // whole toggle in the window's colour.
        g.setColour (theme.background.withAlpha (overridden ? 0.6f : 0.45f));
        g.fillPath (circle);
    }

    if (overridden && isEnabled())
    {
        // A stroke across says "not now" also to whoever does not hover it.
        g.setColour (theme.textSecondary);
        // The stroke is drawn over the veil and so keeps its full strength. With d = 20 the inset
        // square is 12 wide; its corners lie about 8.5 from the centre, inside the radius of 10.
        const auto inset = box.reduced (0.2f * d);
        g.drawLine ({ inset.getBottomLeft(), inset.getTopRight() }, 1.4f);
    }

    if (showFocus)
    {
        // A light inner line keeps the ring apart from a fill of the same colour.
        g.setColour (theme.textOnFill.withAlpha (0.9f));
        g.drawEllipse (box.reduced (1.6f), 1.0f);
        juce::Path ring;
        ring.addEllipse (box.expanded (0.2f));
        drawFocusRing (g, ring, theme);
    }
}

//==============================================================================
class ChoiceSwitchAccessibility final : public juce::AccessibilityHandler
{
public:
    // Pressing steps to the next choice and wraps at the end. The max() avoids a division by zero
    // when there are no choices, in which case select() returns without effect. p may be null; the
    // value is then empty and read-only.
    explicit ChoiceSwitchAccessibility (ChoiceSwitch& s, juce::AudioParameterChoice* p)
        : juce::AccessibilityHandler (s, juce::AccessibilityRole::comboBox,
                                      juce::AccessibilityActions().addAction (juce::AccessibilityActionType::press,
                                                                              [&s] { s.select ((s.getIndex() + 1) % std::max (s.getNumChoices(), 1)); }),
                                      { std::make_unique<Value> (s, p) })
    {
    }

private:
    class Value final : public juce::AccessibilityTextValueInterface
    {
    public:
        Value (ChoiceSwitch& s, juce::AudioParameterChoice* p) : owner (s), parameter (p) {}

        bool isReadOnly() const override { return parameter == nullptr; }

        juce::String getCurrentValueAsString() const override
        {
            // Speaks the parameter's own choice name, even where paint() shows a segmentTexts
            // entry in its place.
            return parameter != nullptr ? parameter->choices[owner.getIndex()] : juce::String();
        }

        void setValueAsString (const juce::String& newValue) override
        {
            if (parameter == nullptr)
                return;
            // Compares without regard to case; a text that is no choice gives -1 and is ignored.
            const auto i = parameter->choices.indexOf (newValue, true);
            if (i >= 0)
                owner.select (i);
        }

    private:
        ChoiceSwitch& owner;
        juce::AudioParameterChoice* parameter;
    };
};

ChoiceSwitch::ChoiceSwitch (core::StateManager& sm, const juce::String& paramId, const Theme& t,
                            const juce::String& tooltip, bool useAccent)
    : theme (t), accentSelection (useAccent), switchShadow (t.controlShadow), stateManager (sm)
{
    // A parameter of another type fails the cast and is treated like a missing one: the switch
    // stays disabled, without link, focus or tooltip.
    if (stateManager.apvts.getParameter (paramId) != nullptr)
        parameter = dynamic_cast<juce::AudioParameterChoice*> (&stateManager.parameter (paramId));

    setMouseClickGrabsKeyboardFocus (false);

    if (parameter == nullptr)
    {
        setEnabled (false);
        return;
    }

    link = std::make_unique<ParameterLink> (
        *parameter,
        [this] (float v) {
            // The value arrives as a plain float holding the choice's index, hence the rounding
            // before it is compared.
            const auto newIndex = juce::roundToInt (v);
            if (newIndex == index)
                return;
            index = newIndex;
            repaint();
            if (auto* handler = getAccessibilityHandler())
                handler->notifyAccessibilityEvent (juce::AccessibilityEvent::valueChanged);
        },
        &stateManager.undoManager);
    link->sendInitialUpdate();

    setTitle (parameter->getName (64));
    setWantsKeyboardFocus (true);

    if (tooltip.isNotEmpty())
    {
        getProperties().set (tooltipProperty, tooltip);
        setDescription (tooltip);
    }
}

ChoiceSwitch::~ChoiceSwitch() = default;

// Maps an x position to a segment, also for ModeSwitch. With 3 choices over 90 pixels, x = 50
// gives 150 / 90 = 1, x = 200 gives 6, limited to 2, and x = -20 gives 0, so a drag beyond either
// end stays on the end segment.
int ChoiceSwitch::segmentAt (int x, int width, int numChoices)
{
    if (numChoices <= 0)
        return 0;
    // 64-bit, so that a far drag cannot overflow the product.
    const auto i = (juce::int64) numChoices * x / std::max (width, 1);
    return (int) juce::jlimit ((juce::int64) 0, (juce::int64) numChoices - 1, i);
}

int ChoiceSwitch::getNumChoices() const
{
    return parameter != nullptr ? parameter->choices.size() : 0;
}

void ChoiceSwitch::select (int newIndex)
{
    const auto n = getNumChoices();
    if (link == nullptr || n == 0)
        return;

    // Clamping comes before the comparison, so a step past either end equals the current index and
    // writes nothing. The same test keeps a drag within one segment from adding undo steps.
    newIndex = juce::jlimit (0, n - 1, newIndex);
    if (newIndex == index)
        return;

    // index is left alone here; the link's callback updates it and repaints.
    link->setValueAsCompleteGesture ((float) newIndex);
    commitToUndoHistory (stateManager);
}

void ChoiceSwitch::selectAt (int x)
{
    if (getNumChoices() > 0)
        select (segmentAt (x, getWidth(), getNumChoices()));
}

void ChoiceSwitch::mouseDown (const juce::MouseEvent& e)
{
    // Selects on press, not on release, and a drag then writes a new value for each segment it
    // moves onto.
    selectAt (e.x);
}

void ChoiceSwitch::mouseDrag (const juce::MouseEvent& e)
{
    selectAt (e.x);
}

bool ChoiceSwitch::keyPressed (const juce::KeyPress& key)
{
    const auto n = getNumChoices();
    if (n == 0)
        return false;

    // A recognised key counts as used even when select() changes nothing, such as Left on the
    // first segment, so it does not reach the parent.
    if (const auto target = segmentForKey (key, index, n))
    {
        select (*target);
        return true;
    }
    return false;
}

void ChoiceSwitch::focusGained (FocusChangeType)
{
    showFocus = true;
    repaint();
}

void ChoiceSwitch::focusLost (FocusChangeType)
{
    showFocus = false;
    repaint();
}

std::unique_ptr<juce::AccessibilityHandler> ChoiceSwitch::createAccessibilityHandler()
{
    return std::make_unique<ChoiceSwitchAccessibility> (*this, parameter);
}

void ChoiceSwitch::paint (juce::Graphics& g)
{
    const auto n = getNumChoices();
    if (n == 0)
        return;

    // Custom texts are used only when there is exactly one per choice; otherwise the parameter's
    // choice names appear.
    paintSegmentedPill (g, *this, theme, switchShadow, segmentTexts.size() == n ? segmentTexts : parameter->choices, index,
                        accentSelection, showFocus);
}

//==============================================================================
class ModeSwitchAccessibility final : public juce::AccessibilityHandler
{
public:
    // Stepping works from no matching segment too: (-1 + 1) % n is 0, the first one.
    explicit ModeSwitchAccessibility (ModeSwitch& s)
        : juce::AccessibilityHandler (s, juce::AccessibilityRole::comboBox,
                                      juce::AccessibilityActions().addAction (juce::AccessibilityActionType::press,
                                                                              [&s] { s.select ((s.getIndex() + 1) % std::max (s.getNumSegments(), 1)); }),
                                      { std::make_unique<Value> (s) })
    {
    }

private:
    class Value final : public juce::AccessibilityTextValueInterface
    {
    public:
        explicit Value (ModeSwitch& s) : owner (s) {}

        bool isReadOnly() const override { return owner.getNumSegments() == 0; }

        juce::String getCurrentValueAsString() const override
        {
            // Empty while the parameters match no segment.
            return owner.getIndex() >= 0 ? owner.getSegmentText (owner.getIndex()) : juce::String();
        }

        void setValueAsString (const juce::String& newValue) override
        {
            for (int i = 0; i < owner.getNumSegments(); ++i)
                if (owner.getSegmentText (i).equalsIgnoreCase (newValue))
                    return owner.select (i);
        }

    private:
        ModeSwitch& owner;
    };
};

ModeSwitch::ModeSwitch (core::StateManager& sm, const juce::String& title, std::vector<Segment> segmentsToShow,
                        const Theme& t, const juce::String& tooltip)
    : theme (t), switchShadow (t.controlShadow), stateManager (sm), segments (std::move (segmentsToShow))
{
    setMouseClickGrabsKeyboardFocus (false);
    setTitle (title);

    // All or nothing: no segments, or a single setting whose parameter is not found, disables the
    // whole switch, so that a segment is never applied in part.
    auto complete = ! segments.empty();
    for (const auto& segment : segments)
        for (const auto& setting : segment.settings)
        {
            // A parameter used by several segments gets one entry, and so one link and one gesture
            // per selection.
            if (find (setting.paramId) != nullptr)
                continue;
            if (auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (stateManager.apvts.getParameter (setting.paramId)))
                bound.push_back ({ parameter, nullptr });
            else
                complete = false;
        }

    if (! complete)
    {
        bound.clear();
        setEnabled (false);
        return;
    }

    // No undo manager: select() opens the one undo step for all of them.
    for (auto& b : bound)
        b.link = std::make_unique<ParameterLink> (*b.parameter, [this] (float) { showMatchingSegment(); });
    // Finds the first index directly, once every setting has its entry in bound.
    showMatchingSegment();

    setWantsKeyboardFocus (true);

    if (tooltip.isNotEmpty())
    {
        getProperties().set (tooltipProperty, tooltip);
        setDescription (tooltip);
    }
}

ModeSwitch::~ModeSwitch() = default;

const ModeSwitch::Bound* ModeSwitch::find (const juce::String& paramId) const
{
    for (auto& b : bound)
        if (b.parameter->getParameterID() == paramId)
            return &b;
    return nullptr;
}

bool ModeSwitch::matches (const Segment& segment) const
{
    // Compares in the normalised 0 to 1 range, with a tolerance for rounding. Example: on a linear
    // range of 0 to 10, a setting of 5 is 0.5, so 5.0005 still matches and 5.002 does not. Every
    // setting must have an entry in bound, as the result of find() is used unchecked. A segment
    // without settings matches whatever the values are.
    return std::all_of (segment.settings.begin(), segment.settings.end(), [this] (const Setting& setting) {
        const auto* b = find (setting.paramId);
        return std::abs (b->parameter->getValue() - b->parameter->convertTo0to1 (setting.value)) < 1.0e-4f;
    });
}

void ModeSwitch::showMatchingSegment()
{
    // While select() is writing, some parameters have new values and others old ones; matching
    // then could flash a wrong segment or none.
    if (writing)
        return;

    // The first match wins, so of two segments with equal values the earlier is shown. No match
    // gives -1, and no segment is highlighted.
    const auto it = std::find_if (segments.begin(), segments.end(), [this] (const Segment& s) { return matches (s); });
    const auto newIndex = it != segments.end() ? (int) std::distance (segments.begin(), it) : -1;
    if (newIndex == index)
        return;

    index = newIndex;
    repaint();
    if (auto* handler = getAccessibilityHandler())
        handler->notifyAccessibilityEvent (juce::AccessibilityEvent::valueChanged);
}

void ModeSwitch::select (int newIndex)
{
    const auto n = getNumSegments();
    if (n == 0)
        return;

    // The links learn of outside changes on the next tick; a selection made
    // before then must compare with the values as they are now.
    for (auto& b : bound)
        b.link->poll();

    // Must follow the polling, which can change index through showMatchingSegment().
    newIndex = juce::jlimit (0, n - 1, newIndex);
    if (newIndex == index)
        return;

    const auto& segment = segments[(size_t) newIndex];
    std::vector<Bound*> changing;
    for (const auto& setting : segment.settings)
    {
        auto* b = find (setting.paramId);
        // An exact comparison, stricter than the tolerance in matches(). The search in changing
        // keeps a parameter from being listed, and its gesture from being opened, twice.
        if (b->parameter->getValue() != b->parameter->convertTo0to1 (setting.value)
            && std::find (changing.begin(), changing.end(), b) == changing.end())
            changing.push_back (b);
    }

    // An earlier segment that matches the same values hides this one: nothing to send.
    if (changing.empty())
        return;

    // One step for the whole segment; a host sees the parameters' gestures
    // overlap, so it records the change as one.
    stateManager.beginUndoStep();
    {
        // The inner block ends the muting before showMatchingSegment() runs below; with writing
        // still set, that call would return at once and index would stay old.
        const juce::ScopedValueSetter<bool> quiet (writing, true);
        for (auto* b : changing)
            b->link->beginGesture();
        for (const auto& setting : segment.settings)
            find (setting.paramId)->link->setValueAsPartOfGesture (setting.value);
        // Closed in reverse, so the gestures nest: begin A, begin B, write, end B, end A. None
        // ends before all the values are written.
        for (auto it = changing.rbegin(); it != changing.rend(); ++it)
            (*it)->link->endGesture();
    }
    commitToUndoHistory (stateManager);
    // The callbacks were muted, so index is brought up to date here, from the actual values and
    // not from newIndex.
    showMatchingSegment();
}

void ModeSwitch::mouseDown (const juce::MouseEvent& e)
{
    if (const auto n = getNumSegments(); n > 0)
        select (ChoiceSwitch::segmentAt (e.x, getWidth(), n));
}

void ModeSwitch::mouseDrag (const juce::MouseEvent& e)
{
    mouseDown (e);
}

bool ModeSwitch::keyPressed (const juce::KeyPress& key)
{
    const auto n = getNumSegments();
    if (n == 0)
        return false;

    if (const auto target = segmentForKey (key, index, n))
    {
        select (*target);
        return true;
    }
    return false;
}

void ModeSwitch::focusGained (FocusChangeType)
{
    showFocus = true;
    repaint();
}

void ModeSwitch::focusLost (FocusChangeType)
{
    showFocus = false;
    repaint();
}

std::unique_ptr<juce::AccessibilityHandler> ModeSwitch::createAccessibilityHandler()
{
    return std::make_unique<ModeSwitchAccessibility> (*this);
}

void ModeSwitch::paint (juce::Graphics& g)
{
    if (getNumSegments() == 0)
        return;

    juce::StringArray texts;
    for (const auto& segment : segments)
        texts.add (segment.text);
    // An index of -1 paints the pill with no segment selected. Passing false picks the theme's
    // selectedFill over its accent colour.
    paintSegmentedPill (g, *this, theme, switchShadow, texts, index, false, showFocus);
}

//==============================================================================
SectionLabel::SectionLabel (const juce::String& t, const Theme& th)
    : text (t), theme (th)
{
    // Clicks pass through the label to whatever lies beneath it.
    setInterceptsMouseClicks (false, false);
}

void SectionLabel::paint (juce::Graphics& g)
{
    const auto width = (float) getWidth();
    const auto height = (float) getHeight();
    const auto font = displayFont (std::min (height * 0.85f, 12.5f));

    // The text keeps 8 pixels clear on each side; the rules take what is left
    // beyond a 4-pixel inset and are left out when that is too little.
    const auto textWidth = (int) std::ceil (compat::stringWidth (font, text));
    const auto reserved = (float) textWidth + 16.0f;

    g.setFont (font);
    g.setColour (theme.textSecondary);
    g.drawText (text, getLocalBounds(), juce::Justification::centred, true);

    // Example: width 200 and text 60 give reserved = 76 and rule = 62 - 4 = 58, so the rules cover
    // 0 to 58 and 142 to 200, each 12 pixels from the text at 70 to 130. At width 88 the rule
    // would be exactly 2 and is left out.
    const auto rule = (width - reserved) * 0.5f - 4.0f;
    if (rule > 2.0f)
    {
        g.setColour (theme.divider);
        g.fillRect (0.0f, height * 0.5f, rule, 1.0f);
        g.fillRect (width - rule, height * 0.5f, rule, 1.0f);
    }
}

} // namespace zeph::gui

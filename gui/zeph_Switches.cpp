#include "gui/zeph_Switches.h"

#include "gui/zeph_JuceCompat.h"
#include "gui/zeph_LookAndFeel.h"
#include "gui/zeph_Typography.h"

namespace zeph::gui
{

namespace
{

    constexpr auto tooltipProperty = "zephTooltip";

    /** Writes the parameter's new value into the state tree now, inside the undo
    transaction the link just opened. The tree otherwise follows on its own
    timer, and two quick clicks would land in one step or cancel out. */
    void commitToUndoHistory (core::StateManager& stateManager)
    {
        stateManager.apvts.copyState();
    }

} // namespace

//==============================================================================
class RoundToggleAccessibility final : public juce::AccessibilityHandler
{
public:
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
    if (stateManager.apvts.getParameter (paramId) != nullptr)
    {
        parameter = &stateManager.parameter (paramId);
        link = std::make_unique<ParameterLink> (
            *parameter, [this] (float v) { mirror (v); }, &stateManager.undoManager);
        link->sendInitialUpdate();
        setTitle (parameter->getName (64));
        setWantsKeyboardFocus (true);
    }
    else
    {
        setEnabled (false);
    }

    setMouseClickGrabsKeyboardFocus (false);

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

void RoundToggle::setOverridden (bool shouldBeOverridden, const juce::String& tooltipWhileOverridden)
{
    if (shouldBeOverridden == overridden)
        return;

    overridden = shouldBeOverridden;
    setTooltip (overridden && tooltipWhileOverridden.isNotEmpty() ? tooltipWhileOverridden : ownTooltip);
    repaint();
}

void RoundToggle::mirror (float plainValue)
{
    const auto nowOn = plainValue > 0.5f;
    if (nowOn == on)
        return;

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

    link->setValueAsCompleteGesture (on ? 0.0f : 1.0f);
    commitToUndoHistory (stateManager);
}

void RoundToggle::mouseUp (const juce::MouseEvent& e)
{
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
        g.setColour (hovered && isEnabled() ? theme.textSecondary : theme.outline);
        g.drawEllipse (box.reduced (0.5f), 1.2f);
    }

    g.setColour (on ? theme.textOnFill : theme.textSecondary);
    const auto glyphBox = box.reduced (0.3f * d);
    const auto centre = box.getCentre();
    const auto rho = std::max (0.4f * d, 0.0f) * 0.5f;

    if (icon == Icon::power)
    {
        juce::Path arc;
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
            return parameter != nullptr ? parameter->choices[owner.getIndex()] : juce::String();
        }

        void setValueAsString (const juce::String& newValue) override
        {
            if (parameter == nullptr)
                return;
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

    newIndex = juce::jlimit (0, n - 1, newIndex);
    if (newIndex == index)
        return;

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

    const auto code = key.getKeyCode();
    if (code == juce::KeyPress::leftKey || code == juce::KeyPress::upKey)
        select (index - 1);
    else if (code == juce::KeyPress::rightKey || code == juce::KeyPress::downKey)
        select (index + 1);
    else if (code == juce::KeyPress::homeKey)
        select (0);
    else if (code == juce::KeyPress::endKey)
        select (n - 1);
    else if (code == juce::KeyPress::spaceKey || code == juce::KeyPress::returnKey)
        select ((index + 1) % n);
    else
        return false;
    return true;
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

    const auto w = std::max ((float) getWidth() - 2.0f, 0.0f);
    const auto h = std::max ((float) getHeight() - 2.0f, 0.0f);
    const auto r = h * 0.5f;

    juce::Path pill;
    pill.addRoundedRectangle (1.0f, 1.0f, w, h, r);
    switchShadow.render (g, pill);
    g.setColour (theme.surface);
    g.fillPath (pill);
    g.setColour (theme.outline);
    g.drawRoundedRectangle (1.5f, 1.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f), r, 1.0f);

    const auto s = w / (float) n;
    const auto pillWidth = std::max (s - 4.0f, 0.0f);
    g.setColour (accentSelection ? theme.accent : theme.selectedFill);
    g.fillRoundedRectangle ((float) index * s + 3.0f, 3.0f, pillWidth, std::max (h - 4.0f, 0.0f), std::max (r - 2.0f, 0.0f));

    const auto textFor = [&] (int i) -> const juce::String& {
        return segmentTexts.size() == n ? segmentTexts[i] : parameter->choices[i];
    };

    // Every text fits the selected segment's pill with a margin on both sides
    // (the pill is centred on its segment, as the text is): a narrow switch
    // takes a smaller font rather than a pill that touches its text.
    constexpr float textMargin = 4.0f;
    constexpr float smallestFont = 7.0f;
    auto fontHeight = std::min (h * 0.55f, 12.0f);
    auto widest = 0.0f;
    for (int i = 0; i < n; ++i)
        widest = std::max (widest, compat::stringWidth (displayFont (fontHeight), textFor (i)));
    if (const auto room = pillWidth - 2.0f * textMargin; widest > room && widest > 0.0f)
        fontHeight = std::max (fontHeight * std::max (room, 0.0f) / widest, smallestFont);

    g.setFont (displayFont (fontHeight));
    for (int i = 0; i < n; ++i)
    {
        g.setColour (i == index ? theme.textOnFill : theme.textSecondary);
        g.drawText (textFor (i), juce::Rectangle<float> ((float) i * s + 1.0f, 1.0f, s, h), juce::Justification::centred, true);
    }

    if (showFocus)
    {
        juce::Path ring;
        ring.addRoundedRectangle (0.8f, 0.8f, w + 0.4f, h + 0.4f, r + 0.2f);
        drawFocusRing (g, ring, theme);
    }
}

//==============================================================================
SectionLabel::SectionLabel (const juce::String& t, const Theme& th)
    : text (t), theme (th)
{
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

    const auto rule = (width - reserved) * 0.5f - 4.0f;
    if (rule > 2.0f)
    {
        g.setColour (theme.divider);
        g.fillRect (0.0f, height * 0.5f, rule, 1.0f);
        g.fillRect (width - rule, height * 0.5f, rule, 1.0f);
    }
}

} // namespace zeph::gui

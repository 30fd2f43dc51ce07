#pragma once

#include "core/StateManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace zeph::test
{

/** A mouse event as the component would receive it, positions in its own coordinates. */
inline juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> position, juce::Point<float> downPosition,
                                 juce::ModifierKeys mods = {}, int clicks = 1, juce::Time time = juce::Time (0))
{
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &component, &component, time, downPosition, time, clicks, position != downPosition);
}

inline float normalisedValue (core::StateManager& state, const juce::String& id)
{
    return state.parameter (id).getValue();
}

inline float plainValue (core::StateManager& state, const juce::String& id)
{
    auto& p = state.parameter (id);
    return p.convertFrom0to1 (p.getValue());
}

inline void setNormalised (core::StateManager& state, const juce::String& id, float value)
{
    state.parameter (id).setValueNotifyingHost (value);
}

/** Writes pending parameter values into the value tree (and so into the undo
    history), as the value-tree state's own timer would. */
inline void flush (core::StateManager& state)
{
    state.apvts.copyState();
}

/** The number of undo steps: undoes everything and redoes it again. */
inline int countUndoSteps (core::StateManager& state)
{
    flush (state);
    int steps = 0;
    while (state.undoManager.undo())
        ++steps;
    for (int i = 0; i < steps; ++i)
        state.undoManager.redo();
    return steps;
}

/** What a host sees of a parameter's gestures and changes. */
struct GestureRecorder : juce::AudioProcessorParameter::Listener
{
    explicit GestureRecorder (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~GestureRecorder() override { parameter.removeListener (this); }

    void parameterValueChanged (int, float) override { ++changes; }
    void parameterGestureChanged (int, bool starting) override { gestures.push_back (starting); }

    juce::AudioProcessorParameter& parameter;
    int changes = 0;
    std::vector<bool> gestures;
};

/** Renders a component into an image at a display scale. */
inline juce::Image render (juce::Component& component, float scale = 1.0f)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, juce::roundToInt ((float) component.getWidth() * scale)),
                       juce::jmax (1, juce::roundToInt ((float) component.getHeight() * scale)), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    component.paintEntireComponent (g, true);
    return image;
}

} // namespace zeph::test

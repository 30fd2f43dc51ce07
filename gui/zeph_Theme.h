#pragma once

#include <juce_graphics/juce_graphics.h>

#include <tuple>

namespace zeph::gui
{

/** Every colour, corner radius, stroke width and shadow the toolkit draws with.

    A plain value: the editor shell builds one with makeTheme when the editor
    opens and every control copies it, so no control ever holds a reference
    into the shell's copy. Nothing changes a theme after it is built. */
struct Theme
{
    juce::Colour background;
    juce::Colour barBackground;
    juce::Colour wellBackground;
    juce::Colour divider;
    juce::Colour cardFill;
    juce::Colour curveFillBottom;
    juce::Colour curveFillTop;
    juce::Colour curveStroke;
    juce::Colour grid;
    juce::Colour slate;
    juce::Colour surface;
    juce::Colour outline;
    juce::Colour textPrimary;
    juce::Colour textSecondary;
    juce::Colour textDisabled;
    juce::Colour knobFaceTop;
    juce::Colour knobFaceBottom;
    juce::Colour knobRim;
    juce::Colour knobValueArc;
    juce::Colour knobPointer;
    juce::Colour knobTrack;
    juce::Colour selectedFill;
    juce::Colour accent;
    juce::Colour accentSoft;
    juce::Colour textOnFill;
    juce::Colour meterLow;
    juce::Colour meterMid;
    juce::Colour meterHot;
    juce::Colour clip;
    juce::Colour shadowColour;
    juce::Colour scrimFill;

    float radiusSmall = 6.0f;
    float radiusMedium = 10.0f;
    float radiusLarge = 14.0f;
    float arcThickness = 4.0f;

    juce::DropShadow knobShadowFar { juce::Colours::transparentBlack, 8, { 0, 2 } };
    juce::DropShadow knobShadowNear { juce::Colours::transparentBlack, 8, { 0, 2 } };
    juce::DropShadow controlShadow { juce::Colours::transparentBlack, 8, { 0, 2 } };
    juce::DropShadow liftShadow { juce::Colours::transparentBlack, 8, { 0, 2 } };
    juce::DropShadow popupShadow { juce::Colours::transparentBlack, 8, { 0, 2 } };

    bool operator== (const Theme&) const;
    bool operator!= (const Theme& other) const { return ! operator== (other); }
};

/** The light blue-grey theme with one plug-in's accent colour. */
Theme makeTheme (juce::Colour accent);

} // namespace zeph::gui

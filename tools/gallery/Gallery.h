#pragma once

// zeph-gallery: every piece of the GUI toolkit in every state on one sheet.
//
// The sheet is a stack of sections. A section lives in its own file
// (<Name>Section.cpp, picked up by the build's glob) and registers itself
// with a static SectionRegistration, so a new control adds a file and
// touches nothing else:
//
//     static const zeph::gallery::SectionRegistration knobs { 70, "Knob", [] (zeph::gallery::Context& context)
//     {
//         auto strip = std::make_unique<zeph::gallery::Strip> (context.theme);
//         strip->add ("normal", std::make_unique<zeph::gui::Knob> (context.state, "drive", ...), 90, 120);
//         return strip;
//     } };

#include "core/StateManager.h"
#include "gui/zeph_Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace zeph::gallery
{

/** What every section gets: the theme, and parameters to bind controls to.

    The state has "drive", "ceiling" (dB), "softness" (%), the choices "os"
    (off, 4x) at off and "os4x" at 4x, "mode" (soft, hard, tape) at hard, and
    the switches "bypass", "delta" (off) and "bypassOn", "deltaOn" (on), so
    that one control of each state can sit side by side. */
struct Context
{
    const gui::Theme& theme;
    core::StateManager& state;
    /** Width available to a section's content. */
    int width;
};

/** Just enough of a plug-in to own parameters that controls bind to. */
class ParameterHolder final : public juce::AudioProcessor
{
public:
    explicit ParameterHolder (juce::AudioProcessorValueTreeState::ParameterLayout layout)
        : state (*this, 1, std::move (layout))
    {
    }

    const juce::String getName() const override { return "zeph-gallery"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    core::StateManager state;
};

using SectionFactory = std::function<std::unique_ptr<juce::Component> (Context&)>;

struct Section
{
    int order;
    juce::String title;
    SectionFactory create;
};

/** Adds a section to the sheet; sections are stacked by order, then title. */
struct SectionRegistration
{
    SectionRegistration (int order, const juce::String& title, SectionFactory create);
};

std::vector<Section>& registeredSections();

/** A synthetic mouse event on a component, for showing hover and press looks headless. */
juce::MouseEvent mouseEventFor (juce::Component& component, juce::Point<float> position = {});

/** Puts a component in its keyboard-focus look without a window (headless
    components cannot take real focus). */
void showFocus (juce::Component& component);

/** A row of items, each with a caption underneath, wrapping into further
    rows when the width runs out. */
class Strip : public juce::Component
{
public:
    explicit Strip (const gui::Theme& theme, int width);

    /** Adds a component; the strip owns it. */
    juce::Component& add (const juce::String& caption, std::unique_ptr<juce::Component> item, int itemWidth, int itemHeight);

    /** Adds an area drawn by a function. */
    juce::Component& addPainter (const juce::String& caption, int itemWidth, int itemHeight,
                                 std::function<void (juce::Graphics&, juce::Rectangle<float>)> painter);

    void paint (juce::Graphics&) override;
    void resized() override {}

private:
    struct Item
    {
        juce::String caption;
        std::unique_ptr<juce::Component> component;
        juce::Rectangle<int> captionArea;
    };

    void place (Item& item, int itemWidth, int itemHeight);

    const gui::Theme& theme;
    std::vector<Item> items;
    int cursorX = 0, rowY = 0, rowHeight = 0;

    static constexpr int gap = 18, captionHeight = 16;
    static constexpr float captionFontHeight = 10.5f;
};

} // namespace zeph::gallery

// An open editor costs nothing while nothing happens: with audio stopped and
// no mouse it asks for no repaint at all, and with audio running only the
// meters and the curve view (for its clip read-out) ask, no faster than their
// timers tick. The editor's timers run on this thread's dispatch loop for the
// whole period; a counting image on every component sees each repaint request.

#include "RepaintCounter.h"

#include "gui/zeph_UiTick.h"
#include "plugins/zephclipper/editor/ClipCurveView.h"
#include "plugins/zephclipper/editor/Editor.h"
#include "plugins/zephclipper/Processor.h"
#include "support/ProcessorTestUtils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <map>
#include <set>
#include <typeinfo>
#include <vector>
#include <memory>
#include <thread>

namespace
{

using zeph::plugins::zephclipper::Editor;
using zeph::plugins::zephclipper::Processor;
using zeph::test::RepaintCounter;

constexpr int periodMs = 5000;

std::string describe (const std::map<const juce::Component*, int>& requesters)
{
    std::string text;
    for (const auto& [component, count] : requesters)
        text += std::string (typeid (*component).name()) + " \"" + component->getName().toStdString() + "\": "
                + std::to_string (count) + "\n";
    return text;
}

/** Puts the editor in a window of its own, as a host does: the meters only
    run while they are on screen. */
bool openOnScreen (juce::Component& editor)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        return false;
    editor.addToDesktop (0);
    editor.setVisible (true);
    return editor.isShowing();
}

/** Every component that asked for a repaint must be one of the allowed ones,
    or an ancestor that only passed their requests on (asked no more often
    than its allowed descendants did). */
std::vector<const juce::Component*> unexpectedRequesters (const RepaintCounter& counter,
                                                          const std::set<const juce::Component*>& allowed)
{
    std::vector<const juce::Component*> unexpected;
    for (const auto& [component, count] : counter.requesters())
    {
        if (allowed.count (component) != 0)
            continue;
        int passedOn = 0;
        for (const auto* a : allowed)
            if (component->isParentOf (a))
                passedOn += counter.requestsOf (*a);
        if (count > passedOn)
            unexpected.push_back (component);
    }
    return unexpected;
}

/** Runs this thread's message loop for a period, timers included. */
double runMessageLoopFor (int milliseconds)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto end = start + milliseconds;
    while (juce::Time::getMillisecondCounterHiRes() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (juce::jmax (1, (int) (end - juce::Time::getMillisecondCounterHiRes())));
    return juce::Time::getMillisecondCounterHiRes() - start;
}

TEST (EditorIdle, NoRepaintWithAudioStoppedAndNoMouse)
{
    Processor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    ASSERT_NE (dynamic_cast<Editor*> (editor.get()), nullptr);
    if (! openOnScreen (*editor))
        GTEST_SKIP() << "needs a display; CTest runs this under xvfb-run";

    RepaintCounter counter (*editor);
    // Opening draws once: the curve view's first tick, the meters' first fall to rest.
    runMessageLoopFor (1500);
    EXPECT_GT (counter.totalPaints(), 0) << "the window was drawn when it opened";
    counter.reset();

    runMessageLoopFor (periodMs);
    EXPECT_EQ (counter.totalRequests(), 0) << describe (counter.requesters());
    EXPECT_EQ (counter.totalPaints(), 0);
    // Everything the editor polls rides the one shared tick, and with nothing
    // moving it wakes the message thread only at its resting pace.
    EXPECT_EQ (juce::SharedResourcePointer<zeph::gui::UiTick>()->getIntervalMs(), zeph::gui::UiTick::restingIntervalMs);
}

TEST (EditorIdle, WithAudioRunningOnlyMetersAndCurveRepaint)
{
    Processor processor;
    ASSERT_TRUE (zeph::test::setMainLayout (processor, 2));
    zeph::test::setPlain (processor, "drive", 12.0f);
    processor.prepareToPlay (48000.0, 256);

    std::unique_ptr<juce::AudioProcessorEditor> created (processor.createEditorIfNeeded());
    auto* editor = dynamic_cast<Editor*> (created.get());
    ASSERT_NE (editor, nullptr);
    if (! openOnScreen (*editor))
        GTEST_SKIP() << "needs a display; CTest runs this under xvfb-run";

    // A groove-like signal at roughly real time: a beat every half second over
    // a quieter bed, so the meters move; the beat grows louder over the whole
    // run, so the clipping keeps deepening.
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        for (int block = 0; ! stop.load(); ++block)
        {
            const auto loud = (block % 94) < 10;
            const auto level = loud ? 0.2f + 0.6f * juce::jmin (1.0f, (float) block / 1100.0f) : 0.05f;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (ch, i, level * std::sin (0.07f * (float) (block * 256 + i) + (float) ch));
            processor.processBlock (buffer, midi);
            ++blocks;
            std::this_thread::sleep_for (std::chrono::microseconds (5333));
        }
    });

    RepaintCounter counter (*editor);
    runMessageLoopFor (1500);
    counter.reset();
    const auto elapsed = runMessageLoopFor (periodMs);
    EXPECT_EQ (juce::SharedResourcePointer<zeph::gui::UiTick>()->getIntervalMs(), zeph::gui::UiTick::activeIntervalMs)
        << "moving meters keep the tick at its active pace";
    stop = true;
    audio.join();
    ASSERT_GT (blocks.load(), 100);

    const std::set<const juce::Component*> allowed { editor->inputLevelMeter.get(), editor->outputLevelMeter.get(),
                                                     editor->curveView.get() };
    EXPECT_TRUE (unexpectedRequesters (counter, allowed).empty()) << "repaints:\n"
                                                                  << describe (counter.requesters());
    EXPECT_GT (counter.totalPaints(), 0);

    const auto inputRepaints = counter.requestsOf (*editor->inputLevelMeter);
    const auto outputRepaints = counter.requestsOf (*editor->outputLevelMeter);
    const auto curveRepaints = counter.requestsOf (*editor->curveView);
    EXPECT_GT (inputRepaints, 0);
    EXPECT_GT (outputRepaints, 0);
    EXPECT_GT (curveRepaints, 0) << "the clip read-out deepens with the growing beat";

    // At most one repaint per tick: 33 ms for the meters, 100 ms for the curve.
    EXPECT_LE (inputRepaints, (int) (elapsed / 33.0) + 1);
    EXPECT_LE (outputRepaints, (int) (elapsed / 33.0) + 1);
    EXPECT_LE (curveRepaints, (int) (elapsed / 100.0) + 1);
}

} // namespace

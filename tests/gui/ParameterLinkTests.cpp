/*
 * Checks how a link carries a parameter's value to a callback or a slider. Changes made on the
 * parameter itself wait until the link is polled, by hand or by the message loop, while changes
 * made through the link arrive at once and reach listeners between a gesture's start and end.
 * Where a thread plays the host, it is joined before the checks go on, so the plain variables
 * written by the callbacks need no lock.
 */
#include "gui/zeph_ParameterLink.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace
{

using zeph::gui::ParameterLink;
using zeph::gui::SliderParameterLink;

/** A parameter that records what a host would see of it. */
struct RecordingParameter : juce::AudioParameterFloat
{
    // The linear range makes expected values easy to derive: normalised 0.25 is 6, 0.5 is 12 and
    // 1.0 is 24.
    RecordingParameter()
        : juce::AudioParameterFloat (juce::ParameterID { "drive", 1 }, "Drive", juce::NormalisableRange<float> (0.0f, 24.0f), 0.0f)
    {
    }
};

// Gesture starts are stored as true and ends as false, so one complete gesture adds the pair true,
// false.
struct HostRecorder : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float) override { ++changes; }
    void parameterGestureChanged (int, bool starting) override { gestures.push_back (starting); }
    int changes = 0;
    std::vector<bool> gestures;
};

TEST (ParameterLink, OutsideChangesArriveOnlyWhenPolled)
{
    RecordingParameter parameter;
    std::vector<float> seen;
    ParameterLink link (parameter, [&] (float v) { seen.push_back (v); });

    link.sendInitialUpdate();
    ASSERT_EQ (seen, std::vector<float> { 0.0f });

    // A host automating from another thread: nothing is called there.
    std::thread host ([&] { parameter.setValueNotifyingHost (0.5f); });
    host.join();
    EXPECT_EQ (seen.size(), 1u);

    link.poll();
    ASSERT_EQ (seen.size(), 2u);
    EXPECT_FLOAT_EQ (seen.back(), 12.0f);

    // An unchanged value costs nothing.
    link.poll();
    EXPECT_EQ (seen.size(), 2u);
}

TEST (ParameterLink, EveryLinkIsPolledByTheMessageLoop)
{
    RecordingParameter drive, ceiling;
    float seenDrive = 0.0f, seenCeiling = 0.0f;
    ParameterLink driveLink (drive, [&] (float v) { seenDrive = v; });
    auto ceilingLink = std::make_unique<ParameterLink> (ceiling, [&] (float v) { seenCeiling = v; });

    std::thread host ([&] {
        drive.setValueNotifyingHost (0.25f);
        ceiling.setValueNotifyingHost (1.0f);
    });
    host.join();

    // Runs the message loop in 5 ms slices until the condition holds or five seconds have passed.
    // The condition is tested once more at the end, so success in the last slice still counts.
    const auto runUntil = [] (auto done) {
        const auto giveUpAt = juce::Time::getMillisecondCounter() + 5000;
        while (! done() && juce::Time::getMillisecondCounter() < giveUpAt)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        return done();
    };
    EXPECT_TRUE (runUntil ([&] { return seenDrive == 6.0f && seenCeiling == 24.0f; }));

    // A deleted link leaves the others polled.
    ceilingLink.reset();
    drive.setValueNotifyingHost (0.5f);
    EXPECT_TRUE (runUntil ([&] { return seenDrive == 12.0f; }));
}

TEST (ParameterLink, OwnChangesAreGesturesAndArriveAtOnce)
{
    RecordingParameter parameter;
    HostRecorder host;
    parameter.addListener (&host);
    juce::UndoManager undo;
    std::vector<float> seen;
    ParameterLink link (
        parameter, [&] (float v) { seen.push_back (v); }, &undo);

    // No initial update was sent, so 6 is the first value the callback sees.
    link.setValueAsCompleteGesture (6.0f);
    ASSERT_EQ (seen, std::vector<float> { 6.0f });
    EXPECT_EQ (host.gestures, (std::vector<bool> { true, false }));

    // Setting the value it already has is no gesture at all.
    link.setValueAsCompleteGesture (6.0f);
    EXPECT_EQ (host.gestures.size(), 2u);
    EXPECT_EQ (host.changes, 1);

    link.beginGesture();
    link.setValueAsPartOfGesture (9.0f);
    // Two values within one gesture: changes rise from 1 to 3, but only one more start and end
    // pair is recorded.
    link.setValueAsPartOfGesture (12.0f);
    link.endGesture();
    EXPECT_EQ (seen, (std::vector<float> { 6.0f, 9.0f, 12.0f }));
    EXPECT_EQ (host.gestures, (std::vector<bool> { true, false, true, false }));
    EXPECT_EQ (host.changes, 3);

    // The recorder is destroyed before the parameter, which must not keep a pointer to it.
    parameter.removeListener (&host);
}

TEST (SliderParameterLink, SliderAndParameterFollowEachOther)
{
    juce::AudioParameterFloat parameter (juce::ParameterID { "ceiling", 1 }, "Ceiling",
                                         juce::NormalisableRange<float> (-24.0f, 0.0f, 0.1f), -0.3f);
    juce::Slider slider;
    HostRecorder host;
    parameter.addListener (&host);
    SliderParameterLink link (parameter, slider);

    EXPECT_NEAR (slider.getValue(), -0.3, 1e-6);
    EXPECT_EQ (slider.getMinimum(), -24.0);
    EXPECT_EQ (slider.getMaximum(), 0.0);
    EXPECT_EQ (host.changes, 0) << "following the parameter must not set it";

    // The synchronous notification reaches the parameter before this returns, so no message loop
    // is needed.
    slider.setValue (-6.0, juce::sendNotificationSync);
    EXPECT_NEAR (parameter.get(), -6.0f, 1e-4f);

    // The host's side takes normalised values: -12 in -24 to 0 is 0.5.
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (-12.0f));
    link.getLink().poll();
    EXPECT_NEAR (slider.getValue(), -12.0, 1e-4);
    // AudioParameterFloat's own getText is private, so the call goes through the base class.
    const juce::AudioProcessorParameter& asHostSeesIt = parameter;
    EXPECT_EQ (slider.getTextFromValue (-12.0), asHostSeesIt.getText (parameter.convertTo0to1 (-12.0f), 0));

    parameter.removeListener (&host);
}

} // namespace

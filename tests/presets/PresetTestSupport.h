#pragma once

#include "core/PresetManager.h"
#include "core/ProcessorBase.h"
#include "support/ProcessorTestUtils.h"
#include "support/ScopedUserFolders.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>

namespace zeph::test
{

/** Counts what the host would hear: value changes and gestures. */
struct HostSpy : juce::AudioProcessorListener
{
    explicit HostSpy (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~HostSpy() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++valueChanges; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestureBegins; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++gestureEnds; }

    void reset() { valueChanges = gestureBegins = gestureEnds = 0; }

    juce::AudioProcessor& processor;
    int valueChanges = 0;
    int gestureBegins = 0;
    int gestureEnds = 0;
};

/** Counts change messages once the pending ones have been delivered. */
struct ChangeCounter : juce::ChangeListener
{
    explicit ChangeCounter (core::PresetManager& m) : manager (m) { manager.addChangeListener (this); }
    ~ChangeCounter() override { manager.removeChangeListener (this); }

    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }

    /** Delivers what is pending and returns how many messages arrived since the last call. */
    int take()
    {
        manager.dispatchPendingMessages();
        return std::exchange (count, 0);
    }

    core::PresetManager& manager;
    int count = 0;
};

} // namespace zeph::test

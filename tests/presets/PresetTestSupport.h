#pragma once

#include "core/PresetManager.h"
#include "core/ProcessorBase.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <unistd.h>

namespace zeph::test
{

/** A private per-process home for the test: the per-user folders point into a fresh
    temporary directory, so no test ever sees or touches the developer's real ones. */
class ScopedUserFolders
{
public:
    ScopedUserFolders()
        : root (juce::File::getSpecialLocation (juce::File::tempDirectory)
                    .getNonexistentChildFile ("zeph-presets-" + juce::String ((int) ::getpid()), "", false))
    {
        root.createDirectory();
        remember ("XDG_CONFIG_HOME");
        remember ("HOME");
        ::setenv ("XDG_CONFIG_HOME", configHome().getFullPathName().toRawUTF8(), 1);
        ::setenv ("HOME", root.getChildFile ("home").getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedUserFolders()
    {
        for (const auto& [name, value] : saved)
        {
            if (value.has_value())
                ::setenv (name.c_str(), value->c_str(), 1);
            else
                ::unsetenv (name.c_str());
        }
        root.deleteRecursively();
    }

    juce::File configHome() const { return root.getChildFile ("config"); }
    juce::File presetFolder (const juce::String& pluginName = "ZephClipper") const
    {
        return configHome().getChildFile ("Zeph Audio").getChildFile (pluginName).getChildFile ("Presets");
    }

    const juce::File root;

private:
    void remember (const std::string& name)
    {
        const auto* value = std::getenv (name.c_str());
        saved[name] = value != nullptr ? std::optional<std::string> (value) : std::nullopt;
    }

    std::map<std::string, std::optional<std::string>> saved;
};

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

inline juce::RangedAudioParameter& parameter (core::ProcessorBase& processor, const juce::String& id)
{
    auto* p = processor.getStateManager().apvts.getParameter (id);
    if (p == nullptr)
        throw std::runtime_error ("no parameter " + id.toStdString());
    return *p;
}

inline float plain (core::ProcessorBase& processor, const juce::String& id)
{
    auto& p = parameter (processor, id);
    return p.convertFrom0to1 (p.getValue());
}

inline void setPlain (core::ProcessorBase& processor, const juce::String& id, float value)
{
    auto& p = parameter (processor, id);
    p.setValueNotifyingHost (p.convertTo0to1 (value));
}

} // namespace zeph::test

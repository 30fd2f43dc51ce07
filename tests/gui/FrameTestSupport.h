#pragma once

#include "core/ParameterFactory.h"
#include "core/ProcessorBase.h"

#include <juce_events/juce_events.h>

#include <functional>

namespace zeph::test
{

/** A plug-in of the framework other than the clipper: a "delta" switch (unless
    told otherwise), a name and version of its own, no factory presets. */
struct DeltaProcessor : core::ProcessorBase
{
    explicit DeltaProcessor (juce::String name = "DeltaThing", bool withDelta = true)
        : core::ProcessorBase ({ std::move (name), "2.3.4", 1, false }, makeParameters (withDelta))
    {
    }

    static ParameterList makeParameters (bool withDelta)
    {
        ParameterList parameters;
        if (withDelta)
            parameters.push_back (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "delta", 1 }, "Delta", false));
        parameters.push_back (core::ParameterFactory::makeDb ("gain", 1, "Gain", -12.0f, 12.0f, 0.0f));
        return parameters;
    }

    void prepareDsp (double, int) override {}
    void processDsp (juce::AudioBuffer<float>&) override {}
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
};

/** Runs the message loop until the condition holds; false if it still does not
    after a generous limit (a failing test, not a timing assumption). */
inline bool runMessagesUntil (const std::function<bool()>& condition, int limitMs = 10000)
{
    const auto start = juce::Time::getMillisecondCounter();
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() - start > (juce::uint32) limitMs)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

} // namespace zeph::test

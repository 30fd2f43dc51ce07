#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace zeph::core
{

/** One parameter setting of a preset: the plain value in the parameter's own unit. */
struct FactoryValue
{
    juce::String paramId;
    float value = 0.0f;
};

/** A preset compiled into a plug-in. Parameters it does not list load at their defaults. */
struct FactoryPreset
{
    juce::String name;
    std::vector<FactoryValue> values;
};

} // namespace zeph::core

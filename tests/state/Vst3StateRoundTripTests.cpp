/*
 * Loads the built VST3 through JUCE's hosting classes and checks that a saved project brings every
 * parameter back. One instance is moved off its defaults and saved, a second restores that state,
 * and a third restores what the second saves, each compared by name with the first one's snapshot.
 */
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace
{

std::unique_ptr<juce::AudioPluginInstance> loadVst3 (juce::AudioPluginFormatManager& manager)
{
    juce::OwnedArray<juce::PluginDescription> types;
    for (auto* format : manager.getFormats())
        if (format->getName() == "VST3")
            format->findAllTypesForFile (types, ZEPH_VST3_BUNDLE);
    // Exactly one plugin is expected in the bundle; none or several gives null, which callers must
    // check.
    if (types.size() != 1)
        return nullptr;

    juce::String error;
    return manager.createPluginInstance (*types[0], 48000.0, 512, error);
}

/** Host-side view of every parameter: name to normalised value and text. */
std::map<juce::String, std::pair<float, juce::String>> snapshot (juce::AudioPluginInstance& plugin)
{
    std::map<juce::String, std::pair<float, juce::String>> values;
    for (auto* p : plugin.getParameters())
        values[p->getName (100)] = { p->getValue(), p->getCurrentValueAsText() };
    return values;
}

void expectSameParameters (juce::AudioPluginInstance& plugin,
                           const std::map<juce::String, std::pair<float, juce::String>>& expected)
{
    const auto actual = snapshot (plugin);
    // Equal sizes plus every expected name being found mean that both maps hold the same names.
    ASSERT_EQ (actual.size(), expected.size());
    for (const auto& [name, value] : expected)
    {
        SCOPED_TRACE (name);
        ASSERT_EQ (actual.count (name), 1u);
        EXPECT_NEAR (actual.at (name).first, value.first, 1.0e-5f);
        EXPECT_EQ (actual.at (name).second, value.second);
    }
}

TEST (Vst3HostState, ProjectRoundTripRestoresEveryParameter)
{
    juce::AudioPluginFormatManager manager;
    manager.addDefaultFormats();

    auto first = loadVst3 (manager);
    ASSERT_NE (first, nullptr) << ZEPH_VST3_BUNDLE;
    // The targets below are indexed in parameter order, so this count keeps the index inside the
    // array.
    ASSERT_EQ (first->getParameters().size(), 8);

    // Move every parameter away from its default, as automation from the host would.
    const float targets[] = { 0.4f, 0.25f, 0.9f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f };
    int index = 0;
    for (auto* p : first->getParameters())
    {
        ASSERT_NE (p->getValue(), targets[index]) << p->getName (100) << " must change";
        p->setValueNotifyingHost (targets[index++]);
    }
    // Later checks use what the plugin reports after the changes, not the targets, so any snapping
    // to steps is already in the numbers.
    const auto saved = snapshot (*first);

    juce::MemoryBlock project;
    first->getStateInformation (project);
    ASSERT_GT (project.getSize(), 0u);

    auto second = loadVst3 (manager);
    ASSERT_NE (second, nullptr);
    // Without this difference the comparison after the restore could pass even if the restore did
    // nothing.
    EXPECT_NE (snapshot (*second), saved) << "a new instance starts from the defaults";

    second->setStateInformation (project.getData(), (int) project.getSize());

    expectSameParameters (*second, saved);
    EXPECT_EQ (second->getBypassParameter()->getValue(), 1.0f);

    // The host gets the same state back from the restored instance.
    juce::MemoryBlock again;
    second->getStateInformation (again);
    auto third = loadVst3 (manager);
    ASSERT_NE (third, nullptr);
    third->setStateInformation (again.getData(), (int) again.getSize());
    expectSameParameters (*third, saved);
}

} // namespace

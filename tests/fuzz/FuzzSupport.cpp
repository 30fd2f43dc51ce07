#include "FuzzSupport.h"

#include "support/ScopedUserFolders.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace zeph::fuzz
{
namespace
{
    // Both live until the process ends and are never destroyed: libFuzzer leaves
    // through exit(), after JUCE's own static shutdown list is already gone.
    // Held in globals so that LeakSanitizer sees them as reachable, not leaked.
    test::ScopedUserFolders* privateHome = nullptr;
    juce::ScopedJuceInitialiser_GUI* juceRuntime = nullptr;
    plugins::zephclipper::Processor* theProcessor = nullptr;
    constexpr int blockSize = 256;

    [[noreturn]] void fail (const char* after, const juce::String& what)
    {
        std::fprintf (stderr, "\n*** insane processor after %s: %s\n", after, what.toRawUTF8());
        std::abort();
    }
} // namespace

void initialiseOnce()
{
    if (theProcessor != nullptr)
        return;

    // The same private home as the test suite's; never removed, like the
    // processor, since libFuzzer leaves through exit().
    privateHome = new test::ScopedUserFolders();
    if (! privateHome->isValid())
    {
        std::fprintf (stderr, "cannot create a private home folder; not fuzzing in the user's own\n");
        std::abort();
    }

    juceRuntime = new juce::ScopedJuceInitialiser_GUI();
    theProcessor = new plugins::zephclipper::Processor();
    theProcessor->prepareToPlay (48000.0, blockSize);
}

plugins::zephclipper::Processor& processor()
{
    return *theProcessor;
}

void checkProcessorIsSane (const char* after)
{
    auto& p = processor();
    auto& state = p.getStateManager();

    for (auto* parameter : p.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr)
            fail (after, "a parameter that is not ranged");

        const auto id = ranged->getParameterID();
        const auto normalised = ranged->getValue();
        if (! std::isfinite (normalised) || normalised < 0.0f || normalised > 1.0f)
            fail (after, id + " normalised " + juce::String (normalised));

        const auto raw = state.apvts.getRawParameterValue (id)->load();
        const auto& range = ranged->getNormalisableRange();
        if (! std::isfinite (raw) || raw < range.start || raw > range.end)
            fail (after, id + " raw " + juce::String (raw));
    }

    const auto scale = state.editorScale.load();
    if (! std::isfinite (scale))
        fail (after, "editor scale " + juce::String (scale));

    // Whatever the state says, the audio must stay bounded: a full-scale square
    // wave driven as hard as the parameters allow never leaves the largest
    // ceiling by more than the oversampling filters' overshoot.
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (int block = 0; block < 4; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (ch, i, ((i / 37) % 2 == 0) ? 1.0f : -1.0f);

        p.processBlock (buffer, midi);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                if (const auto y = buffer.getSample (ch, i); ! std::isfinite (y) || std::abs (y) > 4.0f)
                    fail (after, "output sample " + juce::String (y));
    }
}

std::vector<float> installedValues()
{
    auto& p = processor();
    auto& state = p.getStateManager();
    std::vector<float> values;
    for (auto* parameter : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            values.push_back (state.apvts.getRawParameterValue (ranged->getParameterID())->load());
    values.push_back (state.editorScale.load());
    return values;
}

void checkValuesAreStill (const std::vector<float>& expected, const char* after)
{
    const auto values = installedValues();
    if (values.size() != expected.size())
        fail (after, "a different number of values");

    // Bit for bit: a state that comes back even slightly different drifts a
    // little further with every save of the host's project.
    for (std::size_t i = 0; i < values.size(); ++i)
        if (std::memcmp (&values[i], &expected[i], sizeof (float)) != 0)
            fail (after, "value " + juce::String ((int) i) + " was " + juce::String (expected[i], 9) + ", is "
                             + juce::String (values[i], 9));
}

} // namespace zeph::fuzz

/*
 * Checks that a preset applied from outside to a hosted VST3 ends at the same parameter values as
 * the plug-in's own preset load, and that the command-line render tool gives the same audio for a
 * preset as for the equivalent options. The fixture holds two instances, the bundle loaded in a
 * host and an in-process Processor as reference. Both are moved to the same start, PresetApplier
 * then works on the first and the preset manager on the second, and their normalised values are
 * compared. The render test runs the tool as a child process and compares whole output files.
 */
#include "PresetTestSupport.h"

#include "plugins/zephclipper/Processor.h"
#include "tools/common/PresetApplier.h"
#include "tools/common/TestClip.h"

#include <gtest/gtest.h>

namespace
{
using zeph::plugins::zephclipper::Processor;
using zeph::tools::PluginHost;
using zeph::tools::PresetApplier;

class PresetApplierTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on with a
        // host that has no plug-in.
        ASSERT_TRUE (host.load (ZEPH_VST3_BUNDLE, PluginHost::Format::vst3, 48000.0, 512)) << host.getLastError();
        folders.presetFolder().createDirectory();
    }

    // Moves every parameter of both the hosted plug-in and the in-process reference the same way.
    void moveBoth (float drive, float ceiling, float softness, float os, float bypass)
    {
        for (auto [id, value] : { std::pair { "drive", drive }, std::pair { "ceiling", ceiling },
                                  std::pair { "softness", softness }, std::pair { "os", os }, std::pair { "bypass", bypass } })
        {
            zeph::test::setPlain (reference, id, value);
            // The reference has just converted the plain value, so its normalised value is passed
            // on and both sides share one conversion.
            host.findParameter (id)->setValueNotifyingHost (zeph::test::rangedParameter (reference, id).getValue());
        }
    }

    // The hosted plug-in must end where the plug-in's own preset load puts the reference.
    void expectSameAsReference()
    {
        // guard and delta are included although moveBoth leaves them alone and no preset used here
        // lists them: a load that disturbed them on one side would show.
        for (const auto* id : { "drive", "ceiling", "softness", "os", "guard", "delta", "bypass" })
            EXPECT_NEAR (host.findParameter (id)->getValue(), zeph::test::rangedParameter (reference, id).getValue(), 1.0e-6f) << id;
    }

    // Declared first, so the folders are set up before the host and the reference, and are
    // destroyed after them.
    zeph::test::ScopedUserFolders folders;
    PluginHost host;
    Processor reference;
};

TEST_F (PresetApplierTest, FactoryAndUserPresetsLandLikeAnInPluginLoad)
{
    // Mixes a bypass entry, a drive that is not a number and a softness of 140. The expected
    // outcome is not spelled out here; it is whatever the reference ends with.
    folders.presetFolder().getChildFile ("Odd One.zephpreset").replaceWithText ("<PARAMS><PARAM id=\"bypass\" value=\"0\"/><PARAM id=\"drive\" value=\"nan\"/>"
                                                                                "<PARAM id=\"softness\" value=\"140\"/><PARAM id=\"os\" value=\"0\"/></PARAMS>");
    // The same preset is put in two places: outside the preset folder, to be opened by its path,
    // and inside it, so that the reference can load it by name.
    const auto pathFile = folders.root.getChildFile ("elsewhere/Shared.zephpreset");
    ASSERT_TRUE (pathFile.getParentDirectory().createDirectory());
    ASSERT_TRUE (pathFile.replaceWithText ("<PARAMS><PARAM id=\"ceiling\" value=\"-7.25\"/></PARAMS>"));
    ASSERT_TRUE (pathFile.copyFileTo (folders.presetFolder().getChildFile ("Shared.zephpreset")));

    // argument goes to PresetApplier and presetName to the reference's preset manager; they differ
    // only for the preset given by path.
    struct Case
    {
        juce::String argument, presetName;
    };
    const Case cases[] = {
        { "Drums - Smash", "Drums - Smash" },
        { "Creative - Lo-Fi Crunch", "Creative - Lo-Fi Crunch" },
        { "Odd One", "Odd One" },
        { pathFile.getFullPathName(), "Shared" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.argument);
        // Bypass starts on, so the check at the end of the loop would catch the bypass of 0 in Odd
        // One being applied.
        moveBoth (23.0f, -20.0f, 3.0f, 1.0f, 1.0f);

        juce::String error;
        const auto values = PresetApplier::resolve (c.argument, error);
        ASSERT_TRUE (values.has_value()) << error;
        ASSERT_TRUE (PresetApplier::apply (host, *values, error)) << error;
        ASSERT_TRUE (reference.getPresetManager().loadPreset (c.presetName));
        expectSameAsReference();
        EXPECT_EQ (host.findParameter ("bypass")->getValue(), 1.0f);
    }
}

TEST_F (PresetApplierTest, UnknownOrUnreadablePresetsAreReported)
{
    folders.presetFolder().getChildFile ("Broken.zephpreset").replaceWithText ("<PARAMS>");
    // A name that exists nowhere, a user file whose root element is never closed, and a factory
    // name in the wrong case, which shows that the lookup is case-sensitive.
    for (const auto* argument : { "No Such Preset", "Broken", "drums - smash" })
    {
        SCOPED_TRACE (argument);
        juce::String error;
        EXPECT_FALSE (PresetApplier::resolve (argument, error).has_value());
        EXPECT_TRUE (error.isNotEmpty());
    }
}

// An exitCode of -1 means the tool could not be started; output then holds the command that was
// tried.
struct ToolRun
{
    int exitCode;
    juce::String output;
};

ToolRun runRenderTool (const juce::StringArray& arguments)
{
    juce::StringArray command { ZEPH_RENDER_TOOL };
    command.addArray (arguments);
    juce::ChildProcess process;
    if (! process.start (command))
        return { -1, "could not start " + command.joinIntoString (" ") };
    // Read to the end before waiting: a child that fills its output pipe stops until someone reads
    // it, so waiting first could stall both. The 60-second limit covers only the wait that
    // follows.
    const auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    return { (int) process.getExitCode(), output };
}

TEST (RenderToolPreset, RendersExactlyLikeTheSameSettingsGivenByHand)
{
    zeph::test::ScopedUserFolders folders;
    const auto input = folders.root.getChildFile ("in.wav");
    juce::String error;
    ASSERT_TRUE (zeph::tools::TestClip::write (input, 48000.0, 1.0, error)) << error;
    folders.presetFolder().createDirectory();
    // The tool looks this preset up by name from its own process, so the folder set-up has to hold
    // for child processes too.
    folders.presetFolder().getChildFile ("Mine.zephpreset").replaceWithText ("<PARAMS><PARAM id=\"drive\" value=\"15\"/><PARAM id=\"os\" value=\"0\"/></PARAMS>");

    const juce::String plugin = ZEPH_VST3_BUNDLE;
    // Runs the tool once and returns the bytes of the output file with the printed text. The exit
    // code check is not fatal, so a run that wrote no file still returns, with an empty block.
    const auto render = [&] (const juce::String& name, const juce::StringArray& options) {
        const auto output = folders.root.getChildFile (name + ".wav");
        juce::StringArray arguments { input.getFullPathName(), output.getFullPathName(), "--plugin", plugin };
        arguments.addArray (options);
        const auto run = runRenderTool (arguments);
        EXPECT_EQ (run.exitCode, 0) << run.output;
        juce::MemoryBlock audio;
        output.loadFileAsData (audio);
        return std::pair { audio, run.output };
    };

    const auto [smash, smashText] = render ("smash", { "--preset", "Drums - Smash" });
    // The values of the bank's Drums - Smash row, with its os of 1 written as 4x.
    const auto [byHand, byHandText] = render ("by-hand", { "--drive", "9", "--ceiling", "-0.3", "--softness", "10", "--os", "4x" });
    // Two empty blocks would also compare equal, so the size is checked first.
    ASSERT_GT (smash.getSize(), 1000u);
    EXPECT_TRUE (smash == byHand);
    EXPECT_TRUE (smashText.contains ("preset:                 Drums - Smash")) << smashText;

    // A user preset by name leaves everything it does not list at its default; options after it win.
    const auto [mine, mineText] = render ("mine", { "--preset", "Mine", "--softness", "30" });
    // Mine sets drive 15 and os 0. Ceiling stays at its default of -0.3, and the later option
    // replaces the default softness of 20 with 30.
    const auto [mineByHand, mineByHandText] =
        render ("mine-by-hand", { "--drive", "15", "--ceiling", "-0.3", "--softness", "30", "--os", "off" });
    ASSERT_GT (mine.getSize(), 1000u) << mineText;
    EXPECT_TRUE (mine == mineByHand) << mineText;

    // A preset that cannot be found has its own exit code and must leave no output file that could
    // be taken for a result.
    const auto missing = runRenderTool ({ input.getFullPathName(), folders.root.getChildFile ("x.wav").getFullPathName(),
                                          "--plugin", plugin, "--preset", "No Such Preset" });
    EXPECT_EQ (missing.exitCode, 2);
    EXPECT_TRUE (missing.output.contains ("No Such Preset")) << missing.output;
    EXPECT_FALSE (folders.root.getChildFile ("x.wav").exists());
}

} // namespace

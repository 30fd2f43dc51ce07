#include "PresetTestSupport.h"

#include "plugins/zephclipper/Processor.h"
#include "tools/common/PresetApplier.h"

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
            host.findParameter (id)->setValueNotifyingHost (zeph::test::parameter (reference, id).getValue());
        }
    }

    // The hosted plug-in must end where the plug-in's own preset load puts the reference.
    void expectSameAsReference()
    {
        for (const auto* id : { "drive", "ceiling", "softness", "os", "bypass" })
            EXPECT_NEAR (host.findParameter (id)->getValue(), zeph::test::parameter (reference, id).getValue(), 1.0e-6f) << id;
    }

    zeph::test::ScopedUserFolders folders;
    PluginHost host;
    Processor reference;
};

TEST_F (PresetApplierTest, FactoryAndUserPresetsLandLikeAnInPluginLoad)
{
    folders.presetFolder().getChildFile ("Odd One.zephpreset")
        .replaceWithText ("<PARAMS><PARAM id=\"bypass\" value=\"0\"/><PARAM id=\"drive\" value=\"nan\"/>"
                          "<PARAM id=\"softness\" value=\"140\"/><PARAM id=\"os\" value=\"0\"/></PARAMS>");
    const auto pathFile = folders.root.getChildFile ("elsewhere/Shared.zephpreset");
    ASSERT_TRUE (pathFile.getParentDirectory().createDirectory());
    ASSERT_TRUE (pathFile.replaceWithText ("<PARAMS><PARAM id=\"ceiling\" value=\"-7.25\"/></PARAMS>"));
    ASSERT_TRUE (pathFile.copyFileTo (folders.presetFolder().getChildFile ("Shared.zephpreset")));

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
    for (const auto* argument : { "No Such Preset", "Broken", "drums - smash" })
    {
        SCOPED_TRACE (argument);
        juce::String error;
        EXPECT_FALSE (PresetApplier::resolve (argument, error).has_value());
        EXPECT_TRUE (error.isNotEmpty());
    }
}

} // namespace

/*
 * Inspects the finished plug-in bundles from the outside and pins what a host learns about them,
 * such as name, vendor, category, channel counts and bypass parameter. The JUCE-based tests scan a
 * bundle through a format manager and read the resulting description, and one goes on to create
 * instances from it. The factory test leaves out JUCE's hosting code and loads the VST3 binary
 * itself, through a small owner class that handles module entry and exit. Bundle paths arrive as
 * compile-time macros, so the bundles must be built before the tests run.
 */
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <dlfcn.h>

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wunused-parameter", "-Wnon-virtual-dtor", "-Wshadow")
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/vsttypes.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <memory>
#include <set>

namespace
{

const juce::File vst3Bundle { ZEPH_VST3_BUNDLE };

// Matches the format's exact name and gives nullptr when the manager has no such format. The
// pointer belongs to the manager and must not outlive it.
juce::AudioPluginFormat* findFormat (juce::AudioPluginFormatManager& manager, const juce::String& name)
{
    for (auto* format : manager.getFormats())
        if (format->getName() == name)
            return format;
    return nullptr;
}

TEST (PluginIdentity, Vst3DescriptionAsAHostSeesIt)
{
    ASSERT_TRUE (vst3Bundle.isDirectory()) << vst3Bundle.getFullPathName();

    juce::AudioPluginFormatManager manager;
    manager.addDefaultFormats();
    auto* format = findFormat (manager, "VST3");
    ASSERT_NE (format, nullptr);

    juce::OwnedArray<juce::PluginDescription> types;
    format->findAllTypesForFile (types, vst3Bundle.getFullPathName());
    // A fatal check, because types[0] is dereferenced next and OwnedArray gives nullptr for an
    // index out of range.
    ASSERT_EQ (types.size(), 1);

    const auto& d = *types[0];
    EXPECT_EQ (d.name, "ZephClipper");
    EXPECT_EQ (d.manufacturerName, "Zeph Audio");
    EXPECT_EQ (d.version, ZEPH_VERSION) << "the CMake project's version";
    EXPECT_EQ (d.category, "Fx|Distortion") << "JUCE shows a VST3 plug-in's sub-categories";
    EXPECT_FALSE (d.isInstrument);
    EXPECT_EQ (d.numInputChannels, 2);
    EXPECT_EQ (d.numOutputChannels, 2);
    EXPECT_EQ (d.pluginFormatName, "VST3");
}

TEST (PluginIdentity, HostBypassIsOurBypassParameter)
{
    juce::AudioPluginFormatManager manager;
    manager.addDefaultFormats();
    juce::OwnedArray<juce::PluginDescription> types;
    findFormat (manager, "VST3")->findAllTypesForFile (types, vst3Bundle.getFullPathName());
    ASSERT_EQ (types.size(), 1);

    juce::String error;
    auto instance = manager.createPluginInstance (*types[0], 48000.0, 512, error);
    ASSERT_NE (instance, nullptr) << error;

    EXPECT_EQ (instance->getName(), "ZephClipper");

    // The wrapper adds no bypass of its own: the host's switch is the last
    // of our eight parameters.
    const auto& parameters = instance->getParameters();
    ASSERT_EQ (parameters.size(), 8);
    auto* bypass = instance->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    // Compares addresses: the bypass must be the very object at index 7, not just another
    // parameter with the same name.
    EXPECT_EQ (bypass, parameters.getLast());
    EXPECT_EQ (bypass->getName (100), "Bypass");

    // Two instances of the module can live side by side.
    auto second = manager.createPluginInstance (*types[0], 48000.0, 512, error);
    EXPECT_NE (second, nullptr) << error;
}

/** The module's factory, read directly the way a VST3 host enumerates it. */
class Vst3Module
{
public:
    // Loads the library, enters the module, then asks for the factory, in that order. If dlopen
    // fails the members keep their defaults, so the destructor has nothing to undo.
    Vst3Module()
    {
        const auto binary = vst3Bundle.getChildFile ("Contents/x86_64-linux/ZephClipper.so");
        // RTLD_NOW resolves the module's undefined symbols at load, so a missing one fails here
        // and not at a later call. RTLD_LOCAL keeps its symbols from satisfying libraries loaded
        // afterwards.
        handle = ::dlopen (binary.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return;

        using EntryFn = bool (*) (void*);
        using FactoryFn = Steinberg::IPluginFactory* (*) ();
        if (auto entry = reinterpret_cast<EntryFn> (::dlsym (handle, "ModuleEntry")))
            entered = entry (handle);
        if (auto getFactory = reinterpret_cast<FactoryFn> (::dlsym (handle, "GetPluginFactory")))
            factory = getFactory();
    }

    // Undoes the constructor in reverse. The factory's code lives in the library, so release and
    // ModuleExit must both run before dlclose can unmap it.
    ~Vst3Module()
    {
        if (factory != nullptr)
            factory->release();
        if (entered)
            if (auto exit = reinterpret_cast<bool (*)()> (::dlsym (handle, "ModuleExit")))
                exit();
        if (handle != nullptr)
            ::dlclose (handle);
    }

    void* handle = nullptr;
    // True when ModuleEntry reported success; the destructor calls ModuleExit in that case alone.
    bool entered = false;
    Steinberg::IPluginFactory* factory = nullptr;
};

TEST (PluginIdentity, Vst3FactoryListsItsClassesWithTheBuildSdkVersion)
{
    Vst3Module module;
    // The constructor returns straight after a failed dlopen, so dlerror still describes that
    // failure.
    ASSERT_NE (module.handle, nullptr) << ::dlerror();
    ASSERT_TRUE (module.entered);
    ASSERT_NE (module.factory, nullptr);

    Steinberg::PFactoryInfo info;
    ASSERT_EQ (module.factory->getFactoryInfo (&info), Steinberg::kResultOk);
    EXPECT_STREQ (info.vendor, "Zeph Audio");
    EXPECT_STREQ (info.url, "https://zephaudio.com");
    EXPECT_STREQ (info.email, "");
    EXPECT_EQ (info.flags, Steinberg::PFactoryInfo::kUnicode);

    Steinberg::IPluginFactory2* factory2 = nullptr;
    // A successful query adds a reference, which the release after the loop gives back while the
    // module is still loaded.
    ASSERT_EQ (module.factory->queryInterface (Steinberg::IPluginFactory2_iid, reinterpret_cast<void**> (&factory2)),
               Steinberg::kResultOk);
    ASSERT_NE (factory2, nullptr);

    std::set<std::string> categories;
    const auto count = factory2->countClasses();
    for (Steinberg::int32 i = 0; i < count; ++i)
    {
        Steinberg::PClassInfo2 c;
        ASSERT_EQ (factory2->getClassInfo2 (i, &c), Steinberg::kResultOk);
        SCOPED_TRACE (c.category);
        categories.insert (c.category);
        EXPECT_STREQ (c.name, "ZephClipper");
        EXPECT_STREQ (c.vendor, "Zeph Audio");
        EXPECT_STREQ (c.version, ZEPH_VERSION);
        EXPECT_STREQ (c.subCategories, "Fx|Distortion");
        EXPECT_EQ (c.cardinality, Steinberg::PClassInfo::kManyInstances);
        EXPECT_EQ (c.classFlags, 0u);
        // The module reports the SDK it was really built with.
        EXPECT_STREQ (c.sdkVersion, kVstVersionString);
    }
    factory2->release();

    // A set folds duplicates, so this fixes which categories occur, not how many classes carry
    // each.
    EXPECT_EQ (categories, (std::set<std::string> { kVstAudioEffectClass, kVstComponentControllerClass }));
}

TEST (PluginIdentity, Lv2DescriptionAsAHostSeesIt)
{
#ifdef ZEPH_LV2_BUNDLE
    const juce::File bundle { ZEPH_LV2_BUNDLE };
    ASSERT_TRUE (bundle.isDirectory()) << bundle.getFullPathName();

    juce::AudioPluginFormatManager manager;
    manager.addDefaultFormats();
    auto* format = findFormat (manager, "LV2");
    ASSERT_NE (format, nullptr);

    // The search takes the folder that holds the bundle, hence the parent directory. It also makes
    // JUCE load the LV2 data it finds, so it must come before the lookup by URI below. The two
    // flags turn off recursion and plug-ins that need asynchronous creation.
    const auto uris = format->searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()),
                                                     false, false);
    ASSERT_TRUE (uris.contains (JucePlugin_LV2URI)) << uris.joinIntoString (", ");

    juce::OwnedArray<juce::PluginDescription> types;
    format->findAllTypesForFile (types, JucePlugin_LV2URI);
    ASSERT_EQ (types.size(), 1);

    const auto& d = *types[0];
    EXPECT_EQ (d.name, "ZephClipper");
    EXPECT_EQ (d.manufacturerName, "Zeph Audio");
    EXPECT_EQ (d.category, "Plugin") << "JUCE's LV2 wrapper declares the generic plug-in class";
    EXPECT_FALSE (d.isInstrument);
    EXPECT_EQ (d.numInputChannels, 2);
    EXPECT_EQ (d.numOutputChannels, 2);
    EXPECT_EQ (d.fileOrIdentifier, JucePlugin_LV2URI);
#else
    GTEST_SKIP() << "no LV2 module on this platform";
#endif
}

} // namespace

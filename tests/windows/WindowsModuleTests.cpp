// The Windows module as a host sees it, run under Wine: its exports, version
// resource and manifest, the VST3 factory, audio compared with the Linux
// build, state, and the session log under %APPDATA%.

#include "tests/windows/ReferenceRender.h"

#include <gtest/gtest.h>

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/vsttypes.h>

#include <windows.h>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <string>

namespace
{

using namespace zeph::wintest;

// An unset variable gives an empty File instead of an error here; the tests check that the paths
// built from it exist. The value has to be an absolute path, as juce::File expects.
juce::File fileFromEnvironment (const char* variable)
{
    const auto* value = std::getenv (variable);
    return value != nullptr ? juce::File (juce::String (value)) : juce::File();
}

juce::File bundle() { return fileFromEnvironment ("ZEPH_WIN_VST3"); }
juce::File referenceFolder() { return fileFromEnvironment ("ZEPH_WIN_REFERENCE"); }

// The module's name is fixed here, while loadVst3 takes it from the bundle's folder name. Both
// reach the same file only when the bundle is called ZephClipper.vst3.
juce::File moduleFile() { return bundle().getChildFile ("Contents/x86_64-win/ZephClipper.vst3"); }

/** The module loaded the way hosts do, unloaded at the end of the scope. */
struct LoadedModule
{
    // A failed load leaves the handle null, so a test must check it before asking for a function.
    LoadedModule() : handle (::LoadLibraryW (moduleFile().getFullPathName().toWideCharPointer())) {}
    ~LoadedModule()
    {
        if (handle != nullptr)
            ::FreeLibrary (handle);
    }

    template <typename Function>
    Function function (const char* name) const
    {
        // The step through void* allows a cast to any function type, and to void* itself where
        // only the presence of an export matters. A name that is not exported gives null.
        return reinterpret_cast<Function> (reinterpret_cast<void*> (::GetProcAddress (handle, name)));
    }

    HMODULE handle;
};

// The plug-in runs inside the test process, so the ID in the log's name is our own: process 312
// writes ZephClipper-312.log. Without APPDATA the result is an empty File.
juce::File sessionLog()
{
    const auto* appData = std::getenv ("APPDATA");
    if (appData == nullptr)
        return {};
    return juce::File (juce::String (appData))
        .getChildFile ("Zeph Audio")
        .getChildFile ("diag")
        .getChildFile ("ZephClipper-" + juce::String ((int) ::GetCurrentProcessId()) + ".log");
}

/** Process IDs come round again, and the log of an earlier process with this
    ID would be continued: remove it before any processor of this run exists,
    so that the log test reads only what this process wrote. */
class StaleSessionLogRemoval : public ::testing::Environment
{
public:
    void SetUp() override { sessionLog().deleteFile(); }
};

// Runs during static initialisation, so the environment is registered before the tests start and
// its SetUp comes ahead of the first one. GoogleTest takes ownership of the object and deletes it;
// the variable exists only to make the call.
[[maybe_unused]] const auto* const staleLogRemoval = ::testing::AddGlobalTestEnvironment (new StaleSessionLogRemoval);

// A fatal failure in SetUp keeps the test body from running, so a wrong path is reported once per
// test instead of as a string of load errors.
class WindowsModule : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (moduleFile().existsAsFile()) << "ZEPH_WIN_VST3 must name the built bundle: "
                                                  << moduleFile().getFullPathName();
    }
};

TEST_F (WindowsModule, ExportsTheVst3EntryPoints)
{
    LoadedModule module;
    ASSERT_NE (module.handle, nullptr) << "LoadLibrary failed: " << ::GetLastError();

    using BoolFunction = bool (*)();
    auto initDll = module.function<BoolFunction> ("InitDll");
    auto exitDll = module.function<BoolFunction> ("ExitDll");
    ASSERT_NE (module.function<void*> ("GetPluginFactory"), nullptr);
    ASSERT_NE (initDll, nullptr);
    ASSERT_NE (exitDll, nullptr);
    // Called in the order a host uses, InitDll after loading and ExitDll before unloading, while
    // the handle is still open.
    EXPECT_TRUE (initDll());
    EXPECT_TRUE (exitDll());
}

// Looks up one string in the version block. The table's name joins language 0409 and code page
// 04E4, which is 1252 in decimal, the same pair the test expects under Translation. A missing key
// gives a readable marker, so the comparison fails with a clear message.
std::wstring versionString (const std::vector<char>& info, const wchar_t* key)
{
    void* value = nullptr;
    UINT length = 0;
    const auto path = std::wstring (L"\\StringFileInfo\\040904E4\\") + key;
    if (! ::VerQueryValueW (info.data(), path.c_str(), &value, &length) || value == nullptr)
        return L"<missing>";
    // The value points into the info block and ends with a null; the copy makes the result
    // independent of the block.
    return std::wstring (static_cast<const wchar_t*> (value));
}

TEST_F (WindowsModule, CarriesItsVersionResourceAndManifest)
{
    const auto path = moduleFile().getFullPathName();
    DWORD ignored = 0;
    const auto size = ::GetFileVersionInfoSizeW (path.toWideCharPointer(), &ignored);
    // A size of zero means that the file has no version resource or cannot be read.
    ASSERT_GT (size, 0u);
    std::vector<char> info (size);
    ASSERT_TRUE (::GetFileVersionInfoW (path.toWideCharPointer(), 0, size, info.data()));

    // The empty wide literal before ZEPH_VERSION turns the joined text into a wide string, as the
    // comparison needs.
    const std::pair<const wchar_t*, const wchar_t*> expected[] = {
        { L"CompanyName", L"Zeph Audio" },
        { L"FileDescription", L"ZephClipper" },
        { L"FileVersion", L"" ZEPH_VERSION },
        { L"ProductName", L"ZephClipper" },
        { L"ProductVersion", L"" ZEPH_VERSION },
    };
    for (const auto& [key, value] : expected)
        EXPECT_EQ (versionString (info, key), value) << juce::String (key);

    // Matches the resource's layout, two 16-bit words with the language first; the query returns a
    // pointer that is read through this type.
    struct Translation
    {
        WORD language, codePage;
    };
    void* translation = nullptr;
    UINT length = 0;
    ASSERT_TRUE (::VerQueryValueW (info.data(), L"\\VarFileInfo\\Translation", &translation, &length));
    ASSERT_GE (length, sizeof (Translation));
    EXPECT_EQ (static_cast<Translation*> (translation)->language, 0x0409);
    EXPECT_EQ (static_cast<Translation*> (translation)->codePage, 1252);

    VS_FIXEDFILEINFO* fixed = nullptr;
    ASSERT_TRUE (::VerQueryValueW (info.data(), L"\\", reinterpret_cast<void**> (&fixed), &length));
    // The high word is the major number and the low word the minor, so this is 1.0. It is written
    // out here and does not follow ZEPH_VERSION, unlike the strings above.
    EXPECT_EQ (fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ (fixed->dwFileVersionLS, 0u);
    EXPECT_EQ (fixed->dwProductVersionMS, 0u);
    EXPECT_EQ (fixed->dwProductVersionLS, 0u);
    EXPECT_EQ (fixed->dwFileFlags, 0u);
    EXPECT_EQ (fixed->dwFileOS, 0u);
    EXPECT_EQ (fixed->dwFileType, 0u);

    // The manifest is read as data, so nothing of the module runs.
    const auto data = ::LoadLibraryExW (path.toWideCharPointer(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE (data, nullptr);
    // Type 24 is RT_MANIFEST, and ID 2 is the one Windows uses for the manifest of a DLL.
    const auto resource = ::FindResourceW (data, MAKEINTRESOURCEW (2), MAKEINTRESOURCEW (24));
    ASSERT_NE (resource, nullptr) << "no manifest with ID 2";
    const auto* bytes = static_cast<const char*> (::LockResource (::LoadResource (data, resource)));
    // Resource data has no terminator, so the size is passed along. The copy must be made before
    // FreeLibrary unmaps the bytes.
    const std::string manifest (bytes, ::SizeofResource (data, resource));
    ::FreeLibrary (data);

    // A plain text search, so the order of the attributes and the spacing between them count as
    // well.
    EXPECT_NE (manifest.find ("level=\"asInvoker\" uiAccess=\"false\""), std::string::npos) << manifest;
    EXPECT_NE (manifest.find ("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""), std::string::npos) << manifest;
}

TEST_F (WindowsModule, FactoryDescribesTheClipper)
{
    LoadedModule module;
    ASSERT_NE (module.handle, nullptr);
    // PLUGIN_API carries the calling convention of the export, which the pointer type has to
    // repeat.
    auto getFactory = module.function<Steinberg::IPluginFactory*(PLUGIN_API*) ()> ("GetPluginFactory");
    ASSERT_NE (getFactory, nullptr);

    auto* factory = getFactory();
    ASSERT_NE (factory, nullptr);

    Steinberg::PFactoryInfo factoryInfo {};
    ASSERT_EQ (factory->getFactoryInfo (&factoryInfo), Steinberg::kResultOk);
    EXPECT_STREQ (factoryInfo.vendor, "Zeph Audio");
    EXPECT_EQ (factoryInfo.flags & Steinberg::PFactoryInfo::kUnicode, Steinberg::PFactoryInfo::kUnicode);

    Steinberg::IPluginFactory2* factory2 = nullptr;
    // A successful query adds a reference of its own, so factory and factory2 are released
    // separately below.
    ASSERT_EQ (factory->queryInterface (Steinberg::IPluginFactory2::iid, reinterpret_cast<void**> (&factory2)),
               Steinberg::kResultOk);

    // JUCE 7.0.5's wrapper registers the processor and its edit controller.
    const char* expectedCategories[] = { kVstAudioEffectClass, kVstComponentControllerClass };
    // Fatal, because the loop uses the class index to read expectedCategories. The order counts
    // too: the processor comes first, the controller second.
    ASSERT_EQ (factory2->countClasses(), (Steinberg::int32) std::size (expectedCategories));

    for (Steinberg::int32 i = 0; i < factory2->countClasses(); ++i)
    {
        Steinberg::PClassInfo2 info {};
        ASSERT_EQ (factory2->getClassInfo2 (i, &info), Steinberg::kResultOk);
        // Adds the category to every failure message in this pass, which shows the class that it
        // concerns.
        SCOPED_TRACE (info.category);
        EXPECT_STREQ (info.category, expectedCategories[i]);
        EXPECT_STREQ (info.name, "ZephClipper");
        EXPECT_STREQ (info.vendor, "Zeph Audio");
        EXPECT_STREQ (info.version, ZEPH_VERSION);
        EXPECT_STREQ (info.subCategories, "Fx|Distortion");
        EXPECT_STREQ (info.sdkVersion, kVstVersionString);
        EXPECT_EQ (info.cardinality, Steinberg::PClassInfo::kManyInstances);
        EXPECT_EQ (info.classFlags, 0u);
    }

    // Both references are given back while the module is still loaded, since release() runs code
    // inside it. The module itself goes at the end of the scope, when LoadedModule is destroyed.
    factory2->release();
    factory->release();
}

// The largest absolute gap between samples at the same place: 0.5 against -0.25 counts as 0.75.
// The loops follow the size of the first buffer, so the second must be at least as large.
float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    auto largest = 0.0f;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            largest = std::max (largest, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
    return largest;
}

TEST_F (WindowsModule, ProcessesAudioLikeTheLinuxBuild)
{
    ASSERT_TRUE (referenceFolder().isDirectory()) << "ZEPH_WIN_REFERENCE must name the Linux reference renders";

    for (const auto& c : renderCases())
    {
        SCOPED_TRACE (c.name());
        juce::AudioBuffer<float> input, expected;
        // The input comes from the reference folder and is not generated again, so both builds
        // process exactly the same samples.
        ASSERT_TRUE (readFloats (inputFile (referenceFolder(), c.sampleRate), numChannels, input));
        ASSERT_TRUE (readFloats (expectedFile (referenceFolder(), c), numChannels, expected));
        // Fatal, because the comparison below needs buffers of equal length.
        ASSERT_EQ (input.getNumSamples(), expected.getNumSamples());

        juce::String error;
        auto plugin = loadVst3 (bundle(), c.sampleRate, error);
        ASSERT_NE (plugin, nullptr) << error;

        // Must stay the same as in the program that writes the references: the defaults, with only
        // oversampling chosen by the case.
        Settings settings;
        settings.os = c.oversampling ? 1.0f : 0.0f;
        ASSERT_TRUE (applySettings (*plugin, settings));
        const auto output = render (*plugin, input, c.sampleRate);

        // The clipper does audible work on this input, so agreement is not
        // just two copies of the input.
        ASSERT_GT (largestDifference (output, input), 0.1f);
        const auto difference = largestDifference (output, expected);
        // One millionth of full scale, or about -120 dB, leaves room for rounding differences
        // between the two compilers' arithmetic.
        EXPECT_LE (difference, 1.0e-6f);
        std::cout << c.name() << ": largest difference from the Linux build " << difference << "\n";
    }
}

TEST_F (WindowsModule, RestoresItsOwnStateAndTheLinuxBuilds)
{
    juce::String error;
    auto first = loadVst3 (bundle(), 48000.0, error);
    ASSERT_NE (first, nullptr) << error;
    // The second instance never gets these settings directly, so whatever it shows afterwards came
    // out of the state blob.
    auto second = loadVst3 (bundle(), 48000.0, error);
    ASSERT_NE (second, nullptr) << error;

    const Settings saved { 0.8f, 0.15f, 0.05f, 1.0f };
    ASSERT_TRUE (applySettings (*first, saved));
    juce::MemoryBlock state;
    first->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    // ASSERT_NE returns from the lambda only, so a missing parameter ends this check and not the
    // whole test.
    const auto expectSettings = [] (juce::AudioPluginInstance& plugin, const Settings& s) {
        const std::pair<const char*, float> values[] = {
            { "Drive", s.drive }, { "Ceiling", s.ceiling }, { "Softness", s.softness }, { "Oversampling", s.os }
        };
        for (const auto& [name, value] : values)
        {
            auto* parameter = findParameter (plugin, name);
            ASSERT_NE (parameter, nullptr) << name;
            EXPECT_NEAR (parameter->getValue(), value, 1.0e-6f) << name;
        }
    };

    second->setStateInformation (state.getData(), (int) state.getSize());
    expectSettings (*second, saved);

    juce::MemoryBlock linuxState;
    ASSERT_TRUE (stateFile (referenceFolder()).loadFileAsData (linuxState));
    // The same instance takes the second blob over the first: Drive, Ceiling and Softness must
    // move from 0.8, 0.15 and 0.05 to 0.25, 0.4 and 0.9.
    second->setStateInformation (linuxState.getData(), (int) linuxState.getSize());
    expectSettings (*second, referenceStateSettings());
}

TEST_F (WindowsModule, WritesTheSessionLogUnderAppDataWithCrLf)
{
    const auto* appData = std::getenv ("APPDATA");
    ASSERT_NE (appData, nullptr);

    {
        juce::String error;
        // The inner scope destroys the plug-in before the log is read. The rate and block size
        // used here are the ones expected in the prepareToPlay line.
        auto plugin = loadVst3 (bundle(), 44100.0, error);
        ASSERT_NE (plugin, nullptr) << error;
        plugin->prepareToPlay (44100.0, blockSize);
        plugin->releaseResources();
    }

    // Earlier tests in this process may have written to the same log, so the checks search for
    // lines and do not compare the whole text.
    const auto log = sessionLog();
    ASSERT_TRUE (log.existsAsFile()) << log.getFullPathName();

    juce::MemoryBlock bytes;
    ASSERT_TRUE (log.loadFileAsData (bytes));
    // Built from the raw bytes, so no text conversion can change the line endings under test.
    const std::string text (static_cast<const char*> (bytes.getData()), bytes.getSize());

    EXPECT_NE (text.find (" === session start ===\r\n"), std::string::npos) << text;
    EXPECT_NE (text.find (" processor CTOR ZephClipper v" ZEPH_VERSION "\r\n"), std::string::npos) << text;
    EXPECT_NE (text.find (" prepareToPlay sr=44100 block=512\r\n"), std::string::npos) << text;

    // Every line ends in CR LF, and none is doubled into CR CR LF.
    ASSERT_FALSE (text.empty());
    EXPECT_EQ (text.back(), '\n');
    // Checks every CR and LF against its neighbour. In CR CR LF the first CR is followed by
    // another CR and fails as a stray one; an LF at position 0 fails because nothing comes before
    // it.
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '\n')
        {
            ASSERT_TRUE (i > 0 && text[i - 1] == '\r') << "bare LF at byte " << i;
        }
        if (text[i] == '\r')
        {
            ASSERT_TRUE (i + 1 < text.size() && text[i + 1] == '\n') << "stray CR at byte " << i;
        }
    }
}

} // namespace

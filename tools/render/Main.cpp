// zephclipper-render: processes a WAV file through the installed plug-in binary,
// hosted the way a DAW hosts it, and prints what happened to the levels.

#include "plugins/zephclipper/FactoryPresets.h"
#include "tools/common/PresetApplier.h"
#include "tools/common/Renderer.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdlib>
#include <iostream>

namespace
{
// Printed to stdout for --help and to stderr after a command-line mistake. The option names and
// accepted values listed here are matched by hand in main's argument loop, so a change in one
// needs the same change in the other.
constexpr const char* usage =
    "usage: zephclipper-render IN.wav OUT.wav [options]\n"
    "  --plugin PATH      VST3 module (default ~/.vst3/ZephClipper.vst3); with --format lv2 the plug-in URI\n"
    "  --format vst3|lv2  plug-in format to host (default vst3; LV2 plug-ins are found in ~/.lv2 and /usr/lib/lv2)\n"
    "  --preset NAME      factory preset (e.g. \"Drums - Smash\"), user preset by name or .zephpreset file;\n"
    "                     applied like a preset load in the plug-in, before the options below\n"
    "  --drive DB         drive, 0 to 24 dB\n"
    "  --ceiling DB       ceiling, -24 to 0 dB\n"
    "  --softness PCT     softness, 0 to 100 %\n"
    "  --os off|4x|8x|16x oversampling: off, or the rate the clip curve runs at (4x the lightest;\n"
    "                     8x and 16x alias least, for a little more latency and CPU)\n"
    "  --guard off|peak|true-peak\n"
    "                     output guard: hold sample peaks or true peaks at the ceiling; when on,\n"
    "                     the summary also tells what the output would have peaked at without it\n"
    "  --delta            delta on: the output is what the clipper takes away from the input\n"
    "  --bypass           bypass on\n"
    "  --param ID=TEXT    any parameter by ID, from the text the plug-in shows\n"
    "  --block N          host block size in samples (default 512)\n"
    "zephclipper-render --list-presets prints the factory presets' names, one a line.\n"
    "The output is 32-bit float WAV, same length as the input, not latency compensated.\n";

// Accepts text only if strtod consumes all of it: "12.5" passes, while "12dB" stops at the d and
// fails, and empty text fails because end never leaves start. "inf", "nan" and an overflowing
// "1e999" do parse, so isfinite turns them away. Ranges are not checked here: "30" passes for
// --drive.
bool isNumber (const juce::String& text)
{
    const auto* start = text.toRawUTF8();
    char* end = nullptr;
    const auto value = std::strtod (start, &end);
    return end != start && *end == '\0' && std::isfinite (value);
}

// Hands the code back so that main can report and leave in one statement. Code 1 means a mistake
// in the command line and adds the usage text; main uses 2 when a preset can't be resolved or a
// render fails, where the usage would only bury the message.
int fail (const juce::String& message, int code)
{
    std::cerr << "zephclipper-render: " << message << "\n";
    if (code == 1)
        std::cerr << usage;
    return code;
}
} // namespace

// Gathers the whole command line into one Options object, settles the paths and the plug-in once
// the loop is over, then makes a single render call. Parameter options are appended in the order
// given and repeats are kept as further entries, whereas a repeated --preset, --block, --format or
// --plugin replaces the earlier one.
int main (int argc, char** argv)
{
    // Declared first so that it is destroyed last: JUCE's message manager stays up for everything
    // below, including the hosted render.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    zeph::tools::Renderer::Options options;
    juce::StringArray positional;
    juce::String pluginArgument;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        // Captures i by reference, so taking a value also moves the loop past it and it isn't
        // parsed as an option. The value may start with a dash, which "--ceiling -6" relies on. At
        // the end of the arguments it returns false and leaves value untouched.
        auto next = [&] (juce::String& value) {
            if (i + 1 >= argc)
                return false;
            value = juce::String (argv[++i]);
            return true;
        };
        juce::String value;

        if (arg == "--help" || arg == "-h")
        {
            std::cout << usage;
            return 0;
        }
        if (arg == "--list-presets")
        {
            for (const auto& preset : zeph::plugins::zephclipper::makeFactoryPresets())
                std::cout << preset.name << "\n";
            return 0;
        }
        if (arg == "--bypass" || arg == "--delta")
        {
            // Dropping the two dashes gives the parameter ID, so "--bypass" becomes "bypass" set
            // to "On". The drive, ceiling and softness options below work the same way.
            options.parameters.emplace_back (arg.substring (2), "On");
        }
        else if (arg == "--drive" || arg == "--ceiling" || arg == "--softness")
        {
            if (! next (value) || ! isNumber (value))
                return fail (arg + " needs a number", 1);
            options.parameters.emplace_back (arg.substring (2), value);
        }
        else if (arg == "--os")
        {
            if (! next (value) || ! juce::StringArray { "off", "4x", "8x", "16x" }.contains (value))
                return fail ("--os needs off, 4x, 8x or 16x", 1);
            // "os" switches oversampling, "osfactor" picks its rate; off keeps
            // the 4x rate's latency, as the plug-in does with its defaults.
            options.parameters.emplace_back ("os", value == "off" ? "off" : "4x");
            // For example, "--os 8x" gives os "4x" and osfactor "8x", while "--os off" gives "off"
            // and "4x".
            options.parameters.emplace_back ("osfactor", value == "off" ? "4x" : value);
        }
        else if (arg == "--guard")
        {
            if (! next (value) || (value != "off" && value != "peak" && value != "true-peak"))
                return fail ("--guard needs off, peak or true-peak", 1);
            // The command line takes a hyphen so the value needs no quoting; the parameter text
            // has a space instead. "off" and "peak" go through as typed.
            options.parameters.emplace_back ("guard", value == "true-peak" ? "true peak" : value);
        }
        else if (arg == "--preset")
        {
            if (! next (value) || value.isEmpty())
                return fail ("--preset needs a name or a file", 1);
            juce::String error;
            // Resolved during parsing, so an unknown preset ends the run before later arguments
            // are looked at.
            options.preset = zeph::tools::PresetApplier::resolve (value, error);
            if (! options.preset.has_value())
                return fail (error, 2);
            options.presetName = value;
        }
        else if (arg == "--param")
        {
            if (! next (value) || ! value.containsChar ('=') || value.upToFirstOccurrenceOf ("=", false, false).isEmpty())
                return fail ("--param needs ID=TEXT", 1);
            // Splits at the first equals sign only, so "a=b=c" sets a to "b=c". An empty ID is
            // refused above, but "a=" is accepted with empty text.
            options.parameters.emplace_back (value.upToFirstOccurrenceOf ("=", false, false),
                                             value.fromFirstOccurrenceOf ("=", false, false));
        }
        else if (arg == "--block")
        {
            // The six-character limit keeps the value at 999999 or less, well inside an int. A
            // minus sign is not a digit, so negative sizes are refused.
            if (! next (value) || ! value.containsOnly ("0123456789") || value.length() > 6)
                return fail ("--block needs a whole number of samples", 1);
            options.blockSize = value.getIntValue();
        }
        else if (arg == "--plugin")
        {
            if (! next (pluginArgument))
                return fail ("--plugin needs a path", 1);
        }
        else if (arg == "--format")
        {
            if (! next (value) || (value != "vst3" && value != "lv2"))
                return fail ("--format needs vst3 or lv2", 1);
            options.format = value == "lv2" ? zeph::tools::PluginHost::Format::lv2
                                            : zeph::tools::PluginHost::Format::vst3;
        }
        else if (arg.startsWith ("-") && arg.length() > 1)
        {
            return fail ("unknown option " + arg, 1);
        }
        else
        {
            positional.add (arg);
        }
    }

    // Checked after the loop, so --help and --list-presets work without any files.
    if (positional.size() != 2)
        return fail ("expected an input and an output file", 1);

    options.input = juce::File::getCurrentWorkingDirectory().getChildFile (positional[0]);
    options.output = juce::File::getCurrentWorkingDirectory().getChildFile (positional[1]);
    // Waits until the loop is done because --format may follow --plugin, and the format decides
    // how the argument is read: a VST3 path is made absolute from the working directory, an LV2
    // URI must stay as typed. An empty argument selects the format's default plug-in.
    if (pluginArgument.isNotEmpty())
        options.plugin = options.format == zeph::tools::PluginHost::Format::vst3
                             ? juce::File::getCurrentWorkingDirectory().getChildFile (pluginArgument).getFullPathName()
                             : pluginArgument;
    else
        options.plugin = zeph::tools::PluginHost::defaultPlugin (options.format);

    zeph::tools::Renderer::Summary summary;
    juce::String error;
    if (! zeph::tools::Renderer::render (options, summary, error))
        return fail (error, 2);

    // Reached only after a successful render, so stdout carries no summary when the exit code is
    // 2.
    std::cout << summary.toText() << "output:                 " << options.output.getFullPathName() << "\n";
    return 0;
}

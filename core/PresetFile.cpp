#include "core/PresetFile.h"

#include "core/ParameterFactory.h"
#include "core/UserFolders.h"

#include <juce_data_structures/juce_data_structures.h>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <limits>

namespace zeph::core
{

namespace
{
    /** True when no element of the document sits deeper than maxDepth. JUCE's
        XML parser, the tree conversion and the element's destructor all recurse
        once per level, so a file nesting tens of thousands of elements (a few
        hundred kilobytes at most) would run a host thread out of stack. This
        counts the levels without recursion, before any of them runs; it
        errs towards counting too deep, which only a document that is no preset
        of ours could reach. */
    bool nestsAtMost (const juce::String& text, int maxDepth)
    {
        // Every level the parser recurses into starts with a '<'. The scan
        // below follows quotes as XML does, but a broken quote makes it read
        // differently from JUCE's lenient parser; a bound on the number of
        // '<' holds whatever the parser makes of the text. A preset file has
        // a handful of elements.
        constexpr int maxAngleBrackets = 512;
        int angleBrackets = 0;
        for (auto c = text.getCharPointer(); ! c.isEmpty(); ++c)
            if (*c == '<' && ++angleBrackets > maxAngleBrackets)
                return false;

        auto p = text.getCharPointer();
        int depth = 0;

        const auto skipPast = [&p] (const char* terminator) {
            const auto found = p.indexOf (juce::CharPointer_ASCII (terminator));
            if (found < 0)
                p = p.findTerminatingNull();
            else
                p += found + (int) std::strlen (terminator);
        };

        while (! p.isEmpty())
        {
            if (*p != '<')
            {
                ++p;
                continue;
            }

            if (p.compareUpTo (juce::CharPointer_ASCII ("<!--"), 4) == 0)
                skipPast ("-->");
            else if (p.compareUpTo (juce::CharPointer_ASCII ("<![CDATA["), 9) == 0)
                skipPast ("]]>");
            else if (p.compareUpTo (juce::CharPointer_ASCII ("<?"), 2) == 0)
                skipPast ("?>");
            else if (p.compareUpTo (juce::CharPointer_ASCII ("<!"), 2) == 0 || p.compareUpTo (juce::CharPointer_ASCII ("</"), 2) == 0)
            {
                if (p[1] == '/')
                    depth = juce::jmax (0, depth - 1);
                skipPast (">");
            }
            else
            {
                // An opening tag: find its end outside quoted attribute values;
                // one that ends in "/>" opens no level.
                ++p;
                juce::juce_wchar quote = 0, previous = 0;
                while (! p.isEmpty())
                {
                    const auto c = *p;
                    if (quote != 0)
                    {
                        if (c == quote)
                            quote = 0;
                    }
                    else if (c == '"' || c == '\'')
                    {
                        quote = c;
                    }
                    else if (c == '>')
                    {
                        break;
                    }
                    previous = c;
                    ++p;
                }
                if (p.isEmpty())
                    break;
                ++p;

                if (previous != '/' && ++depth > maxDepth)
                    return false;
            }
        }
        return true;
    }
} // namespace

juce::File PresetFile::folderFor (const juce::String& pluginName)
{
    const auto folder = pluginUserFolder (pluginName);
    return folder == juce::File() ? juce::File() : folder.getChildFile ("Presets");
}

juce::File PresetFile::fileFor (const juce::File& folder, const juce::String& presetName)
{
    const auto legalName = juce::File::createLegalFileName (presetName);
    if (folder == juce::File() || legalName.isEmpty())
        return {};
    return folder.getChildFile (legalName + extension);
}

std::optional<std::vector<FactoryValue>> PresetFile::read (const juce::File& file)
{
    if (file == juce::File())
        return std::nullopt;

    // Only regular files: opening a FIFO or device that happens to carry the extension
    // would block or never end.
    // The path goes in as UTF-8 text marked as such: a plain narrow string
    // would pass through the ANSI code page on Windows, and a user "Jürgen" or
    // a preset "Kräftig" would name a file that does not exist.
    const auto utf8 = file.getFullPathName().toStdString();
    const std::filesystem::path path (std::u8string (utf8.begin(), utf8.end()));
    std::error_code error;
    if (! std::filesystem::is_regular_file (path, error))
        return std::nullopt;

    juce::FileInputStream stream (file);
    if (stream.failedToOpen())
        return std::nullopt;

    juce::MemoryBlock data;
    stream.readIntoMemoryBlock (data, static_cast<ssize_t> (maxFileBytes + 1));
    if ((juce::int64) data.getSize() > maxFileBytes)
        return std::nullopt;

    return parse (juce::String::createStringFromData (data.getData(), (int) data.getSize()));
}

std::optional<std::vector<FactoryValue>> PresetFile::parse (const juce::String& text)
{
    // Preset files never carry a document type. JUCE's parser expands DTD entities
    // recursively and without limit, so a crafted one could recurse until the stack ends.
    if (text.containsIgnoreCase ("<!DOCTYPE"))
        return std::nullopt;

    // Nor processing instructions beyond the leading XML declaration. JUCE's
    // parser skips one inside an element and, when text follows it, rolls back
    // before it and skips it again, forever: a tiny file would hang the host.
    auto body = text.trimStart();
    if (body.startsWith ("<?xml"))
        body = body.fromFirstOccurrenceOf ("?>", false, false);
    if (body.contains ("<?"))
        return std::nullopt;

    if (! nestsAtMost (text, maxNestingDepth))
        return std::nullopt;

    const auto xml = juce::XmlDocument::parse (text);
    if (xml == nullptr)
        return std::nullopt;

    const auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid())
        return std::nullopt;

    std::vector<FactoryValue> values;
    for (const auto& child : tree)
    {
        const auto id = child.getProperty ("id").toString();
        if (id.isEmpty() || ParameterFactory::isMonitoring (id) || ! child.hasProperty ("value"))
            continue;

        // Text that is no number reads as 0; "nan" and "inf" do parse, and a non-finite
        // value must never reach a parameter.
        const auto value = static_cast<double> (child.getProperty ("value"));
        if (! std::isfinite (value))
            continue;

        constexpr auto largest = (double) std::numeric_limits<float>::max();
        values.push_back ({ id, (float) juce::jlimit (-largest, largest, value) });
    }
    return values;
}

PresetFile::Targets PresetFile::targetsFor (const juce::Array<juce::AudioProcessorParameter*>& parameters,
                                            const std::vector<FactoryValue>& values)
{
    Targets targets;
    for (auto* parameter : parameters)
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (! ParameterFactory::isMonitoring (ranged->getParameterID()))
                targets.emplace_back (ranged, ranged->getDefaultValue());

    for (const auto& value : values)
    {
        const auto target = std::find_if (targets.begin(), targets.end(),
                                          [&value] (const auto& entry) { return entry.first->getParameterID() == value.paramId; });
        if (target == targets.end())
            continue;

        auto& parameter = *target->first;
        target->second = parameter.convertTo0to1 (parameter.getNormalisableRange().snapToLegalValue (value.value));
    }
    return targets;
}

} // namespace zeph::core

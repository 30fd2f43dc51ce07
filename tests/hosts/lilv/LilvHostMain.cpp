// zeph_lilv_host: a minimal LV2 host on Debian's lilv, used by the tests to run
// the built LV2 bundle the way an LV2 host does. It links no JUCE, so the lilv
// it uses is the system's, not the copy inside JUCE's own hosting code.
//
// usage: zeph_lilv_host BUNDLE_DIR PLUGIN_URI RATE BLOCK CHANNELS IN.f32 OUT.f32 [OPTION ...] [BLOCK:PARAM=VALUE ...]
//   IN/OUT are raw interleaved 32-bit floats. PARAM is the end of a patch:writable
//   parameter URI (after the last ':'), VALUE its plain value, sent as patch:Set
//   at the start of host block BLOCK; or PARAM is the symbol of a control input
//   port (e.g. "enabled", the host's bypass), set to VALUE from that block on.
//   Options, as a session-based host uses them:
//     --restore=FILE   restores a state saved by --save before the first block
//     --save=FILE      saves the plug-in's state after the last block
//     --announced      after the last block, goes on running silent blocks until
//                      the plug-in has told the values of all its parameters
//                      (patch:Set on its output) since it was instantiated or
//                      restored, for at most 10 s, and prints the last value
//                      told for each: "announced NAME=VALUE ..."
//     --ui-features    prints the optional features each UI of the plug-in
//                      declares where a host sees them without loading the UI's
//                      own data (as jalv decides whether its window is resizable):
//                      "ui-features URI ..."
//     --scale-points   prints the labelled points of every parameter as a host
//                      reads them from the plug-in's data, one a line:
//                      "scale-point NAME<TAB>LABEL<TAB>VALUE"
//     --told           prints how often the plug-in told each parameter's value
//                      over the whole run: "told NAME=COUNT ..."
//     --probe-from=N   (zeph_lilv_probe_host only) counts the heap calls, locks
//                      and waits of the plug-in's run() from host block N on and
//                      prints "probe allocations=A deallocations=D locks=L waits=W runs=R"
//   Prints "latency N" and "parameters ..." on success.

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/urid/urid.h>

#include <lv2/state/state.h>

#ifdef ZEPH_LILV_PROBE
 #include "AudioThreadProbe.h"
#endif

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace
{
class UridMap
{
public:
    LV2_URID map (const char* uri)
    {
        const auto [it, inserted] = ids.emplace (uri, (LV2_URID) (uris.size() + 1));
        if (inserted)
            uris.push_back (it->first);
        return it->second;
    }

    const char* unmap (LV2_URID id) const
    {
        return id >= 1 && id <= uris.size() ? uris[id - 1].c_str() : nullptr;
    }

    LV2_URID_Map mapFeature { this, [] (LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*> (h)->map (uri); } };
    LV2_URID_Unmap unmapFeature { this, [] (LV2_URID_Unmap_Handle h, LV2_URID id) { return static_cast<UridMap*> (h)->unmap (id); } };

private:
    std::unordered_map<std::string, LV2_URID> ids;
    std::vector<std::string> uris;
};

struct ParameterChange
{
    long block;
    LV2_URID property; // 0 for a control port
    uint32_t port;
    float value;
};

int fail (const std::string& message, int code)
{
    std::cerr << "zeph_lilv_host: " << message << "\n";
    return code;
}

struct NodeDeleter
{
    void operator() (LilvNode* node) const { lilv_node_free (node); }
};
using Node = std::unique_ptr<LilvNode, NodeDeleter>;

struct WorldDeleter
{
    void operator() (LilvWorld* world) const { lilv_world_free (world); }
};

struct InstanceDeleter
{
    void operator() (LilvInstance* instance) const { lilv_instance_free (instance); }
};

std::string afterLastColon (const std::string& uri)
{
    const auto pos = uri.rfind (':');
    return pos == std::string::npos ? uri : uri.substr (pos + 1);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 8)
        return fail ("usage: zeph_lilv_host BUNDLE_DIR PLUGIN_URI RATE BLOCK CHANNELS IN.f32 OUT.f32 [BLOCK:PARAM=VALUE ...]", 1);

    std::string bundle = argv[1];
    if (bundle.empty() || bundle.back() != '/')
        bundle += '/'; // lilv wants a directory URI with a trailing slash
    const std::string pluginUri = argv[2];
    const double sampleRate = std::atof (argv[3]);
    const int32_t blockSize = std::atoi (argv[4]);
    const int channels = std::atoi (argv[5]);
    if (sampleRate <= 0.0 || blockSize < 1 || channels < 1)
        return fail ("invalid rate, block size or channel count", 1);

    // Declared first so that it goes last: nodes and the instance refer to it.
    const std::unique_ptr<LilvWorld, WorldDeleter> worldOwner (lilv_world_new());
    LilvWorld* world = worldOwner.get();
    // Only this bundle: an installed copy with the same URI must not take its place.
    Node bundleNode (lilv_new_file_uri (world, nullptr, bundle.c_str()));
    lilv_world_load_specifications (world);
    lilv_world_load_plugin_classes (world);
    lilv_world_load_bundle (world, bundleNode.get());

    Node uriNode (lilv_new_uri (world, pluginUri.c_str()));
    const LilvPlugin* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uriNode.get());
    if (plugin == nullptr)
        return fail ("no plug-in with the URI " + pluginUri + " in " + bundle, 2);

    UridMap urids;
    const auto urid = [&] (const char* uri) { return urids.map (uri); };

    // Parameters are patch:writable properties; they are addressed by the
    // part of their URI after the last ':'. Asking for the ports first makes
    // lilv read the plug-in's data files, where those properties are declared.
    const auto numPorts = lilv_plugin_get_num_ports (plugin);
    std::map<std::string, LV2_URID> parameters;
    {
        Node writable (lilv_new_uri (world, LV2_PATCH__writable));
        LilvNodes* found = lilv_world_find_nodes (world, uriNode.get(), writable.get(), nullptr);
        LILV_FOREACH (nodes, i, found)
        {
            const std::string uri = lilv_node_as_uri (lilv_nodes_get (found, i));
            parameters[afterLastColon (uri)] = urid (uri.c_str());
        }
        lilv_nodes_free (found);
    }

    std::string restoreFile, saveFile;
    bool reportAnnounced = false;
    bool reportTold = false;
    bool reportUiFeatures = false;
    bool reportScalePoints = false;
    [[maybe_unused]] long probeFrom = -1;
    std::vector<ParameterChange> changes;
    for (int a = 8; a < argc; ++a)
    {
        const std::string arg = argv[a];
        if (arg.rfind ("--restore=", 0) == 0)
        {
            restoreFile = arg.substr (10);
            continue;
        }
        if (arg.rfind ("--save=", 0) == 0)
        {
            saveFile = arg.substr (7);
            continue;
        }
        if (arg == "--announced")
        {
            reportAnnounced = true;
            continue;
        }
        if (arg == "--ui-features")
        {
            reportUiFeatures = true;
            continue;
        }
        if (arg == "--scale-points")
        {
            reportScalePoints = true;
            continue;
        }
        if (arg == "--told")
        {
            reportTold = true;
            continue;
        }
        if (arg.rfind ("--probe-from=", 0) == 0)
        {
#ifdef ZEPH_LILV_PROBE
            probeFrom = std::atol (arg.substr (13).c_str());
            continue;
#else
            return fail ("this host has no probe; use zeph_lilv_probe_host", 1);
#endif
        }
        const auto colon = arg.find (':');
        const auto equals = arg.find ('=');
        if (colon == std::string::npos || equals == std::string::npos || equals < colon)
            return fail ("expected BLOCK:PARAM=VALUE, got " + arg, 1);
        const auto name = arg.substr (colon + 1, equals - colon - 1);
        const auto block = std::atol (arg.substr (0, colon).c_str());
        const auto value = (float) std::atof (arg.substr (equals + 1).c_str());
        if (const auto it = parameters.find (name); it != parameters.end())
        {
            changes.push_back ({ block, it->second, 0, value });
            continue;
        }
        Node symbol (lilv_new_string (world, name.c_str()));
        const LilvPort* port = lilv_plugin_get_port_by_symbol (plugin, symbol.get());
        if (port == nullptr)
            return fail ("the plug-in has no writable parameter or port " + name, 3);
        changes.push_back ({ block, 0, lilv_port_get_index (plugin, port), value });
    }

    // Features JUCE's LV2 client requires: urid:map, options with the maximum
    // block length, and bounded block length.
    const int32_t minBlock = 1;
    const LV2_Options_Option options[] = {
        { LV2_OPTIONS_INSTANCE, 0, urid (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), urid (LV2_ATOM__Int), &blockSize },
        { LV2_OPTIONS_INSTANCE, 0, urid (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), urid (LV2_ATOM__Int), &minBlock },
        { LV2_OPTIONS_INSTANCE, 0, urid (LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), urid (LV2_ATOM__Int), &blockSize },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    LV2_Feature mapFeature { LV2_URID__map, &urids.mapFeature };
    LV2_Feature unmapFeature { LV2_URID__unmap, &urids.unmapFeature };
    LV2_Feature optionsFeature { LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (options) };
    LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    const LV2_Feature* features[] = { &mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr };

    const std::unique_ptr<LilvInstance, InstanceDeleter> instanceOwner (lilv_plugin_instantiate (plugin, sampleRate, features));
    LilvInstance* instance = instanceOwner.get();
    if (instance == nullptr)
        return fail ("the plug-in could not be instantiated", 4);

    Node audioClass (lilv_new_uri (world, LV2_CORE__AudioPort));
    Node controlClass (lilv_new_uri (world, LV2_CORE__ControlPort));
    Node atomClass (lilv_new_uri (world, LV2_ATOM__AtomPort));
    Node inputClass (lilv_new_uri (world, LV2_CORE__InputPort));
    Node designation (lilv_new_uri (world, LV2_CORE__designation));
    Node enabledDesignation (lilv_new_uri (world, LV2_CORE_PREFIX "enabled"));

    std::vector<float> controls (numPorts, 0.0f);
    std::vector<std::vector<float>> audioIn, audioOut;
    std::vector<uint32_t> audioInPorts, audioOutPorts;
    constexpr size_t atomCapacity = 1 << 16;
    // Atom buffers hold LV2_Atom-aligned data.
    std::vector<uint64_t> atomIn (atomCapacity / sizeof (uint64_t)), atomOut (atomCapacity / sizeof (uint64_t));
    uint32_t atomInPort = UINT32_MAX, atomOutPort = UINT32_MAX, latencyPort = UINT32_MAX;

    for (uint32_t p = 0; p < numPorts; ++p)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index (plugin, p);
        const bool isInput = lilv_port_is_a (plugin, port, inputClass.get());

        if (lilv_port_is_a (plugin, port, audioClass.get()))
        {
            (isInput ? audioInPorts : audioOutPorts).push_back (p);
        }
        else if (lilv_port_is_a (plugin, port, controlClass.get()))
        {
            LilvNode* defaultValue = nullptr;
            lilv_port_get_range (plugin, port, &defaultValue, nullptr, nullptr);
            controls[p] = defaultValue != nullptr ? lilv_node_as_float (defaultValue) : 0.0f;
            lilv_node_free (defaultValue);
            // A host runs the plug-in enabled; JUCE's client would otherwise bypass it.
            if (Node designated { lilv_port_get (plugin, port, designation.get()) };
                designated != nullptr && lilv_node_equals (designated.get(), enabledDesignation.get()))
                controls[p] = 1.0f;
            if (! isInput)
                latencyPort = p;
            lilv_instance_connect_port (instance, p, &controls[p]);
        }
        else if (lilv_port_is_a (plugin, port, atomClass.get()))
        {
            if (isInput)
                atomInPort = p;
            else
                atomOutPort = p;
            lilv_instance_connect_port (instance, p, isInput ? atomIn.data() : atomOut.data());
        }
        else
        {
            return fail ("port " + std::to_string (p) + " has a type this host does not support", 5);
        }
    }

    if ((int) audioInPorts.size() != channels || (int) audioOutPorts.size() != channels)
    {
        return fail ("the plug-in has " + std::to_string (audioInPorts.size()) + " audio inputs and "
                         + std::to_string (audioOutPorts.size()) + " outputs, not " + std::to_string (channels),
                     6);
    }

    audioIn.assign ((size_t) channels, std::vector<float> ((size_t) blockSize));
    audioOut.assign ((size_t) channels, std::vector<float> ((size_t) blockSize));
    for (int ch = 0; ch < channels; ++ch)
    {
        lilv_instance_connect_port (instance, audioInPorts[(size_t) ch], audioIn[(size_t) ch].data());
        lilv_instance_connect_port (instance, audioOutPorts[(size_t) ch], audioOut[(size_t) ch].data());
    }

    std::ifstream inFile (argv[6], std::ios::binary);
    std::vector<float> input;
    {
        float sample = 0.0f;
        while (inFile.read (reinterpret_cast<char*> (&sample), sizeof (float)))
            input.push_back (sample);
    }
    if (! inFile.eof() || input.size() % (size_t) channels != 0)
        return fail (std::string ("cannot read whole frames from ") + argv[6], 7);
    const auto numFrames = (long) (input.size() / (size_t) channels);
    std::vector<float> output (input.size());

    LV2_Atom_Forge forge;
    lv2_atom_forge_init (&forge, &urids.mapFeature);
    const auto chunkType = urid (LV2_ATOM__Chunk);
    const auto patchSet = urid (LV2_PATCH__Set);
    const auto patchProperty = urid (LV2_PATCH__property);
    const auto patchValue = urid (LV2_PATCH__value);

    if (atomInPort == UINT32_MAX || atomOutPort == UINT32_MAX)
    {
        return fail ("the plug-in has no atom control ports", 5);
    }

    // Port values in a saved state, as hosts keep them beside the plug-in's own.
    struct PortAccess
    {
        const LilvPlugin* plugin;
        LilvWorld* world;
        std::vector<float>* controls;
        LV2_URID floatType;
    } portAccess { plugin, world, &controls, urid (LV2_ATOM__Float) };

    if (! restoreFile.empty())
    {
        std::ifstream in (restoreFile);
        std::stringstream text;
        text << in.rdbuf();
        LilvState* state = lilv_state_new_from_string (world, &urids.mapFeature, text.str().c_str());
        if (state == nullptr)
            return fail ("cannot read a state from " + restoreFile, 8);
        const auto setPortValue = [] (const char* symbol, void* userData, const void* value, uint32_t size, uint32_t type) {
            auto& access = *static_cast<PortAccess*> (userData);
            Node symbolNode (lilv_new_string (access.world, symbol));
            if (const LilvPort* port = lilv_plugin_get_port_by_symbol (access.plugin, symbolNode.get());
                port != nullptr && type == access.floatType && size == sizeof (float))
                std::memcpy (&(*access.controls)[lilv_port_get_index (access.plugin, port)], value, sizeof (float));
        };
        lilv_state_restore (state, instance, setPortValue, &portAccess, 0, features);
        lilv_state_free (state);
    }

    // What the plug-in tells about its parameters on its output, since it was
    // instantiated or restored.
    const auto atomSequence = urid (LV2_ATOM__Sequence);
    const auto atomObject = urid (LV2_ATOM__Object);
    const auto atomFloat = urid (LV2_ATOM__Float);
    std::map<LV2_URID, float> announced;
    std::map<LV2_URID, long> toldCount;
    const auto readAnnouncements = [&] {
        const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*> (atomOut.data());
        if (sequence->atom.type != atomSequence)
            return;
        LV2_ATOM_SEQUENCE_FOREACH (sequence, event)
        {
            if (event->body.type != atomObject)
                continue;
            const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
            if (object->body.otype != urid (LV2_PATCH__Set))
                continue;
            const LV2_Atom* property = nullptr;
            const LV2_Atom* value = nullptr;
            lv2_atom_object_get (object, urid (LV2_PATCH__property), &property, urid (LV2_PATCH__value), &value, 0);
            if (property != nullptr && value != nullptr && value->type == atomFloat)
            {
                const auto id = reinterpret_cast<const LV2_Atom_URID*> (property)->body;
                announced[id] = reinterpret_cast<const LV2_Atom_Float*> (value)->body;
                ++toldCount[id];
            }
        }
    };

    lilv_instance_activate (instance);

    long blockIndex = 0;
#ifdef ZEPH_LILV_PROBE
    zeph::test::AudioThreadProbe::Counts probeTotal;
    long probedRuns = 0;
#endif
    const auto silentBlocksFrom = numFrames;
    const auto announcementDeadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    const auto allAnnounced = [&] { return announced.size() >= parameters.size(); };
    for (long start = 0; start < numFrames || (reportAnnounced && ! allAnnounced() && std::chrono::steady_clock::now() < announcementDeadline);
         start += blockSize, ++blockIndex)
    {
        const auto silent = start >= silentBlocksFrom;
        if (silent)
            std::this_thread::sleep_for (std::chrono::milliseconds (1)); // the plug-in's own threads get their turn
        const auto length = silent ? (uint32_t) blockSize : (uint32_t) std::min<long> (blockSize, numFrames - start);

        // The input sequence: this block's parameter changes, or an empty sequence.
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (atomIn.data()), atomCapacity);
        LV2_Atom_Forge_Frame sequenceFrame;
        lv2_atom_forge_sequence_head (&forge, &sequenceFrame, 0);
        for (const auto& change : changes)
        {
            if (change.block != blockIndex)
                continue;
            if (change.property == 0)
            {
                controls[change.port] = change.value;
                continue;
            }
            LV2_Atom_Forge_Frame objectFrame;
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &objectFrame, 0, patchSet);
            lv2_atom_forge_key (&forge, patchProperty);
            lv2_atom_forge_urid (&forge, change.property);
            lv2_atom_forge_key (&forge, patchValue);
            lv2_atom_forge_float (&forge, change.value);
            lv2_atom_forge_pop (&forge, &objectFrame);
        }
        lv2_atom_forge_pop (&forge, &sequenceFrame);

        // The output sequence: an empty chunk of the full capacity for the plug-in to fill.
        auto* outAtom = reinterpret_cast<LV2_Atom*> (atomOut.data());
        outAtom->type = chunkType;
        outAtom->size = (uint32_t) (atomCapacity - sizeof (LV2_Atom));

        for (int ch = 0; ch < channels; ++ch)
            for (uint32_t i = 0; i < length; ++i)
                audioIn[(size_t) ch][i] = silent ? 0.0f : input[(size_t) ((start + (long) i) * channels + ch)];

#ifdef ZEPH_LILV_PROBE
        if (probeFrom >= 0 && blockIndex >= probeFrom)
        {
            zeph::test::AudioThreadProbe::Scope scope (probeTotal);
            lilv_instance_run (instance, length);
            ++probedRuns;
        }
        else
#endif
        {
            lilv_instance_run (instance, length);
        }
        readAnnouncements();

        if (! silent)
            for (int ch = 0; ch < channels; ++ch)
                for (uint32_t i = 0; i < length; ++i)
                    output[(size_t) ((start + (long) i) * channels + ch)] = audioOut[(size_t) ch][i];
    }

    const auto latency = latencyPort != UINT32_MAX ? controls[latencyPort] : -1.0f;
    lilv_instance_deactivate (instance);

    if (! saveFile.empty())
    {
        const auto getPortValue = [] (const char* symbol, void* userData, uint32_t* size, uint32_t* type) -> const void* {
            auto& access = *static_cast<PortAccess*> (userData);
            Node symbolNode (lilv_new_string (access.world, symbol));
            const LilvPort* port = lilv_plugin_get_port_by_symbol (access.plugin, symbolNode.get());
            if (port == nullptr)
                return nullptr;
            *size = sizeof (float);
            *type = access.floatType;
            return &(*access.controls)[lilv_port_get_index (access.plugin, port)];
        };
        LilvState* state = lilv_state_new_from_instance (plugin, instance, &urids.mapFeature, nullptr, nullptr, nullptr, nullptr,
                                                         getPortValue, &portAccess, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features);
        if (state == nullptr)
            return fail ("the plug-in's state could not be saved", 8);
        char* text = lilv_state_to_string (world, &urids.mapFeature, &urids.unmapFeature, state, "urn:zeph:test-state", nullptr);
        std::ofstream (saveFile, std::ios::trunc) << (text != nullptr ? text : "");
        lilv_free (text);
        lilv_state_free (state);
    }

    std::ofstream outFile (argv[7], std::ios::binary | std::ios::trunc);
    outFile.write (reinterpret_cast<const char*> (output.data()), (std::streamsize) (output.size() * sizeof (float)));
    if (! outFile)
        return fail (std::string ("cannot write ") + argv[7], 7);

    if (reportUiFeatures)
    {
        Node optionalFeature (lilv_new_uri (world, LV2_CORE__optionalFeature));
        LilvUIs* uis = lilv_plugin_get_uis (plugin);
        std::cout << "ui-features";
        LILV_FOREACH (uis, i, uis)
        {
            LilvNodes* found = lilv_world_find_nodes (world, lilv_ui_get_uri (lilv_uis_get (uis, i)), optionalFeature.get(), nullptr);
            LILV_FOREACH (nodes, f, found)
            std::cout << ' ' << lilv_node_as_uri (lilv_nodes_get (found, f));
            lilv_nodes_free (found);
        }
        lilv_uis_free (uis);
        std::cout << "\n";
    }

    if (reportScalePoints)
    {
        // A parameter's points are lv2:scalePoint nodes with a label and a
        // value, as hosts such as jalv offer them in a menu.
        Node scalePoint (lilv_new_uri (world, LV2_CORE__scalePoint));
        Node label (lilv_new_uri (world, "http://www.w3.org/2000/01/rdf-schema#label"));
        Node value (lilv_new_uri (world, "http://www.w3.org/1999/02/22-rdf-syntax-ns#value"));
        Node writable (lilv_new_uri (world, LV2_PATCH__writable));
        LilvNodes* writables = lilv_world_find_nodes (world, uriNode.get(), writable.get(), nullptr);
        LILV_FOREACH (nodes, i, writables)
        {
            const LilvNode* parameter = lilv_nodes_get (writables, i);
            LilvNodes* points = lilv_world_find_nodes (world, parameter, scalePoint.get(), nullptr);
            LILV_FOREACH (nodes, p, points)
            {
                const LilvNode* point = lilv_nodes_get (points, p);
                Node pointLabel (lilv_world_get (world, point, label.get(), nullptr));
                Node pointValue (lilv_world_get (world, point, value.get(), nullptr));
                if (pointLabel != nullptr && pointValue != nullptr)
                    std::cout << "scale-point " << afterLastColon (lilv_node_as_uri (parameter)) << '\t'
                              << lilv_node_as_string (pointLabel.get()) << '\t' << lilv_node_as_float (pointValue.get()) << "\n";
            }
            lilv_nodes_free (points);
        }
        lilv_nodes_free (writables);
    }

    std::cout << "latency " << latency << "\nparameters";
    for (const auto& [name, id] : parameters)
        std::cout << ' ' << name;
    std::cout << "\n";
    if (reportTold)
    {
        std::cout << "told";
        for (const auto& [name, id] : parameters)
            std::cout << ' ' << name << '=' << (toldCount.count (id) != 0 ? toldCount[id] : 0L);
        std::cout << "\n";
    }
#ifdef ZEPH_LILV_PROBE
    if (probeFrom >= 0 && ! zeph::test::AudioThreadProbe::isAvailable())
        std::cout << "probe unavailable\n";
    else if (probeFrom >= 0)
        std::cout << "probe allocations=" << probeTotal.allocations << " deallocations=" << probeTotal.deallocations
                  << " locks=" << probeTotal.locks << " waits=" << probeTotal.waits << " runs=" << probedRuns << "\n";
#endif
    if (reportAnnounced)
    {
        std::cout << "announced";
        for (const auto& [name, id] : parameters)
            if (const auto it = announced.find (id); it != announced.end())
                std::cout << ' ' << name << '=' << it->second;
        std::cout << "\n";
    }
    return 0;
}

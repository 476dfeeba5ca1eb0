/*
 * Hosts one LV2 plug-in through liblilv. `load` finds the plug-in in a single bundle,
 * `instantiate` builds the URID map and unmap, the options and the feature list, and
 * `connectPorts` sorts the ports by class and binds the control and atom buffers; only then is the
 * instance activated. Each `process` call binds the caller's audio pointers, writes the queued
 * parameter changes into the input atom sequences, resets the output sequences to full capacity
 * and runs the plug-in. The map and unmap callbacks share one table under `uridLock`, so an ID
 * keeps its meaning for the host's whole life.
 */
#include "hosts/LilvHost.h"

#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>

#include <cmath>

namespace
{
// Room for the control messages of one block; JUCE asks for at least 8192 bytes.
constexpr size_t atomBufferBytes = 65536;

// Frees its lilv node when the scope ends; copying is deleted so the node cannot be freed twice.
struct OwnedNode
{
    explicit OwnedNode (LilvNode* n) : node (n) {}
    ~OwnedNode() { lilv_node_free (node); }
    OwnedNode (const OwnedNode&) = delete;
    OwnedNode& operator= (const OwnedNode&) = delete;
    LilvNode* node;
};
} // namespace

// `isActive` is set only after a successful activation, so a load that fails part way frees the
// instance without deactivating it.
LilvHost::~LilvHost()
{
    if (instance != nullptr)
    {
        if (isActive)
            lilv_instance_deactivate (instance);
        lilv_instance_free (instance);
    }
    if (world != nullptr)
        lilv_world_free (world);
}

std::unique_ptr<LilvHost> LilvHost::load (const std::string& bundlePath, const std::string& pluginUri,
                                          double sampleRate, int maxBlockSize, std::string& error)
{
    std::unique_ptr<LilvHost> host (new LilvHost());
    host->pluginUri = pluginUri;
    host->maxBlockSize = maxBlockSize;
    host->world = lilv_world_new();

    // Only this bundle: no lilv_world_load_all, so LV2_PATH and ~/.lv2 play no part.
    const auto folder = bundlePath.empty() || bundlePath.back() == '/' ? bundlePath : bundlePath + "/";
    {
        // The folder gets a trailing slash first, so "/x/a.lv2" becomes "/x/a.lv2/" and the file
        // URI names the directory.
        OwnedNode bundle (lilv_new_file_uri (host->world, nullptr, folder.c_str()));
        lilv_world_load_bundle (host->world, bundle.node);
    }
    {
        OwnedNode uri (lilv_new_uri (host->world, pluginUri.c_str()));
        // Gives null when the bundle has no such URI, which the check below turns into an error.
        host->plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (host->world), uri.node);
    }
    if (host->plugin == nullptr)
    {
        error = "the bundle " + bundlePath + " holds no plug-in " + pluginUri;
        return nullptr;
    }

    // The `||` skips `connectPorts` when instantiation fails; returning null destroys `host`, and
    // its destructor frees what was made.
    if (! host->instantiate (sampleRate, error) || ! host->connectPorts (error))
        return nullptr;

    lilv_instance_activate (host->instance);
    host->isActive = true;
    return host;
}

bool LilvHost::instantiate (double sampleRate, std::string& error)
{
    // The options below point at these members, so they must outlive the instance; the host is
    // heap-allocated by `load` and never moved.
    maxBlockLengthOption = maxBlockSize;
    sampleRateOption = (float) sampleRate;

    const auto intType = map (LV2_ATOM__Int);
    // The all-zero last entry ends the array, and the nominal block length is reported as the
    // maximum.
    options = {
        { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType, &minBlockLength },
        { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &maxBlockLengthOption },
        { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), intType, &maxBlockLengthOption },
        { LV2_OPTIONS_INSTANCE, 0, map (LV2_PARAMETERS__sampleRate), sizeof (float), map (LV2_ATOM__Float), &sampleRateOption },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };

    // `features` holds pointers into this vector, which is never resized afterwards, and it ends
    // with a null entry as the LV2 feature list must.
    featureData = {
        { LV2_URID__map, &mapFeatureData },
        { LV2_URID__unmap, &unmapFeatureData },
        { LV2_OPTIONS__options, options.data() },
        { LV2_BUF_SIZE__boundedBlockLength, nullptr },
    };
    for (auto& feature : featureData)
        features.push_back (&feature);
    features.push_back (nullptr);

    // The forge gets its atom type IDs from this host's own map, so the messages it writes use the
    // same IDs the plug-in sees.
    lv2_atom_forge_init (&forge, &mapFeatureData);

    instance = lilv_plugin_instantiate (plugin, sampleRate, features.data());
    if (instance == nullptr)
        error = "lilv could not instantiate " + pluginUri;
    return instance != nullptr;
}

bool LilvHost::connectPorts (std::string& error)
{
    OwnedNode inputClass (lilv_new_uri (world, LV2_CORE__InputPort));
    OwnedNode audioClass (lilv_new_uri (world, LV2_CORE__AudioPort));
    OwnedNode controlClass (lilv_new_uri (world, LV2_CORE__ControlPort));
    OwnedNode atomClass (lilv_new_uri (world, LV2_ATOM__AtomPort));
    OwnedNode optional (lilv_new_uri (world, LV2_CORE__connectionOptional));

    const auto numPorts = lilv_plugin_get_num_ports (plugin);
    // lilv writes NaN for a port with no default, which is replaced by 0 below.
    std::vector<float> defaults (numPorts);
    lilv_plugin_get_port_ranges_float (plugin, nullptr, nullptr, defaults.data());
    // Sized to every port so that `controlValues[i]` belongs to port i, whatever its type.
    controlValues.assign (numPorts, 0.0f);

    for (uint32_t i = 0; i < numPorts; ++i)
    {
        const auto* port = lilv_plugin_get_port_by_index (plugin, i);
        const bool isInput = lilv_port_is_a (plugin, port, inputClass.node);

        // Each atom port gets 65536 / 8 = 8192 `uint64_t` words, which keeps the atoms 8-byte
        // aligned.
        if (lilv_port_is_a (plugin, port, audioClass.node))
            (isInput ? audioInputs : audioOutputs).push_back ({ i });
        else if (lilv_port_is_a (plugin, port, atomClass.node))
            (isInput ? atomInputs : atomOutputs).push_back ({ i, std::vector<uint64_t> (atomBufferBytes / sizeof (uint64_t)) });
        else if (lilv_port_is_a (plugin, port, controlClass.node))
            controlValues[i] = std::isnan (defaults[i]) ? 0.0f : defaults[i];
        else if (! lilv_port_has_property (plugin, port, optional.node))
        {
            error = "port " + std::to_string (i) + " has a type this host does not know";
            return false;
        }
    }

    // Binding waits until every port is classified and no container grows any more, so the bound
    // addresses stay put.
    for (uint32_t i = 0; i < numPorts; ++i)
        if (lilv_port_is_a (plugin, lilv_plugin_get_port_by_index (plugin, i), controlClass.node))
            lilv_instance_connect_port (instance, i, &controlValues[i]);
    for (auto* ports : { &atomInputs, &atomOutputs })
        for (auto& port : *ports)
            lilv_instance_connect_port (instance, port.index, port.storage.data());
    return true;
}

void LilvHost::setParameter (const std::string& propertyUri, float value)
{
    // The ID is mapped now; the value is only sent during the next `process` call.
    queuedParameters.push_back ({ map (propertyUri), value });
}

void LilvHost::writeQueuedMessages()
{
    const auto patchSet = map (LV2_PATCH__Set), patchProperty = map (LV2_PATCH__property),
               patchValue = map (LV2_PATCH__value);

    for (size_t p = 0; p < atomInputs.size(); ++p)
    {
        auto& port = atomInputs[p];
        // Every input buffer is rewritten each block, so last block's messages are never resent.
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (port.storage.data()), atomBufferBytes);

        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);

        // Every message goes to the first input atom port: a JUCE LV2 has one,
        // its control port.
        if (p == 0)
        {
            for (const auto& parameter : queuedParameters)
            {
                lv2_atom_forge_frame_time (&forge, 0);
                LV2_Atom_Forge_Frame object;
                lv2_atom_forge_object (&forge, &object, 0, patchSet);
                lv2_atom_forge_key (&forge, patchProperty);
                lv2_atom_forge_urid (&forge, parameter.property);
                lv2_atom_forge_key (&forge, patchValue);
                lv2_atom_forge_float (&forge, parameter.value);
                lv2_atom_forge_pop (&forge, &object);
            }
        }
        // Closes the sequence; on ports other than the first it stays empty.
        lv2_atom_forge_pop (&forge, &sequence);
    }
    // Clearing the queue makes each change go out exactly once.
    queuedParameters.clear();
}

void LilvHost::prepareOutputSequences()
{
    const auto chunk = map (LV2_ATOM__Chunk);
    for (auto& port : atomOutputs)
    {
        auto* sequence = sequenceOf (port);
        // A Chunk whose size is the room left after the header, 65536 - 8 = 65528 bytes, tells the
        // plug-in how much it may write.
        sequence->atom.type = chunk;
        sequence->atom.size = (uint32_t) (atomBufferBytes - sizeof (LV2_Atom));
    }
}

void LilvHost::process (const std::vector<const float*>& inputs, const std::vector<float*>& outputs, int numSamples)
{
    // A port without a matching pointer is connected to nullptr.
    for (size_t i = 0; i < audioInputs.size(); ++i)
        lilv_instance_connect_port (instance, audioInputs[i].index,
                                    const_cast<float*> (i < inputs.size() ? inputs[i] : nullptr));
    for (size_t i = 0; i < audioOutputs.size(); ++i)
        lilv_instance_connect_port (instance, audioOutputs[i].index, i < outputs.size() ? outputs[i] : nullptr);

    // Messages and output capacity have to be set on every block, before the run.
    writeQueuedMessages();
    prepareOutputSequences();
    lilv_instance_run (instance, (uint32_t) numSamples);
}

LV2_URID LilvHost::map (const std::string& uri)
{
    const std::lock_guard<std::mutex> lock (uridLock);
    if (const auto found = uridsByName.find (uri); found != uridsByName.end())
        return found->second;

    // Each string sits in its own `unique_ptr`, so the `c_str()` pointers handed out by unmap stay
    // valid as the vector grows.
    namesByUrid.push_back (std::make_unique<std::string> (uri));
    // IDs start at 1, since 0 means no ID: the first URI gets size 1.
    const auto urid = (LV2_URID) namesByUrid.size();
    uridsByName.emplace (uri, urid);
    return urid;
}

LV2_URID LilvHost::mapCallback (LV2_URID_Map_Handle handle, const char* uri)
{
    return static_cast<LilvHost*> (handle)->map (uri);
}

const char* LilvHost::unmapCallback (LV2_URID_Unmap_Handle handle, LV2_URID urid)
{
    auto& host = *static_cast<LilvHost*> (handle);
    const std::lock_guard<std::mutex> lock (host.uridLock);
    // Only IDs 1 to size are known, stored at index urid - 1; anything else gives null.
    return urid >= 1 && urid <= host.namesByUrid.size() ? host.namesByUrid[urid - 1]->c_str() : nullptr;
}

#pragma once

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

// A minimal LV2 host on liblilv, enough to run a JUCE-built LV2: it maps URIDs,
// passes the block-length and sample-rate options and the boundedBlockLength
// feature, connects every port, and sends parameter changes as patch:Set
// messages on the control atom port (JUCE LV2s expose their parameters that
// way, not as control ports). It loads exactly one bundle and never searches
// LV2_PATH or ~/.lv2.
class LilvHost
{
public:
    ~LilvHost();

    // Loads the bundle folder, instantiates the plug-in and activates it. On
    // failure returns null and describes why in `error`.
    static std::unique_ptr<LilvHost> load (const std::string& bundlePath, const std::string& pluginUri,
                                           double sampleRate, int maxBlockSize, std::string& error);

    int getNumAudioInputs() const { return (int) audioInputs.size(); }
    int getNumAudioOutputs() const { return (int) audioOutputs.size(); }

    // Queues a patch:Set of the property to a plain float value; it reaches the
    // plug-in at the start of the next process call.
    void setParameter (const std::string& propertyUri, float value);

    // Runs one block of at most maxBlockSize samples; one pointer per audio port.
    void process (const std::vector<const float*>& inputs, const std::vector<float*>& outputs, int numSamples);

    LV2_URID map (const std::string& uri);

private:
    LilvHost() = default;

    struct AudioPort { uint32_t index; };
    struct AtomPort  { uint32_t index; std::vector<uint64_t> storage; };

    bool instantiate (double sampleRate, std::string& error);
    bool connectPorts (std::string& error);
    void writeQueuedMessages();
    void prepareOutputSequences();
    LV2_Atom_Sequence* sequenceOf (AtomPort& port) { return reinterpret_cast<LV2_Atom_Sequence*> (port.storage.data()); }

    static LV2_URID mapCallback (LV2_URID_Map_Handle handle, const char* uri);
    static const char* unmapCallback (LV2_URID_Unmap_Handle handle, LV2_URID urid);

    std::string pluginUri;
    int maxBlockSize = 0;

    std::mutex uridLock;
    std::unordered_map<std::string, LV2_URID> uridsByName;
    std::vector<std::unique_ptr<std::string>> namesByUrid;

    LV2_URID_Map mapFeatureData { this, mapCallback };
    LV2_URID_Unmap unmapFeatureData { this, unmapCallback };
    int32_t minBlockLength = 1, maxBlockLengthOption = 0;
    float sampleRateOption = 0.0f;
    std::vector<LV2_Options_Option> options;
    std::vector<LV2_Feature> featureData;
    std::vector<const LV2_Feature*> features;

    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    bool isActive = false;

    std::vector<AudioPort> audioInputs, audioOutputs;
    std::vector<AtomPort> atomInputs, atomOutputs;
    std::vector<float> controlValues;

    struct QueuedParameter { LV2_URID property; float value; };
    std::vector<QueuedParameter> queuedParameters;
    LV2_Atom_Forge forge {};
};

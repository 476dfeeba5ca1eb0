#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <optional>

// One instance of the built plug-in, loaded from its VST3 or LV2 bundle through
// JUCE's own plug-in hosting, as a JUCE-based DAW loads it.
class HostedPlugin final : private juce::AudioProcessorListener
{
public:
    enum class Format { vst3, lv2 };

    ~HostedPlugin() override;

    // Loads the bundle of the format and prepares the instance; on failure
    // returns null and describes why in `error`.
    static std::unique_ptr<HostedPlugin> load (Format, double sampleRate, int blockSize, juce::String& error);

    static juce::String getFormatName (Format format) { return format == Format::vst3 ? "VST3" : "LV2"; }

    juce::AudioPluginInstance& getInstance() { return *instance; }

    // Host parameters are looked up by name: through VST3 their ids are hashed.
    juce::AudioProcessorParameter* findParameter (const juce::String& name) const;

    // The session blob as the host stores it, and its restore.
    juce::MemoryBlock saveState();

    // Until the plug-in's message thread has applied a restore, a save returns
    // the restored state verbatim, and the plug-in's notice (see
    // waitForStateChangeNotice) comes just before the end of that step. So the
    // plug-in state handed over carries a mark of the host's own, an attribute
    // that the plug-in does not know and its own save leaves out: a save tells
    // whether the restore has been applied. False when the session holds no
    // plug-in state to mark.
    bool restoreState (const juce::MemoryBlock& hostState);

    // The session saved once the plug-in has applied the last restore (its
    // save no longer carries the mark); nothing when that has not happened
    // within 5 s.
    std::optional<juce::MemoryBlock> saveStateOnceRestored();

    // One block of silence, without a transport: lets the format deliver
    // parameter changes and collect the plug-in's messages.
    void processSilentBlock();

    // The plug-in may finish a restore later on its own message thread; it
    // says so with a "non-parameter state changed" notice. Feeds silent blocks
    // (an LV2 reports the notice from its audio callback) until that notice
    // arrives; false when it has not come within 5 s.
    bool waitForStateChangeNotice();

    // The plug-in's own state (JUCE's binary XML) inside a session blob of this
    // format, and a session blob with that part replaced.
    std::optional<juce::MemoryBlock> extractPluginState (const juce::MemoryBlock& hostState) const;
    std::optional<juce::MemoryBlock> withPluginState (const juce::MemoryBlock& hostState,
                                                      const juce::MemoryBlock& pluginState) const;

private:
    HostedPlugin (Format, std::unique_ptr<juce::AudioPluginFormat>, std::unique_ptr<juce::AudioPluginInstance>, int blockSize);

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override;

    const Format format;
    // The format object outlives the instance it created.
    std::unique_ptr<juce::AudioPluginFormat> pluginFormat;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::AudioBuffer<float> silence;
    std::atomic<bool> stateChangeNoticed { false };
};

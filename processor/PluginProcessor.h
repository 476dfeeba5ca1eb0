#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "processor/Model.h"
#include "processor/SettingsManager.h"

#include <array>
#include <atomic>
#include <memory>
#include <optional>

class RealtimeManager;

// The plug-in's audio processor. Its public fields are the meeting point of the
// audio thread, the message thread (editor, menus, dialogs) and the host's state
// calls: every field that crosses threads is an atomic, and the curve crosses
// to the audio thread only through the five-slot hand-over below.
class PluginProcessor : public juce::AudioProcessor,
                        public juce::Timer
{
public:
    // Lets work posted to the message thread find out whether its processor
    // still exists: the destructor clears `processor` under `lock` first.
    struct DeferredRestoreLink
    {
        juce::CriticalSection lock;
        PluginProcessor* processor = nullptr;
    };

    static constexpr int numCurveSlots = 5;

    PluginProcessor();
    ~PluginProcessor() override;

    //==============================================================================
    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    using juce::AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    void reset() override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // One-shot: ends the start-up splash one second after construction.
    void timerCallback() override;

    //==============================================================================
    // Curve hand-over. Writer side (message thread): `curve` is updated first,
    // then published. Reader side (the realtime update only): the newest whole
    // published curve, never torn, without waiting.
    void publishCurve (const Model::Curve& newCurve);
    Model::Curve takePublishedCurve() noexcept;

    //==============================================================================
    // Session state (PluginProcessorState.cpp). The host's save and restore may
    // come on any thread; the model part is built and applied on the message thread.

    // Renews the cached "InternalState" text that saves off the message thread use.
    void refreshSerializedInternalState();

    // "PLUGINSTATE" with "ParameterState" then "InternalState". The model parts
    // read message-thread data; createParameterState is safe on any thread.
    juce::ValueTree createPluginState() const;
    juce::ValueTree createParameterState() const;
    juce::ValueTree createInternalState() const;

    // Message thread only. Ends with the cache refresh, the host notice and +1
    // on stateChangeCounter, except when either half of the state is missing.
    // The deferred half of a restore made off the message thread skips the
    // parameters: they were set from the same blob when it arrived, and the
    // host may have moved them since.
    enum class ParameterHandling { apply, keepCurrent };
    void applyState (const juce::ValueTree& state, ParameterHandling = ParameterHandling::apply);
    // Any thread: touches only the two parameter objects.
    void applyParameterState (const juce::ValueTree& parameterState);

    // The support text (PluginProcessorDebugInfo.cpp). Message thread.
    juce::String getDebugInfoText() const;

    //==============================================================================
    std::atomic<bool> isReady { false };
    std::atomic<bool> isSplashActive { true };
    std::atomic<bool> isHostPlaying { false };
    std::atomic<int> numChannels { 2 };
    std::atomic<float> sampleRate { 44100.0f };
    std::atomic<int> preparedBlockSize { 512 };
    std::atomic<int> currentBlockSize { 512 };
    std::atomic<int> maxBlockSize { 512 };
    std::atomic<bool> isAdShowing { false };
    std::atomic<bool> isCopyrightDialogRequested { false };
    std::atomic<bool> isSavePresetDialogRequested { false };
    std::atomic<bool> isAudacity { false };
    std::atomic<bool> needsResync { false };
    std::atomic<int> stateChangeCounter { 0 };
    std::atomic<float> spinProgress { 0.0f };

    juce::AudioParameterBool* spinTriggerParameter = nullptr; // owned by juce::AudioProcessor
    juce::AudioParameterInt* spinModeParameter = nullptr;     // owned by juce::AudioProcessor

    Model::Preset preset;
    Model::Curve curve; // message thread only

    std::atomic<int> curveWriteIndex { 0 };
    std::atomic<int> curveReadIndex { -1 };
    std::atomic<int> curvePublishedIndex { 0 };
    std::array<Model::Curve, numCurveSlots> curveSlots {};

    Model::Fadeout fadeout;
    SettingsManager settingsManager;
    std::unique_ptr<RealtimeManager> realtimeManager;
    std::shared_ptr<DeferredRestoreLink> deferredRestoreLink;

    // Session state kept beside the model; stateLock guards the next three.
    juce::CriticalSection stateLock;
    juce::String serializedInternalState;
    juce::MemoryBlock pendingStateBlob;
    juce::int64 pendingStateGeneration = 0;
    bool isInitialising = false;

private:
    struct ParameterValues
    {
        float trigger = 0.0f;
        float mode = 0.0f;
    };

    ParameterValues getParameterValues() const;
    void setParameterValues (const ParameterValues& values);
    void applyPendingState();

    void updateHostPlaying (bool audioFlows);
    std::optional<bool> readHostTransport() const;
    void fillExtraOutputChannels (juce::AudioBuffer<float>& buffer) const;

    // When the splash timer was started, on JUCE's millisecond counter.
    double splashStartMilliseconds = 0.0;

    // The last curve the reader took, for the rare update in which the writer
    // publishes faster than the reader can claim a slot, and the slot it came
    // from (audio thread only).
    Model::Curve lastTakenCurve;
    int takenCurveIndex = -1;

    // Set once the host has reported a transport (audio thread, and
    // prepareToPlay, which never runs beside it).
    bool hasHostTransport = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginProcessor)
};

#include "processor/PluginProcessor.h"

#include "engines/EngineHost.h"
#include "processor/RealtimeManager.h"
#include "processor/HostCheck.h"

#include <cmath>

namespace
{
    constexpr int splashMilliseconds = 1000;

    // A publish that lands between the reader's look at the newest slot and its
    // claim of it makes the reader look again; after this many such races in a
    // single update it keeps its previous curve and takes the new one next time.
    constexpr int maxCurveClaimAttempts = 4;
}

PluginProcessor::PluginProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    // The hand-over starts with the default curve published twice: once from
    // its own start value and once from `curve`.
    publishCurve (Model::Curve {});
    publishCurve (curve);
    preset.presetName = "Unnamed Preset";

    deferredRestoreLink = std::make_shared<DeferredRestoreLink>();
    deferredRestoreLink->processor = this;

    isReady.store (false);
    isSplashActive.store (true);
    isHostPlaying.store (false);
    numChannels.store (2);
    sampleRate.store (44100.0f);
    preparedBlockSize.store (512);
    currentBlockSize.store (512);
    maxBlockSize.store (512);
    isAdShowing.store (false);
    isCopyrightDialogRequested.store (false);
    isSavePresetDialogRequested.store (false);
    isAudacity.store (isAudacityHost());
    needsResync.store (false);
    stateChangeCounter.store (0);
    spinProgress.store (0.0f);

    // Model reset.
    curve = Model::Curve {};
    publishCurve (curve);
    fadeout.shouldFadeOut.store (true);
    preset.isPresetDirty.store (false);
    preset.presetName = "Default Preset";

    auto trigger = std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "Haltdrift_isSpinningDown", 1 },
                                                               "Spin Down", false);
    auto mode = std::make_unique<juce::AudioParameterInt> (juce::ParameterID { "Haltdrift_haltdriftMode", 1 },
                                                           "Spin Down Mode", 1, 2, 1);
    spinTriggerParameter = trigger.get();
    spinModeParameter = mode.get();
    addParameter (trigger.release());
    addParameter (mode.release());

    realtimeManager = std::make_unique<RealtimeManager> (*this);

    isReady.store (true);

    if (isSplashActive.load())
    {
        splashStartMilliseconds = juce::Time::getMillisecondCounterHiRes();
        startTimer (splashMilliseconds);
    }

    isInitialising = true;
    refreshSerializedInternalState();
    isInitialising = false;
}

PluginProcessor::~PluginProcessor()
{
    {
        const juce::ScopedLock linkLock (deferredRestoreLink->lock);
        deferredRestoreLink->processor = nullptr;
    }

    stopTimer();

    // The remaining members go in reverse declaration order: the state members,
    // the link, the realtime manager with the engines, the settings, the model.
}

//==============================================================================
const juce::String PluginProcessor::getName() const
{
    static const juce::String name (JucePlugin_Name);
    return name;
}

void PluginProcessor::releaseResources()
{
    // The engines keep their buffers until the processor goes.
}

double PluginProcessor::getTailLengthSeconds() const { return 10.1; }
bool PluginProcessor::acceptsMidi() const { return false; }
bool PluginProcessor::producesMidi() const { return false; }
bool PluginProcessor::isMidiEffect() const { return false; }

// createEditor is defined with the editor (editor/PluginProcessorEditor.cpp),
// so that the processor's code does not depend on the editor's.
bool PluginProcessor::hasEditor() const { return true; }

int PluginProcessor::getNumPrograms() { return 1; }
int PluginProcessor::getCurrentProgram() { return 0; }
void PluginProcessor::setCurrentProgram (int) {}
const juce::String PluginProcessor::getProgramName (int) { return "Default"; }
void PluginProcessor::changeProgramName (int, const juce::String&) {}

bool PluginProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    return output == juce::AudioChannelSet::mono() || output == juce::AudioChannelSet::stereo();
}

void PluginProcessor::timerCallback()
{
    // JUCE's timer thread takes the time that passed before a timer was added
    // off its countdown too, so while the message thread is busy the timer
    // can come up to 300 ms early: the splash waits out the rest of its second.
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - splashStartMilliseconds;
    const auto remaining = static_cast<int> (std::ceil (splashMilliseconds - elapsed));

    if (remaining > 0)
    {
        startTimer (remaining);
        return;
    }

    stopTimer();
    isSplashActive.store (false);
}

//==============================================================================
void PluginProcessor::publishCurve (const Model::Curve& newCurve)
{
    auto slot = curveWriteIndex.load();
    curveSlots[static_cast<size_t> (slot)] = newCurve;
    curvePublishedIndex.store (slot);

    // Next write goes to a slot that is neither the one just published nor the
    // one the reader holds.
    do
    {
        slot = (slot + 1) % numCurveSlots;
    } while (slot == curveReadIndex.load());

    curveWriteIndex.store (slot);
}

Model::Curve PluginProcessor::takePublishedCurve() noexcept
{
    // Nothing new since the last claim: the writer never writes the slot the
    // reader holds, so it cannot have published it again. No slot is read, so
    // a plain load will do; this is every block while nobody edits the curve.
    if (curvePublishedIndex.load (std::memory_order_relaxed) == takenCurveIndex
        && curveReadIndex.load (std::memory_order_relaxed) == takenCurveIndex)
        return lastTakenCurve;

    // The claim is two steps (read the newest index, mark it as read). A slot
    // that is still the newest one after it has been marked can no longer be
    // chosen by the writer, so its copy is whole; if the writer published in
    // between, look again. Both steps stay sequentially consistent: the mark
    // must be visible before the second look, as the writer's publish must be
    // before its look at the mark (publishCurve), and the loads of the index
    // also make the slot's values visible here.
    for (int attempt = 0; attempt < maxCurveClaimAttempts; ++attempt)
    {
        const auto published = curvePublishedIndex.load();
        curveReadIndex.store (published);

        if (curvePublishedIndex.load() == published)
        {
            lastTakenCurve = curveSlots[static_cast<size_t> (published)];
            takenCurveIndex = published;
            break;
        }
    }

    return lastTakenCurve;
}

//==============================================================================
// Audio path

void PluginProcessor::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    sampleRate.store (static_cast<float> (newSampleRate));
    preparedBlockSize.store (samplesPerBlock);
    maxBlockSize.store (samplesPerBlock);
    numChannels.store (juce::jmax (getTotalNumInputChannels(), getTotalNumOutputChannels()));

    realtimeManager->syncFromProcessor();

    updateHostPlaying (false);
    setLatencySamples (0);

    isAudacity.store (isAudacityHost());
    if (isAudacity.load())
        needsResync.store (true);
}

void PluginProcessor::reset()
{
    isAudacity.store (isAudacityHost());
    if (isAudacity.load())
        needsResync.store (true);
}

void PluginProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    updateHostPlaying (buffer.getNumSamples() > 0);

    // Each of these values stands on its own (the update reads them next, on
    // this thread; the editor and the diagnostics only show them), so plain
    // loads and stores are enough. isReady is the exception: it hands over the
    // whole constructed processor, the realtime manager among it (acquire).
    constexpr auto relaxed = std::memory_order_relaxed;

    // Follow the host's rate only when it really moved, not on rounding noise.
    const auto hostSampleRate = getSampleRate();
    if (std::abs (static_cast<double> (sampleRate.load (relaxed)) - hostSampleRate) > 0.01)
        sampleRate.store (static_cast<float> (hostSampleRate), relaxed);

    fillExtraOutputChannels (buffer);

    const auto numSamples = buffer.getNumSamples();
    const auto numBufferChannels = buffer.getNumChannels();
    if (numSamples <= 0 || numBufferChannels <= 0 || ! isReady.load (std::memory_order_acquire))
        return;

    if (numChannels.load (relaxed) != numBufferChannels)
        numChannels.store (numBufferChannels, relaxed);
    if (currentBlockSize.load (relaxed) != numSamples)
        currentBlockSize.store (numSamples, relaxed);
    if (numSamples > maxBlockSize.load (relaxed))
        maxBlockSize.store (numSamples, relaxed);

    realtimeManager->syncFromProcessor();

    if (realtimeManager->engineHost != nullptr)
        realtimeManager->engineHost->process (buffer);
}

// A host that reports a transport decides whether it plays. Where there is
// none (the Standalone app, a host without a play head or without a position)
// audio that flows counts as playing: nothing else would ever start the
// transport, and the curve would never show a run's progress. A host that has
// reported a transport once keeps its last report through blocks that carry
// no position: an LV2 host, for one, sends the position only when it changes.
void PluginProcessor::updateHostPlaying (bool audioFlows)
{
    // A flag on its own (the update reads it on this thread, the editor shows
    // it): a plain store is enough.
    if (const auto reportedPlaying = readHostTransport())
    {
        hasHostTransport = true;
        isHostPlaying.store (*reportedPlaying, std::memory_order_relaxed);
    }
    else if (audioFlows && ! hasHostTransport)
    {
        isHostPlaying.store (true, std::memory_order_relaxed);
    }
}

std::optional<bool> PluginProcessor::readHostTransport() const
{
    // The Standalone's player gives a sample clock, not a transport: its
    // position never says that it plays.
    if (wrapperType == wrapperType_Standalone)
        return std::nullopt;

    if (auto* hostPlayHead = getPlayHead())
        if (const auto position = hostPlayHead->getPosition())
            return position->getIsPlaying();

    return std::nullopt;
}

// Output channels beyond the inputs carry input channel 0 (a mono input feeds
// both sides), or silence when there is no input at all.
void PluginProcessor::fillExtraOutputChannels (juce::AudioBuffer<float>& buffer) const
{
    const auto ins = getTotalNumInputChannels();
    const auto outs = juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels());
    const auto numSamples = buffer.getNumSamples();

    for (int channel = ins; channel < outs; ++channel)
    {
        if (ins == 0)
            buffer.clear (channel, 0, numSamples);
        else if (numSamples > 0 && ! buffer.hasBeenCleared())
            buffer.copyFrom (channel, 0, buffer, 0, 0, numSamples);
    }
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new PluginProcessor();
}

#include "processor/RealtimeManager.h"

#include "engines/EngineHost.h"
#include "processor/PluginProcessor.h"

#include <cmath>

namespace
{
    constexpr int drainerIntervalMilliseconds = 16;
}

// Everything one update reads from the processor.
struct RealtimeManager::ProcessorReading
{
    float trigger = 0.0f;
    int mode = 1;
    bool shouldFadeOut = false;
    Model::Curve curve;
    float sampleRate = 0.0f;
    int numChannels = 0;
    int preparedBlockSize = 0;
    int currentBlockSize = 0;
    int maxBlockSize = 0;
    bool isHostPlaying = false;

    bool isTriggerOn() const noexcept { return trigger >= 0.5f; }
};

//==============================================================================
RealtimeManager::MessageThreadQueue::~MessageThreadQueue()
{
    while (getPendingCount() >= 1 && readIndex.load() < capacity)
    {
        finishSlot (slots[static_cast<std::size_t> (readIndex.load())]);
        advanceReadIndex();
    }
}

int RealtimeManager::MessageThreadQueue::getPendingCount() const noexcept
{
    const auto pending = writeIndex.load() - readIndex.load();
    return pending < 0 ? pending + capacity : pending;
}

void RealtimeManager::MessageThreadQueue::drain()
{
    while (getPendingCount() >= 1 && readIndex.load() < capacity)
    {
        auto& call = slots[static_cast<std::size_t> (readIndex.load())];

        try
        {
            if (call.invoke != nullptr)
                call.invoke (call.storage);
        }
        catch (...)
        {
        }

        finishSlot (call);
        advanceReadIndex();
    }
}

void RealtimeManager::MessageThreadQueue::finishSlot (QueuedCall& call) noexcept
{
    if (call.destroy != nullptr)
        call.destroy (call.storage);

    call.invoke = nullptr;
    call.destroy = nullptr;
}

void RealtimeManager::MessageThreadQueue::advanceReadIndex() noexcept
{
    const auto next = readIndex.load() + 1;
    readIndex.store (next >= capacity ? 0 : next);
}

void RealtimeManager::MessageThreadQueueDrainer::timerCallback()
{
    owner.messageThreadQueue.drain();
}

//==============================================================================
RealtimeManager::RealtimeManager (PluginProcessor& processorToFollow)
    : processor (processorToFollow)
{
    drainer.startTimer (drainerIntervalMilliseconds);
}

RealtimeManager::~RealtimeManager()
{
    drainer.stopTimer();
    debugLog = {};
    engineHost.reset();
    // The drainer goes next, then the queue, which destroys what is still pending.
}

int RealtimeManager::getPendingCount() const noexcept
{
    return messageThreadQueue.getPendingCount();
}

float RealtimeManager::runProgress() const noexcept
{
    if (engineHost == nullptr)
        return 0.0f;

    const auto* engine = engineHost->getCurrentEngine();
    if (engine == nullptr || ! engine->isSpinning || engine->spinLength <= 0)
        return 0.0f;

    const auto progress = static_cast<float> (engine->spinPosition) / static_cast<float> (engine->spinLength);
    return juce::jlimit (0.0f, 1.0f, progress);
}

//==============================================================================
void RealtimeManager::syncFromProcessor()
{
    const auto reading = readProcessor();
    const auto changes = compareWithSnapshot (reading);
    storeSnapshot (reading);

    const auto audacity = processor.isAudacity.load();

    if (needsInitialisation.load())
    {
        createEngineHost (audacity);
    }
    else
    {
        forwardFormatChange (changes);
        forwardTrigger (changes, audacity);
    }

    forwardTransport (changes);

    // The progress of the start of the block about to be processed: it trails
    // the audio by one block.
    if (lastSnapshot.isSpinning.load() || audacity)
        publishRunProgress();

    forwardModelChanges (changes);

    if (needsInitialisation.load())
        needsInitialisation.store (false);
}

RealtimeManager::ProcessorReading RealtimeManager::readProcessor()
{
    ProcessorReading reading;

    if (const juce::AudioProcessorParameter* trigger = processor.spinTriggerParameter)
        reading.trigger = trigger->getValue();
    if (const auto* mode = processor.spinModeParameter)
        reading.mode = mode->get();

    reading.shouldFadeOut = processor.fadeout.shouldFadeOut.load();
    reading.curve = processor.takePublishedCurve();
    reading.sampleRate = processor.sampleRate.load();
    reading.numChannels = processor.numChannels.load();
    reading.preparedBlockSize = processor.preparedBlockSize.load();
    reading.currentBlockSize = processor.currentBlockSize.load();
    reading.maxBlockSize = processor.maxBlockSize.load();
    reading.isHostPlaying = processor.isHostPlaying.load();
    return reading;
}

RealtimeManager::ChangeFlags RealtimeManager::compareWithSnapshot (const ProcessorReading& reading) const
{
    ChangeFlags changes;
    if (needsInitialisation.load())
        return changes;

    // Exact comparison; a value that is not a number never equals anything.
    const auto differs = [] (float a, const std::atomic<float>& b) { return ! (a == b.load()); };
    const auto& curve = reading.curve;
    changes.curveChanged = differs (curve.startPointX, lastSnapshot.startPointX)
                        || differs (curve.startPointY, lastSnapshot.startPointY)
                        || differs (curve.control1X, lastSnapshot.control1X)
                        || differs (curve.control1Y, lastSnapshot.control1Y)
                        || differs (curve.control2X, lastSnapshot.control2X)
                        || differs (curve.control2Y, lastSnapshot.control2Y)
                        || differs (curve.endPointX, lastSnapshot.endPointX)
                        || differs (curve.endPointY, lastSnapshot.endPointY);

    changes.fadeChanged = reading.shouldFadeOut != lastSnapshot.shouldFadeOut.load();
    changes.modeChanged = reading.mode != lastSnapshot.mode.load();
    changes.formatChanged = differs (reading.sampleRate, lastSnapshot.sampleRate)
                         || reading.numChannels != lastSnapshot.numChannels.load();
    changes.blockChanged = ! changes.formatChanged && reading.maxBlockSize != lastSnapshot.maxBlockSize.load();

    const auto wasSpinning = lastSnapshot.isSpinning.load();
    changes.triggerPressed = reading.trigger >= 0.5f && ! wasSpinning;
    changes.triggerReleased = ! (reading.trigger >= 0.5f) && wasSpinning;

    const auto wasPlaying = lastSnapshot.isHostPlaying.load();
    changes.transportStarted = reading.isHostPlaying && ! wasPlaying;
    changes.transportStopped = ! reading.isHostPlaying && wasPlaying;
    return changes;
}

void RealtimeManager::storeSnapshot (const ProcessorReading& reading)
{
    lastSnapshot.sampleRate.store (reading.sampleRate);
    lastSnapshot.numChannels.store (reading.numChannels);
    lastSnapshot.preparedBlockSize.store (reading.preparedBlockSize);
    lastSnapshot.currentBlockSize.store (reading.currentBlockSize);
    lastSnapshot.maxBlockSize.store (reading.maxBlockSize);
    lastSnapshot.startPointX.store (reading.curve.startPointX);
    lastSnapshot.startPointY.store (reading.curve.startPointY);
    lastSnapshot.control1X.store (reading.curve.control1X);
    lastSnapshot.control1Y.store (reading.curve.control1Y);
    lastSnapshot.control2X.store (reading.curve.control2X);
    lastSnapshot.control2Y.store (reading.curve.control2Y);
    lastSnapshot.endPointX.store (reading.curve.endPointX);
    lastSnapshot.endPointY.store (reading.curve.endPointY);
    lastSnapshot.isSpinning.store (reading.isTriggerOn());
    lastSnapshot.mode.store (reading.mode);
    lastSnapshot.shouldFadeOut.store (reading.shouldFadeOut);
    lastSnapshot.isHostPlaying.store (reading.isHostPlaying);
}

void RealtimeManager::createEngineHost (bool audacity)
{
    engineHost.reset();
    engineHost = std::make_unique<EngineHost>();
    engineHost->requestEngineType (EngineType::Studio);
    engineHost->prepare (lastSnapshot.sampleRate.load(), lastSnapshot.numChannels.load(), lastSnapshot.maxBlockSize.load());

    sendSnapshotCurve();
    engineHost->setShouldFadeOut (lastSnapshot.shouldFadeOut.load());
    engineHost->setSpinMode (lastSnapshot.mode.load());

    // A trigger that is already on starts its run at once; in Audacity the run
    // waits for the resync that prepareToPlay or reset asks for.
    if (! audacity && lastSnapshot.isSpinning.load())
        engineHost->setSpinning (true);
}

void RealtimeManager::forwardFormatChange (const ChangeFlags& changes)
{
    if (changes.formatChanged)
        engineHost->prepare (lastSnapshot.sampleRate.load(), lastSnapshot.numChannels.load(), lastSnapshot.maxBlockSize.load());
    else if (changes.blockChanged)
        engineHost->setMaxBlockSize (lastSnapshot.maxBlockSize.load());
}

void RealtimeManager::forwardTrigger (const ChangeFlags& changes, bool audacity)
{
    if (audacity)
    {
        // Audacity ignores the trigger: every resync restarts the run from its
        // beginning in the current mode.
        if (processor.needsResync.load())
        {
            engineHost->setSpinMode (lastSnapshot.mode.load());
            engineHost->setSpinning (false);
            engineHost->setSpinning (true);
            processor.needsResync.store (false);
        }
        return;
    }

    if (changes.triggerPressed || changes.triggerReleased)
    {
        engineHost->setSpinning (lastSnapshot.isSpinning.load());
        publishRunProgress();
    }
}

void RealtimeManager::forwardTransport (const ChangeFlags& changes)
{
    if (changes.transportStopped)
        engineHost->setHolding (true);
    else if (changes.transportStarted)
        engineHost->setHolding (false);
}

// After the trigger: a run started together with a mode change begins in the
// old direction and is mirrored here; a new curve reaches a run already started.
void RealtimeManager::forwardModelChanges (const ChangeFlags& changes)
{
    if (changes.curveChanged)
        sendSnapshotCurve();
    if (changes.fadeChanged)
        engineHost->setShouldFadeOut (lastSnapshot.shouldFadeOut.load());
    if (changes.modeChanged)
        engineHost->setSpinMode (lastSnapshot.mode.load());
}

void RealtimeManager::sendSnapshotCurve()
{
    engineHost->setCurve (lastSnapshot.startPointX.load(), lastSnapshot.startPointY.load(),
                          lastSnapshot.control1X.load(), lastSnapshot.control1Y.load(),
                          lastSnapshot.control2X.load(), lastSnapshot.control2Y.load(),
                          lastSnapshot.endPointX.load(), lastSnapshot.endPointY.load());
}

void RealtimeManager::publishRunProgress()
{
    processor.spinProgress.store (juce::jmax (0.0f, runProgress()));
}

#include "processor/RealtimeManager.h"

#include "engines/EngineHost.h"
#include "processor/PluginProcessor.h"

#include <cmath>
#include <cstring>

#if defined (__SSE2__) || defined (_M_X64)
 #include <emmintrin.h>
#endif

namespace
{
    constexpr int drainerIntervalMilliseconds = 16;

    // The values the update reads from the processor and records in its snapshot each stand
    // on their own: the format, the flags, the run's progress for the editor. No other data
    // is handed over through them (the curve has its own hand-over, see
    // PluginProcessor::takePublishedCurve), so a plain load or store is all they need: a
    // value the message thread changes reaches the update within a block or so either way.
    constexpr auto relaxed = std::memory_order_relaxed;

    // Exact comparison, as float ==: a value that is not a number never equals anything.
    bool curvesDiffer (const Model::Curve& a, const Model::Curve& b) noexcept
    {
        static_assert (sizeof (Model::Curve) == 8 * sizeof (float) && std::is_trivially_copyable_v<Model::Curve>,
                       "the curve is eight floats in a row");
        float first[8], second[8];
        std::memcpy (first, &a, sizeof (first));
        std::memcpy (second, &b, sizeof (second));

       #if defined (__SSE2__) || defined (_M_X64)
        // Two four-wide comparisons instead of eight; cmpneq is true for a NaN, like ! (x == y).
        const auto low = _mm_cmpneq_ps (_mm_loadu_ps (first), _mm_loadu_ps (second));
        const auto high = _mm_cmpneq_ps (_mm_loadu_ps (first + 4), _mm_loadu_ps (second + 4));
        return _mm_movemask_ps (_mm_or_ps (low, high)) != 0;
       #else
        // All eight are compared (|, not ||): cheaper than a branch for each.
        bool differ = false;
        for (int i = 0; i < 8; ++i)
            differ |= ! (first[i] == second[i]);
        return differ;
       #endif
    }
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
    while (getPendingCount() >= 1 && readIndex.load (relaxed) < capacity)
    {
        finishSlot (slots[static_cast<std::size_t> (readIndex.load (relaxed))]);
        advanceReadIndex();
    }
}

// The producer stores writeIndex with release once a call is in its slot; the acquire here
// makes that call visible to the consumer that then runs it.
int RealtimeManager::MessageThreadQueue::getPendingCount() const noexcept
{
    const auto pending = writeIndex.load (std::memory_order_acquire) - readIndex.load (relaxed);
    return pending < 0 ? pending + capacity : pending;
}

void RealtimeManager::MessageThreadQueue::drain()
{
    while (getPendingCount() >= 1 && readIndex.load (relaxed) < capacity)
    {
        auto& call = slots[static_cast<std::size_t> (readIndex.load (relaxed))];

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

// Release: the slot is emptied before the producer, which loads readIndex with acquire, may
// fill it again.
void RealtimeManager::MessageThreadQueue::advanceReadIndex() noexcept
{
    const auto next = readIndex.load (relaxed) + 1;
    readIndex.store (next >= capacity ? 0 : next, std::memory_order_release);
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
    ChangeFlags changes;
    compareWithSnapshot (reading, changes);
    const auto audacity = processor.isAudacity.load (relaxed);

    // The idle path: with nothing new, no run to report and no Audacity resync to look
    // for, there is nothing to record or to forward.
    if (! changes.any() && ! needsInitialisation.load (relaxed) && ! audacity && ! lastSnapshot.isSpinning.load (relaxed))
        return;

    storeSnapshot (reading);

    if (needsInitialisation.load (relaxed))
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
    if (lastSnapshot.isSpinning.load (relaxed) || audacity)
        publishRunProgress();

    forwardModelChanges (changes);

    if (needsInitialisation.load (relaxed))
        needsInitialisation.store (false, relaxed);
}

RealtimeManager::ProcessorReading RealtimeManager::readProcessor()
{
    ProcessorReading reading;

    if (const juce::AudioProcessorParameter* trigger = processor.spinTriggerParameter)
        reading.trigger = trigger->getValue();
    if (const auto* mode = processor.spinModeParameter)
        reading.mode = mode->get();

    reading.shouldFadeOut = processor.fadeout.shouldFadeOut.load (relaxed);
    reading.curve = processor.takePublishedCurve();
    reading.sampleRate = processor.sampleRate.load (relaxed);
    reading.numChannels = processor.numChannels.load (relaxed);
    reading.preparedBlockSize = processor.preparedBlockSize.load (relaxed);
    reading.currentBlockSize = processor.currentBlockSize.load (relaxed);
    reading.maxBlockSize = processor.maxBlockSize.load (relaxed);
    reading.isHostPlaying = processor.isHostPlaying.load (relaxed);
    return reading;
}

// Fills `changes` in place: returned by value, the ten flags were packed into two registers
// through the stack, a stall on every block.
void RealtimeManager::compareWithSnapshot (const ProcessorReading& reading, ChangeFlags& changes) const
{
    changes = {};
    if (needsInitialisation.load (relaxed))
        return;

    // Against the update's own plain copy of the snapshot's curve: the same values as the
    // atomics, which are there for the diagnostics.
    changes.curveChanged = curvesDiffer (reading.curve, lastCurve);

    changes.fadeChanged = reading.shouldFadeOut != lastSnapshot.shouldFadeOut.load (relaxed);
    changes.modeChanged = reading.mode != lastSnapshot.mode.load (relaxed);
    changes.formatChanged = ! (reading.sampleRate == lastSnapshot.sampleRate.load (relaxed))
                         || reading.numChannels != lastSnapshot.numChannels.load (relaxed);
    changes.blockChanged = ! changes.formatChanged && reading.maxBlockSize != lastSnapshot.maxBlockSize.load (relaxed);

    const auto wasSpinning = lastSnapshot.isSpinning.load (relaxed);
    changes.triggerPressed = reading.trigger >= 0.5f && ! wasSpinning;
    changes.triggerReleased = ! (reading.trigger >= 0.5f) && wasSpinning;

    const auto wasPlaying = lastSnapshot.isHostPlaying.load (relaxed);
    changes.transportStarted = reading.isHostPlaying && ! wasPlaying;
    changes.transportStopped = ! reading.isHostPlaying && wasPlaying;

    changes.recordedOnlyChanged = reading.preparedBlockSize != lastSnapshot.preparedBlockSize.load (relaxed)
                               || reading.currentBlockSize != lastSnapshot.currentBlockSize.load (relaxed);
}

void RealtimeManager::storeSnapshot (const ProcessorReading& reading)
{
    lastSnapshot.sampleRate.store (reading.sampleRate, relaxed);
    lastSnapshot.numChannels.store (reading.numChannels, relaxed);
    lastSnapshot.preparedBlockSize.store (reading.preparedBlockSize, relaxed);
    lastSnapshot.currentBlockSize.store (reading.currentBlockSize, relaxed);
    lastSnapshot.maxBlockSize.store (reading.maxBlockSize, relaxed);
    lastSnapshot.startPointX.store (reading.curve.startPointX, relaxed);
    lastSnapshot.startPointY.store (reading.curve.startPointY, relaxed);
    lastSnapshot.control1X.store (reading.curve.control1X, relaxed);
    lastSnapshot.control1Y.store (reading.curve.control1Y, relaxed);
    lastSnapshot.control2X.store (reading.curve.control2X, relaxed);
    lastSnapshot.control2Y.store (reading.curve.control2Y, relaxed);
    lastSnapshot.endPointX.store (reading.curve.endPointX, relaxed);
    lastSnapshot.endPointY.store (reading.curve.endPointY, relaxed);
    lastCurve = reading.curve;
    lastSnapshot.isSpinning.store (reading.isTriggerOn(), relaxed);
    lastSnapshot.mode.store (reading.mode, relaxed);
    lastSnapshot.shouldFadeOut.store (reading.shouldFadeOut, relaxed);
    lastSnapshot.isHostPlaying.store (reading.isHostPlaying, relaxed);
}

void RealtimeManager::createEngineHost (bool audacity)
{
    engineHost.reset();
    engineHost = std::make_unique<EngineHost>();
    engineHost->requestEngineType (EngineType::Studio);
    engineHost->prepare (lastSnapshot.sampleRate.load (relaxed), lastSnapshot.numChannels.load (relaxed), lastSnapshot.maxBlockSize.load (relaxed));

    sendSnapshotCurve();
    engineHost->setShouldFadeOut (lastSnapshot.shouldFadeOut.load (relaxed));
    engineHost->setSpinMode (lastSnapshot.mode.load (relaxed));

    // A trigger that is already on starts its run at once; in Audacity the run
    // waits for the resync that prepareToPlay or reset asks for.
    if (! audacity && lastSnapshot.isSpinning.load (relaxed))
        engineHost->setSpinning (true);
}

void RealtimeManager::forwardFormatChange (const ChangeFlags& changes)
{
    if (changes.formatChanged)
        engineHost->prepare (lastSnapshot.sampleRate.load (relaxed), lastSnapshot.numChannels.load (relaxed), lastSnapshot.maxBlockSize.load (relaxed));
    else if (changes.blockChanged)
        engineHost->setMaxBlockSize (lastSnapshot.maxBlockSize.load (relaxed));
}

void RealtimeManager::forwardTrigger (const ChangeFlags& changes, bool audacity)
{
    if (audacity)
    {
        // Audacity ignores the trigger: every resync restarts the run from its
        // beginning in the current mode.
        if (processor.needsResync.load (relaxed))
        {
            engineHost->setSpinMode (lastSnapshot.mode.load (relaxed));
            engineHost->setSpinning (false);
            engineHost->setSpinning (true);
            processor.needsResync.store (false, relaxed);
        }
        return;
    }

    if (changes.triggerPressed || changes.triggerReleased)
    {
        engineHost->setSpinning (lastSnapshot.isSpinning.load (relaxed));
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
        engineHost->setShouldFadeOut (lastSnapshot.shouldFadeOut.load (relaxed));
    if (changes.modeChanged)
        engineHost->setSpinMode (lastSnapshot.mode.load (relaxed));
}

void RealtimeManager::sendSnapshotCurve()
{
    engineHost->setCurve (lastSnapshot.startPointX.load (relaxed), lastSnapshot.startPointY.load (relaxed),
                          lastSnapshot.control1X.load (relaxed), lastSnapshot.control1Y.load (relaxed),
                          lastSnapshot.control2X.load (relaxed), lastSnapshot.control2Y.load (relaxed),
                          lastSnapshot.endPointX.load (relaxed), lastSnapshot.endPointY.load (relaxed));
}

void RealtimeManager::publishRunProgress()
{
    processor.spinProgress.store (juce::jmax (0.0f, runProgress()), relaxed);
}

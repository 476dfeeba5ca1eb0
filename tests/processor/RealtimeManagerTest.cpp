/*
 * Each test builds a PluginProcessor, sets its fields or parameters directly, then calls its
 * RealtimeManager's syncFromProcessor and reads the result from the engine held by the manager's
 * EngineHost and from the manager's lastSnapshot. The first sync builds and prepares the engine
 * and clears needsInitialisation. Later syncs act on what changed since lastSnapshot, so format,
 * block size, curve, fade, trigger and transport edges show up only when they differ from the
 * previous call. The last tests drive messageThreadQueue, a ring of calls that the drainer timer
 * runs on the message thread, or that the test drains itself after stopping that timer.
 */
#include <gtest/gtest.h>

#include "support/ProcessorHarness.h"

#include "engines/EngineHost.h"
#include "processor/RealtimeManager.h"
#include "processor/HostCheck.h"
#include "processor/PluginProcessor.h"

#include <memory>
#include <stdexcept>
#include <vector>

namespace
{
    // The processor's format as prepareToPlay would leave it, without the update.
    void setFormat (PluginProcessor& processor, float rate, int channels, int maxBlock)
    {
        // Written straight into the fields, so nothing reaches the engine until the next
        // syncFromProcessor.
        processor.sampleRate = rate;
        processor.numChannels = channels;
        processor.maxBlockSize = maxBlock;
    }

    // Dereferences without a check, so it is called only after a sync has created the EngineHost
    // and its engine.
    const KeltoHaltdriftBase& engineOf (const RealtimeManager& manager)
    {
        return *manager.engineHost->getCurrentEngine();
    }

    // Points the host check at an Audacity path for its lifetime and clears the override in the
    // destructor. Processors built inside the scope report isAudacity, and later tests see the
    // normal host again.
    struct ScopedAudacityHost
    {
        ScopedAudacityHost() { overrideAudacityHostPath ("/Applications/Audacity.app/Contents/MacOS/Audacity"); }
        ~ScopedAudacityHost() { clearAudacityHostPathOverride(); }
    };
}

TEST (RealtimeManager, TheFirstUpdateBuildsAPreparedStudioEngine)
{
    PluginProcessor processor;
    setFormat (processor, 48000.0f, 2, 256);
    auto& manager = *processor.realtimeManager;
    ASSERT_TRUE (manager.needsInitialisation.load());

    manager.syncFromProcessor();

    ASSERT_NE (manager.engineHost, nullptr);
    EXPECT_FALSE (manager.needsInitialisation.load());
    const auto& engine = engineOf (manager);
    EXPECT_STREQ (engine.getName(), "Studio");
    EXPECT_EQ (engine.sampleRate, 48000.0f);
    EXPECT_EQ (engine.numChannels, 2);
    EXPECT_EQ (engine.maxBlockSize, 256);
    // 10 s at the 48000 Hz set by setFormat gives the 480000 samples. The rate comes from the
    // fields, not from a prepareToPlay call.
    EXPECT_EQ (engine.spinLength, 480000) << "the default curve spans the full 10 s";
    EXPECT_TRUE (engine.shouldFadeOut);
    EXPECT_FALSE (engine.isSpinning);
    EXPECT_EQ (processor.curveReadIndex.load(), 2);
}

TEST (RealtimeManager, ATriggerAlreadyOnStartsARunInTheFirstUpdate)
{
    PluginProcessor processor;
    // A normalised 1.0 selects the top mode, which the snapshot below reports as 2.
    processor.spinModeParameter->setValueNotifyingHost (1.0f); // spin-up
    processor.spinTriggerParameter->setValueNotifyingHost (1.0f);
    auto& manager = *processor.realtimeManager;

    // The trigger is already on when the engine is built, so the run starts in this same update at
    // position 0 instead of waiting for an edge.
    manager.syncFromProcessor();

    const auto& engine = engineOf (manager);
    EXPECT_TRUE (engine.isSpinning);
    EXPECT_EQ (engine.spinPosition, 0);
    EXPECT_EQ (engine.direction, SpinDirection::Up);
    EXPECT_TRUE (manager.lastSnapshot.isSpinning.load());
    EXPECT_EQ (manager.lastSnapshot.mode.load(), 2);
}

TEST (RealtimeManager, InAudacityTheRunWaitsForTheUpdateAfterTheFirst)
{
    const ScopedAudacityHost audacity;
    PluginProcessor processor;
    ASSERT_TRUE (processor.isAudacity.load());
    // Set by hand before the first sync, which must leave it set.
    processor.needsResync = true;
    auto& manager = *processor.realtimeManager;

    manager.syncFromProcessor();
    EXPECT_FALSE (engineOf (manager).isSpinning);
    EXPECT_TRUE (processor.needsResync.load());

    // The second update starts the run and clears needsResync, so the start comes exactly one
    // update later than in other hosts.
    manager.syncFromProcessor();
    EXPECT_TRUE (engineOf (manager).isSpinning);
    EXPECT_FALSE (processor.needsResync.load());
}

TEST (RealtimeManager, AFormatChangeTogetherWithABlockChangePreparesOnce)
{
    PluginProcessor processor;
    setFormat (processor, 44100.0f, 2, 512);
    auto& manager = *processor.realtimeManager;
    manager.syncFromProcessor();

    // Rate and maximum block change in one update. The engine ends with both values and a spin
    // length rescaled to the new rate: 10 s × 96000 Hz = 960000.
    setFormat (processor, 96000.0f, 2, 1024);
    manager.syncFromProcessor();
    const auto& engine = engineOf (manager);
    EXPECT_EQ (engine.sampleRate, 96000.0f);
    EXPECT_EQ (engine.maxBlockSize, 1024);
    EXPECT_EQ (engine.spinLength, 960000);

    // Only the block size changes here, so the engine takes the new maximum and keeps the earlier
    // rate.
    processor.maxBlockSize = 300;
    manager.syncFromProcessor();
    EXPECT_EQ (engineOf (manager).maxBlockSize, 300);
    EXPECT_EQ (engineOf (manager).sampleRate, 96000.0f);
}

// An idle update with nothing new forwards nothing; the block sizes that it only records
// are still recorded.
TEST (RealtimeManager, AnIdleUpdateStillRecordsTheBlockSizes)
{
    PluginProcessor processor;
    setFormat (processor, 44100.0f, 2, 512);
    auto& manager = *processor.realtimeManager;
    manager.syncFromProcessor();
    // A second sync with nothing changed, the idle case the test is named for.
    manager.syncFromProcessor();

    processor.currentBlockSize = 100;
    manager.syncFromProcessor();
    EXPECT_EQ (manager.lastSnapshot.currentBlockSize.load(), 100);

    // preparedBlockSize and currentBlockSize go only into the snapshot. The engine's maxBlockSize
    // follows the processor's maxBlockSize alone.
    processor.preparedBlockSize = 300;
    manager.syncFromProcessor();
    EXPECT_EQ (manager.lastSnapshot.preparedBlockSize.load(), 300);
    EXPECT_EQ (engineOf (manager).maxBlockSize, 512) << "neither size is forwarded";
}

TEST (RealtimeManager, ModelChangesReachTheEngineAfterTheTrigger)
{
    PluginProcessor processor;
    auto& manager = *processor.realtimeManager;
    manager.syncFromProcessor();

    processor.curve = { 0.0f, 0.0f, 10.0f, 40.0f, 20.0f, 60.0f, 50.0f, 100.0f };
    // The curve is both stored and published, and the fade flag flipped, so that one sync delivers
    // all three changes.
    processor.publishCurve (processor.curve);
    processor.fadeout.shouldFadeOut = false;
    manager.syncFromProcessor();

    const auto& engine = engineOf (manager);
    EXPECT_EQ (engine.endPointX, 50.0f);
    EXPECT_EQ (engine.control1Y, 40.0f);
    // End x 50 on the 0 to 100 axis is half of the 10 s span. 5 s × 44100 Hz gives 220500, so the
    // rate here is 44100 Hz even though no format was set.
    EXPECT_EQ (engine.spinLength, 220500);
    EXPECT_FALSE (engine.shouldFadeOut);
    EXPECT_EQ (manager.lastSnapshot.endPointX.load(), 50.0f);
}

TEST (RealtimeManager, ATransportStopHoldsTheEnginesAndAStartReleasesThem)
{
    PluginProcessor processor;
    auto& manager = *processor.realtimeManager;
    processor.isHostPlaying = true;
    // The first update only records that the host is playing. A hold needs a change from one
    // update to the next.
    manager.syncFromProcessor();
    EXPECT_FALSE (engineOf (manager).isHolding) << "no edge in the first update";

    processor.isHostPlaying = false;
    manager.syncFromProcessor();
    EXPECT_TRUE (engineOf (manager).isHolding);

    processor.isHostPlaying = true;
    manager.syncFromProcessor();
    EXPECT_FALSE (engineOf (manager).isHolding);
}

TEST (RealtimeManager, TheDrainerRunsQueuedCallsOnTheMessageThreadInOrder)
{
    PluginProcessor processor;
    auto& queue = processor.realtimeManager->messageThreadQueue;
    EXPECT_EQ (processor.realtimeManager->getPendingCount(), 0);
    // The drainer timer runs from construction, so queued calls run without the test draining
    // them.
    EXPECT_TRUE (processor.realtimeManager->drainer.isTimerRunning());

    std::vector<int> order;
    auto shared = std::make_shared<int> (0);
    ASSERT_TRUE (queue.push ([&order] { order.push_back (1); }));
    // The throwing call must not stop the drain, which is why the expected order below is 1 then
    // 3.
    ASSERT_TRUE (queue.push ([] { throw std::runtime_error ("swallowed"); }));
    ASSERT_TRUE (queue.push ([&order, shared] { order.push_back (3); }));
    EXPECT_EQ (processor.realtimeManager->getPendingCount(), 3);
    // The queued copy of the lambda holds the second reference.
    EXPECT_EQ (shared.use_count(), 2);

    // Pumps the message loop until the drainer has emptied the queue or the 5000 limit passes.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return processor.realtimeManager->getPendingCount() == 0; }, 5000));

    EXPECT_EQ (order, (std::vector<int> { 1, 3 }));
    EXPECT_EQ (processor.realtimeManager->getPendingCount(), 0);
    EXPECT_EQ (shared.use_count(), 1) << "a finished call is destroyed";
}

TEST (RealtimeManager, TheQueueWrapsAndRefusesWhenFull)
{
    PluginProcessor processor;
    auto& queue = processor.realtimeManager->messageThreadQueue;
    // With the timer stopped, only the explicit drain calls below run anything.
    processor.realtimeManager->drainer.stopTimer();

    int runs = 0;
    for (int i = 0; i < 127; ++i)
        ASSERT_TRUE (queue.push ([&runs] { ++runs; }));
    // 127 slots fill and the 128th push is refused, because one slot is kept free to tell a full
    // ring from an empty one.
    EXPECT_FALSE (queue.push ([&runs] { ++runs; })) << "one slot always stays free";
    EXPECT_EQ (queue.getPendingCount(), 127);

    queue.drain();
    EXPECT_EQ (runs, 127);
    EXPECT_EQ (queue.getPendingCount(), 0);

    // The first 127 pushes left the indices near the end of the ring, so these five run across its
    // wrap back to the start.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE (queue.push ([&runs] { ++runs; }));
    EXPECT_EQ (queue.getPendingCount(), 5) << "across the wrap of the indices";
    queue.drain();
    EXPECT_EQ (runs, 132);
}

TEST (RealtimeManager, CallsStillPendingAtShutdownAreDestroyedWithoutRunning)
{
    auto shared = std::make_shared<int> (0);
    bool ran = false;
    {
        PluginProcessor processor;
        // Stopping the timer keeps the call pending until the processor and its queue are
        // destroyed at the closing brace.
        processor.realtimeManager->drainer.stopTimer();
        ASSERT_TRUE (processor.realtimeManager->messageThreadQueue.push ([shared, &ran] { ran = true; }));
        EXPECT_EQ (shared.use_count(), 2);
    }

    EXPECT_FALSE (ran);
    // Back to one reference: the pending lambda was destroyed without being run.
    EXPECT_EQ (shared.use_count(), 1);
}

/*
 * Checks EngineHost, which owns the current engine, makes engines by type from its settings, and
 * changes engines in one of three ways. A change can crossfade to an incoming engine that takes
 * over the run, wait until the run stops (Deferred), or swap at once and restart the run
 * (Immediate). Further tests cover how spin modes mirror a running haltdrift, how prepare resizes
 * engines and their fades, and how settings are clamped and carried into engines created later.
 * Most tests use makeStudioHost, which builds the host in the same order as the realtime manager.
 */
#include "engines/EngineHost.h"
#include "engines/KeltoHaltdriftClassic.h"
#include "engines/KeltoHaltdriftDirty.h"
#include "engines/KeltoHaltdriftMechanical.h"
#include "engines/KeltoHaltdriftStudio.h"
#include "TestSignal.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
// The host as the realtime manager builds it: Classic at construction, Studio
// requested at once, then prepared and given the model's default curve. Tests of the
// host's own logic run at a low rate, which keeps the rings (and the test) small.
constexpr float lowRate = 8000.0f;

// The order matters. The first Studio request swaps at once, before any preparing. setCurve
// follows prepare so the run length uses the real rate, and at 8 kHz the default curve gives an
// 80000-sample run.
std::unique_ptr<EngineHost> makeStudioHost (int maxBlockSize = 512, float sampleRate = lowRate)
{
    auto host = std::make_unique<EngineHost>();
    host->requestEngineType (EngineType::Studio);
    host->prepare (sampleRate, 2, maxBlockSize);
    host->setCurve (0, 0, 33, 20, 66, 80, 100, 100);
    host->setShouldFadeOut (true);
    host->setSpinMode (1);
    return host;
}

} // namespace

TEST (EngineHost, FirstStudioRequestReplacesTheClassicEngineAtOnce)
{
    EngineHost host;
    EXPECT_NE (dynamic_cast<KeltoHaltdriftClassic*> (host.getCurrentEngine()), nullptr);
    EXPECT_EQ (host.currentEngineType, EngineType::Classic);
    // The engine made at construction has an empty ring until prepare.
    EXPECT_EQ (host.getCurrentEngine()->historyLength, 0); // not prepared yet

    // The first request replaces the engine outright: no incoming engine, no crossfade and nothing
    // pending.
    host.requestEngineType (EngineType::Studio);
    EXPECT_NE (dynamic_cast<KeltoHaltdriftStudio*> (host.getCurrentEngine()), nullptr);
    EXPECT_EQ (host.currentEngineType, EngineType::Studio);
    EXPECT_EQ (host.targetEngineType, EngineType::Studio);
    EXPECT_FALSE (host.hasPendingEngineType);
    EXPECT_EQ (host.getIncomingEngine(), nullptr);
    EXPECT_EQ (host.crossfadeRemaining, 0);

    host.prepare (44100.0f, 2, 512);
    EXPECT_EQ (host.getCurrentEngine()->historyLength, 4233608);
    EXPECT_EQ (host.getCurrentEngine()->maxBlockSize, 512);

    // Asking for the same type again changes nothing.
    auto* engine = host.getCurrentEngine();
    host.requestEngineType (EngineType::Studio);
    EXPECT_EQ (host.getCurrentEngine(), engine);
}

TEST (EngineHost, CreatesEachFlavourByTypeAndOthersAsClassic)
{
    EngineHost host;
    EXPECT_STREQ (host.createEngine (EngineType::Classic)->getName(), "Classic");
    EXPECT_STREQ (host.createEngine (EngineType::Mechanical)->getName(), "Mechanical");
    EXPECT_STREQ (host.createEngine (EngineType::Studio)->getName(), "Studio");
    EXPECT_STREQ (host.createEngine (EngineType::Dirty)->getName(), "Dirty");
    // Any value outside the four known types gives a Classic engine.
    EXPECT_STREQ (host.createEngine (static_cast<EngineType> (7))->getName(), "Classic");
}

TEST (EngineHost, SpinModeMirrorsARunningHaltdrift)
{
    auto host = makeStudioHost();
    SineFeeder<EngineHost> feed { *host };
    host->setSpinning (true);
    feed.blocks (100);

    auto* engine = host->getCurrentEngine();
    // 100 blocks of 512 samples have advanced the run by 51200.
    ASSERT_EQ (engine->spinPosition, 51200);

    // Modes 0 and 3 leave a Down run's direction and position as they are.
    host->setSpinMode (0);
    host->setSpinMode (3);
    EXPECT_EQ (engine->direction, SpinDirection::Down);
    EXPECT_EQ (engine->spinPosition, 51200);

    // Mode 2 turns the run Up and mirrors its position, 80000 - 51200 = 28800, so playback
    // continues from the same point on the curve.
    host->setSpinMode (2);
    EXPECT_EQ (engine->direction, SpinDirection::Up);
    EXPECT_EQ (host->settings.direction, SpinDirection::Up);
    EXPECT_EQ (engine->spinLength, 80000);
    EXPECT_EQ (engine->spinPosition, 80000 - 51200);
}

TEST (EngineHost, ApplyingSettingsToAMatchingEngineKeepsItsRing)
{
    auto host = makeStudioHost();
    SineFeeder<EngineHost> feed { *host };
    feed.blocks (4);

    auto* engine = host->getCurrentEngine();
    const int writeIndex = engine->writeIndex;
    const float recorded = engine->history.getSample (0, 1000);
    ASSERT_NE (recorded, 0.0f);

    // Applying settings to an engine of the same type keeps its write index and recorded audio;
    // the ring is not rebuilt.
    host->applySettings (*engine);
    EXPECT_EQ (engine->writeIndex, writeIndex);
    EXPECT_EQ (engine->history.getSample (0, 1000), recorded);
}

TEST (EngineHost, PrepareAtANewRateResizesEveryEngineAndItsFades)
{
    auto host = makeStudioHost();
    host->prepare (48000.0f, 2, 256);
    auto* engine = host->getCurrentEngine();
    EXPECT_EQ (engine->historyLength, 4608008);
    // At 48 kHz the run is 10 s long. The fades also scale with the rate: 14400 and 43200 are 0.3
    // and 0.9 times the rate.
    EXPECT_EQ (engine->spinLength, 480000);
    EXPECT_EQ (engine->endFadeSamples, 14400);
    EXPECT_EQ (engine->spinUpBlendSamples, 43200);
    EXPECT_EQ (engine->maxBlockSize, 256);
}

TEST (EngineHost, HotSwapCrossfadeLength)
{
    struct Case { int maxBlockSize; int expectedLength; };
    // Crossfade lengths for each max block size: 0 gives 256, 16 gives 32, and 512 or 4096 give
    // themselves.
    for (const auto& c : { Case { 0, 256 }, Case { 16, 32 }, Case { 512, 512 }, Case { 4096, 4096 } })
    {
        SCOPED_TRACE (c.maxBlockSize);
        auto host = makeStudioHost (c.maxBlockSize);
        host->setSpinning (true);
        // A change requested during a run in the default mode starts a crossfade. The current type
        // stays Studio until the crossfade ends.
        host->requestEngineType (EngineType::Dirty);

        ASSERT_NE (host->getIncomingEngine(), nullptr);
        EXPECT_NE (dynamic_cast<KeltoHaltdriftDirty*> (host->getIncomingEngine()), nullptr);
        EXPECT_EQ (host->crossfadeLength, c.expectedLength);
        EXPECT_EQ (host->crossfadeRemaining, c.expectedLength);
        EXPECT_EQ (host->currentEngineType, EngineType::Studio);
        EXPECT_EQ (host->targetEngineType, EngineType::Dirty);
        EXPECT_FALSE (host->hasPendingEngineType);
    }
}

TEST (EngineHost, HotSwapCarriesTheRunOverAndBlendsWithLinearWeights)
{
    // Three hosts fed the same sine: one swaps Studio -> Mechanical with a crossfade of 32
    // samples (max block 16), a twin that never swaps gives the outgoing signal, and a
    // twin whose incoming engine is made current at once gives the incoming signal.
    const int blockSize = 64;
    TestSine sine;
    auto swapping = makeStudioHost (16);
    auto outgoingTwin = makeStudioHost (16);
    auto incomingTwin = makeStudioHost (16);

    long long n = 0;
    for (auto* host : { swapping.get(), outgoingTwin.get(), incomingTwin.get() })
    {
        SineFeeder<EngineHost> feed { *host };
        host->setSpinning (true);
        feed.blocks (40, blockSize);
        // All three hosts have been fed the same 2560 samples, so their states match before the
        // swap.
        n = feed.sampleCounter;
    }

    swapping->requestEngineType (EngineType::Mechanical);
    incomingTwin->requestEngineType (EngineType::Mechanical);
    // A maximum block size of 16 gives a 32-sample crossfade.
    ASSERT_EQ (swapping->crossfadeRemaining, 32);

    auto* carried = swapping->getIncomingEngine();
    auto* source = swapping->getCurrentEngine();
    // The incoming engine takes over the run's position, length, ring indices and recorded audio,
    // so it continues where the outgoing engine is.
    EXPECT_EQ (carried->spinPosition, source->spinPosition);
    EXPECT_EQ (carried->spinLength, source->spinLength);
    EXPECT_EQ (carried->writeIndex, source->writeIndex);
    EXPECT_EQ (carried->readPosition, source->readPosition);
    EXPECT_EQ (carried->historyLength, source->historyLength);
    EXPECT_EQ (carried->history.getSample (1, source->writeIndex - 1), source->history.getSample (1, source->writeIndex - 1));
    EXPECT_TRUE (carried->isSpinning);

    // Moving the incoming engine straight into place, with no crossfade, gives the incoming signal
    // the mix is compared against.
    incomingTwin->currentEngine = std::move (incomingTwin->incomingEngine);
    incomingTwin->crossfadeRemaining = 0;

    juce::AudioBuffer<float> mixed (2, blockSize), outgoing (2, blockSize), incoming (2, blockSize);
    for (auto* b : { &mixed, &outgoing, &incoming })
        sine.fill (*b, n);
    swapping->process (mixed);
    outgoingTwin->process (outgoing);
    incomingTwin->process (incoming);

    for (int c = 0; c < 2; ++c)
    {
        // Sample 0 has incoming weight 0, so it is exactly the outgoing signal.
        EXPECT_EQ (mixed.getSample (c, 0), outgoing.getSample (c, 0));
        // The two engines must differ mid-fade, otherwise the blend check would prove nothing.
        EXPECT_NE (incoming.getSample (c, 16), outgoing.getSample (c, 16));
        for (int k = 0; k < blockSize; ++k)
        {
            // The incoming weight rises by 1/32 per sample: one half at sample 16, and incoming
            // only from sample 32 on.
            const double w = std::min (1.0, k / 32.0);
            const double expected = incoming.getSample (c, k) * w + outgoing.getSample (c, k) * (1.0 - w);
            ASSERT_NEAR (mixed.getSample (c, k), expected, 1.0e-6) << "channel " << c << " sample " << k;
        }
        EXPECT_EQ (mixed.getSample (c, 32), incoming.getSample (c, 32));
    }

    // The crossfade has ended: the Mechanical engine plays alone.
    EXPECT_EQ (swapping->getIncomingEngine(), nullptr);
    EXPECT_EQ (swapping->currentEngineType, EngineType::Mechanical);
    EXPECT_NE (dynamic_cast<KeltoHaltdriftMechanical*> (swapping->getCurrentEngine()), nullptr);

    sine.fill (mixed, n + blockSize);
    sine.fill (incoming, n + blockSize);
    swapping->process (mixed);
    incomingTwin->process (incoming);
    for (int k = 0; k < blockSize; ++k)
        ASSERT_EQ (mixed.getSample (0, k), incoming.getSample (0, k));
}

TEST (EngineHost, DeferredSwapWaitsForTheRunToStop)
{
    auto host = makeStudioHost();
    host->engineSwapMode = EngineSwapMode::Deferred;
    SineFeeder<EngineHost> feed { *host };
    host->setSpinning (true);
    feed.blocks (10);

    // In Deferred mode a change during a run is only stored as pending; no incoming engine is
    // made.
    host->requestEngineType (EngineType::Classic);
    EXPECT_TRUE (host->hasPendingEngineType);
    EXPECT_EQ (host->pendingEngineType, EngineType::Classic);
    EXPECT_EQ (host->getIncomingEngine(), nullptr);

    feed.blocks (10);
    EXPECT_EQ (host->currentEngineType, EngineType::Studio);
    // The Studio engine keeps running through the 20 blocks: 20 * 512 = 10240.
    EXPECT_EQ (host->getCurrentEngine()->spinPosition, 10240);

    // Stopping the run performs the pending swap at once. The new Classic engine is prepared at
    // the host's 8 kHz rate and is not spinning.
    host->setSpinning (false);
    EXPECT_FALSE (host->hasPendingEngineType);
    EXPECT_EQ (host->currentEngineType, EngineType::Classic);
    auto* classic = dynamic_cast<KeltoHaltdriftClassic*> (host->getCurrentEngine());
    ASSERT_NE (classic, nullptr);
    EXPECT_EQ (classic->historyLength, 768008);
    EXPECT_FALSE (classic->isSpinning);
}

TEST (EngineHost, ImmediateSwapDuringARunStartsTheNewEngineFromTheBeginning)
{
    auto host = makeStudioHost();
    host->engineSwapMode = EngineSwapMode::Immediate;
    SineFeeder<EngineHost> feed { *host };
    host->setSpinning (true);
    feed.blocks (10);

    // In Immediate mode the Dirty engine replaces Studio at once. It starts the run from position
    // 0, with the drive and wobble rate of the host's unchanged settings.
    host->requestEngineType (EngineType::Dirty);
    EXPECT_EQ (host->currentEngineType, EngineType::Dirty);
    EXPECT_FALSE (host->hasPendingEngineType);
    auto* dirty = dynamic_cast<KeltoHaltdriftDirty*> (host->getCurrentEngine());
    ASSERT_NE (dirty, nullptr);
    EXPECT_TRUE (dirty->isSpinning);
    EXPECT_EQ (dirty->spinPosition, 0);
    EXPECT_EQ (dirty->drive, 1.75f);
    EXPECT_EQ (dirty->wobbleRate2, 7.5f);
}

TEST (EngineHost, DirtySettingsAreClamped)
{
    EngineHost host;
    // Each out-of-range setting is pulled to its bound when the engine is created: drive to 8,
    // depths into 0..1, and rates into 0.01..40.
    host.settings.drive = 20.0f;
    host.settings.wobbleDepth1 = -1.0f;
    host.settings.wobbleDepth2 = 3.0f;
    host.settings.wobbleRate1 = 0.0f;
    host.settings.wobbleRate2 = 100.0f;
    auto engine = host.createEngine (EngineType::Dirty);
    auto* dirty = dynamic_cast<KeltoHaltdriftDirty*> (engine.get());
    ASSERT_NE (dirty, nullptr);
    EXPECT_EQ (dirty->drive, 8.0f);
    EXPECT_EQ (dirty->wobbleDepth1, 0.0f);
    EXPECT_EQ (dirty->wobbleDepth2, 1.0f);
    EXPECT_EQ (dirty->wobbleRate1, 0.01f);
    EXPECT_EQ (dirty->wobbleRate2, 40.0f);
}

TEST (EngineHost, NewEnginesFollowTheSettings)
{
    auto host = makeStudioHost (512, 44100.0f);
    host->setSpinMode (2);
    host->setCurve (10, 5, 20, 30, 40, 60, 50, 90);
    host->setHolding (true);
    host->setSpinning (true);

    // An engine made after these calls takes everything from the host: its rate, direction Up from
    // mode 2, the curve, holding and spinning. Its x span of 40 gives a 176400-sample run, 0.4 of
    // the 10 s run at 44100 Hz.
    auto engine = host->createEngine (EngineType::Mechanical);
    EXPECT_EQ (engine->historyLength, 4233608);
    EXPECT_EQ (engine->direction, SpinDirection::Up);
    EXPECT_TRUE (engine->shouldFadeOut);
    EXPECT_EQ (engine->startPointX, 10.0f);
    EXPECT_EQ (engine->endPointY, 90.0f);
    EXPECT_EQ (engine->spinLength, 176400);
    EXPECT_TRUE (engine->isHolding);
    EXPECT_TRUE (engine->isSpinning);
    EXPECT_EQ (engine->spinUpBlendSamples, 39690);

    // A curve value that is not a number keeps the previous one, in the engines and for
    // engines created later.
    host->setCurve (std::numeric_limits<float>::quiet_NaN(), 5, 20, 30, 40, 60, 50, std::numeric_limits<float>::infinity());
    EXPECT_EQ (host->getCurrentEngine()->startPointX, 10.0f);
    EXPECT_EQ (host->getCurrentEngine()->endPointY, 90.0f);
    const auto later = host->createEngine (EngineType::Studio);
    EXPECT_EQ (later->startPointX, 10.0f);
    EXPECT_EQ (later->endPointY, 90.0f);
}

/*
 * Checks how prepare and setMaxBlockSize size an engine's history ring, its wet and dry scratch
 * buffers and its fade lengths, and that prepare clears recorded run state. History lengths are 12
 * s of input at the deepest speed plus 8 samples, for example 12 × 44100 × 2^(36/12) + 8 =
 * 4233608. Fade lengths are a fixed number of seconds times the sample rate.
 */
#include "engines/KeltoHaltdriftDirty.h"
#include "engines/KeltoHaltdriftStudio.h"

#include <gtest/gtest.h>

#include <cmath>

TEST (EngineSizing, HistoryRingHoldsTheSlowestFullRunPlusTwoSeconds)
{
    KeltoHaltdriftStudio studio;
    studio.prepare (44100.0f, 2, 512);
    // 12 × 44100 × 8 = 4233600, plus 8 samples of margin.
    EXPECT_EQ (studio.historyLength, 4233608);
    EXPECT_EQ (studio.history.getNumSamples(), 4233608);
    EXPECT_EQ (studio.history.getNumChannels(), 2);

    studio.prepare (48000.0f, 2, 512);
    // 12 × 48000 × 8 + 8.
    EXPECT_EQ (studio.historyLength, 4608008);

    // Dirty keeps room for its wobble: 1.26 semitones more (worked out in single precision,
    // so a few samples either way).
    KeltoHaltdriftDirty dirty;
    dirty.prepare (44100.0f, 2, 512);
    const double expected = std::ceil (12.0 * 44100.0 * std::pow (2.0, (36.0 + 1.26) / 12.0)) + 8.0;
    EXPECT_NEAR (dirty.historyLength, expected, 8.0);
}

TEST (EngineSizing, ScratchBuffersHaveAFloorOf8192Samples)
{
    KeltoHaltdriftStudio engine;
    engine.prepare (44100.0f, 2, 512);
    // A 512-sample maximum block still gets the 8192-sample floor.
    EXPECT_EQ (engine.wetBuffer.getNumSamples(), 8192);
    EXPECT_EQ (engine.dryBuffer.getNumSamples(), 8192);
    EXPECT_EQ (engine.wetBuffer.getNumChannels(), 2);

    engine.setMaxBlockSize (512);
    EXPECT_EQ (engine.maxBlockSize, 512);
    EXPECT_EQ (engine.wetBuffer.getNumSamples(), 8192);

    // Above the floor the scratch buffers follow the block size, while the history ring keeps its
    // length.
    engine.setMaxBlockSize (10000);
    EXPECT_EQ (engine.wetBuffer.getNumSamples(), 10000);
    EXPECT_EQ (engine.dryBuffer.getNumSamples(), 10000);
    EXPECT_EQ (engine.historyLength, 4233608);

    engine.prepare (44100.0f, 1, 16384);
    EXPECT_EQ (engine.wetBuffer.getNumSamples(), 16384);
    EXPECT_EQ (engine.wetBuffer.getNumChannels(), 1);
}

TEST (EngineSizing, PrepareClearsTheRingAndRestartsARunningRun)
{
    KeltoHaltdriftStudio engine;
    engine.prepare (44100.0f, 2, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    for (int s = 0; s < 512; ++s)
        buffer.setSample (0, s, 0.25f);
    engine.process (buffer);
    engine.setSpinning (true);
    engine.process (buffer);
    // Both blocks were written to the ring, but only the second, after the trigger, advanced the
    // run.
    ASSERT_EQ (engine.writeIndex, 1024);
    ASSERT_EQ (engine.spinPosition, 512);

    engine.prepare (44100.0f, 2, 512);
    EXPECT_EQ (engine.history.getSample (0, 100), 0.0f);
    EXPECT_EQ (engine.writeIndex, 0);
    // The read head restarts 3 samples behind write index 0, so it wraps to just before the ring's
    // end.
    EXPECT_EQ (engine.readPosition, 4233608.0 - 3.0);
    EXPECT_EQ (engine.spinPosition, 0);
    EXPECT_EQ (engine.releaseRemaining, 0);
    // The trigger state survives prepare, so only the run's position is reset.
    EXPECT_TRUE (engine.isSpinning);
}

TEST (EngineSizing, FadeLengthsFollowTheSampleRate)
{
    KeltoHaltdriftStudio engine;
    engine.prepare (44100.0f, 2, 512);
    engine.setSpinning (true);
    // 0.3 s and 0.9 s at 44.1 kHz.
    EXPECT_EQ (engine.endFadeSamples, 13230);
    EXPECT_EQ (engine.spinUpBlendSamples, 39690);

    // A new rate in the middle of a run: the end fade is 0.3 s at the new rate, not
    // the old rate's length.
    engine.prepare (48000.0f, 2, 512);
    EXPECT_EQ (engine.endFadeSamples, 14400);
    EXPECT_EQ (engine.spinUpBlendSamples, 43200);

    // The transport de-click lasts 3 ms.
    engine.setHolding (true);
    // 0.003 × 48000 = 144.
    EXPECT_EQ (engine.declickLength, 144);
    EXPECT_EQ (engine.declickRemaining, 144);

    engine.prepare (44100.0f, 2, 512);
    engine.setHolding (false);
    engine.setHolding (true);
    // Toggling holding after prepare uses the new rate: 0.003 × 44100 = 132.
    EXPECT_EQ (engine.declickLength, 132);
}

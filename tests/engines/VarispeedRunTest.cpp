#include "engines/EngineHost.h"
#include "engines/KeltoHaltdriftClassic.h"
#include "engines/KeltoHaltdriftDirty.h"
#include "engines/KeltoHaltdriftMechanical.h"
#include "engines/KeltoHaltdriftStudio.h"
#include "ReferenceCurve.h"
#include "TestSignal.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

// Rendered runs of the Studio engine (the one the product plays), checked sample by
// sample against an independent expectation: the read head is integrated in double
// precision from the curve's speed, the output is the input sine at that position
// times the expected level, blended with the live input where a fade says so.
namespace
{
constexpr double sampleRate = 44100.0;
// The read head drifts by a small fraction of a sample over a 10 s run (the engine solves the
// curve in single precision; the largest error seen is about 3e-5). At 220 Hz and amplitude 0.5
// a whole sample of error is 0.016, and a fade weight off by 1/2048 shows as up to 5e-4.
constexpr double tolerance = 1.0e-4;

class StudioRun : public ::testing::Test
{
protected:
    void SetUp() override { build (512, 2); }
    void TearDown() override { RecordProperty ("maxError", std::to_string (maxError)); }

    static ReferenceCurve twoSecondCurve()
    {
        ReferenceCurve c;
        c.sx = 0; c.sy = 0; c.c1x = 5; c.c1y = 30; c.c2x = 12; c.c2y = 90; c.ex = 20; c.ey = 100;
        return c;
    }

    void build (int maxBlockSize, int channels)
    {
        host = std::make_unique<EngineHost>();
        host->requestEngineType (EngineType::Studio);
        host->prepare (static_cast<float> (sampleRate), channels, maxBlockSize);
        setCurve (curve);
        host->setShouldFadeOut (true);
        host->setSpinMode (1);
        n = 0;
    }

    void setCurve (const ReferenceCurve& newCurve)
    {
        curve = newCurve;
        host->setCurve (static_cast<float> (curve.sx), static_cast<float> (curve.sy), static_cast<float> (curve.c1x),
                         static_cast<float> (curve.c1y), static_cast<float> (curve.c2x), static_cast<float> (curve.c2y),
                         static_cast<float> (curve.ex), static_cast<float> (curve.ey));
        runLength = curve.runLength (sampleRate);
        downRates.resize (static_cast<size_t> (runLength) + 1);
        for (int p = 0; p <= runLength; ++p)
            downRates[static_cast<size_t> (p)] = curve.rateAtProgress (static_cast<double> (p) / runLength, false);
    }

    // Speed of the read head at a run position (the curve is read backwards in a spin-up).
    double rateAt (int position) const
    {
        const int p = std::clamp (position, 0, runLength);
        return downRates[static_cast<size_t> (up ? runLength - p : p)];
    }

    // Feeds the next block of the sine through the host; keeps the input in `input`.
    juce::AudioBuffer<float> processBlock (int numSamples, int bufferChannels = 2)
    {
        input.setSize (bufferChannels, numSamples);
        sine.fill (input, n);
        juce::AudioBuffer<float> output (input);
        host->process (output);
        n += numSamples;
        return output;
    }

    void idle (int numSamples, int blockSize = 512)
    {
        for (int done = 0; done < numSamples; done += blockSize)
        {
            const auto out = processBlock (blockSize);
            expectOutputIsInput (out);
        }
    }

    void trigger (bool on)
    {
        host->setSpinning (on);
        if (on)
        {
            readTime = static_cast<double> (n) - 3.0;
            position = 0;
        }
    }

    void expectOutputIsInput (const juce::AudioBuffer<float>& out, int from = 0)
    {
        for (int c = 0; c < out.getNumChannels(); ++c)
            for (int s = from; s < out.getNumSamples(); ++s)
                ASSERT_EQ (out.getSample (c, s), input.getSample (c, s)) << "channel " << c << " sample " << s;
    }

    // Weights of one block: `level` scales the run's sound, `dry` blends the live input in
    // (out = run * level * (1 - dry) + input * dry).
    struct Weights
    {
        double level = 1.0;
        double dry = 0.0;
    };

    // Checks one block of a run and moves the expected read head along. A mismatch is
    // reported once (the first sample) and the expectation still moves on, so loops
    // driven by the run position end normally.
    template <typename WeightsAt>
    void expectRunBlock (const juce::AudioBuffer<float>& out, WeightsAt&& weightsAt)
    {
        const int numSamples = out.getNumSamples();
        bool reported = false;

        for (int s = 0; s < numSamples; ++s)
        {
            const Weights w = weightsAt (s);
            for (int c = 0; c < 2 && ! reported; ++c)
            {
                const double run = sine.at (readTime, c);
                const double expected = run * w.level * (1.0 - w.dry) + input.getSample (c, s) * w.dry;
                const double error = std::abs (out.getSample (c, s) - expected);
                maxError = std::max (maxError, error);
                if (error >= tolerance)
                {
                    ADD_FAILURE() << "run position " << position + s << " channel " << c
                                  << " expected " << expected << " got " << out.getSample (c, s);
                    reported = true;
                }
            }
            readTime += rateAt (position + s);
        }
        position = std::min (runLength, position + numSamples);
    }

    // The haltdrift level of one block: a linear ramp between the levels at its two ends,
    // each (run length - position) / fade length, limited to [0, 1].
    Weights fadeLevel (int s, int numSamples, int fadeLength) const
    {
        const auto levelAt = [&] (int p) { return std::clamp (static_cast<double> (runLength - p) / fadeLength, 0.0, 1.0); };
        const double g0 = levelAt (position);
        const double g1 = levelAt (position + numSamples);
        return { g0 + (g1 - g0) * s / numSamples, 0.0 };
    }

    void runHaltdrift (int numSamples, int blockSize, int fadeLength)
    {
        for (int done = 0; done < numSamples; done += blockSize)
        {
            const int size = std::min (blockSize, numSamples - done);
            const auto out = processBlock (size);
            expectRunBlock (out, [&] (int s) { return fadeLevel (s, size, fadeLength); });
            if (HasFailure())
                return;
        }
    }

    std::unique_ptr<EngineHost> host;
    ReferenceCurve curve = twoSecondCurve();
    TestSine sine;
    juce::AudioBuffer<float> input;
    long long n = 0;

    int runLength = 0;
    std::vector<double> downRates;
    bool up = false;
    double readTime = 0.0;
    int position = 0;
    double maxError = 0.0;
};

} // namespace

TEST_F (StudioRun, HaltdriftWithFadeOutFollowsTheCurveAndFadesToSilence)
{
    setCurve (ReferenceCurve {}); // the model's default curve: a full 10 s run
    ASSERT_EQ (runLength, 441000);
    idle (4096);
    trigger (true);
    runHaltdrift (runLength, 512, runLength);
    EXPECT_EQ (host->getCurrentEngine()->spinPosition, runLength);
    RecordProperty ("maxError", std::to_string (maxError));

    // Finished: silent for as long as the trigger stays on.
    for (int b = 0; b < 4; ++b)
    {
        const auto out = processBlock (512);
        for (int s = 0; s < 512; ++s)
            ASSERT_EQ (out.getSample (0, s), 0.0f);
    }
}

TEST_F (StudioRun, HaltdriftWithoutFadeOutKeepsFullLevelUntilItsLastThreeTenths)
{
    host->setShouldFadeOut (false);
    idle (2048);
    trigger (true);

    const int endFade = 13230;
    ASSERT_EQ (host->getCurrentEngine()->endFadeSamples, endFade);
    runHaltdrift (runLength, 512, endFade);
    EXPECT_EQ (position, runLength);

    // Before the fade's block the level is exactly 1 (checked above through the ramp); the
    // fade starts in the block that crosses run length - 13230.
    const auto out = processBlock (512);
    for (int s = 0; s < 512; ++s)
        ASSERT_EQ (out.getSample (1, s), 0.0f);
}

TEST_F (StudioRun, EveryBlockSizeGivesTheSameRun)
{
    for (int blockSize : { 1, 64, 512, 4096, 10000 })
    {
        SCOPED_TRACE (blockSize);
        build (std::min (blockSize, 8192), 2);
            idle (blockSize * std::max (1, 2048 / blockSize), blockSize);
        trigger (true);
        runHaltdrift (runLength, blockSize, runLength);
    }
}

TEST_F (StudioRun, SpinUpStartsDeepAtFullLevelAndBlendsIntoTheInputOverItsLastNineTenths)
{
    host->setSpinMode (2);
    up = true;
    idle (2048);
    trigger (true);

    const int blend = 39690;
    ASSERT_EQ (host->getCurrentEngine()->spinUpBlendSamples, blend);
    ASSERT_DOUBLE_EQ (rateAt (0), 0.125);

    juce::AudioBuffer<float> lastRunBlock, lastRunInput;
    for (int done = 0; done < runLength; done += 512)
    {
        const int size = std::min (512, runLength - done);
        lastRunBlock = processBlock (size);
        lastRunInput = input;
        expectRunBlock (lastRunBlock, [&] (int s)
        {
            const int remaining = std::max (0, runLength - position - s);
            const double runWeight = remaining <= blend ? static_cast<double> (remaining) / blend : 1.0;
            return Weights { 1.0, 1.0 - runWeight };
        });
        if (HasFailure())
            return;
    }

    // The last sample of the run still carries a little of it (weight 1/39690).
    EXPECT_NE (lastRunBlock.getSample (0, lastRunBlock.getNumSamples() - 1),
               lastRunInput.getSample (0, lastRunBlock.getNumSamples() - 1));

    // Finished: the read head is back 3 samples behind the live input, and the output is
    // the input, exactly; releasing the trigger changes nothing.
    const auto* engine = host->getCurrentEngine();
    EXPECT_EQ (engine->writeIndex - engine->readPosition, 3.0);
    expectOutputIsInput (processBlock (512));
    trigger (false);
    EXPECT_EQ (host->getCurrentEngine()->releaseRemaining, 0);
    EXPECT_EQ (host->getCurrentEngine()->spinPosition, 0);
    expectOutputIsInput (processBlock (512));
}

TEST_F (StudioRun, ReleaseCrossfadesBackToTheInputOver2048Samples)
{
    struct Case { const char* name; int runBlocks; };
    for (const auto& c : { Case { "during the run", 40 }, Case { "after a finished run", 300 } })
    {
        SCOPED_TRACE (c.name);
        build (512, 2);
            idle (2048);
        trigger (true);
        runHaltdrift (c.runBlocks * 300, 300, runLength);

        // The released run goes on along its curve and its fade while the input comes in:
        // dry weight (k + 1) / 2048 at the k-th released sample. Blocks of 300 samples make
        // the release end inside a block.
        trigger (false);
        int released = 0;
        while (released < 2048)
        {
            const auto out = processBlock (300);
            expectRunBlock (out, [&] (int s)
            {
                Weights w = fadeLevel (s, 300, runLength);
                w.dry = std::min (1.0, (released + s + 1) / 2048.0);
                return w;
            });
            if (released + 300 > 2048)
                expectOutputIsInput (out, 2048 - released);
            released += 300;
        }

        EXPECT_EQ (host->getCurrentEngine()->releaseRemaining, 0);
        EXPECT_EQ (host->getCurrentEngine()->spinPosition, 0);
        expectOutputIsInput (processBlock (512));
    }
}

TEST_F (StudioRun, TriggerDuringAReleaseRestartsTheRunAtOnce)
{
    idle (2048);
    trigger (true);
    runHaltdrift (20 * 512, 512, runLength);

    trigger (false);
    processBlock (512);
    ASSERT_EQ (host->getCurrentEngine()->releaseRemaining, 2048 - 512);

    trigger (true);
    EXPECT_EQ (host->getCurrentEngine()->releaseRemaining, 0);
    EXPECT_EQ (host->getCurrentEngine()->spinPosition, 0);
    runHaltdrift (10 * 512, 512, runLength);
}

TEST_F (StudioRun, TransportStopDeclicksThenHoldsAndTransportStartRestartsTheRun)
{
    idle (2048);
    trigger (true);
    runHaltdrift (30 * 512, 512, runLength);

    // 3 ms at 44.1 kHz: a crossfade of 132 samples to the input, then the input itself.
    host->setHolding (true);
    const int declick = 132;
    ASSERT_EQ (host->getCurrentEngine()->declickRemaining, declick);
    const auto out = processBlock (512);
    expectRunBlock (out, [&] (int s)
    {
        Weights w = fadeLevel (s, 512, runLength);
        w.dry = std::min (1.0, (s + 1) / static_cast<double> (declick));
        return w;
    });
    expectOutputIsInput (out, declick);
    EXPECT_TRUE (host->getCurrentEngine()->isHolding);

    // Holding: the input passes unchanged and is still recorded.
    for (int b = 0; b < 10; ++b)
        expectOutputIsInput (processBlock (512));

    // The transport starts with the trigger still on: the run begins again from its start.
    host->setHolding (false);
    readTime = static_cast<double> (n) - 3.0;
    position = 0;
    runHaltdrift (20 * 512, 512, runLength);
}

TEST_F (StudioRun, TransportStopWhileIdleHoldsAtOnce)
{
    idle (2048);
    host->setHolding (true);
    EXPECT_TRUE (host->getCurrentEngine()->isHolding);
    EXPECT_EQ (host->getCurrentEngine()->declickRemaining, 0);

    // A trigger while holding is heard only once the transport runs again.
    trigger (true);
    expectOutputIsInput (processBlock (512));
    host->setHolding (false);
    readTime = static_cast<double> (n) - 3.0;
    runHaltdrift (8 * 512, 512, runLength);
}

TEST_F (StudioRun, DirectionChangeContinuesFromTheMirroredPosition)
{
    idle (2048);
    trigger (true);
    runHaltdrift (60 * 512, 512, runLength);
    const int played = 60 * 512;

    // Haltdrift -> spin-up at position p continues the spin-up at L - p: the same point of the
    // curve, so the speed does not jump, and the read head carries on where it was.
    host->setSpinMode (2);
    up = true;
    position = runLength - played;
    ASSERT_EQ (host->getCurrentEngine()->spinPosition, position);
    EXPECT_NEAR (rateAt (position), downRates[static_cast<size_t> (played)], 1.0e-12);

    const int blend = 39690;
    while (position < runLength)
    {
        const auto out = processBlock (512);
        expectRunBlock (out, [&] (int s)
        {
            const int remaining = std::max (0, runLength - position - s);
            return Weights { 1.0, 1.0 - std::min (1.0, static_cast<double> (remaining) / blend) };
        });
        if (HasFailure())
            return;
    }
    expectOutputIsInput (processBlock (512));
}

TEST_F (StudioRun, BufferChannelsBeyondTheEnginesKeepTheirInput)
{
    idle (2048);
    trigger (true);

    for (int b = 0; b < 20; ++b)
    {
        const auto out = processBlock (512, 4);
        for (int c = 2; c < 4; ++c)
            for (int s = 0; s < 512; ++s)
                ASSERT_EQ (out.getSample (c, s), input.getSample (c, s));
        expectRunBlock (out, [&] (int s) { return fadeLevel (s, 512, runLength); });
    }
}

//==============================================================================
// The run loop works a stretch of samples at a time: the ring is written for the stretch, the
// flavour gives the stretch's rates and interpolates it in one go. The engine as described
// goes sample by sample: write the sample, interpolate at the read head (interpolate), move the
// read head on (getRateAt). Both must give the same samples, bit for bit.
namespace
{
template <typename Flavour>
struct SampleBySample : Flavour
{
    SampleBySample() { this->stretchLimit = 1; }

    void getRates (int firstSample, int count, int numSamples, float* rates) override
    {
        KeltoHaltdriftBase::getRates (firstSample, count, numSamples, rates);
    }

    void interpolateStretch (const KeltoHaltdriftBase::ReadStretch& stretch, int channels, float* const* output) override
    {
        KeltoHaltdriftBase::interpolateStretch (stretch, channels, output);
    }
};

struct RunScript
{
    float sampleRate;
    std::array<float, 8> curve;
    int seconds;
    int directionSwitchAt; // seconds; 0 for none
};

template <typename Flavour>
void expectSameSamplesAsSampleBySample (const RunScript& script)
{
    for (int blockSize : { 1, 7, 64, 333, 512, 4096 })
    {
        SCOPED_TRACE ("block size " + std::to_string (blockSize));
        Flavour stretched;
        SampleBySample<Flavour> single;
        juce::AudioBuffer<float> a (2, blockSize), b (2, blockSize);
        const TestSine sine { 0.5, 330.0, script.sampleRate };

        for (KeltoHaltdriftBase* engine : { static_cast<KeltoHaltdriftBase*> (&stretched), static_cast<KeltoHaltdriftBase*> (&single) })
        {
            engine->prepare (script.sampleRate, 2, std::min (blockSize, 8192));
            const auto& c = script.curve;
            engine->setCurve (c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
            engine->shouldFadeOut = false;
            engine->setSpinning (true); // at once: the read head starts right at the ring's end
        }

        const long long total = static_cast<long long> (script.sampleRate) * script.seconds;
        const long long switchAt = static_cast<long long> (script.sampleRate) * script.directionSwitchAt;
        for (long long n = 0; n < total; n += blockSize)
        {
            if (switchAt > 0 && n <= switchAt && switchAt < n + blockSize)
                for (auto* engine : { static_cast<KeltoHaltdriftBase*> (&stretched), static_cast<KeltoHaltdriftBase*> (&single) })
                    engine->setDirection (SpinDirection::Up);

            sine.fill (a, n);
            b.makeCopyOf (a, true);
            stretched.process (a);
            single.process (b);

            for (int ch = 0; ch < 2; ++ch)
                ASSERT_EQ (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * static_cast<size_t> (blockSize)), 0)
                    << "sample " << n << " channel " << ch;
        }
    }
}
} // namespace

TEST (RunLoop, StretchesGiveTheSamplesOfTheSampleBySampleLoop)
{
    // A short run that turns into a spin-up half way, read across the ring's end.
    const RunScript script { 8000.0f, { 0, 0, 5, 30, 12, 90, 20, 100 }, 4, 1 };
    expectSameSamplesAsSampleBySample<KeltoHaltdriftStudio> (script);
    expectSameSamplesAsSampleBySample<KeltoHaltdriftClassic> (script);
    expectSameSamplesAsSampleBySample<KeltoHaltdriftMechanical> (script);
    expectSameSamplesAsSampleBySample<KeltoHaltdriftDirty> (script);
}

TEST (RunLoop, AFinishedRunLappedByTheWriteHeadStillMatches)
{
    // At 1 kHz the ring holds 96 s; a run that ends at 1/4 speed is lapped after about two
    // minutes, when the write head reaches the slots the read head is about to read.
    const RunScript script { 1000.0f, { 0, 0, 5, 30, 10, 60, 15, 66.7f }, 150, 0 };
    expectSameSamplesAsSampleBySample<KeltoHaltdriftStudio> (script);
}

#include "engines/EngineHost.h"
#include "ReferenceCurve.h"
#include "TestSignal.h"

#include <gtest/gtest.h>

#include <vector>

// Rendered runs of the Studio engine (the one the product plays), checked sample by
// sample against an independent expectation: the read head is integrated in double
// precision from the curve's speed, the output is the input sine at that position
// times the expected level, blended with the live input where a fade says so.
namespace
{
constexpr double sampleRate = 44100.0;
// The read head drifts by a small fraction of a sample over a 10 s run (the engine solves the
// curve in single precision); at 220 Hz and amplitude 0.5 a whole sample of error is 0.016,
// a thirtieth of a sample about 5e-4.
constexpr double tolerance = 5.0e-4;

class StudioRun : public ::testing::Test
{
protected:
    void SetUp() override { build (512, 2); }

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

    // Checks one block of a run and moves the expected read head along.
    template <typename WeightsAt>
    void expectRunBlock (const juce::AudioBuffer<float>& out, WeightsAt&& weightsAt)
    {
        const int numSamples = out.getNumSamples();
        for (int s = 0; s < numSamples; ++s)
        {
            const Weights w = weightsAt (s);
            for (int c = 0; c < 2; ++c)
            {
                const double run = sine.at (readTime, c);
                const double expected = run * w.level * (1.0 - w.dry) + input.getSample (c, s) * w.dry;
                const double error = std::abs (out.getSample (c, s) - expected);
                maxError = std::max (maxError, error);
                ASSERT_LT (error, tolerance) << "run position " << position + s << " channel " << c
                                             << " expected " << expected << " got " << out.getSample (c, s);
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
        }
    }

    std::unique_ptr<EngineHost> host;
    ReferenceCurve curve;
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

ReferenceCurve twoSecondCurve()
{
    ReferenceCurve c;
    c.sx = 0; c.sy = 0; c.c1x = 5; c.c1y = 30; c.c2x = 12; c.c2y = 90; c.ex = 20; c.ey = 100;
    return c;
}
} // namespace

TEST_F (StudioRun, HaltdriftWithFadeOutFollowsTheCurveAndFadesToSilence)
{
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

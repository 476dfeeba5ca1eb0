/*
 * Checks each engine flavour on its own and through EngineHost. It covers each engine's name and
 * colour text, and how each turns the curve into a per-sample rate: Classic holds one rate per
 * block, Mechanical ramps semitones across the block, Studio interpolates the history ring with
 * six-tap Lagrange weights, and Dirty adds a depth-scaled two-sine wobble and a tanh drive. The
 * final test runs every flavour through the host on a sine and follows the expected read position
 * analytically, sample by sample, including the fade-out level.
 */
#include "engines/EngineHost.h"
#include "engines/Interpolation.h"
#include "engines/KeltoHaltdriftClassic.h"
#include "engines/KeltoHaltdriftDirty.h"
#include "engines/KeltoHaltdriftMechanical.h"
#include "engines/KeltoHaltdriftStudio.h"
#include "ReferenceCurve.h"
#include "TestSignal.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Most checks here do not depend on the rate; a low one keeps the rings small.
template <typename Engine>
std::unique_ptr<Engine> preparedEngine (std::initializer_list<float> curve, float sampleRate = 8000.0f)
{
    // prepare comes before setCurve because the run length is worked out from the sample rate;
    // without a real rate setCurve leaves spinLength at 1. The list must hold eight values.
    auto engine = std::make_unique<Engine>();
    engine->prepare (sampleRate, 2, 512);
    const auto* c = curve.begin();
    engine->setCurve (c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
    return engine;
}

double semitonesAt (const ReferenceCurve& curve, double progress)
{
    // The Down direction's semitone target at a progress, using the same -y/100*36 scale as the
    // engines.
    return -curve.yAtProgress (progress, false) / 100.0 * 36.0;
}
} // namespace

TEST (EngineFlavours, DescribeThemselves)
{
    struct Case { EngineType type; const char* name; const char* description; const char* colour; const char* hex; };
    const Case cases[] = {
        { EngineType::Classic, "Classic", "Original block-stepped character with vintage grit.", "Amber", "#C9862A" },
        { EngineType::Mechanical, "Mechanical", "Smoother block-ramped varispeed with machine-like motion.", "Teal", "#3DA7A3" },
        { EngineType::Studio, "Studio", "Sample-accurate curve evaluation with higher-order interpolation.", "Midnight Blue", "#355E9A" },
        { EngineType::Dirty, "Dirty", "Curve-following wobble, rougher interpolation, and progressive drive.", "Rust", "#8E4B34" },
    };

    EngineHost host;
    for (const auto& c : cases)
    {
        const auto engine = host.createEngine (c.type);
        EXPECT_STREQ (engine->getName(), c.name);
        EXPECT_STREQ (engine->getDescription(), c.description);
        EXPECT_STREQ (engine->getColourName(), c.colour);
        EXPECT_STREQ (engine->getColourHex(), c.hex);
    }
}

TEST (EngineFlavours, ClassicUsesTheMeanSlowdownOfTheBlockEnds)
{
    auto engine = preparedEngine<KeltoHaltdriftClassic> ({ 0, 0, 33, 20, 66, 80, 100, 100 });
    // A block spanning the whole run has slowdown 1 at its start and 8 at its end. The mean is
    // 4.5, so the held rate is 1/4.5.
    engine->beginBlock (engine->spinLength); // from y 0 (slowdown 1) to y 100 (slowdown 8)
    EXPECT_FLOAT_EQ (engine->blockRate, 1.0f / 4.5f);
    // Classic returns the same rate for every sample of the block, first and last alike.
    EXPECT_EQ (engine->getRateAt (0, 512), engine->blockRate);
    EXPECT_EQ (engine->getRateAt (511, 512), engine->blockRate);
}

TEST (EngineFlavours, MechanicalRampsThePitchAcrossTheBlock)
{
    auto engine = preparedEngine<KeltoHaltdriftMechanical> ({ 0, 0, 33, 20, 66, 80, 100, 100 });
    const ReferenceCurve curve;
    const int length = engine->spinLength;
    // Half way through, so both the start and the end of the ramps fall on the curve's slope.
    engine->spinPosition = length / 2;
    const auto rateOf = [] (double semitones) { return std::pow (2.0, semitones / 12.0); };
    const auto progress = [&] (int offset) { return static_cast<double> (length / 2 + offset) / length; };

    // A one-sample block plays at the semitones of its start position.
    engine->beginBlock (1);
    EXPECT_NEAR (engine->getRateAt (0, 1), rateOf (semitonesAt (curve, progress (0))), 1.0e-4);

    // For a two-sample block the last sample already reaches the semitones at offset 2, the
    // block's end position. The ramp runs from offset 0 to offset count over samples 0..count-1.
    engine->beginBlock (2);
    EXPECT_NEAR (engine->getRateAt (1, 2), rateOf (semitonesAt (curve, progress (2))), 1.0e-4);

    // For 20001 samples, sample 10000 is 10000/20000 of the way along, so it takes the mean of the
    // start and end semitones. The mean is taken in semitones, not in rate.
    engine->beginBlock (20001);
    const double start = semitonesAt (curve, progress (0));
    const double end = semitonesAt (curve, progress (20001));
    EXPECT_NEAR (engine->getRateAt (0, 20001), rateOf (start), 1.0e-4);
    EXPECT_NEAR (engine->getRateAt (10000, 20001), rateOf (0.5 * (start + end)), 1.0e-4);
    EXPECT_NEAR (engine->getRateAt (20000, 20001), rateOf (end), 1.0e-4);
}

TEST (EngineFlavours, InterpolationKernels)
{
    for (float p0 : { -0.7f, 0.0f, 0.3f })
    {
        // At fraction 0 the result is exactly the second point and at 1 exactly the third,
        // whatever the first point is.
        EXPECT_EQ (Interpolation::catmullRom (p0, 0.25f, -0.5f, 0.9f, 0.0f), 0.25f);
        EXPECT_EQ (Interpolation::catmullRom (p0, 0.25f, -0.5f, 0.9f, 1.0f), -0.5f);
    }
    // Points on a line stay on it.
    EXPECT_NEAR (Interpolation::catmullRom (1.0f, 3.0f, 5.0f, 7.0f, 0.3f), 3.6f, 1.0e-6);
    EXPECT_NEAR (Interpolation::linear (1.0f, 3.0f, 0.25f), 1.5f, 1.0e-7);

    float weights[6];
    // Six weights. At fraction 0 all weight is on tap 2, and at fraction 1 all weight moves to tap
    // 3, so exact sample points pass through unchanged.
    Interpolation::lagrangeWeights (0.0f, weights);
    EXPECT_EQ (weights[2], 1.0f);
    for (int k : { 0, 1, 3, 4, 5 })
        EXPECT_EQ (weights[k], 0.0f);
    Interpolation::lagrangeWeights (1.0f, weights);
    EXPECT_EQ (weights[3], 1.0f);
    for (int k : { 0, 1, 2, 4, 5 })
        EXPECT_EQ (weights[k], 0.0f);
}

TEST (EngineFlavours, StudioInterpolatesAQuinticExactlyAlsoAcrossTheRingsWrap)
{
    auto engine = preparedEngine<KeltoHaltdriftStudio> ({ 0, 0, 33, 20, 66, 80, 100, 100 });
    const int length = engine->historyLength;
    // A fifth-degree polynomial, which six-point Lagrange interpolation reproduces exactly apart
    // from rounding.
    const auto poly = [] (double x) { return 0.1 + 0.05 * x - 0.01 * x * x + 0.002 * x * x * x - 1.0e-4 * std::pow (x, 5); };

    // Centres 0, 1 and length - 3 put the taps on both sides of the ring's wrap; 1000 is a case
    // with no wrap.
    for (int centre : { 0, 1, 1000, length - 3 })
    {
        SCOPED_TRACE (centre);
        for (int k = -3; k <= 4; ++k)
        {
            // The double modulo keeps negative indices in range: centre 0 with k = -3 gives length
            // - 3.
            const int index = ((centre + k) % length + length) % length;
            engine->history.setSample (0, index, static_cast<float> (poly (k)));
        }

        EXPECT_EQ (engine->interpolate (0, centre, 0.0f), static_cast<float> (poly (0)));
        EXPECT_EQ (engine->interpolate (0, centre, 1.0f), static_cast<float> (poly (1)));
        for (float f : { 0.2f, 0.5f, 0.83f })
            EXPECT_NEAR (engine->interpolate (0, centre, f), poly (f), 2.0e-6);
    }

    // readHistory wraps any index into the ring: -1 reads the last slot, and 2 * length + 1000
    // reads slot 1000.
    EXPECT_EQ (engine->readHistory (0, -1), engine->history.getSample (0, length - 1));
    EXPECT_EQ (engine->readHistory (0, length), engine->history.getSample (0, 0));
    EXPECT_EQ (engine->readHistory (0, 2 * length + 1000), engine->history.getSample (0, 1000));
}

TEST (EngineFlavours, DirtyWobblesOnlyWhereTheCurveIsDeep)
{
    auto flat = preparedEngine<KeltoHaltdriftDirty> ({ 0, 0, 33, 0, 66, 0, 100, 0 });
    // The phases are set away from zero, so a non-unity rate would show if the wobble were not
    // scaled by the curve's depth of 0.
    flat->wobblePhase1 = 1.0f;
    flat->wobblePhase2 = 2.0f;
    for (int s = 0; s < 100; ++s)
        ASSERT_EQ (flat->getRateAt (s, 100), 1.0f);

    auto deep = preparedEngine<KeltoHaltdriftDirty> ({ 0, 100, 33, 100, 66, 100, 100, 100 }, 44100.0f);
    deep->wobblePhase1 = 1.0f;
    deep->startSpin(); // a run start resets both phases
    // Both phases are zero after startSpin, so the first sample is the bare -36 semitones: rate
    // 0.125.
    EXPECT_EQ (deep->getRateAt (0, 512), 0.125f);

    // The wobble at depth 100: 0.2 semitones at 0.55 Hz plus 0.06 at 7.5 Hz around -36.
    double phase1 = 2.0 * juce::MathConstants<double>::pi * 0.55 / 44100.0;
    double phase2 = 2.0 * juce::MathConstants<double>::pi * 7.5 / 44100.0;
    double largest = 0.0;
    for (int s = 1; s < 44100; ++s)
    {
        const double expected = -36.0 + 0.2 * std::sin (phase1) + 0.06 * std::sin (phase2);
        // Converts the rate back to semitones, 12 log2(rate), to compare it with the wobble's sum
        // of sines.
        const double measured = 12.0 * std::log2 (deep->getRateAt (s, 44100));
        ASSERT_NEAR (measured, expected, 0.01) << "sample " << s;
        largest = std::max (largest, std::abs (measured + 36.0));
        phase1 = std::fmod (phase1 + 2.0 * juce::MathConstants<double>::pi * 0.55 / 44100.0, 2.0 * juce::MathConstants<double>::pi);
        phase2 = std::fmod (phase2 + 2.0 * juce::MathConstants<double>::pi * 7.5 / 44100.0, 2.0 * juce::MathConstants<double>::pi);
    }
    // The peak deviation must exceed one depth (0.2) and stay within the sum of both depths
    // (0.26).
    EXPECT_GT (largest, 0.2);
    EXPECT_LE (largest, 0.26 + 1.0e-4);
    EXPECT_FLOAT_EQ (deep->getExtraHeadroomSemitones(), 1.26f);
}

TEST (EngineFlavours, DirtyDrivesHarderTheDeeperTheCurve)
{
    struct Case { float depth; float in; double expected; };
    // The drive is 1 + 0.75 * depth / 100: 1.75 at depth 100 and 1 at depth 0. Dividing by
    // tanh(drive) maps an input of 1 to exactly 1.
    for (const auto& c : { Case { 100.0f, 1.0f, 1.0 }, Case { 0.0f, 0.5f, std::tanh (0.5) / std::tanh (1.0) },
                           Case { 100.0f, -0.3f, std::tanh (-0.3 * 1.75) / std::tanh (1.75) } })
    {
        auto engine = preparedEngine<KeltoHaltdriftDirty> ({ 0, c.depth, 33, c.depth, 66, c.depth, 100, c.depth });
        juce::AudioBuffer<float> buffer (3, 4);
        for (int ch = 0; ch < 3; ++ch)
            for (int s = 0; s < 4; ++s)
                buffer.setSample (ch, s, c.in);
        engine->postProcess (buffer, 4);
        for (int s = 0; s < 4; ++s)
        {
            EXPECT_NEAR (buffer.getSample (0, s), c.expected, 1.0e-6);
            EXPECT_NEAR (buffer.getSample (1, s), c.expected, 1.0e-6);
            // The engine was prepared for two channels, so a third channel passes through
            // untouched.
            EXPECT_EQ (buffer.getSample (2, s), c.in); // not one of the engine's channels
        }
    }
}

TEST (EngineFlavours, EachFlavourReadsAtTheCurvesSpeed)
{
    // A flat curve at depth 50: the speed is 2^(-18/12) throughout (plus Dirty's wobble,
    // and Dirty's drive of 1.375 on the output). Fade-out on: the level falls by 1/80000
    // per sample. At 8 kHz a 40 Hz sine has as many samples per cycle as 220 Hz at 44.1 kHz.
    const double rate = 8000.0;
    const TestSine sine { 0.5, 40.0, rate };
    const double depth = 50.0;
    const double twoPi = 2.0 * juce::MathConstants<double>::pi;

    for (auto type : { EngineType::Classic, EngineType::Mechanical, EngineType::Studio, EngineType::Dirty })
    {
        SCOPED_TRACE (static_cast<int> (type));
        EngineHost host;
        host.requestEngineType (type);
        host.prepare (static_cast<float> (rate), 2, 512);
        host.setCurve (0, 50, 33, 50, 66, 50, 100, 50);
        host.setShouldFadeOut (true);

        juce::AudioBuffer<float> buffer (2, 512);
        long long n = 0;
        // 4096 samples are recorded before the run starts, so the read head has history to read
        // behind it.
        for (; n < 4096; n += 512)
        {
            sine.fill (buffer, n);
            host.process (buffer);
        }

        host.setSpinning (true);
        const bool dirty = type == EngineType::Dirty;
        const double drive = 1.0 + 0.75 * depth / 100.0;
        // The first output of the run reads 3 samples behind the write point, and each sample then
        // advances the read by the current rate.
        double readTime = static_cast<double> (n) - 3.0;
        double phase1 = 0.0, phase2 = 0.0;
        int position = 0;

        for (int block = 0; block < 20; ++block, n += 512)
        {
            sine.fill (buffer, n);
            host.process (buffer);
            for (int s = 0; s < 512; ++s, ++position)
            {
                // With fade-out on, the level falls linearly over the 80000-sample run (10 s at 8
                // kHz): 1 - position / 80000.
                const double level = 1.0 - position / (10.0 * rate);
                for (int c = 0; c < 2; ++c)
                {
                    const double run = sine.at (readTime, c);
                    // Dirty's drive is applied to the read value before the fade level. Its
                    // tolerance is wider to allow for the wobble.
                    const double expected = dirty ? std::tanh (drive * run) / std::tanh (drive) * level : run * level;
                    ASSERT_NEAR (buffer.getSample (c, s), expected, dirty ? 2.0e-3 : 2.0e-4) << "position " << position;
                }

                double semitones = -depth / 100.0 * 36.0;
                if (dirty)
                {
                    // The wobble is scaled by depth / 100, which is 0.5 here, so its peak is half
                    // of 0.26 semitones.
                    semitones += depth / 100.0 * (0.2 * std::sin (phase1) + 0.06 * std::sin (phase2));
                    phase1 = std::fmod (phase1 + twoPi * 0.55 / rate, twoPi);
                    phase2 = std::fmod (phase2 + twoPi * 7.5 / rate, twoPi);
                }
                // The read position advances only after the sample is checked, so sample 0 reads
                // at n - 3.
                readTime += std::pow (2.0, semitones / 12.0);
            }
        }
    }
}

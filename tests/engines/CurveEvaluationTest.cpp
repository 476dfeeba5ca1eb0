/*
 * Checks how KeltoHaltdriftStudio turns a run's progress into a point on its cubic curve and then
 * into a playback rate, and how setCurve stores the curve. Progress is clamped to 0..1 and mapped
 * onto the curve's x span, mirrored when the direction is Up. The curve is solved for y at that x.
 * The y gives semitones (-y/100*36) and a rate, which are compared against ReferenceCurve as an
 * independent solution. The batch evaluateRates must give, sample for sample, the same rates as
 * evaluateCurve at progressAt of each position. Curve assignment tests cover clamping, non-finite
 * input and how the run length follows the x span.
 */
#include "engines/KeltoHaltdriftStudio.h"
#include "ReferenceCurve.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>

namespace
{
using Curve = std::array<float, 8>;

// Points are stored as x, y pairs in the order start, control 1, control 2, end, all inside the
// 0..100 area.
const Curve defaultCurve { 0, 0, 33, 20, 66, 80, 100, 100 };
// The x values run from 100 down to 0, so progress 0.3 lands on x 70 when going Down.
const Curve decreasingCurve { 100, 0, 66, 20, 33, 80, 0, 100 };
// Both controls sit at (100, 0), so y stays near 0 until late in the run;
// SolvesTheCurveParameterForX works this curve out by hand.
const Curve lateDropCurve { 0, 0, 100, 0, 100, 0, 100, 100 };
// The x span is only 20..60, so progress 0.5 maps to x 40 rather than 50.
const Curve partialSpanCurve { 20, 10, 30, 30, 40, 50, 60, 90 };
// The start y is 40, not 0, which tests that progress 0 returns the start point unchanged.
const Curve raisedStartCurve { 0, 40, 33, 50, 66, 60, 100, 70 };

// Unpacks the array in the order setCurve takes: sx, sy, c1x, c1y, c2x, c2y, ex, ey.
void applyCurve (KeltoHaltdriftBase& engine, const Curve& c)
{
    engine.setCurve (c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
}

// Copies the same eight values into ReferenceCurve's named fields, so both solvers see the same
// curve.
ReferenceCurve referenceFor (const Curve& c)
{
    ReferenceCurve r;
    r.sx = c[0]; r.sy = c[1]; r.c1x = c[2]; r.c1y = c[3]; r.c2x = c[4]; r.c2y = c[5]; r.ex = c[6]; r.ey = c[7];
    return r;
}

struct CurveCase
{
    const char* name;
    Curve curve;
    SpinDirection direction;
    float progress;
    // The progress after clamping: -0.5 gives 0 and 2.0 gives 1.
    double expectedProgress;
    // The x reached on the curve. Down walks from the start x toward the end x. Up walks back from
    // the end x, so the default curve going Up at 0.25 gives 100 - 25 = 75.
    double expectedX;
};

const CurveCase curveCases[] = {
    { "default down at 0",        defaultCurve,      SpinDirection::Down, 0.0f,  0.0,  0.0 },
    { "default down at 1",        defaultCurve,      SpinDirection::Down, 1.0f,  1.0,  100.0 },
    { "default down halfway",     defaultCurve,      SpinDirection::Down, 0.5f,  0.5,  50.0 },
    { "below 0 clamps to 0",      defaultCurve,      SpinDirection::Down, -0.5f, 0.0,  0.0 },
    { "above 1 clamps to 1",      defaultCurve,      SpinDirection::Down, 2.0f,  1.0,  100.0 },
    { "default up at 0",          defaultCurve,      SpinDirection::Up,   0.0f,  0.0,  100.0 },
    { "default up at 1",          defaultCurve,      SpinDirection::Up,   1.0f,  1.0,  0.0 },
    { "default up at a quarter",  defaultCurve,      SpinDirection::Up,   0.25f, 0.25, 75.0 },
    { "decreasing curve",         decreasingCurve,   SpinDirection::Down, 0.3f,  0.3,  70.0 },
    { "decreasing curve up",      decreasingCurve,   SpinDirection::Up,   0.3f,  0.3,  30.0 },
    { "late drop at x 50",        lateDropCurve,     SpinDirection::Down, 0.5f,  0.5,  50.0 },
    { "partial span",             partialSpanCurve,  SpinDirection::Down, 0.5f,  0.5,  40.0 },
    { "raised start at 0",        raisedStartCurve,  SpinDirection::Down, 0.0f,  0.0,  0.0 },
};
} // namespace

TEST (CurveEvaluation, MatchesAnIndependentSolutionOfTheCurve)
{
    for (const auto& c : curveCases)
    {
        SCOPED_TRACE (c.name);
        KeltoHaltdriftStudio engine;
        applyCurve (engine, c.curve);
        engine.direction = c.direction;

        const CurveSample sample = engine.evaluateCurve (c.progress);
        const auto reference = referenceFor (c.curve);
        // The reference is given the direction as well, so Up cases read the mirrored y and rate.
        const bool up = c.direction == SpinDirection::Up;
        const double expectedY = reference.yAtProgress (c.expectedProgress, up);
        const double expectedRate = reference.rateAtProgress (c.expectedProgress, up);

        EXPECT_FLOAT_EQ (sample.progress, static_cast<float> (c.expectedProgress));
        EXPECT_NEAR (sample.x, c.expectedX, 1.0e-4);
        EXPECT_NEAR (sample.y, expectedY, 0.01);
        // Semitones scale y linearly: y 50 gives -18, and y 100 gives -36.
        EXPECT_NEAR (sample.semitones, -expectedY / 100.0 * 36.0, 0.004);
        // The tolerance is relative (2e-4 of the expected rate), because rates range from 1 down
        // to 0.125.
        EXPECT_NEAR (sample.rate, expectedRate, 2.0e-4 * expectedRate);
        // slowdownFactor is the reciprocal of the rate.
        EXPECT_NEAR (sample.slowdownFactor * sample.rate, 1.0, 1.0e-6);
    }
}

TEST (CurveEvaluation, EndPointsAreExact)
{
    KeltoHaltdriftStudio engine;
    applyCurve (engine, defaultCurve);

    // Exact equality here, with no tolerance: the ends must land precisely on y 0 and y 100.
    const auto start = engine.evaluateCurve (0.0f);
    EXPECT_EQ (start.y, 0.0f);
    EXPECT_EQ (start.semitones, 0.0f);
    EXPECT_EQ (start.rate, 1.0f);

    const auto end = engine.evaluateCurve (1.0f);
    EXPECT_EQ (end.y, 100.0f);
    // With y 100 the pitch is -36 semitones, which is three octaves, so the slowdown is 2^3 = 8
    // and the rate is 0.125.
    EXPECT_EQ (end.semitones, -36.0f);
    EXPECT_EQ (end.slowdownFactor, 8.0f);
    EXPECT_EQ (end.rate, 0.125f);

    // Going Up swaps the ends: progress 0 starts at the slow end.
    engine.direction = SpinDirection::Up;
    EXPECT_EQ (engine.evaluateCurve (0.0f).rate, 0.125f);
    EXPECT_EQ (engine.evaluateCurve (1.0f).rate, 1.0f);

    // A target on the start x gives the start y itself, with no search.
    applyCurve (engine, raisedStartCurve);
    engine.direction = SpinDirection::Down;
    EXPECT_EQ (engine.evaluateCurve (0.0f).y, 40.0f);
}

TEST (CurveEvaluation, SolvesTheCurveParameterForX)
{
    // x(t) = 100 (1 - (1 - t)^3) and y(t) = 100 t^3, so at x = 50: t = 1 - 2^(-1/3).
    KeltoHaltdriftStudio engine;
    applyCurve (engine, lateDropCurve);
    // Solving 100 (1 - (1 - t)^3) = 50 gives t = 1 - cbrt(0.5) ≈ 0.2063, and 100 t^3 ≈ 0.878,
    // which is the 0.88 checked below.
    const double t = 1.0 - std::cbrt (0.5);
    EXPECT_NEAR (engine.evaluateCurve (0.5f).y, 100.0 * t * t * t, 0.005);
    EXPECT_NEAR (engine.evaluateCurve (0.5f).y, 0.88, 0.005);
}

TEST (CurveEvaluation, DecreasingCurveIsMonotonic)
{
    KeltoHaltdriftStudio engine;
    applyCurve (engine, decreasingCurve);

    // Starting at -1 lets the first sample pass. With x falling, y must still rise with progress
    // and finish exactly at 100.
    float previousY = -1.0f;
    for (int step = 0; step <= 200; ++step)
    {
        const float y = engine.evaluateCurve (static_cast<float> (step) / 200.0f).y;
        EXPECT_GE (y, previousY) << "at step " << step;
        previousY = y;
    }
    EXPECT_EQ (previousY, 100.0f);
}

TEST (CurveEvaluation, BatchRatesEqualTheOneSampleRates)
{
    for (const auto& curve : { defaultCurve, decreasingCurve, lateDropCurve, partialSpanCurve })
    {
        for (auto direction : { SpinDirection::Down, SpinDirection::Up })
        {
            KeltoHaltdriftStudio engine;
            engine.prepare (44100.0f, 1, 512);
            applyCurve (engine, curve);
            engine.direction = direction;
            // A third of the way into the run, so the batch starts in the middle of the curve
            // rather than at an end.
            engine.spinPosition = engine.spinLength / 3;

            float rates[100];
            // An offset of -20 means the 100 rates cover positions spinPosition - 20 onward,
            // matching progressAt (n - 20) in the loop below.
            engine.evaluateRates (-20, 100, rates);
            for (int n = 0; n < 100; ++n)
                ASSERT_EQ (rates[n], engine.evaluateCurve (engine.progressAt (n - 20)).rate) << n;
        }
    }
}

TEST (CurveEvaluation, BatchRatesFollowTheRunAndEveryCurveChange)
{
    // The batch keeps what it worked out for the next batch: a run's rates block by block, of
    // every size, across both end points, and a new curve or direction in between.
    KeltoHaltdriftStudio engine;
    engine.prepare (48000.0f, 1, 512);
    float rates[700];

    for (const auto& curve : { defaultCurve, partialSpanCurve, decreasingCurve, lateDropCurve })
    {
        applyCurve (engine, curve);
        for (auto direction : { SpinDirection::Down, SpinDirection::Up })
        {
            engine.direction = direction;
            // Each direction restarts 3000 samples before the end of the current curve's run. Each
            // curve has its own spinLength.
            engine.spinPosition = engine.spinLength - 3000;
            for (int count : { 1, 5, 700, 16, 333, 1, 64, 2000 })
            {
                // The buffer holds 700 rates, so the final count of 2000 is cut to 700. The blocks
                // then cover 1820 samples in all, plus the offset of -10.
                const int used = std::min (count, 700);
                engine.evaluateRates (-10, used, rates);
                for (int n = 0; n < used; ++n)
                    ASSERT_EQ (rates[n], engine.evaluateCurve (engine.progressAt (n - 10)).rate)
                        << "position " << engine.spinPosition + n - 10;
                // Advancing the position between calls is what exercises the state the batch
                // carries over from one call to the next.
                engine.spinPosition += used;
            }
            // Jumping back to the start of the run, with an offset of -5, takes the batch from
            // just before position 0 into the run.
            engine.spinPosition = 0;
            engine.evaluateRates (-5, 40, rates);
            for (int n = 0; n < 40; ++n)
                ASSERT_EQ (rates[n], engine.evaluateCurve (engine.progressAt (n - 5)).rate) << n;
        }
    }
}

//==============================================================================
TEST (CurveAssignment, ClampsPointsIntoTheCurveArea)
{
    KeltoHaltdriftStudio engine;
    // Every coordinate is clamped to 0..100: -5 becomes 0, 120 and 150 become 100, -3 and -20
    // become 0, and 101 becomes 100.
    engine.setCurve (-5.0f, 120.0f, 150.0f, -3.0f, -20.0f, 50.0f, 120.0f, 101.0f);

    EXPECT_EQ (engine.startPointX, 0.0f);
    EXPECT_EQ (engine.startPointY, 100.0f);
    EXPECT_EQ (engine.control1X, 100.0f);
    EXPECT_EQ (engine.control1Y, 0.0f);
    EXPECT_EQ (engine.control2X, 0.0f);
    EXPECT_EQ (engine.control2Y, 50.0f);
    EXPECT_EQ (engine.endPointX, 100.0f);
    EXPECT_EQ (engine.endPointY, 100.0f);

    // Control x values are pulled into the start..end x range.
    engine.setCurve (30.0f, 0.0f, 10.0f, 0.0f, 90.0f, 0.0f, 70.0f, 0.0f);
    EXPECT_EQ (engine.control1X, 30.0f);
    EXPECT_EQ (engine.control2X, 70.0f);
}

TEST (CurveAssignment, NonFiniteValuesKeepThePreviousOnes)
{
    KeltoHaltdriftStudio engine;
    engine.prepare (44100.0f, 2, 512);
    applyCurve (engine, defaultCurve);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Each non-finite coordinate is ignored one by one. The finite 50 for control 2 x is still
    // taken.
    engine.setCurve (nan, inf, -inf, nan, 50.0f, nan, nan, -inf);

    EXPECT_EQ (engine.startPointX, 0.0f);
    EXPECT_EQ (engine.startPointY, 0.0f);
    EXPECT_EQ (engine.control1X, 33.0f);
    EXPECT_EQ (engine.control1Y, 20.0f);
    EXPECT_EQ (engine.control2X, 50.0f);
    EXPECT_EQ (engine.control2Y, 80.0f);
    EXPECT_EQ (engine.endPointX, 100.0f);
    EXPECT_EQ (engine.endPointY, 100.0f);
    // The x span is unchanged, so the run stays 441000 samples, which is 10 s at 44100 Hz for a
    // span of 100.
    EXPECT_EQ (engine.spinLength, 441000);

    for (float progress : { 0.0f, 0.3f, 0.7f, 1.0f })
        EXPECT_TRUE (std::isfinite (engine.evaluateCurve (progress).rate));
}

TEST (CurveAssignment, RunLengthFollowsTheSpanAndKeepsTheProgress)
{
    KeltoHaltdriftStudio engine;
    engine.prepare (44100.0f, 2, 512);
    applyCurve (engine, defaultCurve);
    EXPECT_EQ (engine.spinLength, 441000);

    engine.spinPosition = 220500;
    // The span falls from 100 to 50, so the length halves to 220500. The position is scaled by the
    // same factor (220500 becomes 110250), keeping the progress at 0.5.
    engine.setCurve (0.0f, 0.0f, 20.0f, 20.0f, 40.0f, 80.0f, 50.0f, 100.0f);
    EXPECT_EQ (engine.spinLength, 220500);
    EXPECT_EQ (engine.spinPosition, 110250);

    // A curve without x span still runs for one sample.
    engine.setCurve (40.0f, 0.0f, 40.0f, 0.0f, 40.0f, 0.0f, 40.0f, 100.0f);
    EXPECT_EQ (engine.spinLength, 1);

    // Nothing is worked out without a real sample rate.
    KeltoHaltdriftStudio unprepared;
    // With the rate set to 1 the run length stays at its floor of 1.
    unprepared.sampleRate = 1.0f;
    unprepared.setCurve (0.0f, 0.0f, 10.0f, 0.0f, 20.0f, 0.0f, 30.0f, 0.0f);
    EXPECT_EQ (unprepared.spinLength, 1);
}

#include "engines/BezierParameterSearch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

// The search keeps its halvings between targets; every answer must still be the one of a plain
// bisection, written out here as the curve's search is described: halve [0, 1], stop at a
// midpoint whose x error is below the tolerance, else keep the half that holds the target.
namespace
{
float plainBisection (const CubicBezier::XCoordinates& c, CubicBezier::Bisection b, float target)
{
    float lo = 0.0f, hi = 1.0f, t = 0.5f;
    for (int step = 0; step < b.maxSteps; ++step)
    {
        t = (lo + hi) * 0.5f;
        const float u = 1.0f - t;
        const float error = u * u * u * c.x0 + 3.0f * u * u * t * c.x1 + 3.0f * u * t * t * c.x2 + t * t * t * c.x3 - target;
        if (std::abs (error) < b.stopTolerance)
            break;
        if (c.x0 <= c.x3 ? error < 0.0f : error > 0.0f)
            lo = t;
        else
            hi = t;
    }
    return t;
}

struct SearchCase
{
    const char* name;
    CubicBezier::XCoordinates curve;
    CubicBezier::Bisection bisection;
};

const SearchCase searchCases[] = {
    { "engine, default curve", { 0, 33, 66, 100 }, { 16, 1.0e-6f } },
    { "engine, falling curve", { 100, 66, 33, 0 }, { 16, 1.0e-6f } },
    { "engine, flat start", { 0, 0, 0, 100 }, { 16, 1.0e-6f } },
    { "engine, partial span", { 20, 30, 40, 60 }, { 16, 1.0e-6f } },
    { "display, pixels", { 0, 245, 490, 742 }, { 20, 0.0f } },
    { "display, falling", { 600, 590, 20, 10 }, { 20, 0.0f } },
    { "no halving at all", { 0, 33, 66, 100 }, { 0, 1.0e-6f } },
};

void expectPlainResults (const SearchCase& c, const std::vector<float>& targets)
{
    BezierParameterSearch search (c.curve, c.bisection);
    for (size_t i = 0; i < targets.size(); ++i)
    {
        const float expected = plainBisection (c.curve, c.bisection, targets[i]);
        ASSERT_EQ (search.parameterAt (targets[i]), expected) << "target " << i << " = " << targets[i];
    }
}
} // namespace

TEST (BezierParameterSearch, EveryTargetGetsThePlainBisectionsParameter)
{
    for (const auto& c : searchCases)
    {
        SCOPED_TRACE (c.name);
        const float low = std::min (c.curve.x0, c.curve.x3);
        const float high = std::max (c.curve.x0, c.curve.x3);
        const float span = high - low;

        // Targets one sample apart, as a run steps through the curve (rising and falling), on
        // both sides of many halving boundaries.
        std::vector<float> forwards, backwards;
        for (int n = 0; n <= 20000; ++n)
            forwards.push_back (low + span * static_cast<float> (n) / 20000.0f);
        backwards.assign (forwards.rbegin(), forwards.rend());
        expectPlainResults (c, forwards);
        expectPlainResults (c, backwards);

        // Jumps, repeats, the ends and just beyond them, values exactly on a midpoint's x.
        std::mt19937 random (42);
        std::uniform_real_distribution<float> unit (0.0f, 1.0f);
        std::vector<float> scattered { low, high, low, low - 1.0f, high + 1.0f, 0.5f * (low + high), 0.5f * (low + high) };
        scattered.push_back (c.curve.at (0.5f));
        scattered.push_back (c.curve.at (0.25f));
        scattered.push_back (c.curve.at (0.375f));
        for (int n = 0; n < 5000; ++n)
        {
            const float previous = scattered.back();
            scattered.push_back (unit (random) < 0.5f ? low + span * unit (random)
                                                      : previous + span * 1.0e-5f * (unit (random) - 0.5f));
        }
        expectPlainResults (c, scattered);
    }
}

TEST (BezierParameterSearch, KnowsWhichCurveItSearches)
{
    const BezierParameterSearch search ({ 0, 33, 66, 100 }, { 16, 1.0e-6f });
    EXPECT_TRUE (search.isOn ({ 0, 33, 66, 100 }));
    EXPECT_FALSE (search.isOn ({ 0, 33, 67, 100 }));
    EXPECT_FALSE (search.isOn ({ 0, 33, 66, 90 }));
}

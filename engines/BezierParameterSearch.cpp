#include "engines/BezierParameterSearch.h"

#include <algorithm>
#include <limits>

namespace
{
constexpr float unbounded = std::numeric_limits<float>::infinity();
} // namespace

BezierParameterSearch::BezierParameterSearch (const CubicBezier::XCoordinates& curveX,
                                              CubicBezier::Bisection bisectionToUse) noexcept
    : curve (curveX),
      bisection { std::clamp (bisectionToUse.maxSteps, 0, mostSteps), bisectionToUse.stopTolerance }
{
}

bool BezierParameterSearch::isOn (const CubicBezier::XCoordinates& curveX) const noexcept
{
    return curveX.x0 == curve.x0 && curveX.x1 == curve.x1 && curveX.x2 == curve.x2 && curveX.x3 == curve.x3;
}

// Taking halvings alike holds for a first run of them, so the first one that differs is found
// by halving the path too.
int BezierParameterSearch::firstDifferingHalving (float target) const noexcept
{
    // A halving that stopped kept no half: it always counts as differing.
    int alike = 0, differing = stopped ? length - 1 : length;

    while (alike < differing)
    {
        const int step = (alike + differing) / 2;
        if (takesAlike (step, target))
            alike = step + 1;
        else
            differing = step;
    }

    return differing;
}

void BezierParameterSearch::keepHalf (int step, bool upper) noexcept
{
    Halving& halving = path[step];
    halving.keptUpper = upper;
    halving.highestBelow = step > 0 ? path[step - 1].highestBelow : -unbounded;
    halving.lowestAbove = step > 0 ? path[step - 1].lowestAbove : unbounded;

    if (upper == curve.rises())
        halving.highestBelow = std::max (halving.highestBelow, halving.x);
    else
        halving.lowestAbove = std::min (halving.lowestAbove, halving.x);
}

void BezierParameterSearch::search (float target) noexcept
{
    // The halvings before the first one that this target takes otherwise stay as they are.
    int step = firstDifferingHalving (target);
    float lo = 0.0f, hi = 1.0f;
    stopped = false;
    searched = true;

    if (step < length)
    {
        const Halving& differing = path[step];
        lo = differing.lo;
        hi = differing.hi;
    }

    for (; step < bisection.maxSteps; ++step)
    {
        Halving& halving = path[step];

        if (step >= length || halving.lo != lo || halving.hi != hi)
        {
            halving.lo = lo;
            halving.hi = hi;
            halving.mid = (lo + hi) * 0.5f;
            halving.x = curve.at (halving.mid);
        }

        const float error = halving.x - target;
        if (stopsAt (error))
        {
            stopped = true;
            ++step;
            break;
        }

        const bool upper = keepsUpperHalf (error);
        keepHalf (step, upper);
        lo = upper ? halving.mid : lo;
        hi = upper ? hi : halving.mid;
    }

    length = step;
}

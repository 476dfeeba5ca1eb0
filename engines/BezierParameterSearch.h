#pragma once

#include "engines/CubicBezier.h"

// Finds the curve parameter whose x is a target, by bisection on [0, 1]: each halving takes the
// midpoint and stops there when the curve's x at it lies within the stop tolerance of the
// target; else it keeps the half that holds the target. The result is the midpoint of the last
// halving taken.
//
// The search keeps its halvings. A target that the last search's deciding halvings treat alike
// gets the same result at once, and one that departs from them at some halving takes the ones
// before it from memory: a run of nearby targets (one per sample of a haltdrift) costs a few
// comparisons each instead of a whole bisection, with results bit for bit those of a fresh
// search.
class BezierParameterSearch
{
public:
    static constexpr int mostSteps = 32;

    BezierParameterSearch (const CubicBezier::XCoordinates& curveX, CubicBezier::Bisection bisectionToUse) noexcept;

    float parameterAt (float target) noexcept
    {
        if (! searched || ! givesTheLastParameter (target))
            search (target);

        return lastParameter();
    }

    // After a search: whether `target` gets the same parameter, by taking the same halvings.
    // The halvings before the last one decide where the last one lies, and a search that
    // stopped before its last possible halving must stop there again.
    bool givesTheLastParameter (float target) const noexcept
    {
        if (length >= 2 && ! takesAlike (length - 2, target))
            return false;

        return ! (stopped && length < bisection.maxSteps && ! stopsAt (path[length - 1].x - target));
    }

    float lastParameter() const noexcept { return length > 0 ? path[length - 1].mid : 0.5f; }

    // Whether this search is one on that curve (its halvings can serve it).
    bool isOn (const CubicBezier::XCoordinates& curveX) const noexcept;

private:
    // One halving: the bracket it split, its midpoint, the curve's x there and the half kept.
    // The halvings up to and including this one constrain the targets that take them alike:
    // among those where the curve's x lay below the target, the one with the highest x must
    // stay below; among those above it, the one with the lowest x must stay above (a target
    // further from an x makes the same choice there, and rounding keeps that order).
    struct Halving
    {
        float lo, hi, mid, x;
        bool keptUpper;
        float highestBelow, lowestAbove;
    };

    bool stopsAt (float error) const noexcept
    {
        return error < bisection.stopTolerance && error > -bisection.stopTolerance;
    }

    bool keepsUpperHalf (float error) const noexcept
    {
        return curve.rises() ? error < 0.0f : error > 0.0f;
    }

    // Whether a target takes halvings 0 .. step alike: none of them stops on it and each keeps
    // the same half. The running constraints of the step tell it at once.
    bool takesAlike (int step, float target) const noexcept
    {
        // Below the target a rising curve keeps the upper half, a falling one the lower half.
        const bool upperBelow = curve.rises();
        const Halving& halving = path[step];

        const float belowError = halving.highestBelow - target;
        if (stopsAt (belowError) || keepsUpperHalf (belowError) != upperBelow)
            return false;

        const float aboveError = halving.lowestAbove - target;
        return ! (stopsAt (aboveError) || keepsUpperHalf (aboveError) == upperBelow);
    }

    void search (float target) noexcept;
    int firstDifferingHalving (float target) const noexcept;
    void keepHalf (int step, bool upper) noexcept;

    CubicBezier::XCoordinates curve;
    CubicBezier::Bisection bisection;
    Halving path[mostSteps]; // only halvings below `length` are ever read
    int length = 0;          // halvings on the path
    bool stopped = false;    // the last one stopped on the target
    bool searched = false;
};

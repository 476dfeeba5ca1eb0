#pragma once

#include <algorithm>
#include <cmath>

// An independent, double-precision reading of the speed curve for the engine tests:
// the x equation of the cubic Bezier is solved by a long bisection, and the pitch
// drop is turned into a speed as 2^(-semitones below / 12).
struct ReferenceCurve
{
    double sx = 0, sy = 0, c1x = 33, c1y = 20, c2x = 66, c2y = 80, ex = 100, ey = 100;
    double depthSemitones = 36.0;

    static double bezier (double t, double p0, double p1, double p2, double p3)
    {
        const double u = 1.0 - t;
        return u * u * u * p0 + 3.0 * u * u * t * p1 + 3.0 * u * t * t * p2 + t * t * t * p3;
    }

    double xAtProgress (double progress, bool up) const
    {
        const double p = std::clamp (progress, 0.0, 1.0);
        return up ? ex + (sx - ex) * p : sx + (ex - sx) * p;
    }

    double yAtX (double x) const
    {
        const double target = std::clamp (x, std::min (sx, ex), std::max (sx, ex));
        double lo = 0.0, hi = 1.0;
        const bool increasing = sx <= ex;

        for (int i = 0; i < 60; ++i)
        {
            const double mid = 0.5 * (lo + hi);
            const bool below = bezier (mid, sx, c1x, c2x, ex) < target;
            if (below == increasing)
                lo = mid;
            else
                hi = mid;
        }

        return bezier (0.5 * (lo + hi), sy, c1y, c2y, ey);
    }

    double yAtProgress (double progress, bool up) const { return yAtX (xAtProgress (progress, up)); }

    double rateAtProgress (double progress, bool up) const
    {
        const double semitonesBelow = yAtProgress (progress, up) / 100.0 * depthSemitones;
        return std::pow (2.0, -semitonesBelow / 12.0);
    }

    // Samples of a run at this rate, for a 10 s full span.
    int runLength (double sampleRate) const
    {
        return static_cast<int> (std::lround (sampleRate * std::abs (ex - sx) / 100.0 * 10.0));
    }
};

#pragma once

// The speed curve is one cubic Bezier curve. Its evaluation lives here once, for the engines
// and for the curve display; BezierParameterSearch finds the parameter at an x.
namespace CubicBezier
{
// One coordinate of the curve at parameter t, from that coordinate of the four points.
template <typename Value>
inline Value at (const Value& t, float p0, float p1, float p2, float p3) noexcept
{
    const Value u = 1.0f - t;
    return u * u * u * p0 + 3.0f * u * u * t * p1 + 3.0f * u * t * t * p2 + t * t * t * p3;
}

// The x coordinates of the four points, of a curve that is monotonic in x (rising or falling as
// its end points say).
struct XCoordinates
{
    float x0, x1, x2, x3;

    bool rises() const noexcept { return x0 <= x3; }
    float at (float t) const noexcept { return CubicBezier::at (t, x0, x1, x2, x3); }
};

// How the search for the parameter at an x runs: at most `maxSteps` halvings of [0, 1],
// stopping early once the x error is below `stopTolerance` (0: never early).
struct Bisection
{
    int maxSteps;
    float stopTolerance;
};
} // namespace CubicBezier

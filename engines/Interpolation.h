#pragma once

// The interpolation kernels of the engine flavours, on plain values so each can be
// checked on its own.
//
// `nodes` is anything indexed by the node offset from the read index: a pointer into the
// history ring (nodes[-1] is the sample before the index), or a reader that wraps around the
// ring. The weights that depend only on the fraction are split off, so a run loop can work them
// out once per sample for every channel; each kernel gives the same value either way.
namespace Interpolation
{
// 4-point Catmull-Rom: the weights on p1 and p2 and on the two slopes (p2 - p0) / 2 and
// (p3 - p1) / 2.
struct CatmullRomWeights
{
    float onP1, onFirstSlope, onP2, onSecondSlope;
};

inline CatmullRomWeights catmullRomWeights (float fraction) noexcept
{
    const float f = fraction;
    const float f2 = f * f;
    const float f3 = f2 * f;
    return { 2.0f * f3 - 3.0f * f2 + 1.0f, f3 - 2.0f * f2 + f, 3.0f * f2 - 2.0f * f3, f3 - f2 };
}

// Between nodes[0] (fraction 0) and nodes[1] (fraction 1), from nodes[-1] .. nodes[2].
template <typename Nodes>
inline float catmullRomAt (const Nodes& nodes, const CatmullRomWeights& w) noexcept
{
    return w.onP1 * nodes[0]
         + w.onFirstSlope * (nodes[1] - nodes[-1]) / 2.0f
         + w.onP2 * nodes[1]
         + w.onSecondSlope * (nodes[2] - nodes[0]) / 2.0f;
}

// 4-point Catmull-Rom between p1 (fraction 0) and p2 (fraction 1).
inline float catmullRom (float p0, float p1, float p2, float p3, float fraction) noexcept
{
    const float nodes[] = { p0, p1, p2, p3 };
    return catmullRomAt (nodes + 1, catmullRomWeights (fraction));
}

// Weights of the 6-point Lagrange polynomial through the nodes -2 .. 3, evaluated at
// `fraction`: the weight of node k is the product of (fraction - j) over the other five
// nodes j, divided by the same product taken at k. `store (k + 2, weight)` receives them;
// the tests and the engines all go through this one piece of arithmetic.
template <typename Store>
inline void lagrangeWeightsInto (float fraction, Store&& store) noexcept
{
    const float f = fraction;
    store (0, -(f + 1.0f) * f * (f - 1.0f) * (f - 2.0f) * (f - 3.0f) / 120.0f);
    store (1, (f + 2.0f) * f * (f - 1.0f) * (f - 2.0f) * (f - 3.0f) / 24.0f);
    store (2, -(f + 2.0f) * (f + 1.0f) * (f - 1.0f) * (f - 2.0f) * (f - 3.0f) / 12.0f);
    store (3, (f + 2.0f) * (f + 1.0f) * f * (f - 2.0f) * (f - 3.0f) / 12.0f);
    store (4, -(f + 2.0f) * (f + 1.0f) * f * (f - 1.0f) * (f - 3.0f) / 24.0f);
    store (5, (f + 2.0f) * (f + 1.0f) * f * (f - 1.0f) * (f - 2.0f) / 120.0f);
}

// The same weights into weights[0 .. 5] (weights[k + 2] multiplies the sample at node k).
inline void lagrangeWeights (float fraction, float* weights) noexcept
{
    lagrangeWeightsInto (fraction, [weights] (int slot, float weight) { weights[slot] = weight; });
}

// The 6-point Lagrange value from nodes[-2] .. nodes[3] and their weights (weights[k + 2] for
// node k), summed in node order.
template <typename Nodes, typename Weights>
inline float lagrangeAt (const Nodes& nodes, const Weights& weights) noexcept
{
    return nodes[-2] * weights[0] + nodes[-1] * weights[1] + nodes[0] * weights[2]
         + nodes[1] * weights[3] + nodes[2] * weights[4] + nodes[3] * weights[5];
}

// Linear, between nodes[0] (fraction 0) and nodes[1] (fraction 1).
template <typename Nodes>
inline float linearAt (const Nodes& nodes, float fraction) noexcept
{
    return nodes[0] + (nodes[1] - nodes[0]) * fraction;
}

inline float linear (float a, float b, float fraction) noexcept
{
    const float nodes[] = { a, b };
    return linearAt (nodes, fraction);
}
} // namespace Interpolation

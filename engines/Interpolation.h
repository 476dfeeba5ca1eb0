#pragma once

// The interpolation kernels of the engine flavours, on plain values so each can be
// checked on its own.
namespace Interpolation
{
// 4-point Catmull-Rom between p1 (fraction 0) and p2 (fraction 1).
inline float catmullRom (float p0, float p1, float p2, float p3, float fraction) noexcept
{
    const float f = fraction;
    const float f2 = f * f;
    const float f3 = f2 * f;
    return (2.0f * f3 - 3.0f * f2 + 1.0f) * p1
         + (f3 - 2.0f * f2 + f) * (p2 - p0) / 2.0f
         + (3.0f * f2 - 2.0f * f3) * p2
         + (f3 - f2) * (p3 - p1) / 2.0f;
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

// Catmull-Rom around history index `index` of an engine's ring (readHistory wraps).
template <typename Engine>
float catmullRomInHistory (const Engine& engine, int channel, int index, float fraction)
{
    return catmullRom (engine.readHistory (channel, index - 1), engine.readHistory (channel, index),
                       engine.readHistory (channel, index + 1), engine.readHistory (channel, index + 2), fraction);
}

inline float linear (float a, float b, float fraction) noexcept
{
    return a + (b - a) * fraction;
}
} // namespace Interpolation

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
// `fraction`: weights[k + 2] multiplies the sample at node k.
inline void lagrangeWeights (float fraction, float* weights) noexcept
{
    const float f = fraction;
    weights[0] = -(f + 1.0f) * f * (f - 1.0f) * (f - 2.0f) * (f - 3.0f) / 120.0f;
    weights[1] = (f + 2.0f) * f * (f - 1.0f) * (f - 2.0f) * (f - 3.0f) / 24.0f;
    weights[2] = -(f + 2.0f) * (f + 1.0f) * (f - 1.0f) * (f - 2.0f) * (f - 3.0f) / 12.0f;
    weights[3] = (f + 2.0f) * (f + 1.0f) * f * (f - 2.0f) * (f - 3.0f) / 12.0f;
    weights[4] = -(f + 2.0f) * (f + 1.0f) * f * (f - 1.0f) * (f - 3.0f) / 24.0f;
    weights[5] = (f + 2.0f) * (f + 1.0f) * f * (f - 1.0f) * (f - 2.0f) / 120.0f;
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

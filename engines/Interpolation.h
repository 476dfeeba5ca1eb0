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
// `fraction`: weights[k + 2] multiplies the sample at node k. Each weight is the product of
// (fraction - j) over the other five nodes j, divided by the same product taken at node k:
//   L(-2) = -(f+1) f (f-1)(f-2)(f-3) / 120    L(1) = (f+2)(f+1) f (f-2)(f-3) / 12
//   L(-1) = (f+2) f (f-1)(f-2)(f-3) / 24      L(2) = -(f+2)(f+1) f (f-1)(f-3) / 24
//   L(0) = -(f+2)(f+1)(f-1)(f-2)(f-3) / 12    L(3) = (f+2)(f+1) f (f-1)(f-2) / 120
// The factors are laid out column by column so the six products run side by side.
inline void lagrangeWeights (float fraction, float* weights) noexcept
{
    const float a = fraction + 2.0f, b = fraction + 1.0f, c = fraction, d = fraction - 1.0f,
                e = fraction - 2.0f, g = fraction - 3.0f;
    const float first[6] = { -b, a, -a, a, -a, a };
    const float second[6] = { c, c, b, b, b, b };
    const float third[6] = { d, d, d, c, c, c };
    const float fourth[6] = { e, e, e, e, d, d };
    const float fifth[6] = { g, g, g, g, g, e };
    const float denominator[6] = { 120.0f, 24.0f, 12.0f, 12.0f, 24.0f, 120.0f };

    for (int k = 0; k < 6; ++k)
        weights[k] = first[k] * second[k] * third[k] * fourth[k] * fifth[k] / denominator[k];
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

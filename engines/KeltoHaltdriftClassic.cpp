/*
 * Picks one read-head speed per block, the reciprocal of the mean slowdown at the block's two
 * ends, and reads through the shared Catmull-Rom kernel; getRateAt and getRates both hand out that
 * block value.
 */
#include "engines/KeltoHaltdriftClassic.h"

#include <algorithm>

void KeltoHaltdriftClassic::beginBlock (int numSamples)
{
    const CurveSample blockStart = evaluateCurve (progressAt (0));
    const CurveSample blockEnd = evaluateCurve (progressAt (numSamples));
    // Slowdown factors 2 and 4 at the ends give a mean of 3, so every sample of the block reads at
    // about 0.333.
    const float rate = 1.0f / ((blockStart.slowdownFactor + blockEnd.slowdownFactor) * 0.5f);
    blockRate = juce::jlimit (1.0e-4f, 1.0f, rate);
}

float KeltoHaltdriftClassic::getRateAt (int, int)
{
    return blockRate;
}

float KeltoHaltdriftClassic::interpolate (int channel, int index, float fraction)
{
    return interpolateCatmullRom (channel, index, fraction);
}

void KeltoHaltdriftClassic::getRates (int, int count, int, float* rates)
{
    std::fill (rates, rates + count, blockRate);
}

void KeltoHaltdriftClassic::interpolateStretch (const ReadStretch& stretch, int channels, float* const* output)
{
    interpolateStretchCatmullRom (stretch, channels, output);
}

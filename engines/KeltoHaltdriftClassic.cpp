#include "engines/KeltoHaltdriftClassic.h"

#include "engines/Interpolation.h"

void KeltoHaltdriftClassic::beginBlock (int numSamples)
{
    const CurveSample blockStart = evaluateCurve (progressAt (0));
    const CurveSample blockEnd = evaluateCurve (progressAt (numSamples));
    const float rate = 1.0f / ((blockStart.slowdownFactor + blockEnd.slowdownFactor) * 0.5f);
    blockRate = juce::jlimit (1.0e-4f, 1.0f, rate);
}

float KeltoHaltdriftClassic::getRateAt (int, int)
{
    return blockRate;
}

float KeltoHaltdriftClassic::interpolate (int channel, int index, float fraction)
{
    return Interpolation::catmullRomInHistory (*this, channel, index, fraction);
}

#include "engines/KeltoHaltdriftStudio.h"

#include "engines/Interpolation.h"

float KeltoHaltdriftStudio::getRateAt (int sampleIndex, int)
{
    return evaluateCurve (progressAt (sampleIndex)).rate;
}

void KeltoHaltdriftStudio::getRates (int firstSample, int count, int, float* rates)
{
    evaluateRates (firstSample, count, rates);
}

float KeltoHaltdriftStudio::interpolate (int channel, int index, float fraction)
{
    float weights[6];
    Interpolation::lagrangeWeights (fraction, weights);

    if (index >= 2 && index + 3 < historyLength)
        return Interpolation::lagrangeAt (history.getReadPointer (channel, index), weights);

    return Interpolation::lagrangeAt (WrappingNodes { *this, channel, index }, weights);
}

void KeltoHaltdriftStudio::interpolateStretch (const ReadStretch& stretch, int channels, float* const* output)
{
    // The weights depend on the read position only: once per sample, for every channel. One
    // weight for every sample at a time, so the compiler can run the samples side by side.
    for (int k = 0; k < stretch.length; ++k)
        Interpolation::lagrangeWeightsInto (stretch.fraction[k], [this, k] (int slot, float weight) { stretchWeights[slot][k] = weight; });

    readStretch (stretch, channels, output, [this] (const auto& nodes, int k)
    {
        const float weights[] = { stretchWeights[0][k], stretchWeights[1][k], stretchWeights[2][k],
                                  stretchWeights[3][k], stretchWeights[4][k], stretchWeights[5][k] };
        return Interpolation::lagrangeAt (nodes, weights);
    });
}

#include "engines/KeltoHaltdriftStudio.h"

#include "engines/Interpolation.h"

#include <algorithm>
#include <cmath>

namespace
{
// Below this many samples a stretch is cheaper one sample at a time.
constexpr int smallestBatch = 8;
} // namespace

void KeltoHaltdriftStudio::beginBlock (int)
{
    ratesCount = 0;
}

bool KeltoHaltdriftStudio::ratesMatch (int sampleIndex) const
{
    return static_cast<unsigned> (sampleIndex - ratesFirst) < static_cast<unsigned> (ratesCount)
        && ratesSpinPosition == spinPosition && ratesCurveRevision == curveRevision;
}

float KeltoHaltdriftStudio::getRateAt (int sampleIndex, int numSamples)
{
    expectedSample = sampleIndex + 1;

    if (ratesMatch (sampleIndex))
        return rates[sampleIndex - ratesFirst];

    const int stretch = std::min (rateStretch, numSamples - sampleIndex);
    if (stretch < smallestBatch)
        return evaluateCurve (progressAt (sampleIndex)).rate;

    evaluateRates (sampleIndex, stretch, rates);
    ratesFirst = sampleIndex;
    ratesCount = stretch;
    ratesSpinPosition = spinPosition;
    ratesCurveRevision = curveRevision;
    prepareWeightsAhead();
    return rates[0];
}

void KeltoHaltdriftStudio::prepareWeightsAhead()
{
    // Called from getRateAt for the stretch's first sample, before the read head moves on.
    double position = readPosition;
    for (int k = 1; k <= ratesCount; ++k)
    {
        position = advanceReadPosition (position, rates[k - 1], historyLength);
        aheadFractions[k] = static_cast<float> (position - std::floor (position));
    }

    // One weight for every sample at a time, so the compiler can run the samples side by side.
    for (int k = 1; k <= ratesCount; ++k)
        Interpolation::lagrangeWeightsInto (aheadFractions[k], [this, k] (int slot, float weight) { aheadWeights[slot][k] = weight; });
}

const float* KeltoHaltdriftStudio::weightsFor (float fraction)
{
    if (fraction == weightsFraction)
        return weights;

    const int k = expectedSample - ratesFirst;
    if (k >= 1 && k <= ratesCount && fraction == aheadFractions[k])
        for (int w = 0; w < 6; ++w)
            weights[w] = aheadWeights[w][k];
    else
        Interpolation::lagrangeWeights (fraction, weights);

    weightsFraction = fraction;
    return weights;
}

float KeltoHaltdriftStudio::interpolate (int channel, int index, float fraction)
{
    const float* w = weightsFor (fraction);

    if (index >= 2 && index + 3 < historyLength)
    {
        const float* h = history.getReadPointer (channel, index - 2);
        return h[0] * w[0] + h[1] * w[1] + h[2] * w[2] + h[3] * w[3] + h[4] * w[4] + h[5] * w[5];
    }

    float sum = 0.0f;
    for (int node = -2; node <= 3; ++node)
        sum += readHistory (channel, index + node) * w[node + 2];
    return sum;
}

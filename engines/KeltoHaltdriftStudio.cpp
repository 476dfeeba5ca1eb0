#include "engines/KeltoHaltdriftStudio.h"

#include "engines/Interpolation.h"

#include <algorithm>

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
    return rates[0];
}

float KeltoHaltdriftStudio::interpolate (int channel, int index, float fraction)
{
    if (fraction != weightsFraction)
    {
        Interpolation::lagrangeWeights (fraction, weights);
        weightsFraction = fraction;
    }

    if (index >= 2 && index + 3 < historyLength)
    {
        const float* h = history.getReadPointer (channel, index - 2);
        return h[0] * weights[0] + h[1] * weights[1] + h[2] * weights[2]
             + h[3] * weights[3] + h[4] * weights[4] + h[5] * weights[5];
    }

    float sum = 0.0f;
    for (int node = -2; node <= 3; ++node)
        sum += readHistory (channel, index + node) * weights[node + 2];
    return sum;
}

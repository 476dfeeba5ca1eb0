#include "engines/KeltoHaltdriftStudio.h"

#include "engines/Interpolation.h"

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
 #define KH_STUDIO_SSE 1
#endif

namespace
{
#if KH_STUDIO_SSE
// Four samples of one channel at once, each the 6-point Lagrange sum of its nodes ring[index - 2]
// .. ring[index + 3], in the same order of operations as Interpolation::lagrangeAt: the nodes of
// the four samples are loaded side by side and turned into one vector per node.
void lagrangeFour (const float* ring, const int* index, const float (&weights)[6][KeltoHaltdriftBase::ReadStretch::maxLength],
                   int k, float* out) noexcept
{
    __m128 node0 = _mm_loadu_ps (ring + index[0] - 2);
    __m128 node1 = _mm_loadu_ps (ring + index[1] - 2);
    __m128 node2 = _mm_loadu_ps (ring + index[2] - 2);
    __m128 node3 = _mm_loadu_ps (ring + index[3] - 2);
    _MM_TRANSPOSE4_PS (node0, node1, node2, node3); // nodes -2, -1, 0 and 1 of the four samples

    const __m128 zero = _mm_setzero_ps();
    const auto lastTwo = [ring, zero] (int i) { return _mm_loadl_pi (zero, reinterpret_cast<const __m64*> (ring + i + 2)); };
    const __m128 firstPair = _mm_unpacklo_ps (lastTwo (index[0]), lastTwo (index[1]));
    const __m128 secondPair = _mm_unpacklo_ps (lastTwo (index[2]), lastTwo (index[3]));
    const __m128 node4 = _mm_movelh_ps (firstPair, secondPair); // node 2 of the four samples
    const __m128 node5 = _mm_movehl_ps (secondPair, firstPair); // node 3

    const auto weight = [&weights, k] (int slot) { return _mm_loadu_ps (weights[slot] + k); };
    __m128 sum = _mm_mul_ps (node0, weight (0));
    sum = _mm_add_ps (sum, _mm_mul_ps (node1, weight (1)));
    sum = _mm_add_ps (sum, _mm_mul_ps (node2, weight (2)));
    sum = _mm_add_ps (sum, _mm_mul_ps (node3, weight (3)));
    sum = _mm_add_ps (sum, _mm_mul_ps (node4, weight (4)));
    sum = _mm_add_ps (sum, _mm_mul_ps (node5, weight (5)));
    _mm_storeu_ps (out, sum);
}
#endif
} // namespace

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

    const auto sampleAt = [this] (const auto& nodes, int k)
    {
        const float weights[] = { stretchWeights[0][k], stretchWeights[1][k], stretchWeights[2][k],
                                  stretchWeights[3][k], stretchWeights[4][k], stretchWeights[5][k] };
        return Interpolation::lagrangeAt (nodes, weights);
    };

#if KH_STUDIO_SSE
    if (stretch.clearOfRingEnds)
    {
        const int fours = stretch.length - stretch.length % 4;
        for (int channel = 0; channel < channels; ++channel)
        {
            const float* ring = history.getReadPointer (channel);
            float* out = output[channel] + stretch.first;

            for (int k = 0; k < fours; k += 4)
                lagrangeFour (ring, stretch.index + k, stretchWeights, k, out + k);
            for (int k = fours; k < stretch.length; ++k)
                out[k] = sampleAt (ring + stretch.index[k], k);
        }
        return;
    }
#endif

    readStretch (stretch, channels, output, sampleAt);
}

/*
 * Ramps the pitch linearly in semitones across each block, between the curve pitches that
 * beginBlock takes at the block's start and end, and converts each point to a rate. beginBlock
 * must run before the block's rates are asked for.
 */
#include "engines/KeltoHaltdriftMechanical.h"

#include <cmath>

void KeltoHaltdriftMechanical::beginBlock (int numSamples)
{
    blockStartSemitones = evaluateCurve (progressAt (0)).semitones;
    blockEndSemitones = evaluateCurve (progressAt (numSamples)).semitones;
}

float KeltoHaltdriftMechanical::getRateAt (int sampleIndex, int numSamples)
{
    // The last sample of the block reaches the block-end pitch.
    const float divisor = numSamples < 3 ? 1.0f : static_cast<float> (numSamples - 1);
    const float semitones = blockStartSemitones
                          + (blockEndSemitones - blockStartSemitones) * (static_cast<float> (sampleIndex) / divisor);
    return 1.0f / std::exp2 (semitones / -12.0f);
}

float KeltoHaltdriftMechanical::interpolate (int channel, int index, float fraction)
{
    return interpolateCatmullRom (channel, index, fraction);
}

void KeltoHaltdriftMechanical::getRates (int firstSample, int count, int numSamples, float* rates)
{
    // The qualified call skips virtual dispatch, so these rates are exactly this class's
    // per-sample rates even in a subclass.
    for (int k = 0; k < count; ++k)
        rates[k] = KeltoHaltdriftMechanical::getRateAt (firstSample + k, numSamples);
}

void KeltoHaltdriftMechanical::interpolateStretch (const ReadStretch& stretch, int channels, float* const* output)
{
    interpolateStretchCatmullRom (stretch, channels, output);
}

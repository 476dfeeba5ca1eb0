/*
 * Turns the curve into a per-sample rate with two sine wobbles added in semitones and scaled by
 * the curve depth, reads the ring linearly, and afterwards saturates the block with tanh, driven
 * harder as the depth grows. The wobble phases are shared state: each rate request advances them
 * by one sample, so rates must be asked for exactly once per sample, in order.
 */
#include "engines/KeltoHaltdriftDirty.h"

#include "engines/Interpolation.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float twoPi = 6.2831855f;

float advancePhase (float phase, float frequency, float sampleRate) noexcept
{
    // A single subtraction keeps the phase in [0, 2π) only while one step stays below 2π, which
    // holds for wobble rates far under the sample rate.
    phase += twoPi * frequency / sampleRate;
    if (phase >= twoPi)
        phase -= twoPi;
    return phase;
}

float depthWeight (float depth) noexcept
{
    // Depth is in percent: 50 gives a weight of 0.5, and anything past 0 to 100 is clamped.
    return juce::jlimit (0.0f, 1.0f, depth / 100.0f);
}
} // namespace

void KeltoHaltdriftDirty::onReset()
{
    wobblePhase1 = 0.0f;
    wobblePhase2 = 0.0f;
}

float KeltoHaltdriftDirty::getRateAt (int sampleIndex, int)
{
    return wobbledRate (evaluateCurve (progressAt (sampleIndex)));
}

void KeltoHaltdriftDirty::getRates (int firstSample, int count, int, float* rates)
{
    // The depths land in the rates buffer first and are then replaced in place by their wobbled
    // rates.
    evaluateDepths (firstSample, count, rates);
    for (int k = 0; k < count; ++k)
        rates[k] = wobbledRate (withDepth ({}, rates[k]));
}

float KeltoHaltdriftDirty::wobbledRate (const CurveSample& curve)
{
    // The sines are taken before the phases advance, so the first sample after a reset has no
    // wobble.
    const float wobble1 = std::sin (wobblePhase1) * wobbleDepth1;
    const float wobble2 = std::sin (wobblePhase2) * wobbleDepth2;
    wobblePhase1 = advancePhase (wobblePhase1, wobbleRate1, sampleRate);
    wobblePhase2 = advancePhase (wobblePhase2, wobbleRate2, sampleRate);

    // The wobble grows with the depth of the curve: none at normal speed.
    const float depth = depthWeight (curve.y);
    const float semitones = curve.semitones + depth * wobble1 + depth * wobble2;
    // For example, -12 semitones gives 1 / 2 = 0.5.
    return 1.0f / std::exp2 (semitones / -12.0f);
}

float KeltoHaltdriftDirty::interpolate (int channel, int index, float fraction)
{
    return Interpolation::linearAt (WrappingNodes { *this, channel, index }, fraction);
}

void KeltoHaltdriftDirty::interpolateStretch (const ReadStretch& stretch, int channels, float* const* output)
{
    readStretch (stretch, channels, output, [&stretch] (const auto& nodes, int k)
    {
        return Interpolation::linearAt (nodes, stretch.fraction[k]);
    });
}

void KeltoHaltdriftDirty::postProcess (juce::AudioBuffer<float>& buffer, int numSamples)
{
    if (numSamples < 1)
        return;

    const int channels = std::min (buffer.getNumChannels(), numChannels);

    // Works in chunks of ReadStretch::maxLength because the depths scratch holds no more.
    for (int first = 0; first < numSamples; first += ReadStretch::maxLength)
    {
        const int count = std::min (ReadStretch::maxLength, numSamples - first);
        evaluateDepths (first, count, depths);

        for (int k = 0; k < count; ++k)
        {
            // With drive 1.75 and depth 50 the amount is 1.375; at depth 0 it is 1, so the output
            // still passes through tanh. Dividing by tanh (amount) maps a full-scale input of 1
            // back to 1.
            const float amount = (drive - 1.0f) * depthWeight (depths[k]) + 1.0f;
            const float normalise = 1.0f / std::tanh (amount);

            for (int channel = 0; channel < channels; ++channel)
            {
                float& value = buffer.getWritePointer (channel)[first + k];
                value = std::tanh (value * amount) * normalise;
            }
        }
    }
}

float KeltoHaltdriftDirty::getExtraHeadroomSemitones() const
{
    // The ring must also cover both wobble peaks, plus one more semitone.
    return wobbleDepth1 + wobbleDepth2 + 1.0f;
}

#include "engines/KeltoHaltdriftDirty.h"

#include "engines/Interpolation.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float twoPi = 6.2831855f;

float advancePhase (float phase, float frequency, float sampleRate) noexcept
{
    phase += twoPi * frequency / sampleRate;
    if (phase >= twoPi)
        phase -= twoPi;
    return phase;
}

float depthWeight (const CurveSample& sample) noexcept
{
    return juce::jlimit (0.0f, 1.0f, sample.y / 100.0f);
}
} // namespace

void KeltoHaltdriftDirty::onReset()
{
    wobblePhase1 = 0.0f;
    wobblePhase2 = 0.0f;
}

float KeltoHaltdriftDirty::getRateAt (int sampleIndex, int)
{
    const CurveSample curve = evaluateCurve (progressAt (sampleIndex));
    const float wobble1 = std::sin (wobblePhase1) * wobbleDepth1;
    const float wobble2 = std::sin (wobblePhase2) * wobbleDepth2;
    wobblePhase1 = advancePhase (wobblePhase1, wobbleRate1, sampleRate);
    wobblePhase2 = advancePhase (wobblePhase2, wobbleRate2, sampleRate);

    // The wobble grows with the depth of the curve: none at normal speed.
    const float depth = depthWeight (curve);
    const float semitones = curve.semitones + depth * wobble1 + depth * wobble2;
    return 1.0f / std::exp2 (semitones / -12.0f);
}

float KeltoHaltdriftDirty::interpolate (int channel, int index, float fraction)
{
    return Interpolation::linear (readHistory (channel, index), readHistory (channel, index + 1), fraction);
}

void KeltoHaltdriftDirty::postProcess (juce::AudioBuffer<float>& buffer, int numSamples)
{
    if (numSamples < 1)
        return;

    const int channels = std::min (buffer.getNumChannels(), numChannels);

    for (int sample = 0; sample < numSamples; ++sample)
    {
        const float amount = (drive - 1.0f) * depthWeight (evaluateCurve (progressAt (sample))) + 1.0f;
        const float normalise = 1.0f / std::tanh (amount);

        for (int channel = 0; channel < channels; ++channel)
        {
            float& value = buffer.getWritePointer (channel)[sample];
            value = std::tanh (value * amount) * normalise;
        }
    }
}

float KeltoHaltdriftDirty::getExtraHeadroomSemitones() const
{
    return wobbleDepth1 + wobbleDepth2 + 1.0f;
}

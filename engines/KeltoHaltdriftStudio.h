#pragma once

#include "engines/KeltoHaltdriftBase.h"

// Follows the curve exactly, evaluating it for every sample, and reads the ring with
// 6-point Lagrange interpolation.
class KeltoHaltdriftStudio : public KeltoHaltdriftBase
{
public:
    const char* getName() const override { return "Studio"; }
    const char* getDescription() const override { return "Sample-accurate curve evaluation with higher-order interpolation."; }
    const char* getColourName() const override { return "Midnight Blue"; }
    const char* getColourHex() const override { return "#355E9A"; }

    void beginBlock (int) override {}
    float getRateAt (int sampleIndex, int numSamples) override;
    float interpolate (int channel, int index, float fraction) override;

    void getRates (int firstSample, int count, int numSamples, float* rates) override;
    void interpolateStretch (const ReadStretch& stretch, int channels, float* const* output) override;

private:
    // The six weights of every sample of a stretch: weights[node + 2][k].
    float stretchWeights[6][ReadStretch::maxLength];
};

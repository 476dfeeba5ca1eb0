#pragma once

#include "engines/KeltoHaltdriftBase.h"

// Steps the speed once per block (the mean slowdown of the block's two ends), so the
// size of the steps follows the host's block size; 4-point Catmull-Rom reading.
class KeltoHaltdriftClassic : public KeltoHaltdriftBase
{
public:
    const char* getName() const override { return "Classic"; }
    const char* getDescription() const override { return "Original block-stepped character with vintage grit."; }
    const char* getColourName() const override { return "Amber"; }
    const char* getColourHex() const override { return "#C9862A"; }

    void beginBlock (int numSamples) override;
    float getRateAt (int sampleIndex, int numSamples) override;
    float interpolate (int channel, int index, float fraction) override;

    void getRates (int firstSample, int count, int numSamples, float* rates) override;
    void interpolateStretch (const ReadStretch& stretch, int channels, float* const* output) override;

    float blockRate = 1.0f;
};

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

    void beginBlock (int numSamples) override;
    float getRateAt (int sampleIndex, int numSamples) override;
    float interpolate (int channel, int index, float fraction) override;

private:
    // Per-sample rates are worked out a stretch at a time (evaluateRates), which gives the
    // same values as evaluating the curve sample by sample, at a fraction of the cost.
    static constexpr int rateStretch = 64;
    float rates[rateStretch] {};
    int ratesFirst = 0;
    int ratesCount = 0;
    int ratesSpinPosition = 0;
    unsigned int ratesCurveRevision = 0;

    // The channels of one sample share the read position, so the weights are reused.
    float weightsFraction = -1.0f;
    float weights[6] {};

    bool ratesMatch (int sampleIndex) const;
};

#pragma once

#include "engines/KeltoHaltdriftBase.h"

// Ramps the pitch linearly in semitones across each block, from the curve at the
// block's start to the curve at its end; 4-point Catmull-Rom reading.
class KeltoHaltdriftMechanical : public KeltoHaltdriftBase
{
public:
    const char* getName() const override { return "Mechanical"; }
    const char* getDescription() const override { return "Smoother block-ramped varispeed with machine-like motion."; }
    const char* getColourName() const override { return "Teal"; }
    const char* getColourHex() const override { return "#3DA7A3"; }

    void beginBlock (int numSamples) override;
    float getRateAt (int sampleIndex, int numSamples) override;
    float interpolate (int channel, int index, float fraction) override;

    void getRates (int firstSample, int count, int numSamples, float* rates) override;
    void interpolateStretch (const ReadStretch& stretch, int channels, float* const* output) override;

    float blockStartSemitones = 0.0f;
    float blockEndSemitones = 0.0f;
};

#pragma once

#include "engines/KeltoHaltdriftBase.h"

// Follows the curve per sample with two slow pitch wobbles that grow with the depth,
// reads the ring linearly and drives the output harder the deeper the curve goes.
class KeltoHaltdriftDirty : public KeltoHaltdriftBase
{
public:
    const char* getName() const override { return "Dirty"; }
    const char* getDescription() const override { return "Curve-following wobble, rougher interpolation, and progressive drive."; }
    const char* getColourName() const override { return "Rust"; }
    const char* getColourHex() const override { return "#8E4B34"; }

    void onReset() override;
    void beginBlock (int) override {}
    float getRateAt (int sampleIndex, int numSamples) override;
    float interpolate (int channel, int index, float fraction) override;
    void postProcess (juce::AudioBuffer<float>& buffer, int numSamples) override;
    float getExtraHeadroomSemitones() const override;

    float wobbleDepth1 = 0.2f;  // semitones
    float wobbleDepth2 = 0.06f; // semitones
    float wobbleRate1 = 0.55f;  // Hz
    float wobbleRate2 = 7.5f;   // Hz
    float drive = 1.75f;
    float wobblePhase1 = 0.0f;  // radians
    float wobblePhase2 = 0.0f;  // radians
};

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

    void getRates (int firstSample, int count, int numSamples, float* rates) override;
    void interpolateStretch (const ReadStretch& stretch, int channels, float* const* output) override;

    float wobbleDepth1 = 0.2f;  // semitones
    float wobbleDepth2 = 0.06f; // semitones
    float wobbleRate1 = 0.55f;  // Hz
    float wobbleRate2 = 7.5f;   // Hz
    float drive = 1.75f;
    float wobblePhase1 = 0.0f;  // radians
    float wobblePhase2 = 0.0f;  // radians

private:
    // The rate at a point of the curve with the wobbles; advances their phases by one sample.
    float wobbledRate (const CurveSample& curve);

    float depths[ReadStretch::maxLength];
};

#pragma once

#include "engines/EngineTypes.h"

#include <juce_audio_basics/juce_audio_basics.h>

// The shared core of every haltdrift engine. It records the input into a history
// ring and, during a run, reads that ring back with a fractional read head that
// follows the speed curve; it also shapes the level (end fade, spin-up blend,
// release, transport de-click). A flavour only decides the read-head speed, the
// interpolation and an optional post-processing step through the hooks below.
//
// The fields are public on purpose: the engine host copies run state between
// engines, and the tests inspect it. Only the engine host drives an engine, and
// only from the audio (update) thread.
class KeltoHaltdriftBase
{
public:
    KeltoHaltdriftBase() = default;
    virtual ~KeltoHaltdriftBase();

    //==============================================================================
    // Hooks, in this order.
    virtual const char* getName() const = 0;
    virtual const char* getDescription() const = 0;
    virtual const char* getColourName() const = 0;
    virtual const char* getColourHex() const = 0;

    virtual void onPrepared() {}
    virtual void onReset() {}
    virtual void onSpinStart() {}
    virtual void onSpinStop() {}

    // Called once per active block, before its first sample.
    virtual void beginBlock (int numSamples) = 0;
    // Read-head speed for one sample of the current block (clamped by the caller).
    virtual float getRateAt (int sampleIndex, int numSamples) = 0;
    // Output sample between history index `index` and `index` + 1.
    virtual float interpolate (int channel, int index, float fraction) = 0;
    // Runs on the block once the interpolated output is in place.
    virtual void postProcess (juce::AudioBuffer<float>& buffer, int numSamples);
    // Extra pitch range below maxDepthSemitones that the ring must hold.
    virtual float getExtraHeadroomSemitones() const { return 0.0f; }

    //==============================================================================
    // Format and curve.
    void prepare (float newSampleRate, int newNumChannels, int newMaxBlockSize);
    void setMaxBlockSize (int newMaxBlockSize);
    CurveSample evaluateCurve (float progress) const;
    void setCurve (float newStartPointX, float newStartPointY,
                   float newControl1X, float newControl1Y,
                   float newControl2X, float newControl2Y,
                   float newEndPointX, float newEndPointY);
    void updateSpinLength();
    float readHistory (int channel, int index) const;

    // The run.
    void process (juce::AudioBuffer<float>& buffer);
    void setSpinning (bool shouldSpin);
    void setDirection (SpinDirection newDirection);
    void setHolding (bool shouldHold);
    void resyncReadHead();
    void resetPlayback();
    void startSpin();
    void enterHold();

    // Run progress at sample `sampleIndex` of the current block: (spinPosition + index) / spinLength,
    // clamped to [0, 1]; 0 when spinLength < 1.
    float progressAt (int sampleIndex) const;

    // Fills rates[0 .. count-1] with evaluateCurve (progressAt (firstSampleIndex + n)).rate,
    // working on many samples at once (the bisection is the costly part of a per-sample curve).
    void evaluateRates (int firstSampleIndex, int count, float* rates) const;

    //==============================================================================
    // The engine's clamped copy of the curve, in percent.
    float startPointX = 0.0f, startPointY = 0.0f;
    float control1X = 0.0f, control1Y = 0.0f;
    float control2X = 0.0f, control2Y = 0.0f;
    float endPointX = 100.0f, endPointY = 100.0f;

    float maxDurationSeconds = 10.0f;
    float maxDepthSemitones = 36.0f;
    int spinLength = 1;
    int spinPosition = 0;
    float sampleRate = 44100.0f;
    int numChannels = 2;
    int maxBlockSize = 0;
    juce::AudioBuffer<float> history;
    int historyLength = 0;
    int writeIndex = 0;
    double readPosition = 0.0;
    juce::AudioBuffer<float> wetBuffer;
    juce::AudioBuffer<float> dryBuffer;
    bool shouldFadeOut = false;
    int endFadeSamples = 0;
    float endFadeSeconds = 0.3f;
    bool spinUpBlendEnabled = true;
    float spinUpBlendSeconds = 0.9f;
    int spinUpBlendSamples = 0;
    int releaseLength = 2048;
    int releaseRemaining = 0;
    int declickLength = 1;
    int declickRemaining = 0;
    bool isHolding = false;
    bool isSpinning = false;
    SpinDirection direction = SpinDirection::Down;

    // Bumped whenever the curve evaluation may give other results (curve, run length,
    // direction, depth); lets a flavour keep rates it worked out ahead.
    unsigned int curveRevision = 0;

private:
    void recordBlock (const juce::AudioBuffer<float>& buffer, int channels, int numSamples);
    // Asks for the ring lines of the next numSamples writes (the ring is too large to stay cached).
    void prefetchRing (int channels, int numSamples) const;
    void renderWet (const juce::AudioBuffer<float>& buffer, int channels, int numSamples);
    void shapeLevel (juce::AudioBuffer<float>& buffer, int channels, int numSamples);
    // The crossfade to the dry input of release and de-click; returns the samples it used.
    int crossfadeToDry (juce::AudioBuffer<float>& buffer, int channels, int numSamples,
                        int remaining, int length) const;
    void resizeScratch (int channels, int numSamples);

    JUCE_DECLARE_NON_COPYABLE (KeltoHaltdriftBase)
};

#pragma once

#include "engines/BezierParameterSearch.h"
#include "engines/EngineTypes.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <limits>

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
    // The read positions of a stretch of samples of the current block, worked out ahead.
    struct ReadStretch
    {
        static constexpr int maxLength = 256;

        int first = 0;  // the stretch's first sample in the block
        int length = 0;
        // Every node that a kernel reads (index - 2 .. index + 3) lies inside the ring, so
        // no index needs wrapping.
        bool clearOfRingEnds = false;
        int index[maxLength];
        float fraction[maxLength];
    };

    // The run loop works a stretch of samples at a time through these two, one call each per
    // stretch instead of one per sample. They give exactly what getRateAt and interpolate give
    // sample by sample; the defaults ask those.
    // Rates of samples first .. first + count - 1 of a block of numSamples, in order.
    virtual void getRates (int firstSample, int count, int numSamples, float* rates);
    // Interpolated output of every processed channel at the stretch's read positions.
    virtual void interpolateStretch (const ReadStretch& stretch, int channels, float* const* output);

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
    // One step of the read head: the rate limited to [1e-4, 1] (a value that is not a number
    // ends at the lower limit instead of poisoning the position), wrapped into the ring.
    static double advanceReadPosition (double position, float rate, int ringLength) noexcept
    {
        const float limited = rate >= 1.0e-4f ? (rate < 1.0f ? rate : 1.0f) : 1.0e-4f;
        position += static_cast<double> (limited);
        while (ringLength > 0 && position >= static_cast<double> (ringLength))
            position -= static_cast<double> (ringLength);
        return position;
    }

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

    // Fills depths[0 .. count-1] with evaluateCurve (progressAt (firstSampleIndex + n)).y, working
    // on many samples at once (the curve solve is the costly part of a per-sample curve).
    void evaluateDepths (int firstSampleIndex, int count, float* depths) const;
    // The same for .rate.
    void evaluateRates (int firstSampleIndex, int count, float* rates) const;
    // The pitch, slowdown and rate of a curve depth (y), as evaluateCurve works them out.
    CurveSample withDepth (CurveSample sample, float depth) const noexcept;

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

    // The longest stretch the run loop works at a time (ReadStretch::maxLength, or less).
    int stretchLimit = ReadStretch::maxLength;

protected:
    // Reads every processed channel at the stretch's positions through `kernel (nodes, k)`,
    // which interpolates sample k of the stretch from nodes[offset] = the ring sample at
    // index[k] + offset. Away from the ring's ends `nodes` points into the ring itself.
    template <typename Kernel>
    void readStretch (const ReadStretch& stretch, int channels, float* const* output, Kernel&& kernel) const
    {
        for (int channel = 0; channel < channels; ++channel)
        {
            float* out = output[channel];

            if (stretch.clearOfRingEnds)
            {
                const float* ring = history.getReadPointer (channel);
                for (int k = 0; k < stretch.length; ++k)
                    out[stretch.first + k] = kernel (ring + stretch.index[k], k);
            }
            else
            {
                for (int k = 0; k < stretch.length; ++k)
                    out[stretch.first + k] = kernel (WrappingNodes { *this, channel, stretch.index[k] }, k);
            }
        }
    }

    // The ring around one read index, wrapped as readHistory wraps.
    struct WrappingNodes
    {
        const KeltoHaltdriftBase& engine;
        int channel, index;
        float operator[] (int offset) const { return engine.readHistory (channel, index + offset); }
    };

    // 4-point Catmull-Rom, shared by the flavours that read with it: at one read position, and
    // a stretch at a time.
    float interpolateCatmullRom (int channel, int index, float fraction) const;
    void interpolateStretchCatmullRom (const ReadStretch& stretch, int channels, float* const* output) const;

private:
    [[gnu::noinline]] void processRun (juce::AudioBuffer<float>& buffer, int channels, int numSamples);
    void recordBlock (const juce::AudioBuffer<float>& buffer, int channels, int numSamples);
    void recordStretch (const juce::AudioBuffer<float>& buffer, int channels, int first, int count);
    void renderWet (const juce::AudioBuffer<float>& buffer, int channels, int numSamples);
    int safeStretchLength() const noexcept;
    void planReads (const float* rates, ReadStretch& stretch) noexcept;
    void shapeLevel (juce::AudioBuffer<float>& buffer, int channels, int numSamples);
    // The crossfade to the dry input of release and de-click; returns the samples it used.
    int crossfadeToDry (juce::AudioBuffer<float>& buffer, int channels, int numSamples,
                        int remaining, int length) const;
    void resizeScratch (int channels, int numSamples);

    // A curve x clamped into the curve's x range.
    float curveTarget (float x) const noexcept;
    // A search for the parameter at an x on this curve, as evaluateCurve solves it.
    BezierParameterSearch curveSearch() const noexcept;
    BezierParameterSearch& keptSearch() const noexcept;
    template <typename Fill>
    void forEachCurveRun (int firstSampleIndex, int count, Fill&& fill) const;

    float stretchRates[ReadStretch::maxLength];
    ReadStretch stretchReads;
    // What the curve evaluation worked out last, for the next evaluation on the same curve.
    mutable BezierParameterSearch keptCurveSearch { curveSearch() };
    struct KeptRate
    {
        float depth = std::numeric_limits<float>::quiet_NaN();
        float maxDepthSemitones = 0.0f;
        float rate = 1.0f;
    };
    mutable KeptRate keptRate;
    mutable int keptRunLength = 1; // samples that shared the last curve parameter

    JUCE_DECLARE_NON_COPYABLE (KeltoHaltdriftBase)
};

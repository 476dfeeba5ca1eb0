#pragma once

#include "engines/KeltoHaltdriftBase.h"

#include <memory>

// The one record of settings that every engine the host holds follows.
struct EngineSettings
{
    float sampleRate = 44100.0f;
    int numChannels = 2;
    int maxBlockSize = 0;
    bool isPrepared = false;

    // The curve as received, in percent; each engine clamps its own copy.
    float startPointX = 0.0f, startPointY = 0.0f;
    float control1X = 0.0f, control1Y = 0.0f;
    float control2X = 0.0f, control2Y = 0.0f;
    float endPointX = 100.0f, endPointY = 100.0f;

    bool isSpinning = false;
    bool isHolding = false;
    SpinDirection direction = SpinDirection::Down;
    bool shouldFadeOut = false;
    float spinUpBlendSeconds = 0.9f;
    bool spinUpBlendEnabled = true;
    float maxDurationSeconds = 10.0f;
    float maxDepthSemitones = 36.0f;

    // For the Dirty engine.
    float drive = 1.75f;
    float wobbleDepth1 = 0.2f;  // semitones
    float wobbleDepth2 = 0.06f; // semitones
    float wobbleRate1 = 0.55f;  // Hz
    float wobbleRate2 = 7.5f;   // Hz
};

// How a type change during a run is made. Values other than these two wait for the run to stop.
enum class EngineSwapMode : int
{
    Crossfade = 0,
    Deferred = 1,
    Immediate = 2
};

// Owns the engines and is the only code that talks to them: creates them by type,
// forwards the run commands to every engine it holds and processes each block
// through the current one, crossfading into a new engine when the type changes
// during a run. Used from one thread at a time (the audio/update thread); no locks.
class EngineHost
{
public:
    EngineHost();
    ~EngineHost();

    void prepare (float sampleRate, int numChannels, int maxBlockSize);
    void setMaxBlockSize (int maxBlockSize);
    void setCurve (float startPointX, float startPointY,
                   float control1X, float control1Y,
                   float control2X, float control2Y,
                   float endPointX, float endPointY);
    void setShouldFadeOut (bool shouldFadeOut);
    // 1: haltdrift (Down), 2: spin-up (Up); any other value is ignored.
    void setSpinMode (int mode);
    void setSpinning (bool shouldSpin);
    void setHolding (bool shouldHold);
    void requestEngineType (EngineType type);
    void process (juce::AudioBuffer<float>& buffer);

    // The engine that produces the output (never null once constructed).
    KeltoHaltdriftBase* getCurrentEngine() const noexcept { return currentEngine.get(); }
    // The engine being crossfaded in, or null.
    KeltoHaltdriftBase* getIncomingEngine() const noexcept { return incomingEngine.get(); }

    std::unique_ptr<KeltoHaltdriftBase> createEngine (EngineType type);
    void applySettings (KeltoHaltdriftBase& engine);
    void swapEngineNow (EngineType type);
    void beginEngineCrossfade (EngineType type);

    EngineSettings settings;
    EngineType currentEngineType = EngineType::Classic;
    EngineType targetEngineType = EngineType::Classic;
    EngineType pendingEngineType = EngineType::Classic;
    bool hasPendingEngineType = false;
    EngineSwapMode engineSwapMode = EngineSwapMode::Crossfade;
    std::unique_ptr<KeltoHaltdriftBase> currentEngine;
    std::unique_ptr<KeltoHaltdriftBase> incomingEngine;
    juce::AudioBuffer<float> outgoingBuffer;
    juce::AudioBuffer<float> incomingBuffer;
    int crossfadeLength = 256;
    int crossfadeRemaining = 0;

private:
    template <typename Function>
    void forEachEngine (Function&& function)
    {
        if (currentEngine != nullptr)
            function (*currentEngine);
        if (incomingEngine != nullptr)
            function (*incomingEngine);
    }

    void applyDirtySettings (KeltoHaltdriftBase& engine) const;
    void processCrossfade (juce::AudioBuffer<float>& buffer);

    JUCE_DECLARE_NON_COPYABLE (EngineHost)
};

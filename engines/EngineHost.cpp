/*
 * Hosts one speed-change engine at a time, plus a second one while a crossfade runs, and keeps a
 * settings record that every setter writes before passing the value on to each engine, so an
 * engine created later starts in the same state. Engine-type requests swap at once when no run is
 * going; during a run, the swap mode decides whether to swap, crossfade or wait. Waiting changes
 * are completed when a run stops or after a processed block. Engines made before prepare are only
 * prepared once prepare has stored the format in the settings.
 */
#include "engines/EngineHost.h"

#include "engines/KeltoHaltdriftClassic.h"
#include "engines/KeltoHaltdriftDirty.h"
#include "engines/KeltoHaltdriftMechanical.h"
#include "engines/KeltoHaltdriftStudio.h"

#include <algorithm>
#include <cmath>

namespace
{
// Crossfade length in samples when no block size is known yet.
constexpr int defaultCrossfadeLength = 256;
// Lower bound for the crossfade length, so very small blocks still get a fade of at least 32
// samples.
constexpr int shortestCrossfade = 32;

// Gives back the previous value for NaN or infinity, e.g. finiteOr(NaN, 0.3) is 0.3.
float finiteOr (float value, float previous) noexcept
{
    return std::isfinite (value) ? value : previous;
}

// Moves an outgoing engine's curve, timing, recorded ring and playback position into a freshly
// made engine, so both continue from the same point of the run during a crossfade.
void copyRunState (const KeltoHaltdriftBase& from, KeltoHaltdriftBase& to)
{
    to.sampleRate = from.sampleRate;
    to.numChannels = from.numChannels;
    to.maxBlockSize = from.maxBlockSize;
    to.startPointX = from.startPointX;
    to.startPointY = from.startPointY;
    to.control1X = from.control1X;
    to.control1Y = from.control1Y;
    to.control2X = from.control2X;
    to.control2Y = from.control2Y;
    to.endPointX = from.endPointX;
    to.endPointY = from.endPointY;
    to.maxDurationSeconds = from.maxDurationSeconds;
    to.maxDepthSemitones = from.maxDepthSemitones;
    to.spinLength = from.spinLength;
    to.spinPosition = from.spinPosition;

    // The whole recorded ring, so the new engine reads the same past.
    const int channels = std::max (to.history.getNumChannels(), from.history.getNumChannels());
    // The ring takes the source's length and the larger channel count; every channel is cleared
    // before copying, so channels the source lacks read silence.
    to.history.setSize (channels, from.historyLength);
    for (int channel = 0; channel < channels; ++channel)
        juce::FloatVectorOperations::clear (to.history.getWritePointer (channel), from.historyLength);
    for (int channel = 0; channel < from.history.getNumChannels(); ++channel)
        juce::FloatVectorOperations::copy (to.history.getWritePointer (channel), from.history.getReadPointer (channel),
                                           from.historyLength);

    // Ring length and positions are copied after the samples, so reads and writes land on the same
    // samples as in the source.
    to.historyLength = from.historyLength;
    to.writeIndex = from.writeIndex;
    to.readPosition = from.readPosition;
    to.releaseLength = from.releaseLength;
    to.releaseRemaining = from.releaseRemaining;
    to.declickLength = from.declickLength;
    to.declickRemaining = from.declickRemaining;
    to.shouldFadeOut = from.shouldFadeOut;
    to.endFadeSamples = from.endFadeSamples;
    to.endFadeSeconds = from.endFadeSeconds;
    to.spinUpBlendEnabled = from.spinUpBlendEnabled;
    to.spinUpBlendSeconds = from.spinUpBlendSeconds;
    to.spinUpBlendSamples = from.spinUpBlendSamples;
    to.isHolding = from.isHolding;
    to.isSpinning = from.isSpinning;
    to.direction = from.direction;

    // Keeps the allocation made by prepare when it is large enough.
    to.wetBuffer.setSize (to.numChannels, to.maxBlockSize, false, false, true);
    to.dryBuffer.setSize (to.numChannels, to.maxBlockSize, false, false, true);
}
} // namespace

// Starts with a Classic engine; since nothing is prepared yet, applySettings does not call prepare
// on it here.
EngineHost::EngineHost()
    : currentEngine (createEngine (EngineType::Classic))
{
}

EngineHost::~EngineHost() = default;

//==============================================================================
std::unique_ptr<KeltoHaltdriftBase> EngineHost::createEngine (EngineType type)
{
    std::unique_ptr<KeltoHaltdriftBase> engine;

    switch (type)
    {
        case EngineType::Mechanical: engine = std::make_unique<KeltoHaltdriftMechanical>(); break;
        case EngineType::Studio:     engine = std::make_unique<KeltoHaltdriftStudio>(); break;
        case EngineType::Dirty:      engine = std::make_unique<KeltoHaltdriftDirty>(); break;
        // Any type not listed falls back to Classic.
        case EngineType::Classic:
        default:                     engine = std::make_unique<KeltoHaltdriftClassic>(); break;
    }

    applySettings (*engine);
    // Has an effect only when the new engine is the Dirty kind.
    applyDirtySettings (*engine);
    return engine;
}

void EngineHost::applyDirtySettings (KeltoHaltdriftBase& engine) const
{
    // For other engine kinds the cast gives null and nothing changes. Values are clamped, e.g. a
    // drive of 12 becomes 8.
    if (auto* dirty = dynamic_cast<KeltoHaltdriftDirty*> (&engine))
    {
        dirty->drive = juce::jlimit (1.0f, 8.0f, settings.drive);
        dirty->wobbleDepth1 = juce::jlimit (0.0f, 2.0f, settings.wobbleDepth1);
        dirty->wobbleDepth2 = juce::jlimit (0.0f, 1.0f, settings.wobbleDepth2);
        dirty->wobbleRate1 = juce::jlimit (0.01f, 5.0f, settings.wobbleRate1);
        dirty->wobbleRate2 = juce::jlimit (0.1f, 40.0f, settings.wobbleRate2);
    }
}

void EngineHost::applySettings (KeltoHaltdriftBase& engine)
{
    // Prepares only once the host has been prepared, and only when the engine has no ring yet or a
    // different format, so a current engine is not reallocated for nothing.
    if (settings.isPrepared
        && (engine.historyLength < 1 || engine.sampleRate != settings.sampleRate
            || engine.numChannels != settings.numChannels || engine.maxBlockSize != settings.maxBlockSize))
        engine.prepare (settings.sampleRate, settings.numChannels, settings.maxBlockSize);

    engine.setCurve (settings.startPointX, settings.startPointY, settings.control1X, settings.control1Y,
                     settings.control2X, settings.control2Y, settings.endPointX, settings.endPointY);
    engine.setDirection (settings.direction);
    engine.shouldFadeOut = settings.shouldFadeOut;
    engine.spinUpBlendSeconds = juce::jlimit (0.0f, 5.0f, settings.spinUpBlendSeconds);
    // Seconds to samples at the engine's rate: 0.5 s at 48000 Hz gives 24000.
    engine.spinUpBlendSamples = static_cast<int> (std::round (engine.spinUpBlendSeconds * engine.sampleRate));
    engine.spinUpBlendEnabled = settings.spinUpBlendEnabled;

    // Durations are floored at 0.01 s, and the spin length is recomputed only when the value
    // changed.
    const float duration = std::max (settings.maxDurationSeconds, 0.01f);
    if (duration != engine.maxDurationSeconds)
    {
        engine.maxDurationSeconds = duration;
        engine.updateSpinLength();
    }

    // Depth is clamped to 1..96 semitones, e.g. 120 becomes 96.
    const float depth = juce::jlimit (1.0f, 96.0f, settings.maxDepthSemitones);
    if (depth != engine.maxDepthSemitones)
    {
        engine.maxDepthSemitones = depth;
        // A new depth needs a ring of another length.
        if (engine.history.getNumChannels() > 0)
            engine.prepare (engine.sampleRate, engine.numChannels, engine.maxBlockSize);
    }

    engine.isHolding = settings.isHolding;
    engine.declickRemaining = 0;

    // Only starts a run, never stops one. startSpin runs only when the engine is not already
    // spinning, so a new engine made during a run starts its spin here.
    if (settings.isSpinning)
    {
        if (! engine.isSpinning)
            engine.startSpin();
        engine.isSpinning = true;
    }
}

//==============================================================================
void EngineHost::prepare (float sampleRate, int numChannels, int maxBlockSize)
{
    // Stored before the engines are touched, so applySettings inside the loop and engines made
    // later see the prepared format.
    settings.sampleRate = sampleRate;
    settings.numChannels = numChannels;
    settings.maxBlockSize = maxBlockSize;
    settings.isPrepared = true;

    forEachEngine ([&] (KeltoHaltdriftBase& engine)
    {
        engine.prepare (sampleRate, numChannels, maxBlockSize);
        applySettings (engine);
        applyDirtySettings (engine);
    });
}

void EngineHost::setMaxBlockSize (int maxBlockSize)
{
    settings.maxBlockSize = maxBlockSize;
    // Passes the new block size on without a full prepare.
    forEachEngine ([&] (KeltoHaltdriftBase& engine) { engine.setMaxBlockSize (maxBlockSize); });
}

void EngineHost::setCurve (float startPointX, float startPointY,
                           float control1X, float control1Y,
                           float control2X, float control2Y,
                           float endPointX, float endPointY)
{
    // A value that is not finite keeps the previous one here too, so an engine
    // created later gets the same curve as the engines that kept theirs.
    settings.startPointX = finiteOr (startPointX, settings.startPointX);
    settings.startPointY = finiteOr (startPointY, settings.startPointY);
    settings.control1X = finiteOr (control1X, settings.control1X);
    settings.control1Y = finiteOr (control1Y, settings.control1Y);
    settings.control2X = finiteOr (control2X, settings.control2X);
    settings.control2Y = finiteOr (control2Y, settings.control2Y);
    settings.endPointX = finiteOr (endPointX, settings.endPointX);
    settings.endPointY = finiteOr (endPointY, settings.endPointY);

    // The raw values go to the engines, which keep their previous value for any value that is not
    // finite.
    forEachEngine ([&] (KeltoHaltdriftBase& engine)
    {
        engine.setCurve (startPointX, startPointY, control1X, control1Y, control2X, control2Y, endPointX, endPointY);
    });
}

void EngineHost::setShouldFadeOut (bool shouldFadeOut)
{
    settings.shouldFadeOut = shouldFadeOut;
    forEachEngine ([&] (KeltoHaltdriftBase& engine) { engine.shouldFadeOut = shouldFadeOut; });
}

void EngineHost::setSpinMode (int mode)
{
    // Only modes 1 and 2 are accepted: 1 spins down, 2 spins up; anything else is ignored.
    if (mode != 1 && mode != 2)
        return;

    const auto newDirection = mode == 1 ? SpinDirection::Down : SpinDirection::Up;
    settings.direction = newDirection;
    forEachEngine ([&] (KeltoHaltdriftBase& engine) { engine.setDirection (newDirection); });
}

void EngineHost::setSpinning (bool shouldSpin)
{
    settings.isSpinning = shouldSpin;
    forEachEngine ([&] (KeltoHaltdriftBase& engine) { engine.setSpinning (shouldSpin); });

    // Stopping a run completes a waiting engine change, unless a crossfade is still under way.
    if (! shouldSpin && hasPendingEngineType && incomingEngine == nullptr)
        swapEngineNow (pendingEngineType);
}

void EngineHost::setHolding (bool shouldHold)
{
    settings.isHolding = shouldHold;

    if (shouldHold)
    {
        forEachEngine ([] (KeltoHaltdriftBase& engine) { engine.setHolding (true); });
        return;
    }

    // Every engine drops its hold first; then each restarts its playback.
    forEachEngine ([] (KeltoHaltdriftBase& engine) { engine.setHolding (false); });
    // Playback restarts only after every engine has dropped its hold.
    forEachEngine ([] (KeltoHaltdriftBase& engine) { engine.resetPlayback(); });
}

//==============================================================================
void EngineHost::requestEngineType (EngineType type)
{
    // Recorded first, because a running crossfade reads it when it finishes.
    targetEngineType = type;

    // Asking for the current type with no crossfade running cancels any waiting change. While a
    // crossfade runs, this check is skipped and the request goes on.
    if (currentEngineType == type && incomingEngine == nullptr)
    {
        pendingEngineType = type;
        hasPendingEngineType = false;
        return;
    }

    // With no run going, the engine is replaced at once.
    if (! settings.isSpinning)
    {
        swapEngineNow (type);
        return;
    }

    pendingEngineType = type;
    hasPendingEngineType = true;

    if (engineSwapMode == EngineSwapMode::Immediate)
        swapEngineNow (type);
    else if (engineSwapMode == EngineSwapMode::Crossfade && currentEngine != nullptr)
        beginEngineCrossfade (type);
    // Otherwise the change waits for the run to stop.
}

// Drops any incoming engine and ends the crossfade; the new engine starts from the settings, not
// from the old engine's state.
void EngineHost::swapEngineNow (EngineType type)
{
    auto engine = createEngine (type);
    currentEngine = std::move (engine);
    currentEngineType = type;
    targetEngineType = type;
    pendingEngineType = type;
    hasPendingEngineType = false;
    incomingEngine.reset();
    crossfadeRemaining = 0;
}

void EngineHost::beginEngineCrossfade (EngineType type)
{
    auto engine = createEngine (type);
    // createEngine already applied the settings; the run state copied here then overrides them.
    copyRunState (*currentEngine, *engine);
    applyDirtySettings (*engine);

    // Sized here, with the new engine, so the crossfade blocks need no allocation.
    const int scratchChannels = std::max (settings.numChannels, currentEngine->numChannels);
    // At least 8192 samples, so blocks up to that length are copied without reallocating.
    const int scratchSamples = std::max (settings.maxBlockSize, 8192);
    outgoingBuffer.setSize (scratchChannels, scratchSamples, false, false, true);
    incomingBuffer.setSize (scratchChannels, scratchSamples, false, false, true);

    incomingEngine = std::move (engine);
    // Length follows the block size: 512 gives 512, 16 gives 32, and an unknown size (below 1)
    // gives 256.
    crossfadeLength = settings.maxBlockSize < 1 ? defaultCrossfadeLength
                                                : std::max (shortestCrossfade, settings.maxBlockSize);
    crossfadeRemaining = crossfadeLength;
    pendingEngineType = type;
    hasPendingEngineType = false;
}

//==============================================================================
void EngineHost::process (juce::AudioBuffer<float>& buffer)
{
    if (currentEngine == nullptr)
        return;

    if (incomingEngine != nullptr && crossfadeRemaining >= 1)
        processCrossfade (buffer);
    else
        currentEngine->process (buffer);

    // Checked after the block, so a change that waited for the run to end takes effect before the
    // next block.
    if (hasPendingEngineType && ! settings.isSpinning && incomingEngine == nullptr)
        swapEngineNow (pendingEngineType);
}

void EngineHost::processCrossfade (juce::AudioBuffer<float>& buffer)
{
    // Each engine processes its own copy of the same input block.
    outgoingBuffer.makeCopyOf (buffer, true);
    incomingBuffer.makeCopyOf (buffer, true);
    currentEngine->process (outgoingBuffer);
    incomingEngine->process (incomingBuffer);

    const int channels = std::min ({ buffer.getNumChannels(), outgoingBuffer.getNumChannels(), incomingBuffer.getNumChannels() });
    const int numSamples = std::min ({ buffer.getNumSamples(), outgoingBuffer.getNumSamples(), incomingBuffer.getNumSamples() });
    const auto length = static_cast<float> (std::max (1, crossfadeLength));

    for (int channel = 0; channel < channels; ++channel)
    {
        float* out = buffer.getWritePointer (channel);
        const float* outgoing = outgoingBuffer.getReadPointer (channel);
        const float* incoming = incomingBuffer.getReadPointer (channel);

        for (int k = 0; k < numSamples; ++k)
        {
            // Incoming weight rises linearly over the crossfade. With a length of 512 and 512
            // samples remaining, sample 0 gets 0, sample 256 gets 0.5 and sample 511 gets 511/512.
            // Later blocks carry on from the smaller remaining count.
            const float incomingWeight = juce::jlimit (0.0f, 1.0f, 1.0f - static_cast<float> (std::max (0, crossfadeRemaining - k)) / length);
            out[k] = incoming[k] * incomingWeight + outgoing[k] * (1.0f - incomingWeight);
        }
    }

    // Counts down by the whole block; once nothing remains, the incoming engine replaces the
    // current one.
    crossfadeRemaining = std::max (0, crossfadeRemaining - buffer.getNumSamples());

    if (crossfadeRemaining == 0)
    {
        currentEngine = std::move (incomingEngine);
        // Takes the most recently requested type.
        currentEngineType = targetEngineType;
        crossfadeRemaining = 0;
    }
}

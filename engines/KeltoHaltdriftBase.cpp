#include "engines/KeltoHaltdriftBase.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int scratchFloorSamples = 8192;
constexpr int readHeadLagSamples = 3;
constexpr float minimumRate = 1.0e-4f;
constexpr float endpointTolerance = 1.0e-7f;
constexpr float bisectionTolerance = 1.0e-6f;
constexpr int maxBisectionSteps = 16;
constexpr float declickSeconds = 0.003f;

float clamp01 (float value) noexcept
{
    return juce::jlimit (0.0f, 1.0f, value);
}

// Sample counts taken from seconds: the single-precision product, rounded half away from zero.
int secondsToSamples (float seconds, float rate) noexcept
{
    return static_cast<int> (std::round (seconds * rate));
}

// One cubic Bezier coordinate at t; the same operations for one value or a lane of values,
// so both give bit-identical results.
template <typename Value>
Value cubicBezier (Value t, float p0, float p1, float p2, float p3) noexcept
{
    const Value u = 1.0f - t;
    return u * u * u * p0 + 3.0f * u * u * t * p1 + 3.0f * u * t * t * p2 + t * t * t * p3;
}

// The ring is far larger than any cache, so every block is recorded onto cold memory.
// Asking for the next block's lines ahead lets them arrive while the host does other work.
void prefetchForWriting (const float* destination, int numSamples) noexcept
{
#if defined(__GNUC__) || defined(__clang__)
    constexpr int floatsPerLine = 16;
    for (int i = 0; i < numSamples; i += floatsPerLine)
        __builtin_prefetch (destination + i, 1, 3);
#else
    juce::ignoreUnused (destination, numSamples);
#endif
}

// A non-finite value never reaches the read head: keep what the engine had.
float finiteOr (float value, float previous) noexcept
{
    return std::isfinite (value) ? value : previous;
}

// The speed limits of the read head. Written so that a value that is not a
// number ends at the lower limit instead of poisoning the read position.
float clampRate (float rate) noexcept
{
    return rate >= minimumRate ? std::min (rate, 1.0f) : minimumRate;
}
} // namespace

KeltoHaltdriftBase::~KeltoHaltdriftBase() = default;

void KeltoHaltdriftBase::postProcess (juce::AudioBuffer<float>&, int) {}

//==============================================================================
void KeltoHaltdriftBase::prepare (float newSampleRate, int newNumChannels, int newMaxBlockSize)
{
    sampleRate = newSampleRate;
    numChannels = newNumChannels;
    maxBlockSize = newMaxBlockSize;

    const float headroom = std::exp2 ((maxDepthSemitones + getExtraHeadroomSemitones()) / 12.0f);
    historyLength = static_cast<int> (std::ceil ((maxDurationSeconds + 2.0f) * sampleRate * headroom)) + 8;

    if (history.getNumChannels() != numChannels || history.getNumSamples() != historyLength)
        history.setSize (numChannels, historyLength);

    // The ring always starts silent after a prepare.
    for (int channel = 0; channel < history.getNumChannels(); ++channel)
        juce::FloatVectorOperations::clear (history.getWritePointer (channel), historyLength);

    writeIndex = 0;
    readPosition = static_cast<double> (historyLength - readHeadLagSamples);
    spinPosition = 0;
    releaseRemaining = 0;

    const int scratchSamples = std::max (maxBlockSize, scratchFloorSamples);
    wetBuffer.setSize (numChannels, scratchSamples, false, false, true);
    dryBuffer.setSize (numChannels, scratchSamples, false, false, true);

    spinUpBlendSamples = secondsToSamples (spinUpBlendSeconds, sampleRate);
    // The end fade follows the new rate too, so a run after a rate change fades over the same time.
    endFadeSamples = secondsToSamples (endFadeSeconds, sampleRate);

    ++curveRevision;

    if (sampleRate > 1.0f)
        updateSpinLength();

    onPrepared();
}

void KeltoHaltdriftBase::setMaxBlockSize (int newMaxBlockSize)
{
    maxBlockSize = newMaxBlockSize;
    const int scratchSamples = std::max (newMaxBlockSize, scratchFloorSamples);
    wetBuffer.setSize (numChannels, scratchSamples, false, false, true);
    dryBuffer.setSize (numChannels, scratchSamples, false, false, true);
}

//==============================================================================
namespace
{
struct CurveSolver
{
    float startX, control1X, control2X, endX;
    bool increasing;

    // The Bezier parameter whose x is `target`: exact at the end points, else a
    // bounded bisection that stops early once the x error is tiny.
    float solve (float target) const noexcept
    {
        if (std::abs (target - startX) < endpointTolerance)
            return 0.0f;
        if (std::abs (target - endX) < endpointTolerance)
            return 1.0f;

        float lo = 0.0f, hi = 1.0f, t = 0.5f;

        for (int step = 0; step < maxBisectionSteps; ++step)
        {
            t = (lo + hi) * 0.5f;
            const float error = cubicBezier (t, startX, control1X, control2X, endX) - target;

            if (std::abs (error) < bisectionTolerance)
                break;

            if (increasing ? error < 0.0f : error > 0.0f)
                lo = t;
            else
                hi = t;
        }

        return t;
    }
};
} // namespace

CurveSample KeltoHaltdriftBase::evaluateCurve (float progress) const
{
    CurveSample sample;
    sample.progress = clamp01 (progress);
    sample.x = direction == SpinDirection::Up ? endPointX + (startPointX - endPointX) * sample.progress
                                              : startPointX + (endPointX - startPointX) * sample.progress;

    const float target = juce::jlimit (std::min (startPointX, endPointX), std::max (startPointX, endPointX), sample.x);
    const CurveSolver solver { startPointX, control1X, control2X, endPointX, startPointX <= endPointX };
    const float t = solver.solve (target);

    sample.y = cubicBezier (t, startPointY, control1Y, control2Y, endPointY);
    sample.semitones = sample.y / -100.0f * maxDepthSemitones;
    sample.slowdownFactor = std::exp2 (sample.semitones / -12.0f);
    sample.rate = 1.0f / sample.slowdownFactor;
    return sample;
}

float KeltoHaltdriftBase::progressAt (int sampleIndex) const
{
    if (spinLength < 1)
        return 0.0f;

    return clamp01 (static_cast<float> (spinPosition + sampleIndex) / static_cast<float> (spinLength));
}

#if defined(__GNUC__) || defined(__clang__)
namespace
{
// Four curve targets solved side by side (the compiler's vector extension; plain SSE on x86-64).
typedef float FloatLanes __attribute__ ((vector_size (16)));
typedef int MaskLanes __attribute__ ((vector_size (16)));
constexpr int laneWidth = 4;
constexpr int laneGroups = 8; // independent groups keep the processor's pipelines busy
constexpr int lanesPerStretch = laneWidth * laneGroups;

// Where a stretch of bisections stands: the bracket, the steps taken, the last midpoint.
struct Bracket
{
    float lo = 0.0f, hi = 1.0f, lastMid = 0.5f;
    int steps = 0;
};

// The bisection of evaluateCurve takes the same steps for every target of a stretch as long
// as the curve's x at the midpoint lies outside the targets' range, at least the stop
// tolerance away: rounding is monotonic, so the extreme targets bound every error. Those
// common steps are taken once here; the rest runs per target in solveLanes.
Bracket commonSteps (const CurveSolver& solver, float lowestTarget, float highestTarget)
{
    Bracket bracket;

    while (bracket.steps < maxBisectionSteps)
    {
        const float mid = (bracket.lo + bracket.hi) * 0.5f;
        const float x = cubicBezier (mid, solver.startX, solver.control1X, solver.control2X, solver.endX);
        const bool allAbove = x - highestTarget >= bisectionTolerance;
        const bool allBelow = x - lowestTarget <= -bisectionTolerance;
        if (! (allAbove || allBelow))
            break;

        if (allBelow == solver.increasing)
            bracket.lo = mid;
        else
            bracket.hi = mid;
        bracket.lastMid = mid;
        ++bracket.steps;
    }

    return bracket;
}

// The remaining bisection steps of each target, with selects instead of branches. Every
// lane keeps the midpoint of the step where it stopped (or of the last step), exactly like
// the one-value path. Lanes on an end point of the curve take no step at all.
void solveLanes (const CurveSolver& solver, const Bracket& bracket, const FloatLanes* target, FloatLanes* solved)
{
    const FloatLanes zero {};
    const FloatLanes tolerance = zero + bisectionTolerance;
    FloatLanes lo[laneGroups], hi[laneGroups];
    MaskLanes searching[laneGroups];

    for (int g = 0; g < laneGroups; ++g)
    {
        const FloatLanes fromStart = target[g] - solver.startX;
        const FloatLanes fromEnd = target[g] - solver.endX;
        const MaskLanes atStart = (fromStart < endpointTolerance) & (fromStart > -endpointTolerance);
        const MaskLanes atEnd = (fromEnd < endpointTolerance) & (fromEnd > -endpointTolerance);
        lo[g] = zero + bracket.lo;
        hi[g] = zero + bracket.hi;
        solved[g] = atStart ? zero : (atEnd ? zero + 1.0f : zero + bracket.lastMid);
        searching[g] = ~(atStart | atEnd);
    }

    for (int step = bracket.steps; step < maxBisectionSteps; ++step)
    {
        MaskLanes anySearching {};

        for (int g = 0; g < laneGroups; ++g)
        {
            const FloatLanes mid = (lo[g] + hi[g]) * 0.5f;
            const FloatLanes error = cubicBezier (mid, solver.startX, solver.control1X, solver.control2X, solver.endX) - target[g];
            const MaskLanes converged = (error < tolerance) & (error > -tolerance);
            solved[g] = searching[g] ? mid : solved[g];
            searching[g] &= ~converged;
            anySearching |= searching[g];
            const MaskLanes raiseLow = solver.increasing ? (error < zero) : (error > zero);
            lo[g] = raiseLow ? mid : lo[g];
            hi[g] = raiseLow ? hi[g] : mid;
        }

        bool done = true;
        for (int lane = 0; lane < laneWidth; ++lane)
            done = done && anySearching[lane] == 0;
        if (done)
            break;
    }
}
} // namespace

void KeltoHaltdriftBase::evaluateRates (int firstSampleIndex, int count, float* rates) const
{
    const float lowX = std::min (startPointX, endPointX);
    const float highX = std::max (startPointX, endPointX);
    const CurveSolver solver { startPointX, control1X, control2X, endPointX, startPointX <= endPointX };
    const bool up = direction == SpinDirection::Up;

    for (int first = 0; first < count; first += lanesPerStretch)
    {
        const int used = std::min (lanesPerStretch, count - first);
        FloatLanes target[laneGroups], solved[laneGroups];

        // Progress and curve x of every lane, as in progressAt and evaluateCurve. Lanes past
        // the end repeat the last sample, so they change neither the range nor the steps.
        for (int g = 0; g < laneGroups; ++g)
        {
            FloatLanes position;
            for (int lane = 0; lane < laneWidth; ++lane)
                position[lane] = static_cast<float> (spinPosition + firstSampleIndex + first
                                                     + std::min (g * laneWidth + lane, used - 1));

            const FloatLanes zero {};
            FloatLanes p = spinLength < 1 ? zero : position / static_cast<float> (spinLength);
            p = p < zero ? zero : (1.0f < p ? zero + 1.0f : p);
            const FloatLanes x = up ? endPointX + (startPointX - endPointX) * p : startPointX + (endPointX - startPointX) * p;
            target[g] = x < lowX ? zero + lowX : (highX < x ? zero + highX : x);
        }

        // Targets rise or fall with the progress, so the first and last lanes bound them all.
        const float firstTarget = target[0][0];
        const float lastTarget = target[laneGroups - 1][laneWidth - 1];
        const float lowest = std::min (firstTarget, lastTarget);
        const float highest = std::max (firstTarget, lastTarget);
        const auto nearEndPoint = [this] (float value)
        {
            return std::abs (value - startPointX) < endpointTolerance || std::abs (value - endPointX) < endpointTolerance;
        };
        const bool onEndPoint = nearEndPoint (firstTarget) || nearEndPoint (lastTarget);

        // A target on an end point takes no step, so it cannot share the others' steps.
        const Bracket bracket = onEndPoint ? Bracket {} : commonSteps (solver, lowest, highest);
        solveLanes (solver, bracket, target, solved);

        FloatLanes slowdown[laneGroups];
        for (int g = 0; g < laneGroups; ++g)
        {
            const FloatLanes y = cubicBezier (solved[g], startPointY, control1Y, control2Y, endPointY);
            const FloatLanes semitones = y / -100.0f * maxDepthSemitones;
            const FloatLanes exponent = semitones / -12.0f;
            for (int lane = 0; lane < laneWidth; ++lane)
                slowdown[g][lane] = std::exp2 (exponent[lane]);
        }

        for (int lane = 0; lane < used; ++lane)
            rates[first + lane] = 1.0f / slowdown[lane / laneWidth][lane % laneWidth];
    }
}
#else
void KeltoHaltdriftBase::evaluateRates (int firstSampleIndex, int count, float* rates) const
{
    for (int n = 0; n < count; ++n)
        rates[n] = evaluateCurve (progressAt (firstSampleIndex + n)).rate;
}
#endif

void KeltoHaltdriftBase::setCurve (float newStartPointX, float newStartPointY,
                                   float newControl1X, float newControl1Y,
                                   float newControl2X, float newControl2Y,
                                   float newEndPointX, float newEndPointY)
{
    const auto percent = [] (float value, float previous) { return juce::jlimit (0.0f, 100.0f, finiteOr (value, previous)); };

    startPointX = percent (newStartPointX, startPointX);
    endPointX = percent (newEndPointX, endPointX);
    startPointY = percent (newStartPointY, startPointY);
    control1Y = percent (newControl1Y, control1Y);
    control2Y = percent (newControl2Y, control2Y);
    endPointY = percent (newEndPointY, endPointY);

    const float lowX = std::min (startPointX, endPointX);
    const float highX = std::max (startPointX, endPointX);
    control1X = juce::jlimit (lowX, highX, finiteOr (newControl1X, control1X));
    control2X = juce::jlimit (lowX, highX, finiteOr (newControl2X, control2X));

    ++curveRevision;
    updateSpinLength();
}

void KeltoHaltdriftBase::updateSpinLength()
{
    if (sampleRate <= 1.0f)
        return;

    const float progress = spinLength >= 1 ? clamp01 (static_cast<float> (spinPosition) / static_cast<float> (spinLength))
                                           : 0.0f;
    const float span = std::abs (endPointX - startPointX);
    const float fraction = span > 1.0e-4f ? span / 100.0f : 1.0e-6f;

    spinLength = std::max (1, static_cast<int> (lroundf (sampleRate * fraction * maxDurationSeconds)));
    spinPosition = static_cast<int> (lroundf (progress * static_cast<float> (spinLength)));
    ++curveRevision;
}

float KeltoHaltdriftBase::readHistory (int channel, int index) const
{
    if (historyLength < 1)
        return 0.0f;

    while (index < 0)
        index += historyLength;
    while (index >= historyLength)
        index -= historyLength;

    return history.getReadPointer (channel)[index];
}

//==============================================================================
void KeltoHaltdriftBase::process (juce::AudioBuffer<float>& buffer)
{
    const int numSamples = buffer.getNumSamples();
    const int channels = std::max (0, std::min ({ buffer.getNumChannels(), numChannels, history.getNumChannels() }));

    if (isHolding)
    {
        if (numSamples > 0 && historyLength > 0)
            recordBlock (buffer, channels, numSamples);
        return;
    }

    const bool wasSpinning = isSpinning;

    if (! ((isSpinning || releaseRemaining > 0) && spinLength > 0 && historyLength > 0))
    {
        // Idle: the output is already the input.
        if (numSamples > 0 && historyLength > 0)
            recordBlock (buffer, channels, numSamples);
        if (declickRemaining > 0)
            enterHold();
        return;
    }

    resizeScratch (channels, numSamples);
    for (int channel = 0; channel < channels; ++channel)
        juce::FloatVectorOperations::copy (dryBuffer.getWritePointer (channel), buffer.getReadPointer (channel), numSamples);

    beginBlock (numSamples);
    renderWet (buffer, channels, numSamples);

    for (int channel = 0; channel < channels; ++channel)
        juce::FloatVectorOperations::copy (buffer.getWritePointer (channel), wetBuffer.getReadPointer (channel), numSamples);

    postProcess (buffer, numSamples);
    shapeLevel (buffer, channels, numSamples);

    if (! wasSpinning && ! isSpinning && releaseRemaining > 0)
    {
        releaseRemaining -= crossfadeToDry (buffer, channels, numSamples, releaseRemaining, releaseLength);
        if (releaseRemaining <= 0)
            spinPosition = 0;
    }

    if (declickRemaining > 0)
    {
        declickRemaining -= crossfadeToDry (buffer, channels, numSamples, declickRemaining, declickLength);
        if (declickRemaining <= 0)
            enterHold();
    }
}

void KeltoHaltdriftBase::resizeScratch (int channels, int numSamples)
{
    // Keeps the allocation unless the block is longer than any before.
    wetBuffer.setSize (channels, numSamples, false, false, true);
    dryBuffer.setSize (channels, numSamples, false, false, true);
}

void KeltoHaltdriftBase::recordBlock (const juce::AudioBuffer<float>& buffer, int channels, int numSamples)
{
    int done = 0;

    while (done < numSamples)
    {
        const int chunk = std::min (numSamples - done, historyLength - writeIndex);

        for (int channel = 0; channel < channels; ++channel)
            juce::FloatVectorOperations::copy (history.getWritePointer (channel, writeIndex),
                                               buffer.getReadPointer (channel, done), chunk);

        writeIndex += chunk;
        if (writeIndex >= historyLength)
            writeIndex = 0;
        done += chunk;
    }

    prefetchRing (channels, numSamples);
}

void KeltoHaltdriftBase::prefetchRing (int channels, int numSamples) const
{
    const int ahead = std::min (numSamples, historyLength - writeIndex);
    for (int channel = 0; channel < channels; ++channel)
        prefetchForWriting (history.getReadPointer (channel, writeIndex), ahead);
}

void KeltoHaltdriftBase::renderWet (const juce::AudioBuffer<float>& buffer, int channels, int numSamples)
{
    const float* const* input = buffer.getArrayOfReadPointers();
    float* const* ring = history.getArrayOfWritePointers();
    float* const* wet = wetBuffer.getArrayOfWritePointers();
    const auto ringLength = static_cast<double> (historyLength);
    prefetchRing (channels, numSamples);

    for (int sample = 0; sample < numSamples; ++sample)
    {
        // The write comes before the read, so the newest sample is already in the ring.
        for (int channel = 0; channel < channels; ++channel)
            ring[channel][writeIndex] = input[channel][sample];

        const double wholePosition = std::floor (readPosition);
        const int index = static_cast<int> (wholePosition);
        const auto fraction = static_cast<float> (readPosition - wholePosition);

        for (int channel = 0; channel < channels; ++channel)
            wet[channel][sample] = interpolate (channel, index, fraction);

        if (++writeIndex >= historyLength)
            writeIndex = 0;

        readPosition += static_cast<double> (clampRate (getRateAt (sample, numSamples)));
        while (readPosition >= ringLength)
            readPosition -= ringLength;
    }

    prefetchRing (channels, numSamples);
}

void KeltoHaltdriftBase::shapeLevel (juce::AudioBuffer<float>& buffer, int channels, int numSamples)
{
    const bool hasAudio = channels > 0 && numSamples > 0;

    if (direction == SpinDirection::Down)
    {
        const int fadeLength = shouldFadeOut ? spinLength : endFadeSamples;

        if (fadeLength > 0 && hasAudio)
        {
            const auto length = static_cast<float> (fadeLength);
            const float startGain = clamp01 (static_cast<float> (spinLength - spinPosition) / length);
            const float endGain = clamp01 (static_cast<float> (spinLength - (spinPosition + numSamples)) / length);
            const float gainSpan = endGain - startGain;
            const auto blockLength = static_cast<float> (numSamples);

            for (int channel = 0; channel < channels; ++channel)
            {
                float* out = buffer.getWritePointer (channel);
                for (int k = 0; k < numSamples; ++k)
                    out[k] *= startGain + static_cast<float> (k) * gainSpan / blockLength;
            }
        }

        spinPosition = std::min (spinLength, spinPosition + numSamples);
    }
    else if (direction == SpinDirection::Up)
    {
        if (spinUpBlendEnabled && spinUpBlendSamples > 0 && hasAudio)
        {
            const auto blendLength = static_cast<float> (spinUpBlendSamples);

            for (int k = 0; k < numSamples; ++k)
            {
                const int remaining = std::max (0, spinLength - spinPosition - k);
                if (remaining > spinUpBlendSamples)
                    continue;

                const float runWeight = clamp01 (static_cast<float> (remaining) / blendLength);
                for (int channel = 0; channel < channels; ++channel)
                {
                    float& out = buffer.getWritePointer (channel)[k];
                    out = out * runWeight + dryBuffer.getReadPointer (channel)[k] * (1.0f - runWeight);
                }
            }
        }

        const bool wasRunning = spinPosition < spinLength;
        spinPosition = std::min (spinLength, spinPosition + numSamples);

        // A finished spin-up reads the live input again.
        if (wasRunning && spinPosition == spinLength)
            resyncReadHead();
    }
    else
    {
        spinPosition = std::min (spinLength, spinPosition + numSamples);
    }
}

int KeltoHaltdriftBase::crossfadeToDry (juce::AudioBuffer<float>& buffer, int channels, int numSamples,
                                        int remaining, int length) const
{
    // Continues over several blocks: the first sample of a fresh fade of length D has
    // dry weight 1/D, its D-th sample weight 1. Samples after the fade are the dry input.
    const int fadeSamples = std::min (remaining, numSamples);
    const int fadeLength = std::max (1, length);
    const int alreadyFaded = std::max (0, fadeLength - remaining) + 1;

    for (int channel = 0; channel < channels; ++channel)
    {
        float* out = buffer.getWritePointer (channel);
        const float* dry = dryBuffer.getReadPointer (channel);

        for (int k = 0; k < fadeSamples; ++k)
        {
            const float dryWeight = clamp01 (static_cast<float> (k + alreadyFaded) / static_cast<float> (fadeLength));
            out[k] = out[k] * (1.0f - dryWeight) + dry[k] * dryWeight;
        }

        for (int k = fadeSamples; k < numSamples; ++k)
            out[k] = dry[k];
    }

    return fadeSamples;
}

//==============================================================================
void KeltoHaltdriftBase::setSpinning (bool shouldSpin)
{
    if (shouldSpin && ! isSpinning)
    {
        startSpin();
    }
    else if (! shouldSpin && isSpinning)
    {
        if (direction == SpinDirection::Up && spinPosition >= spinLength)
        {
            // A finished spin-up already plays the input: nothing to fade.
            releaseRemaining = 0;
            spinPosition = 0;
        }
        else
        {
            releaseRemaining = releaseLength;
            if (releaseLength == 0)
                spinPosition = 0;
        }

        onSpinStop();
    }

    isSpinning = shouldSpin;
}

void KeltoHaltdriftBase::setDirection (SpinDirection newDirection)
{
    if (newDirection == direction)
        return;

    const bool finishedSpinUp = direction == SpinDirection::Up && spinPosition >= spinLength;

    // Continue at the mirrored point, so the pitch does not jump.
    if ((isSpinning || releaseRemaining > 0) && spinLength > 0)
        spinPosition = spinLength - spinPosition;

    if (newDirection == SpinDirection::Down && finishedSpinUp)
        resyncReadHead();

    direction = newDirection;
    ++curveRevision;
}

void KeltoHaltdriftBase::setHolding (bool shouldHold)
{
    if (! shouldHold)
    {
        // The caller restarts playback (resetPlayback) once every engine has its flags.
        isHolding = false;
        declickRemaining = 0;
        return;
    }

    if (isHolding || historyLength <= 0 || (! isSpinning && releaseRemaining <= 0))
    {
        enterHold();
        return;
    }

    declickLength = std::max (1, secondsToSamples (declickSeconds, sampleRate));
    declickRemaining = declickLength;
}

void KeltoHaltdriftBase::resyncReadHead()
{
    if (historyLength == 0)
        return;

    int position = writeIndex - readHeadLagSamples;
    while (position < 0)
        position += historyLength;

    readPosition = static_cast<double> (position);
}

void KeltoHaltdriftBase::resetPlayback()
{
    spinPosition = 0;
    resyncReadHead();
    endFadeSamples = secondsToSamples (endFadeSeconds, sampleRate);
    spinUpBlendSamples = secondsToSamples (spinUpBlendSeconds, sampleRate);
    releaseRemaining = 0;
    onReset();
}

void KeltoHaltdriftBase::startSpin()
{
    resetPlayback();
    onSpinStart();
}

void KeltoHaltdriftBase::enterHold()
{
    declickRemaining = 0;
    isHolding = true;
    resetPlayback();
}

#include "engines/KeltoHaltdriftBase.h"

#include "engines/BezierParameterSearch.h"
#include "engines/Interpolation.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr int scratchFloorSamples = 8192;
constexpr int readHeadLagSamples = 3;
constexpr float endpointTolerance = 1.0e-7f;
// The curve solve: bounded at 16 halvings, stopping early at an x error below 1e-6.
constexpr CubicBezier::Bisection curveBisection { 16, 1.0e-6f };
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

// The curve x that a run progress maps to: from the start point to the end point in a
// haltdrift, backwards in a spin-up. For one value or a lane of values.
template <typename Value>
Value curveXAt (Value progress, float startX, float endX, bool up) noexcept
{
    return up ? endX + (startX - endX) * progress : startX + (endX - startX) * progress;
}

// A non-finite value never reaches the read head: keep what the engine had.
float finiteOr (float value, float previous) noexcept
{
    return std::isfinite (value) ? value : previous;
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
// Where a curve target lies: on an end point of the curve, where the parameter is exact, or
// between them, where the bisection finds it.
enum class TargetPlace { start, end, between };

TargetPlace placeOf (const KeltoHaltdriftBase& engine, float target) noexcept
{
    if (std::abs (target - engine.startPointX) < endpointTolerance)
        return TargetPlace::start;
    if (std::abs (target - engine.endPointX) < endpointTolerance)
        return TargetPlace::end;
    return TargetPlace::between;
}

// The curve parameter whose x is `target`.
float curveParameterAt (TargetPlace place, BezierParameterSearch& search, float target) noexcept
{
    switch (place)
    {
        case TargetPlace::start: return 0.0f;
        case TargetPlace::end: return 1.0f;
        case TargetPlace::between: break;
    }

    return search.parameterAt (target);
}
} // namespace

BezierParameterSearch KeltoHaltdriftBase::curveSearch() const noexcept
{
    return { { startPointX, control1X, control2X, endPointX }, curveBisection };
}

CurveSample KeltoHaltdriftBase::evaluateCurve (float progress) const
{
    CurveSample sample;
    sample.progress = clamp01 (progress);
    sample.x = curveXAt (sample.progress, startPointX, endPointX, direction == SpinDirection::Up);

    const float target = curveTarget (sample.x);
    const float t = curveParameterAt (placeOf (*this, target), keptSearch(), target);
    return withDepth (sample, CubicBezier::at (t, startPointY, control1Y, control2Y, endPointY));
}

// The search of the last evaluation, kept for the next one on the same curve: the targets of
// a run move on only a little from block to block.
BezierParameterSearch& KeltoHaltdriftBase::keptSearch() const noexcept
{
    if (! keptCurveSearch.isOn ({ startPointX, control1X, control2X, endPointX }))
        keptCurveSearch = curveSearch();

    return keptCurveSearch;
}

float KeltoHaltdriftBase::curveTarget (float x) const noexcept
{
    return juce::jlimit (std::min (startPointX, endPointX), std::max (startPointX, endPointX), x);
}

CurveSample KeltoHaltdriftBase::withDepth (CurveSample sample, float depth) const noexcept
{
    sample.y = depth;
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

// Sample by sample the curve moves on only a little, and many neighbouring samples share their
// curve parameter. The targets rise or fall steadily with the sample, and the targets that share
// a parameter lie side by side, so the samples that share one are a run. Its end is looked for
// where the last run's length says (runs change their length slowly), then by doubling steps
// and halving them, instead of at every sample. `fill (first, last, depth)` receives each run.
template <typename Fill>
void KeltoHaltdriftBase::forEachCurveRun (int firstSampleIndex, int count, Fill&& fill) const
{
    auto& search = keptSearch();
    const bool up = direction == SpinDirection::Up;
    const auto targetAt = [&] (int n)
    {
        return curveTarget (curveXAt (progressAt (firstSampleIndex + n), startPointX, endPointX, up));
    };

    for (int first = 0; first < count;)
    {
        const float target = targetAt (first);
        const auto place = placeOf (*this, target);
        const float t = curveParameterAt (place, search, target);

        const auto sharesTheParameter = [&] (int n)
        {
            const float other = targetAt (n);
            const auto otherPlace = placeOf (*this, other);
            return otherPlace == place && (place != TargetPlace::between || search.givesTheLastParameter (other));
        };

        // Samples first .. last share the parameter; `beyond` is the first known not to (or
        // the end of the call).
        int last = first, beyond = count;
        const auto look = [&] (int n)
        {
            if (sharesTheParameter (n))
                last = n;
            else
                beyond = n;
        };

        const int guess = first + keptRunLength - 1;
        if (guess > first && guess < beyond)
        {
            look (guess);
            look (last == guess ? std::min (guess + 1, count - 1) : std::max (guess - 1, first));
        }

        for (int step = 1; last + step < beyond; step *= 2)
            look (last + step);
        while (beyond - last > 1)
            look (last + (beyond - last) / 2);

        fill (first, last, CubicBezier::at (t, startPointY, control1Y, control2Y, endPointY));
        if (last + 1 < count)
            keptRunLength = last + 1 - first; // a whole run, not one cut short by the call's end
        first = last + 1;
    }
}

void KeltoHaltdriftBase::evaluateDepths (int firstSampleIndex, int count, float* depths) const
{
    forEachCurveRun (firstSampleIndex, count, [depths] (int first, int last, float depth)
    {
        std::fill (depths + first, depths + last + 1, depth);
    });
}

void KeltoHaltdriftBase::evaluateRates (int firstSampleIndex, int count, float* rates) const
{
    // Runs next to each other (also from one call to the next) often lie at the same depth:
    // its rate is worked out once.
    forEachCurveRun (firstSampleIndex, count, [this, rates] (int first, int last, float depth)
    {
        auto& kept = keptRate;
        if (! (depth == kept.depth && maxDepthSemitones == kept.maxDepthSemitones))
            kept = { depth, maxDepthSemitones, withDepth ({}, depth).rate };

        std::fill (rates + first, rates + last + 1, kept.rate);
    });
}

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

    if (! ((isSpinning || releaseRemaining > 0) && spinLength > 0 && historyLength > 0))
    {
        // Idle: the output is already the input.
        if (numSamples > 0 && historyLength > 0)
            recordBlock (buffer, channels, numSamples);
        if (declickRemaining > 0)
            enterHold();
        return;
    }

    processRun (buffer, channels, numSamples);
}

// Apart from process, so that the idle block does not pay for the run's registers and frame.
void KeltoHaltdriftBase::processRun (juce::AudioBuffer<float>& buffer, int channels, int numSamples)
{
    const bool wasSpinning = isSpinning;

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

// Every idle block comes here: a block that fits before the end of the ring is one copy per
// channel, through the channel arrays fetched once.
void KeltoHaltdriftBase::recordBlock (const juce::AudioBuffer<float>& buffer, int channels, int numSamples)
{
    if (channels < 1 || numSamples >= historyLength - writeIndex)
    {
        recordStretch (buffer, channels, 0, numSamples);
        return;
    }

    float* const* ring = history.getArrayOfWritePointers();
    const float* const* input = buffer.getArrayOfReadPointers();
    for (int channel = 0; channel < channels; ++channel)
        std::memcpy (ring[channel] + writeIndex, input[channel], static_cast<size_t> (numSamples) * sizeof (float));

    writeIndex += numSamples;
}

void KeltoHaltdriftBase::recordStretch (const juce::AudioBuffer<float>& buffer, int channels, int first, int count)
{
    int done = 0;

    while (done < count)
    {
        const int chunk = std::min (count - done, historyLength - writeIndex);

        for (int channel = 0; channel < channels; ++channel)
            juce::FloatVectorOperations::copy (history.getWritePointer (channel, writeIndex),
                                               buffer.getReadPointer (channel, first + done), chunk);

        writeIndex += chunk;
        if (writeIndex >= historyLength)
            writeIndex = 0;
        done += chunk;
    }
}

// The samples of a block are written into the ring before they are read, a stretch at a time.
// Sample by sample the write comes before the read of the same sample; a stretch gives the same
// result as long as no read of it lands on a slot that a later write of the same stretch fills.
void KeltoHaltdriftBase::renderWet (const juce::AudioBuffer<float>& buffer, int channels, int numSamples)
{
    float* const* wet = wetBuffer.getArrayOfWritePointers();

    int first = 0;
    while (first < numSamples)
    {
        const int count = std::min (safeStretchLength(), numSamples - first);
        recordStretch (buffer, channels, first, count);
        getRates (first, count, numSamples, stretchRates);
        stretchReads.first = first;
        stretchReads.length = count;
        planReads (stretchRates, stretchReads);
        interpolateStretch (stretchReads, channels, wet);
        first += count;
    }
}

// The reads of a stretch reach from 2 samples before the read index to 3 after it. The read
// head trails the write head by 3 samples or more and moves at most one sample per sample, so
// its reads stay behind the newest write; they meet the far side of a stretch's writes only
// when the write head has nearly lapped the read head (a run held finished for minutes). There
// the stretch shrinks to one sample, which is the plain sample-by-sample order.
int KeltoHaltdriftBase::safeStretchLength() const noexcept
{
    const int limit = juce::jlimit (1, ReadStretch::maxLength, stretchLimit);
    int lag = writeIndex - static_cast<int> (readPosition);
    if (lag < 0)
        lag += historyLength;

    return lag >= readHeadLagSamples && lag < historyLength - limit - 8 ? limit : 1;
}

void KeltoHaltdriftBase::planReads (const float* rates, ReadStretch& stretch) noexcept
{
    double position = readPosition;

    for (int k = 0; k < stretch.length; ++k)
    {
        // The position is never negative, so truncation is its floor.
        const int index = static_cast<int> (position);
        stretch.index[k] = index;
        stretch.fraction[k] = static_cast<float> (position - static_cast<double> (index));
        position = advanceReadPosition (position, rates[k], historyLength);
    }

    readPosition = position;

    // The index never falls within a stretch unless the read head wraps to the ring's start.
    const int firstIndex = stretch.index[0];
    const int lastIndex = stretch.index[stretch.length - 1];
    stretch.clearOfRingEnds = firstIndex >= 2 && lastIndex >= firstIndex && lastIndex + 3 < historyLength;
}

void KeltoHaltdriftBase::getRates (int firstSample, int count, int numSamples, float* rates)
{
    for (int k = 0; k < count; ++k)
        rates[k] = getRateAt (firstSample + k, numSamples);
}

void KeltoHaltdriftBase::interpolateStretch (const ReadStretch& stretch, int channels, float* const* output)
{
    for (int channel = 0; channel < channels; ++channel)
        for (int k = 0; k < stretch.length; ++k)
            output[channel][stretch.first + k] = interpolate (channel, stretch.index[k], stretch.fraction[k]);
}

float KeltoHaltdriftBase::interpolateCatmullRom (int channel, int index, float fraction) const
{
    return Interpolation::catmullRomAt (WrappingNodes { *this, channel, index }, Interpolation::catmullRomWeights (fraction));
}

void KeltoHaltdriftBase::interpolateStretchCatmullRom (const ReadStretch& stretch, int channels, float* const* output) const
{
    Interpolation::CatmullRomWeights weights[ReadStretch::maxLength];
    for (int k = 0; k < stretch.length; ++k)
        weights[k] = Interpolation::catmullRomWeights (stretch.fraction[k]);

    readStretch (stretch, channels, output, [&weights] (const auto& nodes, int k)
    {
        return Interpolation::catmullRomAt (nodes, weights[k]);
    });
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

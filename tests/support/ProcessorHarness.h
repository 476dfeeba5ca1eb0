#pragma once

#include "processor/PluginProcessor.h"

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>

namespace juce
{
    // JUCE's own step of the Linux message loop (the plug-in clients call it the same way).
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

// Runs the message loop on the calling (message) thread until the condition
// holds or the time is up, so that timers fire and posted work runs. Returns
// the condition's last value.
inline bool runMessageLoopUntil (const std::function<bool()>& condition, int timeoutMilliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMilliseconds);
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return false;
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }
    return true;
}

// Runs the message loop until everything posted to it before this call has
// run. The loop hands out posted work in order, so a marker posted now runs
// after all of it. False when that takes longer than the time given.
inline bool runPostedMessages (int timeoutMilliseconds = 5000)
{
    auto markerRan = std::make_shared<std::atomic<bool>> (false);

    if (! juce::MessageManager::callAsync ([markerRan] { markerRan->store (true); }))
        return false;

    return runMessageLoopUntil ([markerRan] { return markerRan->load(); }, timeoutMilliseconds);
}

// Drives a real PluginProcessor the way a plug-in client does, with a ramp as
// input: sample n of the stream is n * rampStep on channel 0 and -n * rampStep
// on channel 1. Any interpolation of a straight line is exact, so an output
// sample divided by rampStep reads back the read head's position in the stream.
class ProcessorHarness
{
public:
    static constexpr float rampStep = 1.0e-5f;

    explicit ProcessorHarness (std::unique_ptr<PluginProcessor> processorToDrive = std::make_unique<PluginProcessor>())
        : processor (std::move (processorToDrive))
    {
    }

    void prepare (double rate = 44100.0, int blockSize = 512)
    {
        processor->setRateAndBufferSizeDetails (rate, blockSize);
        processor->prepareToPlay (rate, blockSize);
    }

    // Renders the next numSamples of the ramp through processBlock and returns the result.
    juce::AudioBuffer<float> processRamp (int numSamples, int numChannels = 2)
    {
        juce::AudioBuffer<float> buffer (numChannels, numSamples);
        for (int channel = 0; channel < numChannels; ++channel)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (channel, i, rampValue (channel, static_cast<double> (streamPosition + i)));

        process (buffer);
        streamPosition += numSamples;
        return buffer;
    }

    void process (juce::AudioBuffer<float>& buffer)
    {
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
    }

    static float rampValue (int channel, double streamIndex)
    {
        return static_cast<float> ((channel == 1 ? -1.0 : 1.0) * streamIndex * rampStep);
    }

    // The stream position that an output sample stands for.
    static double readHeadOf (const juce::AudioBuffer<float>& buffer, int channel, int index)
    {
        return buffer.getSample (channel, index) / ((channel == 1 ? -1.0 : 1.0) * rampStep);
    }

    void setTrigger (bool on)
    {
        processor->spinTriggerParameter->setValueNotifyingHost (on ? 1.0f : 0.0f);
    }

    void setMode (int mode)
    {
        processor->spinModeParameter->setValueNotifyingHost (
            processor->spinModeParameter->convertTo0to1 (static_cast<float> (mode)));
    }

    void setCurve (const Model::Curve& newCurve)
    {
        processor->curve = newCurve;
        processor->publishCurve (newCurve);
    }

    std::unique_ptr<PluginProcessor> processor;
    juce::int64 streamPosition = 0;
};

// A curve whose depth grows in proportion to time: y = 100 * x / span, with the
// run lasting span / 100 * 10 s. At run progress p a haltdrift plays at
// 2^(-3p) of normal speed, a spin-up at 2^(-3(1 - p)).
inline Model::Curve straightCurve (float span)
{
    return { 0.0f, 0.0f, span / 3.0f, 100.0f / 3.0f, span * 2.0f / 3.0f, 200.0f / 3.0f, span, 100.0f };
}

inline int runLengthOf (float span, double rate)
{
    return static_cast<int> (std::lround (rate * span / 100.0 * 10.0));
}

// Read-head positions of a run along straightCurve, worked out from the speed
// alone: the head starts 3 samples behind the first sample of the run and
// advances by the speed at each sample's run position.
class ExpectedReadHead
{
public:
    ExpectedReadHead (double firstRunSample, int runLength, bool spinUp, int startPosition = 0)
        : head (firstRunSample - 3.0), length (runLength), isSpinUp (spinUp), position (startPosition)
    {
    }

    double current() const { return head; }
    int runPosition() const { return position; }

    void advance()
    {
        const auto progress = juce::jlimit (0.0, 1.0, static_cast<double> (position) / length);
        head += std::exp2 (-3.0 * (isSpinUp ? 1.0 - progress : progress));
        ++position;
    }

private:
    double head;
    int length;
    bool isSpinUp;
    int position;
};

// A play head whose transport state the test sets; with givesPosition off it
// answers without a position, as a host that knows no transport.
class TestPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! givesPosition)
            return {};

        PositionInfo info;
        info.setIsPlaying (isPlaying);
        return info;
    }

    bool isPlaying = true;
    bool givesPosition = true;
};

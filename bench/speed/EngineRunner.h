#pragma once

#include "SourceSignal.h"
#include "engines/EngineHost.h"

#include <vector>

// One engine flavour in its host, stereo at 48 kHz, playing runs of the model's default curve
// (a 10 s haltdrift with its fade-out). Each block starts from fresh input.
class EngineRunner
{
public:
    EngineRunner (EngineType type, const SourceSignal& source);

    // Plays one whole run from its start in blocks of blockSize; returns the frames played.
    int playRun (int blockSize);
    // Releases the run and plays on until the release is over: from then on the engine is idle.
    void stopRun();
    // Plays `frames` frames while idle (the engine only records its input), in blocks of the
    // same input, as a host hands a processor its buffer.
    void playIdle (int blockSize, int frames);

    // The read-head speed at the start of each block of a run in blocks of blockSize, from the
    // engine's own curve: the speed profile the peers follow.
    std::vector<double> blockRates (int blockSize) const;

    KeltoHaltdriftBase& engine() const { return *host.getCurrentEngine(); }

private:
    void playBlock (int blockSize);

    const SourceSignal& source;
    EngineHost host;
    juce::AudioBuffer<float> buffer;
    int sourcePosition = 0;
};

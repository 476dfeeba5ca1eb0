// The whole PluginProcessor::processBlock (stereo, 48 kHz, 512-sample blocks),
// idle and during a haltdrift, beside a plain copy of the same block. The
// comparisons with a copy into a ring and with libsamplerate, each taken
// within one repetition, are KeltoHaltdriftSpeedTable's (bench/speed).

#include <benchmark/benchmark.h>

#include "processor/PluginProcessor.h"

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    constexpr int numChannels = 2;

    juce::AudioBuffer<float> makeNoiseBlock()
    {
        juce::AudioBuffer<float> buffer (numChannels, blockSize);
        juce::Random random (1234);
        for (int channel = 0; channel < numChannels; ++channel)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (channel, i, random.nextFloat() * 2.0f - 1.0f);
        return buffer;
    }

    void copyBlock (const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& destination)
    {
        for (int channel = 0; channel < numChannels; ++channel)
            destination.copyFrom (channel, 0, source, channel, 0, blockSize);
    }

    // The program's main has pointed HOME at a scratch folder, where the
    // processor writes its settings file.
    struct PreparedProcessor
    {
        PreparedProcessor()
        {
            processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
            processor.prepareToPlay (sampleRate, blockSize);
        }

        void process (juce::AudioBuffer<float>& buffer) { processor.processBlock (buffer, midi); }

        void setTrigger (bool on) { processor.spinTriggerParameter->setValueNotifyingHost (on ? 1.0f : 0.0f); }

        PluginProcessor processor;
        juce::MidiBuffer midi;
    };
}

static void BM_PlainCopy (benchmark::State& state)
{
    const auto source = makeNoiseBlock();
    juce::AudioBuffer<float> destination (numChannels, blockSize);

    for (auto _ : state)
    {
        copyBlock (source, destination);
        benchmark::DoNotOptimize (destination.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}
BENCHMARK (BM_PlainCopy);

static void BM_ProcessBlockIdle (benchmark::State& state)
{
    PreparedProcessor prepared;
    auto buffer = makeNoiseBlock();

    for (auto _ : state)
    {
        prepared.process (buffer); // idle: the block passes through unchanged
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}
BENCHMARK (BM_ProcessBlockIdle);

// The default curve: a 10 s run. Before it ends the trigger is released and
// pressed again outside the timing, so every timed block is part of a run.
// Each block starts from fresh input; that copy (and the rare restart) is part
// of the figure.
static void BM_ProcessBlockDuringRun (benchmark::State& state)
{
    PreparedProcessor prepared;
    const auto source = makeNoiseBlock();
    juce::AudioBuffer<float> buffer (numChannels, blockSize);
    const auto blocksPerRun = static_cast<int> (sampleRate * 10.0 / blockSize) - 2;

    prepared.setTrigger (true);
    int blocksIntoRun = 0;

    for (auto _ : state)
    {
        if (blocksIntoRun == blocksPerRun)
        {
            state.PauseTiming();
            prepared.setTrigger (false);
            copyBlock (source, buffer);
            prepared.process (buffer);
            prepared.setTrigger (true);
            blocksIntoRun = 0;
            state.ResumeTiming();
        }

        copyBlock (source, buffer);
        prepared.process (buffer);
        benchmark::ClobberMemory();
        ++blocksIntoRun;
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}
BENCHMARK (BM_ProcessBlockDuringRun);

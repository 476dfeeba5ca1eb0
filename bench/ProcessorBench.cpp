// The whole PluginProcessor::processBlock (stereo, 48 kHz, 512-sample blocks),
// idle and during a haltdrift, beside a plain copy of the same block. Each
// processor figure also carries "x_copy": its CPU time per block divided by
// the plain copy's.

#include <benchmark/benchmark.h>

#include "processor/PluginProcessor.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <memory>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    constexpr int numChannels = 2;

    double threadCpuSeconds()
    {
        timespec now {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double> (now.tv_sec) + static_cast<double> (now.tv_nsec) * 1.0e-9;
    }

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

    // CPU seconds per plain copy of one block, the best of a few batches.
    double plainCopySecondsPerBlock()
    {
        static const double seconds = []
        {
            const auto source = makeNoiseBlock();
            juce::AudioBuffer<float> destination (numChannels, blockSize);
            constexpr int batch = 200000;
            auto best = 1.0e9;

            for (int round = 0; round < 5; ++round)
            {
                const auto start = threadCpuSeconds();
                for (int i = 0; i < batch; ++i)
                {
                    copyBlock (source, destination);
                    benchmark::DoNotOptimize (destination.getReadPointer (0));
                    benchmark::ClobberMemory();
                }
                best = std::min (best, (threadCpuSeconds() - start) / batch);
            }
            return best;
        }();
        return seconds;
    }

    // The processor writes its settings file under HOME: point HOME at a
    // temporary folder for the life of the program, never at the user's files.
    struct PrivateHome
    {
        PrivateHome()
        {
            folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                         .getNonexistentChildFile ("kh-bench-home", {}, false);
            folder.createDirectory();
            ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
        }

        ~PrivateHome() { folder.deleteRecursively(); }

        juce::File folder;
    };

    void usePrivateHome()
    {
        static PrivateHome home;
    }

    struct PreparedProcessor
    {
        PreparedProcessor()
        {
            processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
            processor.prepareToPlay (sampleRate, blockSize);
        }

        void process (juce::AudioBuffer<float>& buffer) { processor.processBlock (buffer, midi); }

        void setTrigger (bool on) { processor.spinTriggerParameter->setValueNotifyingHost (on ? 1.0f : 0.0f); }

        juce::ScopedJuceInitialiser_GUI juce;
        bool hasPrivateHome = (usePrivateHome(), true);
        PluginProcessor processor;
        juce::MidiBuffer midi;
    };

    void reportAgainstCopy (benchmark::State& state, double cpuSecondsOfLoop)
    {
        const auto perBlock = cpuSecondsOfLoop / static_cast<double> (state.iterations());
        state.counters["x_copy"] = perBlock / plainCopySecondsPerBlock();
        state.SetItemsProcessed (state.iterations() * blockSize);
    }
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
    plainCopySecondsPerBlock();
    const auto start = threadCpuSeconds();

    for (auto _ : state)
    {
        prepared.process (buffer); // idle: the block passes through unchanged
        benchmark::ClobberMemory();
    }

    reportAgainstCopy (state, threadCpuSeconds() - start);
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

    plainCopySecondsPerBlock();
    prepared.setTrigger (true);
    int blocksIntoRun = 0;
    const auto start = threadCpuSeconds();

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

    reportAgainstCopy (state, threadCpuSeconds() - start);
}
BENCHMARK (BM_ProcessBlockDuringRun);

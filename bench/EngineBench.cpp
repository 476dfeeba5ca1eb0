// Cost of the haltdrift engines per sample, stereo at 48 kHz in blocks of 512, during a
// run and idle, next to a plain copy of the same buffer.
//
// plainCopyIntoRing is a second reference: the same copy, but into consecutive places of a
// ring as large as an engine's history (18 MB per channel at 48 kHz), which is what an idle
// engine has to do and what no cache holds.
//
// Counters (from the thread's CPU time, so other load on the machine counts less):
//   ns_per_sample  time per stereo sample frame, in nanoseconds
//   x_realtime     seconds of audio processed per second on one core
//   x_copy         time relative to the plain copy of the same block (measured once, up front)

#include "engines/EngineHost.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>

namespace
{
constexpr float sampleRate = 48000.0f;
constexpr int channels = 2;
constexpr int blockSize = 512;

juce::AudioBuffer<float> makeSource()
{
    juce::AudioBuffer<float> source;
    source.setSize (channels, blockSize);
    for (int c = 0; c < channels; ++c)
        for (int s = 0; s < blockSize; ++s)
            source.setSample (c, s, 0.5f * std::sin (0.0287f * static_cast<float> (s) + static_cast<float> (c)));
    return source;
}

void copyBlock (const juce::AudioBuffer<float>& from, juce::AudioBuffer<float>& to)
{
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::copy (to.getWritePointer (c), from.getReadPointer (c), blockSize);
}

double threadNanoseconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double> (now.tv_sec) * 1.0e9 + static_cast<double> (now.tv_nsec);
}

double nanosecondsSince (double start)
{
    return threadNanoseconds() - start;
}

// The baseline: copying one block, per sample frame.
double plainCopyNanosecondsPerSample()
{
    static const double measured = []
    {
        const auto source = makeSource();
        auto target = makeSource();
        constexpr int rounds = 2000000;
        const auto start = threadNanoseconds();
        for (int i = 0; i < rounds; ++i)
        {
            copyBlock (source, target);
            benchmark::DoNotOptimize (target.getReadPointer (0));
            benchmark::ClobberMemory();
        }
        return nanosecondsSince (start) / (static_cast<double> (rounds) * blockSize);
    }();
    return measured;
}

void reportCounters (benchmark::State& state, double nanoseconds)
{
    const auto samples = static_cast<double> (state.iterations()) * blockSize;
    const double perSample = nanoseconds / samples;
    state.counters["ns_per_sample"] = perSample;
    state.counters["x_realtime"] = 1.0e9 / (perSample * sampleRate);
    state.counters["x_copy"] = perSample / plainCopyNanosecondsPerSample();
}

std::unique_ptr<EngineHost> makeHost (EngineType type)
{
    auto host = std::make_unique<EngineHost>();
    host->requestEngineType (type);
    host->prepare (sampleRate, channels, blockSize);
    host->setCurve (0, 0, 33, 20, 66, 80, 100, 100);
    host->setShouldFadeOut (true);
    host->setSpinMode (1);
    return host;
}

void plainCopy (benchmark::State& state)
{
    const auto source = makeSource();
    auto target = makeSource();
    const auto start = threadNanoseconds();
    for (auto _ : state)
    {
        copyBlock (source, target);
        benchmark::DoNotOptimize (target.getReadPointer (0));
        benchmark::ClobberMemory();
    }
    reportCounters (state, nanosecondsSince (start));
}

void plainCopyIntoRing (benchmark::State& state)
{
    const auto source = makeSource();
    const int ringLength = static_cast<int> (std::ceil (12.0f * sampleRate * 8.0f)) + 8;
    juce::AudioBuffer<float> ring;
    ring.setSize (channels, ringLength);
    ring.clear();
    int writeIndex = 0;

    const auto start = threadNanoseconds();
    for (auto _ : state)
    {
        if (writeIndex + blockSize > ringLength)
            writeIndex = 0;
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::copy (ring.getWritePointer (c, writeIndex), source.getReadPointer (c), blockSize);
        writeIndex += blockSize;
        benchmark::ClobberMemory();
    }
    reportCounters (state, nanosecondsSince (start));
}

// A run that never ends: it starts again whenever it reaches the end of the curve.
void engineRun (benchmark::State& state, EngineType type)
{
    juce::ScopedNoDenormals noDenormals;
    auto host = makeHost (type);
    const auto source = makeSource();
    auto buffer = makeSource();
    host->setSpinning (true);
    auto* engine = host->getCurrentEngine();

    const auto start = threadNanoseconds();
    for (auto _ : state)
    {
        copyBlock (source, buffer);
        host->process (buffer);
        if (engine->spinPosition >= engine->spinLength)
            engine->startSpin();
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    reportCounters (state, nanosecondsSince (start));
}

void engineIdle (benchmark::State& state, EngineType type)
{
    juce::ScopedNoDenormals noDenormals;
    auto host = makeHost (type);
    auto buffer = makeSource();

    const auto start = threadNanoseconds();
    for (auto _ : state)
    {
        host->process (buffer);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }
    reportCounters (state, nanosecondsSince (start));
}
} // namespace

BENCHMARK (plainCopy);
BENCHMARK (plainCopyIntoRing);
BENCHMARK_CAPTURE (engineRun, Studio, EngineType::Studio);
BENCHMARK_CAPTURE (engineRun, Classic, EngineType::Classic);
BENCHMARK_CAPTURE (engineRun, Mechanical, EngineType::Mechanical);
BENCHMARK_CAPTURE (engineRun, Dirty, EngineType::Dirty);
BENCHMARK_CAPTURE (engineIdle, Studio, EngineType::Studio);
BENCHMARK_CAPTURE (engineIdle, Classic, EngineType::Classic);
BENCHMARK_CAPTURE (engineIdle, Mechanical, EngineType::Mechanical);
BENCHMARK_CAPTURE (engineIdle, Dirty, EngineType::Dirty);


// KeltoHaltdriftSpeedTable: what the engines cost and how clean they are, beside libsamplerate
// and beside a plain copy into a ring, printed as the Markdown tables of README.md.
//
// Cost: per repetition, every contender plays the same thing back to back (one whole 10 s run of
// the default curve at 48 kHz in stereo, in blocks of the given size; libsamplerate follows the
// engine's speed block by block), and every ratio is taken within that repetition. The figures
// are medians over the repetitions, with the lowest and highest in brackets. Times are the
// thread's CPU time, so time spent descheduled on a busy machine does not count.
//
// KeltoHaltdriftSpeedTable [--repetitions N]

#include "ScratchHome.h"
#include "EngineRunner.h"
#include "RingCopier.h"
#include "SamplerateRunner.h"
#include "ToneQuality.h"
#include "processor/PluginProcessor.h"

#include <samplerate.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace
{
// The reference size 512 is measured in every repetition whether or not it is listed here. Every
// size listed here must also appear in the printed tables.
const int runBlockSizes[] = { 1, 16, 64, 512, 2048 };
const int idleBlockSizes[] = { 32, 512 };
constexpr int referenceBlockSize = 512;
// Sixty seconds at 48 kHz, which is 2,880,000 frames per idle measurement.
constexpr int idleFrames = 60 * 48000;

struct EngineName
{
    EngineType type;
    const char* name;
};
// These names key the engines map and every table. "Studio" must be among them, because main and
// measureRuns look it up.
const EngineName engineNames[] = {
    { EngineType::Studio, "Studio" },
    { EngineType::Classic, "Classic" },
    { EngineType::Mechanical, "Mechanical" },
    { EngineType::Dirty, "Dirty" },
};

double threadNanoseconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double> (now.tv_sec) * 1.0e9 + static_cast<double> (now.tv_nsec);
}

// CPU nanoseconds per frame of `play`, which returns the frames it played.
double nanosecondsPerFrame (const std::function<int()>& play)
{
    const double start = threadNanoseconds();
    const int frames = play();
    // The total thread CPU time of the call, divided by the frames it reports.
    return (threadNanoseconds() - start) / frames;
}

// The figures of one quantity, one per repetition.
struct Samples
{
    std::vector<double> values;

    void add (double value) { values.push_back (value); }

    std::string summary (const char* format) const
    {
        auto sorted = values;
        std::sort (sorted.begin(), sorted.end());
        const size_t n = sorted.size();
        // For example, the values 3, 1, 2 and 4 sort to 1, 2, 3, 4, giving a median of 2.5. Every
        // entry gets one value per repetition, so it is never summarised empty.
        const double median = n % 2 == 1 ? sorted[n / 2] : 0.5 * (sorted[n / 2 - 1] + sorted[n / 2]);
        char text[96];
        // The format "%.2f" becomes "%.2f (%.2f–%.2f)", filled with the median, the lowest and the
        // highest. Output longer than 95 characters is cut off by snprintf.
        const std::string f = std::string (format) + " (" + format + "–" + format + ")";
        std::snprintf (text, sizeof (text), f.c_str(), median, sorted.front(), sorted.back());
        return text;
    }
};

std::string cpuDescription()
{
    return juce::SystemStats::getCpuModel().trim().toStdString();
}

double loadAverage()
{
    double load[1] {};
    // getloadavg returns the number of samples it filled, so anything other than 1 is reported as
    // -1.
    return getloadavg (load, 1) == 1 ? load[0] : -1.0;
}

// The whole processBlock of a prepared processor, idle.
struct IdleProcessor
{
    explicit IdleProcessor (int blockSize) : buffer (SourceSignal::channels, blockSize)
    {
        // The rate and block size are set before prepareToPlay. The buffer is then cleared once,
        // so each block processes silence.
        processor.setRateAndBufferSizeDetails (SourceSignal::sampleRate, blockSize);
        processor.prepareToPlay (SourceSignal::sampleRate, blockSize);
        buffer.clear();
    }

    int play (int frames)
    {
        // Runs ceil(frames / blockSize) blocks but reports the requested frame count.
        for (int done = 0; done < frames; done += buffer.getNumSamples())
            processor.processBlock (buffer, midi);
        return frames;
    }

    PluginProcessor processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
};

struct Tables
{
    // [engine][block]: ns per frame and the ratios of one repetition.
    std::map<std::string, std::map<int, Samples>> engineNs, overLinear, overSinc, overRing, overOwn512;
    std::map<int, Samples> ringNs, linearNs, sincNs;
    // [block]: idle costs per block.
    std::map<int, Samples> idleRingNs, idleEngineNs, idleProcessorNs, idleEngineOverRing, idleProcessorOverRing;
};

void measureRuns (const SourceSignal& source, std::map<std::string, EngineRunner>& engines,
                  SamplerateRunner& linear, SamplerateRunner& sinc, RingCopier& ring, Tables& t)
{
    // Holds each engine's cost at the reference size in this repetition, which divides the cost at
    // every other size.
    std::map<std::string, double> ownAt512;

    // The reference size first, so that every other size has its ratio to it.
    std::vector<int> order { referenceBlockSize };
    for (int blockSize : runBlockSizes)
        if (blockSize != referenceBlockSize)
            order.push_back (blockSize);

    for (int blockSize : order)
    {
        // All engines are built with the same curve in EngineRunner, so Studio's rates give the
        // speed profile the libsamplerate runs follow.
        const auto rates = engines.at ("Studio").blockRates (blockSize);
        // The ring copy covers the same length as a run. For example, 938 rates at 512 frames each
        // give 480,256 frames.
        const int runFrames = static_cast<int> (rates.size()) * blockSize;

        const double ringNs = nanosecondsPerFrame ([&]
        {
            for (int done = 0; done < runFrames; done += blockSize)
                ring.copyBlock (source.planar, SourceSignal::wrap (done, blockSize), blockSize);
            return runFrames;
        });
        const double linearNs = nanosecondsPerFrame ([&] { return linear.playRun (rates, blockSize); });
        const double sincNs = nanosecondsPerFrame ([&] { return sinc.playRun (rates, blockSize); });
        t.ringNs[blockSize].add (ringNs);
        t.linearNs[blockSize].add (linearNs);
        t.sincNs[blockSize].add (sincNs);

        for (const auto& e : engineNames)
        {
            auto& runner = engines.at (e.name);
            // Every contender is timed in this repetition, back to back, so the ratios below
            // compare figures taken under the same machine load.
            const double ns = nanosecondsPerFrame ([&] { return runner.playRun (blockSize); });
            if (blockSize == referenceBlockSize)
                ownAt512[e.name] = ns;

            t.engineNs[e.name][blockSize].add (ns);
            t.overLinear[e.name][blockSize].add (ns / linearNs);
            t.overSinc[e.name][blockSize].add (ns / sincNs);
            t.overRing[e.name][blockSize].add (ns / ringNs);
            t.overOwn512[e.name][blockSize].add (ns / ownAt512[e.name]);
        }
    }
}

void measureIdle (const SourceSignal& source, EngineRunner& engine, RingCopier& ring,
                  std::map<int, IdleProcessor>& processors, Tables& t)
{
    for (int blockSize : idleBlockSizes)
    {
        // Copies from frame 0 every time, matching playIdle's reuse of one buffer. Multiplying by
        // blockSize turns ns per frame into ns per block.
        const double ringNs = nanosecondsPerFrame ([&]
        {
            for (int done = 0; done < idleFrames; done += blockSize)
                ring.copyBlock (source.planar, 0, blockSize);
            return idleFrames;
        }) * blockSize;
        // idleEngine was released in main beforehand, so this times only the engine's idle path.
        const double engineNs = nanosecondsPerFrame ([&] { engine.playIdle (blockSize, idleFrames); return idleFrames; }) * blockSize;
        const double processorNs = nanosecondsPerFrame ([&] { return processors.at (blockSize).play (idleFrames); }) * blockSize;

        t.idleRingNs[blockSize].add (ringNs);
        t.idleEngineNs[blockSize].add (engineNs);
        t.idleProcessorNs[blockSize].add (processorNs);
        t.idleEngineOverRing[blockSize].add (engineNs / ringNs);
        t.idleProcessorOverRing[blockSize].add (processorNs / ringNs);
    }
}

void printQuality()
{
    // Tone frequencies in Hz, each paired with a playback speed.
    struct Condition { double toneHz, speed; };
    const Condition conditions[] = { { 1000, 0.5 }, { 1000, 0.13 }, { 5000, 0.5 }, { 5000, 0.13 } };

    std::printf ("\n#### Error against the analytic sine, dB relative to the tone (lower is better)\n\n");
    std::printf ("| | 1 kHz at 0.5 | 1 kHz at 0.13 | 5 kHz at 0.5 | 5 kHz at 0.13 |\n|---|---|---|---|---|\n");

    std::vector<double> speeds;
    for (const auto& e : engineNames)
    {
        std::printf ("| %s%s |", e.name, e.type == EngineType::Dirty ? " (its drive counts as error)" : "");
        for (const auto& c : conditions)
        {
            // Overwritten with the speed the engine really plays, which comes from its curve in
            // single precision.
            double actual = c.speed;
            std::printf (" %.1f |", ToneQuality::engineErrorDb (e.type, c.toneHz, c.speed, actual));
            // Only Studio's speeds are kept, one per condition in the order of conditions, so the
            // peers are measured at those same speeds.
            if (e.type == EngineType::Studio)
                speeds.push_back (actual);
        }
        std::printf ("\n");
    }

    // The peers at exactly the speed the engines play.
    for (const auto& peer : { std::make_pair (SRC_LINEAR, "SRC_LINEAR"), std::make_pair (SRC_SINC_FASTEST, "SRC_SINC_FASTEST") })
    {
        std::printf ("| %s |", peer.second);
        for (size_t i = 0; i < std::size (conditions); ++i)
            std::printf (" %.1f |", ToneQuality::samplerateErrorDb (peer.first, conditions[i].toneHz, speeds[i]));
        std::printf ("\n");
    }
}

void printTables (const Tables& t, int repetitions, double loadBefore, double loadAfter)
{
    // The core count, CPU model and load average before and after are printed so the figures can
    // be read against the machine's state.
    std::printf ("Stereo at 48 kHz, the default curve (a 10 s haltdrift). %d repetitions on %u cores (%s), "
                 "load average %.1f at the start and %.1f at the end. Median (lowest–highest) over the repetitions; "
                 "each ratio is taken within one repetition.\n",
                 repetitions, std::thread::hardware_concurrency(), cpuDescription().c_str(), loadBefore, loadAfter);

    std::printf ("\n#### During a run: the peers, ns per stereo frame\n\n");
    std::printf ("| block | copy into a ring | SRC_LINEAR | SRC_SINC_FASTEST |\n|---|---|---|---|\n");
    for (int blockSize : runBlockSizes)
        std::printf ("| %d | %s | %s | %s |\n", blockSize, t.ringNs.at (blockSize).summary ("%.2f").c_str(),
                     t.linearNs.at (blockSize).summary ("%.1f").c_str(), t.sincNs.at (blockSize).summary ("%.0f").c_str());

    std::printf ("\n#### During a run: the engines\n\n");
    std::printf ("| engine | block | ns per stereo frame | × SRC_LINEAR | × SRC_SINC_FASTEST | × copy into a ring | × its own cost at %d |\n"
                 "|---|---|---|---|---|---|---|\n", referenceBlockSize);
    for (const auto& e : engineNames)
        for (int blockSize : runBlockSizes)
            std::printf ("| %s | %d | %s | %s | %s | %s | %s |\n", e.name, blockSize,
                         t.engineNs.at (e.name).at (blockSize).summary ("%.1f").c_str(),
                         t.overLinear.at (e.name).at (blockSize).summary ("%.2f").c_str(),
                         t.overSinc.at (e.name).at (blockSize).summary ("%.3f").c_str(),
                         t.overRing.at (e.name).at (blockSize).summary ("%.0f").c_str(),
                         t.overOwn512.at (e.name).at (blockSize).summary ("%.2f").c_str());

    std::printf ("\n#### Idle: ns per block\n\n");
    std::printf ("| block | copy into a ring | Studio engine | whole processBlock | engine × copy | processBlock × copy |\n"
                 "|---|---|---|---|---|---|\n");
    for (int blockSize : idleBlockSizes)
        std::printf ("| %d | %s | %s | %s | %s | %s |\n", blockSize,
                     t.idleRingNs.at (blockSize).summary ("%.0f").c_str(), t.idleEngineNs.at (blockSize).summary ("%.0f").c_str(),
                     t.idleProcessorNs.at (blockSize).summary ("%.0f").c_str(),
                     t.idleEngineOverRing.at (blockSize).summary ("%.2f").c_str(),
                     t.idleProcessorOverRing.at (blockSize).summary ("%.2f").c_str());
}
} // namespace

int main (int argc, char** argv)
{
    int repetitions = 7;
    // Only "--repetitions N" is recognised, and a later occurrence overrides an earlier one. A
    // flag with no value after it is ignored, and a value of zero, a negative number or text
    // becomes 1.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string (argv[i]) == "--repetitions")
            repetitions = std::max (1, std::atoi (argv[i + 1]));

    // Set up before JUCE and any processor exist, so the settings and presets they write go to the
    // temporary HOME. The program exits with 1 if that folder cannot be made.
    const ScratchHome home;
    if (! home.isReady())
        return 1;

    juce::ScopedJuceInitialiser_GUI juce;
    // Denormals are flushed for the whole measurement, so decaying signals cannot slow the timed
    // code.
    juce::ScopedNoDenormals noDenormals;

    const SourceSignal source;
    std::map<std::string, EngineRunner> engines;
    for (const auto& e : engineNames)
        engines.try_emplace (e.name, e.type, source);

    // The ring copier gets the same length as the engine's history, so its writes also fall
    // outside the cache.
    const int ringLength = engines.at ("Studio").engine().historyLength;
    RingCopier ring (SourceSignal::channels, ringLength);
    SamplerateRunner linear (SRC_LINEAR, source);
    SamplerateRunner sinc (SRC_SINC_FASTEST, source);

    // A separate Studio engine for the idle figures, released before timing so that the run
    // engines' state stays untouched.
    EngineRunner idleEngine (EngineType::Studio, source);
    idleEngine.stopRun();
    std::map<int, IdleProcessor> processors;
    for (int blockSize : idleBlockSizes)
        processors.try_emplace (blockSize, blockSize);

    const double loadBefore = loadAverage();
    Tables tables;
    for (int r = 0; r < repetitions; ++r)
    {
        // Progress goes to stderr, leaving stdout to hold only the Markdown tables.
        std::fprintf (stderr, "repetition %d of %d\n", r + 1, repetitions);
        measureRuns (source, engines, linear, sinc, ring, tables);
        measureIdle (source, idleEngine, ring, processors, tables);
    }

    printTables (tables, repetitions, loadBefore, loadAverage());
    printQuality();
    return 0;
}

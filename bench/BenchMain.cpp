// The benchmarks' main: JUCE's message manager for the whole run, and a
// scratch HOME, so the settings file and the presets that a processor or an
// editor writes never land in the real user's folders.

#include "ScratchHome.h"

#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    const ScratchHome home;
    if (! home.isReady())
        return 1;

    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    {
        juce::ScopedJuceInitialiser_GUI juce;
        benchmark::RunSpecifiedBenchmarks();
    }

    benchmark::Shutdown();
    return 0;
}

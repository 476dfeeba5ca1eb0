// The built LV2 run by a small host on liblilv, the way a plain LV2 host runs
// it: a sine goes in, the trigger arrives as a patch:Set on the control port,
// and the pitch and level of what comes out are checked along the run against
// the default curve, computed here on its own.

#include "hosts/LilvHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int maxBlockSize = 512;
constexpr double toneHz = 1000.0;
constexpr std::array<float, 2> toneAmplitudes { 0.5f, 0.25f };
constexpr double idleSeconds = 0.25;
constexpr double runSeconds = 10.0;      // the default curve spans the whole 10 s
constexpr double renderSeconds = idleSeconds + runSeconds + 0.3;
constexpr double maxDepthSemitones = 36.0;

// Blocks of changing length, as hosts with bounded block length may send them.
constexpr std::array<int, 4> blockPattern { 512, 256, 384, 100 };

std::string parameterUri (const char* parameterId)
{
    return std::string (KH_LV2_URI) + ":" + parameterId;
}

// The default curve, a cubic Bezier through (0,0) (33,20) (66,80) (100,100) in
// percent (x time, y depth), tabulated densely and read by linear
// interpolation in x.
double defaultCurveDepth (double xPercent)
{
    struct Point { double x, y; };
    static const auto table = []
    {
        constexpr int steps = 20000;
        const auto bezier = [] (double a, double b, double c, double d, double u)
        {
            const auto v = 1.0 - u;
            return v * v * v * a + 3.0 * v * v * u * b + 3.0 * v * u * u * c + u * u * u * d;
        };
        std::vector<Point> points;
        for (int i = 0; i <= steps; ++i)
        {
            const auto u = (double) i / steps;
            points.push_back ({ bezier (0, 33, 66, 100, u), bezier (0, 20, 80, 100, u) });
        }
        return points;
    }();

    const auto x = std::clamp (xPercent, 0.0, 100.0);
    const auto after = std::lower_bound (table.begin(), table.end(), x,
                                         [] (const Point& p, double value) { return p.x < value; });
    if (after == table.begin())
        return after->y;
    const auto before = after - 1;
    const auto span = after->x - before->x;
    return span <= 0.0 ? after->y : before->y + (after->y - before->y) * (x - before->x) / span;
}

// Playback speed at a time into the run: a haltdrift reads the curve forwards,
// a spin-up backwards from its end point.
double expectedRate (double secondsIntoRun, bool isSpinUp)
{
    const auto progress = std::clamp (secondsIntoRun / runSeconds, 0.0, 1.0);
    const auto x = 100.0 * (isSpinUp ? 1.0 - progress : progress);
    const auto semitones = -maxDepthSemitones * defaultCurveDepth (x) / 100.0;
    return std::pow (2.0, semitones / 12.0);
}

double expectedMeanFrequency (double fromSeconds, double toSeconds, bool isSpinUp)
{
    constexpr int steps = 400;
    double sum = 0.0;
    for (int i = 0; i < steps; ++i)
        sum += expectedRate (fromSeconds + (toSeconds - fromSeconds) * (i + 0.5) / steps, isSpinUp);
    return toneHz * sum / steps;
}

struct Tone
{
    double frequency;
    double firstCrossing;   // seconds
    double lastCrossing;
};

// Frequency from the upward zero crossings in [start, end), each placed by
// linear interpolation between the samples around it.
std::optional<Tone> measureTone (const std::vector<float>& samples, long start, long end)
{
    std::vector<double> crossings;
    for (auto i = std::max (start, 1L); i < end; ++i)
        if (samples[(size_t) i - 1] < 0.0f && samples[(size_t) i] >= 0.0f)
        {
            const double a = samples[(size_t) i - 1], b = samples[(size_t) i];
            crossings.push_back ((double) (i - 1) + a / (a - b));
        }
    if (crossings.size() < 3)
        return std::nullopt;

    const auto first = crossings.front() / sampleRate, last = crossings.back() / sampleRate;
    return Tone { (double) (crossings.size() - 1) / (last - first), first, last };
}

double peakLevel (const std::vector<float>& samples, long start, long end)
{
    double sumOfSquares = 0.0;
    for (auto i = start; i < end; ++i)
        sumOfSquares += (double) samples[(size_t) i] * samples[(size_t) i];
    return std::sqrt (2.0 * sumOfSquares / (double) (end - start));
}

struct Render
{
    std::array<std::vector<float>, 2> input, output;
    long runStart = -1;   // first sample of the block that carried the trigger
};

Render renderThroughLilv (int mode)
{
    std::string error;
    auto host = LilvHost::load (KH_LV2_BUNDLE, KH_LV2_URI, sampleRate, maxBlockSize, error);
    Render render;
    if (host == nullptr)
    {
        ADD_FAILURE() << error;
        return render;
    }
    EXPECT_EQ (host->getNumAudioInputs(), 2);
    EXPECT_EQ (host->getNumAudioOutputs(), 2);

    const auto numSamples = (long) std::lround (renderSeconds * sampleRate);
    for (size_t c = 0; c < 2; ++c)
    {
        render.input[c].resize ((size_t) numSamples);
        render.output[c].assign ((size_t) numSamples, 0.0f);
        for (long i = 0; i < numSamples; ++i)
            render.input[c][(size_t) i] = toneAmplitudes[c] * (float) std::sin (2.0 * M_PI * toneHz * (double) i / sampleRate);
    }

    // The mode goes first, in a block of its own: a mode change in the block
    // of the trigger would mirror the run that the trigger starts.
    host->setParameter (parameterUri ("Haltdrift_haltdriftMode"), (float) mode);

    const auto triggerSample = (long) std::lround (idleSeconds * sampleRate);
    long position = 0;
    for (size_t block = 0; position < numSamples; ++block)
    {
        const auto length = (int) std::min<long> (blockPattern[block % blockPattern.size()], numSamples - position);
        if (render.runStart < 0 && position >= triggerSample)
        {
            host->setParameter (parameterUri ("Haltdrift_isSpinningDown"), 1.0f);
            render.runStart = position;
        }
        host->process ({ render.input[0].data() + position, render.input[1].data() + position },
                       { render.output[0].data() + position, render.output[1].data() + position },
                       length);
        position += length;
    }
    return render;
}

long secondsToSample (const Render& render, double secondsIntoRun)
{
    return render.runStart + (long) std::lround (secondsIntoRun * sampleRate);
}

// Pitch (in semitones from the input tone) and level in a 0.2 s window around
// each time, on both channels.
void expectPitchAndLevelAlongRun (const Render& render, bool isSpinUp, const std::vector<double>& times)
{
    for (const auto centre : times)
    {
        for (size_t c = 0; c < 2; ++c)
        {
            SCOPED_TRACE ("channel " + std::to_string (c) + ", " + std::to_string (centre) + " s into the run");
            const auto from = secondsToSample (render, centre - 0.1), to = secondsToSample (render, centre + 0.1);

            const auto tone = measureTone (render.output[c], from, to);
            ASSERT_TRUE (tone.has_value()) << "no tone in the output";
            const auto runStartSeconds = (double) render.runStart / sampleRate;
            const auto expected = expectedMeanFrequency (tone->firstCrossing - runStartSeconds,
                                                         tone->lastCrossing - runStartSeconds, isSpinUp);
            EXPECT_NEAR (12.0 * std::log2 (tone->frequency / toneHz), 12.0 * std::log2 (expected / toneHz), 0.1);

            // A haltdrift with the fade-out on (the default) falls linearly to
            // silence over the whole run; a spin-up keeps its level.
            const auto expectedGain = isSpinUp ? 1.0 : 1.0 - centre / runSeconds;
            EXPECT_NEAR (peakLevel (render.output[c], from, to) / toneAmplitudes[c], expectedGain, 0.01);
        }
    }
}

float maxDifference (const std::vector<float>& a, const std::vector<float>& b, long from, long to)
{
    float result = 0.0f;
    for (auto i = from; i < to; ++i)
        result = std::max (result, std::abs (a[(size_t) i] - b[(size_t) i]));
    return result;
}

float maxLevel (const std::vector<float>& samples, long from, long to)
{
    float result = 0.0f;
    for (auto i = from; i < to; ++i)
        result = std::max (result, std::abs (samples[(size_t) i]));
    return result;
}
} // namespace

TEST (LilvHost, HaltdriftFollowsTheDefaultCurveAndFadesToSilence)
{
    const auto render = renderThroughLilv (1);
    ASSERT_GE (render.runStart, 0);

    for (size_t c = 0; c < 2; ++c)
        EXPECT_EQ (maxDifference (render.output[c], render.input[c], 0, render.runStart), 0.0f)
            << "before the trigger the input must pass unchanged (channel " << c << ")";

    expectPitchAndLevelAlongRun (render, false, { 0.5, 2.0, 4.0, 5.0, 6.0, 8.0, 9.5 });

    // Past the end of the curve the haltdrift stays silent while the trigger is on.
    const auto end = (long) render.output[0].size();
    for (size_t c = 0; c < 2; ++c)
        EXPECT_LT (maxLevel (render.output[c], secondsToSample (render, runSeconds) + maxBlockSize, end), 1.0e-6f)
            << "channel " << c;
}

TEST (LilvHost, SpinUpRisesFromThreeOctavesDownBackToTheInput)
{
    const auto render = renderThroughLilv (2);
    ASSERT_GE (render.runStart, 0);

    // The blend into the live input covers the last 0.9 s, so check before it.
    expectPitchAndLevelAlongRun (render, true, { 0.5, 2.0, 4.0, 5.0, 6.0, 8.0 });

    // A finished spin-up is the live input again.
    const auto end = (long) render.output[0].size();
    for (size_t c = 0; c < 2; ++c)
        EXPECT_LT (maxDifference (render.output[c], render.input[c],
                                  secondsToSample (render, runSeconds) + maxBlockSize, end), 1.0e-6f)
            << "channel " << c;
}

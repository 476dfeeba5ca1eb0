#include "ToneQuality.h"

#include "engines/EngineHost.h"

#include <samplerate.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr double amplitude = 0.5;
constexpr int settleFrames = 8192;   // left out: the converters' start
constexpr int measuredFrames = 32768;
constexpr double twoPi = 6.283185307179586;

double toneAt (double toneHz, double n)
{
    return amplitude * std::sin (twoPi * toneHz * n / sampleRate);
}

// The RMS level of the error over the measured frames, relative to the tone's.
double levelDb (double errorSquares)
{
    const double errorRms = std::sqrt (errorSquares / measuredFrames);
    return 20.0 * std::log10 (errorRms / (amplitude / std::sqrt (2.0)));
}

// The RMS error of `output` against amplitude * sin (w n + phase), with the phase fitted by
// least squares (output ~ a sin (w n) + b cos (w n), phase = atan2 (b, a)), in dB relative to
// the tone's RMS.
double errorDb (const std::vector<double>& output, double outputToneHz)
{
    const double w = twoPi * outputToneHz / sampleRate;
    double ss = 0.0, sc = 0.0, cc = 0.0, ys = 0.0, yc = 0.0;
    for (size_t n = 0; n < output.size(); ++n)
    {
        const double s = std::sin (w * static_cast<double> (n));
        const double c = std::cos (w * static_cast<double> (n));
        ss += s * s;
        sc += s * c;
        cc += c * c;
        ys += output[n] * s;
        yc += output[n] * c;
    }

    const double determinant = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / determinant;
    const double b = (yc * ss - ys * sc) / determinant;
    const double phase = std::atan2 (b, a);

    double errorSquares = 0.0;
    for (size_t n = 0; n < output.size(); ++n)
    {
        const double error = output[n] - amplitude * std::sin (w * static_cast<double> (n) + phase);
        errorSquares += error * error;
    }

    return levelDb (errorSquares);
}
} // namespace

double ToneQuality::engineErrorDb (EngineType type, double toneHz, double speed, double& actualSpeed)
{
    // A flat curve at the depth whose pitch drop gives the speed; no fade during the window.
    const auto depth = static_cast<float> (-12.0 * std::log2 (speed) / 36.0 * 100.0);
    EngineHost host;
    host.requestEngineType (type);
    host.prepare (static_cast<float> (sampleRate), 1, 512);
    host.setCurve (0, depth, 33, depth, 66, depth, 100, depth);
    host.setShouldFadeOut (false);
    const auto& engine = *host.getCurrentEngine();
    actualSpeed = engine.evaluateCurve (0.5f).rate;

    // One sample per block, so that the read head's position is seen for every sample. Input
    // sample n lands at ring index n (the ring is far longer than the test), so the read head's
    // position is the instant of the input that it reads.
    juce::AudioBuffer<float> buffer (1, 1);
    long long n = 0;
    const auto playSample = [&]
    {
        buffer.setSample (0, 0, static_cast<float> (toneAt (toneHz, static_cast<double> (n++))));
        host.process (buffer);
        return static_cast<double> (buffer.getSample (0, 0));
    };

    while (n < 8192)
        playSample(); // history before the run
    host.setSpinning (true);

    double errorSquares = 0.0;
    for (int k = 0; k < settleFrames + measuredFrames; ++k)
    {
        const double instant = engine.readPosition;
        const double error = playSample() - toneAt (toneHz, instant);
        if (k >= settleFrames)
            errorSquares += error * error;
    }

    return levelDb (errorSquares);
}

double ToneQuality::samplerateErrorDb (int converterType, double toneHz, double speed)
{
    const int inputFrames = static_cast<int> ((settleFrames + measuredFrames) * speed) + 4096;
    std::vector<float> input (static_cast<size_t> (inputFrames));
    for (int n = 0; n < inputFrames; ++n)
        input[static_cast<size_t> (n)] = static_cast<float> (toneAt (toneHz, n));

    std::vector<float> converted (static_cast<size_t> (settleFrames + measuredFrames));
    SRC_DATA data {};
    data.data_in = input.data();
    data.input_frames = inputFrames;
    data.data_out = converted.data();
    data.output_frames = static_cast<long> (converted.size());
    data.src_ratio = 1.0 / speed;
    if (src_simple (&data, converterType, 1) != 0 || data.output_frames_gen < static_cast<long> (converted.size()))
        return std::nan ("");

    const std::vector<double> output (converted.begin() + settleFrames, converted.end());
    return errorDb (output, toneHz * speed);
}

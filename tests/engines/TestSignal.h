#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

// A sine that continues across blocks: sample n (counted from the first block) of
// channel c is amplitude * sin(2 pi f n / rate + c), so the channels differ.
struct TestSine
{
    double amplitude = 0.5;
    double frequency = 220.0;
    double sampleRate = 44100.0;

    double at (double n, int channel = 0) const
    {
        return amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * frequency * n / sampleRate + channel);
    }

    void fill (juce::AudioBuffer<float>& buffer, long long firstSample) const
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int s = 0; s < buffer.getNumSamples(); ++s)
                buffer.setSample (c, s, static_cast<float> (at (static_cast<double> (firstSample + s), c)));
    }
};

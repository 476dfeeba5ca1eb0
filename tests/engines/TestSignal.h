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

// Feeds consecutive blocks of a TestSine through anything with process (AudioBuffer&),
// such as an EngineHost. The buffer is sized once, up front, so feeding blocks of up to
// 8192 samples allocates nothing.
template <typename Target>
struct SineFeeder
{
    explicit SineFeeder (Target& targetToFeed, int numChannels = 2) : target (targetToFeed)
    {
        buffer.setSize (numChannels, 8192);
    }

    void blocks (int count, int blockSize = 512)
    {
        for (int b = 0; b < count; ++b)
        {
            buffer.setSize (buffer.getNumChannels(), blockSize, false, false, true);
            sine.fill (buffer, sampleCounter);
            target.process (buffer);
            sampleCounter += blockSize;
        }
    }

    Target& target;
    TestSine sine;
    juce::AudioBuffer<float> buffer;
    long long sampleCounter = 0;
};

#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// The input every contender reads: 12 s of stereo noise at 48 kHz, planar for the engines and
// interleaved for libsamplerate, so neither pays for a conversion.
struct SourceSignal
{
    static constexpr double sampleRate = 48000.0;
    static constexpr int channels = 2;
    static constexpr int length = 12 * 48000;

    SourceSignal()
    {
        planar.setSize (channels, length);
        interleaved.resize (static_cast<size_t> (channels * length));
        juce::Random random (1234);

        for (int s = 0; s < length; ++s)
            for (int c = 0; c < channels; ++c)
            {
                const float value = random.nextFloat() - 0.5f;
                planar.setSample (c, s, value);
                interleaved[static_cast<size_t> (s * channels + c)] = value;
            }
    }

    // Where a read of `count` frames from `position` can start without running off the end.
    static int wrap (int position, int count) { return position + count > length ? 0 : position; }

    juce::AudioBuffer<float> planar;
    std::vector<float> interleaved;
};

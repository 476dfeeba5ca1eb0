#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The least an engine does with a block: copy it into consecutive places of a ring as long as
// an engine's history (several megabytes per channel, which no cache holds).
class RingCopier
{
public:
    RingCopier (int channels, int ringLength)
    {
        ring.setSize (channels, ringLength);
        // Written once, as an engine's prepare clears its ring, so no page is new when timed.
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::clear (ring.getWritePointer (c), ringLength);
    }

    void copyBlock (const juce::AudioBuffer<float>& source, int sourcePosition, int blockSize)
    {
        if (writeIndex + blockSize > ring.getNumSamples())
            writeIndex = 0;
        for (int c = 0; c < ring.getNumChannels(); ++c)
            juce::FloatVectorOperations::copy (ring.getWritePointer (c, writeIndex), source.getReadPointer (c, sourcePosition), blockSize);
        writeIndex += blockSize;
    }

private:
    juce::AudioBuffer<float> ring;
    int writeIndex = 0;
};

// libFuzzer target: any bytes given to setStateInformation must leave the
// processor working, and whatever it then saves must restore to the same bytes.

#include "processor/PluginProcessor.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace
{
    constexpr double sampleRate = 44100.0;
    constexpr int blockSize = 64;

    // One processor, prepared once, is kept for the whole run, so the state left by one input is
    // where the next input starts.
    struct FuzzHost
    {
        FuzzHost()
        {
            processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
            processor.prepareToPlay (sampleRate, blockSize);
        }

        // Feeds the same fixed sine into both channels, then aborts on any NaN or infinite output
        // sample.
        void renderBlock()
        {
            for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (channel, i, std::sin (0.05f * static_cast<float> (i + channel)));

            processor.processBlock (buffer, midi);

            for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                for (int i = 0; i < blockSize; ++i)
                    if (! std::isfinite (buffer.getSample (channel, i)))
                        std::abort();
        }

        // Declared before the processor, so JUCE is set up before the processor is built and torn
        // down after it is destroyed.
        juce::ScopedJuceInitialiser_GUI juce;   // this thread becomes the message thread
        PluginProcessor processor;
        juce::AudioBuffer<float> buffer { 2, blockSize };
        juce::MidiBuffer midi;
    };

    FuzzHost& host()
    {
        // Built on the first call only; every later input reuses it.
        static FuzzHost instance;
        return instance;
    }

    juce::MemoryBlock save (PluginProcessor& processor)
    {
        juce::MemoryBlock blob;
        processor.getStateInformation (blob);
        return blob;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // The size is cast to int below, so larger inputs are skipped.
    if (size > static_cast<std::size_t> (std::numeric_limits<int>::max()))
        return 0;

    auto& fuzzHost = host();
    auto& processor = fuzzHost.processor;

    processor.setStateInformation (data, static_cast<int> (size));
    fuzzHost.renderBlock();

    // Save, restore that save, save again: both saves must hold the same bytes.
    const auto first = save (processor);
    processor.setStateInformation (first.getData(), static_cast<int> (first.getSize()));
    const auto second = save (processor);

    if (first != second)
        std::abort();

    // The processor must still render after restoring its own save.
    fuzzHost.renderBlock();
    return 0;
}

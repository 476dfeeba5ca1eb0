/*
 * Plays a PluginProcessor through juce::AudioProcessorPlayer as the Standalone app does, on a
 * sound card that never runs by itself, so the test decides when each audio callback happens by
 * calling playBlocks. The constructor starts the device on the player and then hands it the
 * processor; the destructor takes the processor away before stopping the device. Each block fills
 * both input channels with the same sine, numbered from a sample counter that persists between
 * calls, so the tone runs on without a break from one block and one call to the next.
 */
#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

#include "processor/PluginProcessor.h"

#include <cmath>
#include <memory>
#include <vector>

// The Standalone app's audio arrangement: a processor made as the Standalone
// makes it, played by JUCE's own AudioProcessorPlayer, which gives the
// processor a play head of its own for each callback (a sample clock, no
// transport). Only the sound card is a stand-in, clocked by the test.
class StandalonePlayer
{
public:
    // Marks only this one processor as Standalone: its constructor sees wrapperType_Standalone,
    // and the type is put back to Undefined at once so that processors made later elsewhere in the
    // test process are not marked too.
    static std::unique_ptr<PluginProcessor> makeStandaloneProcessor()
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
        auto processor = std::make_unique<PluginProcessor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        return processor;
    }

    // Starts the device and hands the processor to the player, in the
    // Standalone's order; the player prepares the processor.
    StandalonePlayer (juce::AudioProcessor& processor, double sampleRate, int blockSize)
        : device (sampleRate, blockSize),
          inputs (numChannels, std::vector<float> (static_cast<size_t> (blockSize))),
          outputs (numChannels, std::vector<float> (static_cast<size_t> (blockSize)))
    {
        // The player learns the device's rate and block size here, before it has a processor, so
        // setProcessor can prepare the processor with them.
        player.audioDeviceAboutToStart (&device);
        player.setProcessor (&processor);
    }

    ~StandalonePlayer()
    {
        // The player lets go of the processor, which the caller owns, before it hears that the
        // device has stopped.
        player.setProcessor (nullptr);
        player.audioDeviceStopped();
    }

    // The sound card's callbacks: a quiet 440 Hz tone in, the processor's output out.
    void playBlocks (int numBlocks)
    {
        for (int b = 0; b < numBlocks; ++b)
        {
            for (auto& channel : inputs)
                for (size_t i = 0; i < channel.size(); ++i)
                    channel[i] = 0.1f * static_cast<float> (std::sin (phaseStep * static_cast<double> (samplesPlayed + static_cast<juce::int64> (i))));

            const float* in[numChannels] = { inputs[0].data(), inputs[1].data() };
            float* out[numChannels] = { outputs[0].data(), outputs[1].data() };
            // The block length is always the device's fixed block size, which equals the length of
            // every input and output vector; the empty context gives no host time stamp.
            player.audioDeviceIOCallbackWithContext (in, numChannels, out, numChannels,
                                                     device.getCurrentBufferSizeSamples(), {});
            samplesPlayed += device.getCurrentBufferSizeSamples();
        }
    }

private:
    static constexpr int numChannels = 2;

    // Offers exactly one rate and one block size and always reports itself open and playing, while
    // start and stop do nothing: audio flows only when playBlocks calls the player.
    class ClockedDevice final : public juce::AudioIODevice
    {
    public:
        ClockedDevice (double rate, int block) : juce::AudioIODevice ("Test sound card", "Test"), sampleRate (rate), blockSize (block) {}

        juce::StringArray getOutputChannelNames() override                      { return { "Left", "Right" }; }
        juce::StringArray getInputChannelNames() override                       { return { "Left", "Right" }; }
        juce::Array<double> getAvailableSampleRates() override                  { return { sampleRate }; }
        juce::Array<int> getAvailableBufferSizes() override                     { return { blockSize }; }
        int getDefaultBufferSize() override                                     { return blockSize; }
        juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
        void close() override                                                   {}
        bool isOpen() override                                                  { return true; }
        void start (juce::AudioIODeviceCallback*) override                      {}
        void stop() override                                                    {}
        bool isPlaying() override                                               { return true; }
        juce::String getLastError() override                                    { return {}; }
        int getCurrentBufferSizeSamples() override                              { return blockSize; }
        double getCurrentSampleRate() override                                  { return sampleRate; }
        int getCurrentBitDepth() override                                       { return 32; }
        // (1 << 2) - 1 is 3: bits 0 and 1 set, both channels active.
        juce::BigInteger getActiveOutputChannels() const override               { return (1 << numChannels) - 1; }
        juce::BigInteger getActiveInputChannels() const override                { return (1 << numChannels) - 1; }
        int getOutputLatencyInSamples() override                                { return 0; }
        int getInputLatencyInSamples() override                                 { return 0; }

    private:
        double sampleRate;
        int blockSize;
    };

    ClockedDevice device;
    juce::AudioProcessorPlayer player;
    std::vector<std::vector<float>> inputs, outputs;
    juce::int64 samplesPlayed = 0;
    // Members are built in declaration order, so device already exists when this reads its rate;
    // declaring it above device would read a device not yet built.
    const double phaseStep = juce::MathConstants<double>::twoPi * 440.0 / device.getCurrentSampleRate();
};

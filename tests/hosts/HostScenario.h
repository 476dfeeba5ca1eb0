#pragma once

// Shared by two executables that must not share a JUCE build: the hosted-plug-in
// tests (JUCE compiled with plug-in hosting) and the reference renderer (the
// plug-in's own shared code with its own JUCE). Everything here is header-only,
// so each executable compiles it against its own JUCE copy and both sides
// render a scenario in exactly the same way.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <optional>

namespace HostScenario
{

// The host parameters are found by their names on both sides: through VST3 the
// parameter ids are hashed, so the name is what a host can rely on.
inline const juce::String triggerParameterName { "Spin Down" };
inline const juce::String modeParameterName    { "Spin Down Mode" };

// "Spin Down Mode" is an int parameter 1..2 (1 haltdrift, 2 spin-up).
inline float normalisedMode (int mode) { return mode >= 2 ? 1.0f : 0.0f; }

// One render: format, block size and length, and the parameter moves that the
// host makes before given blocks. A block index of -1 means "never".
struct Scenario
{
    double sampleRate = 48000.0;
    int blockSize = 512;
    int numBlocks = 0;
    int mode = 1;
    int modeBlock = 0;
    int triggerOnBlock = -1;
    int triggerOffBlock = -1;

    int numSamples() const { return numBlocks * blockSize; }

    juce::StringArray toArguments() const
    {
        return { "--sample-rate", juce::String (sampleRate),
                 "--block-size", juce::String (blockSize),
                 "--blocks", juce::String (numBlocks),
                 "--mode", juce::String (mode),
                 "--mode-block", juce::String (modeBlock),
                 "--trigger-on", juce::String (triggerOnBlock),
                 "--trigger-off", juce::String (triggerOffBlock) };
    }

    static std::optional<Scenario> fromArguments (const juce::StringArray& args)
    {
        auto valueOf = [&args] (const char* key) -> std::optional<juce::String>
        {
            const auto index = args.indexOf (key);
            if (index < 0 || index + 1 >= args.size())
                return std::nullopt;
            return args[index + 1];
        };

        Scenario s;
        const auto rate = valueOf ("--sample-rate"), block = valueOf ("--block-size"),
                   blocks = valueOf ("--blocks"), mode = valueOf ("--mode"),
                   modeBlock = valueOf ("--mode-block"), on = valueOf ("--trigger-on"),
                   off = valueOf ("--trigger-off");
        if (! (rate && block && blocks && mode && modeBlock && on && off))
            return std::nullopt;

        s.sampleRate = rate->getDoubleValue();
        s.blockSize = block->getIntValue();
        s.numBlocks = blocks->getIntValue();
        s.mode = mode->getIntValue();
        s.modeBlock = modeBlock->getIntValue();
        s.triggerOnBlock = on->getIntValue();
        s.triggerOffBlock = off->getIntValue();
        if (s.sampleRate <= 0 || s.blockSize <= 0 || s.numBlocks <= 0)
            return std::nullopt;
        return s;
    }
};

// A transport that is playing from sample 0, as in a DAW during playback.
class PlayingTransport final : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setTimeInSamples (position);
        return info;
    }

    void advance (int numSamples) { position += numSamples; }

private:
    juce::int64 position = 0;
};

// Renders the scenario through any processor whose two host parameters are
// given: the plug-in's own processor in the reference renderer, a hosted
// VST3 or LV2 instance in the tests. The processor must be prepared for the
// scenario's rate and block size; the input has one channel per processor
// channel and at least numSamples() samples.
template <typename Processor, typename Parameter>
juce::AudioBuffer<float> render (Processor& processor, Parameter& trigger, Parameter& mode,
                                 const Scenario& scenario, const juce::AudioBuffer<float>& input)
{
    PlayingTransport transport;
    processor.setPlayHead (&transport);

    const auto numChannels = input.getNumChannels();
    juce::AudioBuffer<float> output (numChannels, scenario.numSamples());
    juce::AudioBuffer<float> block (numChannels, scenario.blockSize);
    juce::MidiBuffer midi;

    for (int b = 0; b < scenario.numBlocks; ++b)
    {
        if (b == scenario.modeBlock)
            mode.setValueNotifyingHost (normalisedMode (scenario.mode));
        if (b == scenario.triggerOnBlock)
            trigger.setValueNotifyingHost (1.0f);
        if (b == scenario.triggerOffBlock)
            trigger.setValueNotifyingHost (0.0f);

        const auto start = b * scenario.blockSize;
        for (int c = 0; c < numChannels; ++c)
            block.copyFrom (c, 0, input, c, start, scenario.blockSize);

        midi.clear();
        processor.processBlock (block, midi);

        for (int c = 0; c < numChannels; ++c)
            output.copyFrom (c, start, block, c, 0, scenario.blockSize);
        transport.advance (scenario.blockSize);
    }

    processor.setPlayHead (nullptr);
    return output;
}

// Audio files between the two executables: "KHAB", channels, samples (int32
// little-endian), then each channel's float samples.
inline bool writeAudio (const juce::File& file, const juce::AudioBuffer<float>& audio)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (! out.openedOk())
        return false;

    out.write ("KHAB", 4);
    out.writeInt (audio.getNumChannels());
    out.writeInt (audio.getNumSamples());
    for (int c = 0; c < audio.getNumChannels(); ++c)
        out.write (audio.getReadPointer (c), sizeof (float) * (size_t) audio.getNumSamples());
    out.flush();
    return out.getStatus().wasOk();
}

inline std::optional<juce::AudioBuffer<float>> readAudio (const juce::File& file)
{
    juce::FileInputStream in (file);
    char magic[4] {};
    if (! in.openedOk() || in.read (magic, 4) != 4 || std::memcmp (magic, "KHAB", 4) != 0)
        return std::nullopt;

    const auto numChannels = in.readInt();
    const auto numSamples = in.readInt();
    const auto expectedBytes = (juce::int64) numChannels * numSamples * (juce::int64) sizeof (float);
    if (numChannels <= 0 || numSamples < 0 || in.getNumBytesRemaining() != expectedBytes)
        return std::nullopt;

    juce::AudioBuffer<float> audio (numChannels, numSamples);
    for (int c = 0; c < numChannels; ++c)
        in.read (audio.getWritePointer (c), (int) sizeof (float) * numSamples);
    return audio;
}

} // namespace HostScenario

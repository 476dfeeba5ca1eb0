// The in-process reference for the hosted-plug-in tests: renders a scenario
// through the plug-in's own PluginProcessor, built from the same shared code
// as the VST3 and LV2 bundles, and writes the result to a file.
//
// This is a separate executable because the hosting tests need JUCE compiled
// with VST3 and LV2 hosting, while the processor's shared code carries its own
// JUCE copy; two JUCE copies cannot be linked into one program. The tests run
// it as a child process for each scenario, so every test stays self-contained.
//
// KeltoHaltdriftReferenceRender <scenario arguments> --input IN --output OUT [--state BLOB]

#include "hosts/HostScenario.h"
#include "processor/PluginProcessor.h"

#include <iostream>

namespace
{
juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& processor, const juce::String& name)
{
    for (auto* parameter : processor.getParameters())
        if (parameter->getName (256) == name)
            return parameter;
    return nullptr;
}

int fail (const juce::String& message)
{
    std::cerr << "KeltoHaltdriftReferenceRender: " << message << std::endl;
    return 1;
}

int renderReference (const juce::StringArray& args)
{
    const auto scenario = HostScenario::Scenario::fromArguments (args);
    const auto inputIndex = args.indexOf ("--input"), outputIndex = args.indexOf ("--output");
    if (! scenario || inputIndex < 0 || outputIndex < 0)
        return fail ("usage: <scenario arguments> --input IN --output OUT [--state BLOB]");

    const auto input = HostScenario::readAudio (juce::File (args[inputIndex + 1]));
    if (! input || input->getNumSamples() < scenario->numSamples())
        return fail ("cannot read the input " + args[inputIndex + 1]);

    PluginProcessor processor;
    auto* trigger = findParameter (processor, HostScenario::triggerParameterName);
    auto* mode = findParameter (processor, HostScenario::modeParameterName);
    if (trigger == nullptr || mode == nullptr)
        return fail ("the processor has no \"" + HostScenario::triggerParameterName + "\" or \""
                     + HostScenario::modeParameterName + "\" parameter");

    // What the plug-in clients do before the first block.
    processor.setRateAndBufferSizeDetails (scenario->sampleRate, scenario->blockSize);
    processor.prepareToPlay (scenario->sampleRate, scenario->blockSize);

    if (const auto stateIndex = args.indexOf ("--state"); stateIndex >= 0)
    {
        juce::MemoryBlock state;
        if (! juce::File (args[stateIndex + 1]).loadFileAsData (state))
            return fail ("cannot read the state " + args[stateIndex + 1]);
        // This thread is the message thread, so the whole state applies at once.
        processor.setStateInformation (state.getData(), (int) state.getSize());
    }

    const auto output = HostScenario::render (processor, *trigger, *mode, *scenario, *input);
    processor.releaseResources();

    if (! HostScenario::writeAudio (juce::File (args[outputIndex + 1]), output))
        return fail ("cannot write " + args[outputIndex + 1]);
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    return renderReference (args);
}

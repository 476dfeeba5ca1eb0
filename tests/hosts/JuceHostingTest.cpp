// The built VST3 and LV2 bundles loaded by JUCE's own plug-in hosting, the way
// a JUCE-based DAW loads them, and compared with the plug-in's processor run
// in-process on the same input.
//
// The in-process reference comes from the KeltoHaltdriftReferenceRender helper
// (ReferenceRender.cpp), started as a child process for each render: this
// executable is built with JUCE's hosting turned on, the processor's shared
// code carries its own JUCE copy, and two JUCE copies cannot live in one
// program. Input, state and result travel through files in a temporary folder
// (HostScenario.h), and both sides render with the same code, so any
// difference comes from the plug-in format layers.

#include "hosts/HostScenario.h"
#include "hosts/HostedPlugin.h"

#include <gtest/gtest.h>

namespace
{
using HostScenario::Scenario;
using Format = HostedPlugin::Format;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

int blocksFor (double seconds) { return (int) std::ceil (seconds * sampleRate / blockSize); }

// Two different signals, so a swapped or duplicated channel shows.
juce::AudioBuffer<float> makeInput (const Scenario& scenario)
{
    juce::AudioBuffer<float> input (2, scenario.numSamples());
    for (int i = 0; i < input.getNumSamples(); ++i)
    {
        const auto t = i / scenario.sampleRate;
        input.setSample (0, i, (float) (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * t)));
        input.setSample (1, i, (float) (0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 997.0 * t)
                                        + 0.1 * std::sin (2.0 * juce::MathConstants<double>::pi * 61.0 * t)));
    }
    return input;
}

// Runs the reference renderer; `pluginState`, when given, is restored into
// the in-process processor before the render.
std::optional<juce::AudioBuffer<float>> renderReference (const Scenario& scenario, const juce::AudioBuffer<float>& input,
                                                         const juce::MemoryBlock* pluginState)
{
    // Under HOME, which is this test process's own temporary folder.
    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                            .getNonexistentChildFile ("reference-render", {}, false);
    folder.createDirectory();
    const auto inputFile = folder.getChildFile ("input.khab"), outputFile = folder.getChildFile ("output.khab"),
               stateFile = folder.getChildFile ("state.bin");

    auto args = juce::StringArray { KH_REFERENCE_RENDER };
    args.addArray (scenario.toArguments());
    args.addArray ({ "--input", inputFile.getFullPathName(), "--output", outputFile.getFullPathName() });
    if (pluginState != nullptr)
    {
        stateFile.replaceWithData (pluginState->getData(), pluginState->getSize());
        args.addArray ({ "--state", stateFile.getFullPathName() });
    }

    std::optional<juce::AudioBuffer<float>> result;
    juce::ChildProcess child;
    if (! HostScenario::writeAudio (inputFile, input))
        ADD_FAILURE() << "cannot write " << inputFile.getFullPathName();
    else if (! child.start (args))
        ADD_FAILURE() << "cannot start " << KH_REFERENCE_RENDER;
    else
    {
        const auto messages = child.readAllProcessOutput();
        if (! child.waitForProcessToFinish (60000) || child.getExitCode() != 0)
            ADD_FAILURE() << "the reference render failed: " << messages;
        else if (! (result = HostScenario::readAudio (outputFile)))
            ADD_FAILURE() << "the reference render wrote no result";
    }

    folder.deleteRecursively();
    return result;
}

// Compares block by block and names the first block that differs.
void expectSameBlocks (const juce::AudioBuffer<float>& expected, const juce::AudioBuffer<float>& actual,
                       const juce::String& what)
{
    ASSERT_EQ (actual.getNumChannels(), expected.getNumChannels()) << what;
    ASSERT_EQ (actual.getNumSamples(), expected.getNumSamples()) << what;

    for (int start = 0; start < expected.getNumSamples(); start += blockSize)
        for (int c = 0; c < expected.getNumChannels(); ++c)
            for (int i = start; i < juce::jmin (start + blockSize, expected.getNumSamples()); ++i)
                if (std::abs (expected.getSample (c, i) - actual.getSample (c, i)) > 1.0e-6f)
                {
                    FAIL() << what << ": block " << start / blockSize << " differs first at channel " << c
                           << ", sample " << i << ": expected " << expected.getSample (c, i)
                           << ", got " << actual.getSample (c, i);
                }
}

float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int from, int to)
{
    float result = 0.0f;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = from; i < to; ++i)
            result = juce::jmax (result, std::abs (a.getSample (c, i) - b.getSample (c, i)));
    return result;
}

struct HostParameters
{
    juce::AudioProcessorParameter* trigger = nullptr;
    juce::AudioProcessorParameter* mode = nullptr;
};

HostParameters findHostParameters (const HostedPlugin& plugin)
{
    return { plugin.findParameter (HostScenario::triggerParameterName),
             plugin.findParameter (HostScenario::modeParameterName) };
}

std::unique_ptr<HostedPlugin> loadPlugin (Format format)
{
    juce::String error;
    auto plugin = HostedPlugin::load (format, sampleRate, blockSize, error);
    if (plugin == nullptr)
        ADD_FAILURE() << "cannot load the " << HostedPlugin::getFormatName (format) << " bundle: " << error;
    return plugin;
}

juce::AudioBuffer<float> renderHosted (HostedPlugin& plugin, const Scenario& scenario, const juce::AudioBuffer<float>& input)
{
    const auto parameters = findHostParameters (plugin);
    if (parameters.trigger == nullptr || parameters.mode == nullptr)
    {
        ADD_FAILURE() << "the hosted plug-in lacks a parameter";
        return {};
    }
    return HostScenario::render (plugin.getInstance(), *parameters.trigger, *parameters.mode, scenario, input);
}

class JuceHosting : public ::testing::TestWithParam<Format>
{
};

std::string formatName (const ::testing::TestParamInfo<Format>& info)
{
    return HostedPlugin::getFormatName (info.param).toStdString();
}
} // namespace

TEST_P (JuceHosting, LoadsAndFindsBothParametersByName)
{
    const auto plugin = loadPlugin (GetParam());
    ASSERT_NE (plugin, nullptr);

    auto& instance = plugin->getInstance();
    EXPECT_EQ (instance.getName(), "Kelto Haltdrift");
    EXPECT_EQ (instance.getTotalNumInputChannels(), 2);
    EXPECT_EQ (instance.getTotalNumOutputChannels(), 2);

    const auto parameters = findHostParameters (*plugin);
    ASSERT_NE (parameters.trigger, nullptr) << "no \"Spin Down\" parameter";
    ASSERT_NE (parameters.mode, nullptr) << "no \"Spin Down Mode\" parameter";
    EXPECT_EQ (parameters.trigger->getDefaultValue(), 0.0f) << "the trigger starts off";
    EXPECT_EQ (parameters.mode->getDefaultValue(), 0.0f) << "the mode starts at 1, a haltdrift";
    EXPECT_EQ (parameters.trigger->getValue(), 0.0f);
    EXPECT_EQ (parameters.mode->getValue(), 0.0f);
}

// A haltdrift released in the middle of its run (the 2048-sample crossfade
// back to the input), and a spin-up played to its end and then released.
TEST_P (JuceHosting, HaltdriftAndSpinUpMatchTheInProcessProcessorBlockForBlock)
{
    struct Case { const char* name; int mode; int triggerOffBlock; };
    const Case cases[] { { "haltdrift released after 4 s", 1, blocksFor (4.0) },
                         { "spin-up played to its end", 2, blocksFor (10.3) } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Scenario scenario;
        scenario.sampleRate = sampleRate;
        scenario.blockSize = blockSize;
        scenario.mode = c.mode;
        scenario.modeBlock = 0;
        scenario.triggerOnBlock = 8;
        scenario.triggerOffBlock = c.triggerOffBlock;
        scenario.numBlocks = c.triggerOffBlock + blocksFor (0.2);

        const auto input = makeInput (scenario);
        const auto reference = renderReference (scenario, input, nullptr);
        ASSERT_TRUE (reference.has_value());

        const auto plugin = loadPlugin (GetParam());
        ASSERT_NE (plugin, nullptr);
        const auto hosted = renderHosted (*plugin, scenario, input);
        expectSameBlocks (*reference, hosted, "hosted vs in-process");

        // The comparison only means something if the run changed the sound:
        // untouched before the trigger, changed during the run, the input
        // again once the release is over.
        const auto runStart = scenario.triggerOnBlock * blockSize, releaseEnd = (scenario.triggerOffBlock + 4) * blockSize;
        EXPECT_EQ (maxDifference (hosted, input, 0, runStart), 0.0f);
        EXPECT_GT (maxDifference (hosted, input, runStart, runStart + blocksFor (1.0) * blockSize), 0.1f);
        EXPECT_EQ (maxDifference (hosted, input, releaseEnd, scenario.numSamples()), 0.0f);
    }
}

// A session saved from one instance, after the curve and the fade-out changed
// through the state and the mode through its parameter, restores exactly into
// a second instance: the same blob back, and the same sound as the first
// instance and as the in-process processor given that state.
TEST_P (JuceHosting, SessionSavedInOneInstanceRestoresExactlyInAnother)
{
    struct Case { const char* name; int mode; bool fadeOut; };
    const Case cases[] { { "haltdrift with a steep half-length curve, no fade-out", 1, false },
                         { "spin-up with a steep half-length curve", 2, true } };
    const std::pair<const char*, double> curve[] { { "startPointX", 0.0 }, { "startPointY", 0.0 },
                                                   { "control1X", 10.0 }, { "control1Y", 60.0 },
                                                   { "control2X", 40.0 }, { "control2Y", 95.0 },
                                                   { "endPointX", 50.0 }, { "endPointY", 100.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto first = loadPlugin (GetParam());
        ASSERT_NE (first, nullptr);
        const auto firstParameters = findHostParameters (*first);
        ASSERT_NE (firstParameters.mode, nullptr);

        // The mode through the parameter; a block lets every format deliver it.
        firstParameters.mode->setValueNotifyingHost (HostScenario::normalisedMode (c.mode));
        first->processSilentBlock();

        // The curve and the fade-out through the state.
        const auto defaultSession = first->saveState();
        const auto defaultState = first->extractPluginState (defaultSession);
        ASSERT_TRUE (defaultState.has_value()) << "no plug-in state inside the host's session blob";
        auto xml = juce::AudioProcessor::getXmlFromBinary (defaultState->getData(), (int) defaultState->getSize());
        ASSERT_NE (xml, nullptr);
        auto* internal = xml->getChildByName ("InternalState");
        auto* curveTree = internal != nullptr ? internal->getChildByName ("CurveTree") : nullptr;
        auto* fadeTree = internal != nullptr ? internal->getChildByName ("FadeoutTree") : nullptr;
        ASSERT_TRUE (curveTree != nullptr && fadeTree != nullptr) << xml->toString().toStdString();
        for (const auto& [name, value] : curve)
            curveTree->setAttribute (name, value);
        fadeTree->setAttribute ("shouldFadeOut", c.fadeOut ? "1" : "0");

        juce::MemoryBlock editedState;
        juce::AudioProcessor::copyXmlToBinary (*xml, editedState);
        const auto editedSession = first->withPluginState (defaultSession, editedState);
        ASSERT_TRUE (editedSession.has_value());
        ASSERT_TRUE (first->restoreState (*editedSession));
        ASSERT_TRUE (first->waitForStateChangeNotice())
            << "the plug-in never said that its state changed after a restore";

        // What the first instance saves once it has applied the restore holds
        // the new curve, fade-out and mode.
        const auto saveOfFirst = first->saveStateOnceRestored();
        ASSERT_TRUE (saveOfFirst.has_value()) << "5 s after the restore the plug-in still returned the restored state";
        const auto& savedSession = *saveOfFirst;
        const auto savedState = first->extractPluginState (savedSession);
        ASSERT_TRUE (savedState.has_value());
        const auto saved = juce::AudioProcessor::getXmlFromBinary (savedState->getData(), (int) savedState->getSize());
        ASSERT_NE (saved, nullptr);
        const auto* savedCurve = saved->getChildByName ("InternalState") != nullptr
                                   ? saved->getChildByName ("InternalState")->getChildByName ("CurveTree") : nullptr;
        ASSERT_NE (savedCurve, nullptr) << saved->toString().toStdString();
        for (const auto& [name, value] : curve)
            EXPECT_EQ (savedCurve->getDoubleAttribute (name, -1.0), value) << name;
        EXPECT_EQ (saved->getChildByName ("InternalState")->getChildByName ("FadeoutTree")->getBoolAttribute ("shouldFadeOut"),
                   c.fadeOut);
        const auto* savedMode = saved->getChildByName ("ParameterState") != nullptr
                                  ? saved->getChildByName ("ParameterState")->getChildByName ("HaltdriftModeTree") : nullptr;
        ASSERT_NE (savedMode, nullptr);
        EXPECT_EQ (savedMode->getIntAttribute ("haltdriftMode"), c.mode);

        // The second instance gets the session and, once it has applied it,
        // gives back the very same bytes.
        const auto second = loadPlugin (GetParam());
        ASSERT_NE (second, nullptr);
        ASSERT_TRUE (second->restoreState (savedSession));
        ASSERT_TRUE (second->waitForStateChangeNotice())
            << "the plug-in never said that its state changed after a restore";
        const auto saveOfSecond = second->saveStateOnceRestored();
        ASSERT_TRUE (saveOfSecond.has_value()) << "5 s after the restore the plug-in still returned the restored state";
        EXPECT_EQ (*saveOfSecond, savedSession) << "the restored session is not the saved one";
        EXPECT_EQ (findHostParameters (*second).mode->getValue(), HostScenario::normalisedMode (c.mode));

        // And it sounds the same: both instances and the in-process processor
        // given the saved state. The mode comes from the state (modeBlock -1).
        Scenario scenario;
        scenario.sampleRate = sampleRate;
        scenario.blockSize = blockSize;
        scenario.modeBlock = -1;
        scenario.triggerOnBlock = 2;
        scenario.triggerOffBlock = blocksFor (5.2);
        scenario.numBlocks = scenario.triggerOffBlock + 8;
        const auto input = makeInput (scenario);

        const auto fromFirst = renderHosted (*first, scenario, input);
        const auto fromSecond = renderHosted (*second, scenario, input);
        expectSameBlocks (fromFirst, fromSecond, "second instance vs first");

        const auto reference = renderReference (scenario, input, &*savedState);
        ASSERT_TRUE (reference.has_value());
        expectSameBlocks (*reference, fromSecond, "second instance vs in-process");
    }
}

void PrintTo (Format format, std::ostream* out)
{
    *out << HostedPlugin::getFormatName (format);
}

INSTANTIATE_TEST_SUITE_P (Formats, JuceHosting, ::testing::Values (Format::vst3, Format::lv2), formatName);

/*
 * Checks the multi-line text that getDebugInfoText builds from a processor's model, format,
 * machine and settings. The first test fixes every input and compares the text line by line,
 * matching build date and time by pattern. The other tests change one input at a time, such as
 * prepared format, an audio block or the bus layout, and look for the lines that should follow it.
 */
#include <gtest/gtest.h>

#include "processor/BuildDateText.h"
#include "processor/HiddenText.h"
#include "processor/PluginProcessor.h"
#include "support/StateTestHelpers.h"

#include <regex>

using namespace TestSupport;

namespace
{
    // With no quote characters, addTokens splits on every newline and keeps empty tokens, so the
    // blank lines of the text stay as "" entries.
    juce::StringArray linesOf (const juce::String& text)
    {
        juce::StringArray lines;
        lines.addTokens (text, "\n", {});
        return lines;
    }

    // The lines that depend on the machine and the host, read from JUCE here.
    juce::StringArray expectedMachineLines()
    {
        // These lines are built from the same JUCE calls the processor is expected to use, so the
        // test passes on any machine and in any runner.
        const auto host = juce::File::getSpecialLocation (juce::File::hostApplicationPath);
        return { "OS: " + juce::SystemStats::getOperatingSystemName(),
                 "DAW: " + juce::String (juce::PluginHostType().getHostDescription()),
                 "Host Path: " + host.getFullPathName(),
                 "Host File: " + host.getFileNameWithoutExtension() };
    }

    // Sets every model value the text reports to a known value, so the rest of the text is fixed.
    void setKnownModel (PluginProcessor& processor)
    {
        // The odd values show the float formatting: 59.83828 prints as "59.8383" and 71.15903 as
        // "71.159", six significant digits each.
        processor.curve = makeCurve (0, 0.5f, 59.83828f, 19.94819f, 26.54986f, 59.32642f, 71.15903f, 100);
        processor.fadeout.shouldFadeOut = false;
        processor.preset.presetName = "Classic Vinyl Haltdrift";
        // The mode is an integer parameter over 1..2, so normalised 1.0 selects 2, which the text
        // names "Spinup"; the trigger at 1.0 becomes true and reads "Is Spinning Down: Yes".
        processor.spinModeParameter->setValueNotifyingHost (1.0f);
        processor.spinTriggerParameter->setValueNotifyingHost (1.0f);
    }
}

TEST (PluginProcessorDebugInfo, KnownStateGivesTheExpectedTextLineByLine)
{
    PluginProcessor processor;
    setKnownModel (processor);
    // The client id in the settings comes back as the "Instance:" line.
    processor.settingsManager.setValue (HiddenTexts::settingsKeyClient(), "client-1234");

    const auto machine = expectedMachineLines();
    // Under "-- Manager --" the flag still reads Off: no audio block has run, so the trigger set
    // above has not reached that side yet.
    const juce::StringArray expected {
        "Debug Info: ",
        "",
        "-- Processor --",
        "Built: " + getRelativeBuildDateText(),
        "Application: Kelto Haltdrift",
        "Version: " KH_HIDDEN_VERSION_TEXT,
        "Format: Unknown Format",
        machine[0], machine[1], machine[2], machine[3],
        "Is Audacity: No",
        "Is Non Realtime: No",
        "Channel Layout: Stereo",
        "Sample Rate: 44100",   // JUCE's float text: six significant digits
        "Prepare To Play Samples Per Block: 512",
        "Current Samples In Block: 512",
        "Max Samples Per Block: 512",
        "Input Channels: 2",
        "Output Channels: 2",
        "Processor: " + juce::SystemStats::getCpuVendor(),
        "Architecture: 64",
        "RAM: " + juce::String (juce::SystemStats::getMemorySizeInMegabytes()) + " MB",
        "JUCE: v" + juce::String (JUCE_MAJOR_VERSION) + "." + juce::String (JUCE_MINOR_VERSION) + "." + juce::String (JUCE_BUILDNUMBER),
        "C++: 202002",          // the plug-in is built for the 2020 standard
        "Build Type: Release",
        "Fast Math: No",
        "NaN Detected: std::isnan Yes, std::isfinite Yes, x != x Yes",
        "(build date)",
        "(build time)",
        "Instance: client-1234",
        "Product: " KH_HIDDEN_AD_REQUEST_VALUE,
        "StartPoint X: 0",
        "StartPoint Y: 0.5",
        "Control1 X: 59.8383",
        "Control1 Y: 19.9482",
        "Control2 X: 26.5499",
        "Control2 Y: 59.3264",
        "EndPoint X: 71.159",
        "EndPoint Y: 100",
        "Preset Name: Classic Vinyl Haltdrift",
        "Should Fade Out: No",
        "Is Spinning Down: Yes",
        "Spin Mode: Spinup",
        "-- Manager --",
        "Message Thread Queue Pending: 0",
        "Is Spinning Down: Off",
        "",
        "-- Debug Log --",
        "No log data available.",
    };

    const auto text = processor.getDebugInfoText();
    const auto lines = linesOf (text);
    // The sizes are checked first so the indexed loop below cannot run past either array; the full
    // text is printed when they differ.
    ASSERT_EQ (lines.size(), expected.size()) << text;

    for (int i = 0; i < expected.size(); ++i)
    {
        // Build date and time change with each build, so for these two lines only their shape is
        // checked.
        if (expected[i] == "(build date)")
            EXPECT_TRUE (std::regex_match (lines[i].toStdString(), std::regex ("Build Date: [A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4}"))) << lines[i];
        else if (expected[i] == "(build time)")
            EXPECT_TRUE (std::regex_match (lines[i].toStdString(), std::regex ("Build Time: [0-2][0-9]:[0-5][0-9]:[0-6][0-9]"))) << lines[i];
        else
            EXPECT_EQ (lines[i], expected[i]) << "line " << i;
    }

    // Lines are joined with newlines and none follows the last one.
    EXPECT_FALSE (text.endsWithChar ('\n'));
}

// Prepares at 48000 Hz with 256-sample blocks, then processes one 128-sample block. The current
// block becomes 128 while prepared and maximum stay 256, and after that block the manager side
// also reports the trigger as On.
TEST (PluginProcessorDebugInfo, LinesFollowTheProcessorAndTheAudioThread)
{
    PluginProcessor processor;
    processor.setRateAndBufferSizeDetails (48000.0, 256);
    processor.prepareToPlay (48000.0, 256);
    processor.spinTriggerParameter->setValueNotifyingHost (1.0f);

    juce::AudioBuffer<float> buffer (2, 128);
    buffer.clear();
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    const auto lines = linesOf (processor.getDebugInfoText());

    EXPECT_TRUE (lines.contains ("Sample Rate: 48000"));
    EXPECT_TRUE (lines.contains ("Prepare To Play Samples Per Block: 256"));
    EXPECT_TRUE (lines.contains ("Current Samples In Block: 128"));
    EXPECT_TRUE (lines.contains ("Max Samples Per Block: 256"));
    EXPECT_TRUE (lines.contains ("Is Spinning Down: Yes"));
    EXPECT_TRUE (lines.contains ("Is Spinning Down: On"));
    EXPECT_TRUE (lines.contains ("Spin Mode: Haltdrift"));
    EXPECT_TRUE (lines.contains ("Should Fade Out: Yes"));
    EXPECT_TRUE (lines.contains ("Preset Name: Default Preset"));
    // This fresh processor's text is expected to have an Instance line with nothing after the
    // label.
    EXPECT_TRUE (lines.contains ("Instance: "));
}

// The Channel Layout line describes the input bus. A disabled input gives the unknown-layout text
// and zero input channels.
TEST (PluginProcessorDebugInfo, ChannelLayoutNamesTheInputBus)
{
    PluginProcessor processor;

    juce::AudioProcessor::BusesLayout monoIn;
    monoIn.inputBuses.add (juce::AudioChannelSet::mono());
    monoIn.outputBuses.add (juce::AudioChannelSet::stereo());
    ASSERT_TRUE (processor.setBusesLayout (monoIn));
    EXPECT_TRUE (linesOf (processor.getDebugInfoText()).contains ("Channel Layout: Mono"));

    juce::AudioProcessor::BusesLayout noInput;
    noInput.inputBuses.add (juce::AudioChannelSet::disabled());
    noInput.outputBuses.add (juce::AudioChannelSet::stereo());
    ASSERT_TRUE (processor.setBusesLayout (noInput));
    EXPECT_TRUE (linesOf (processor.getDebugInfoText()).contains ("Channel Layout: Unknown Channel Layout"));
    EXPECT_TRUE (linesOf (processor.getDebugInfoText()).contains ("Input Channels: 0"));
}

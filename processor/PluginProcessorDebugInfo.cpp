// The support text that the editor copies to the clipboard.

#include "processor/PluginProcessor.h"

#include "processor/RealtimeManager.h"
#include "processor/BuildDateText.h"
#include "processor/HostCheck.h"
#include "processor/HiddenText.h"
#include "processor/PhysicalMemory.h"
#include "processor/StateTrees.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
    juce::String yesNo (bool value)
    {
        return value ? "Yes" : "No";
    }

    // Only five wrapper types get a name; Undefined, AUv3, Unity, LV2 and any other value all
    // print as Unknown Format.
    juce::String formatName (juce::AudioProcessor::WrapperType type)
    {
        switch (type)
        {
            case juce::AudioProcessor::wrapperType_VST:        return "VST";
            case juce::AudioProcessor::wrapperType_VST3:       return "VST3";
            case juce::AudioProcessor::wrapperType_AudioUnit:  return "AU";
            case juce::AudioProcessor::wrapperType_AAX:        return "AAX";
            case juce::AudioProcessor::wrapperType_Standalone: return "Standalone";
            case juce::AudioProcessor::wrapperType_Undefined:
            case juce::AudioProcessor::wrapperType_AudioUnitv3:
            case juce::AudioProcessor::wrapperType_Unity:
            case juce::AudioProcessor::wrapperType_LV2:
            default:                                           return "Unknown Format";
        }
    }

    // Matches the mode parameter's range of 1 to 2; any other value, including the 0 passed when
    // the parameter is missing, gives an empty string.
    juce::String spinModeName (int mode)
    {
        switch (mode)
        {
            case 1:  return "Haltdrift";
            case 2:  return "Spinup";
            default: return {};
        }
    }

    // Read through memory at run time, so the compiler cannot fold the checks.
    juce::String nanCheckText()
    {
        volatile std::uint32_t quietNanBits = 0x7FC00000u;
        const std::uint32_t bits = quietNanBits;
        float x;
        // memcpy moves the bit pattern into the float as it is, with no conversion and no pointer
        // cast between types.
        std::memcpy (&x, &bits, sizeof (x));

        // Each of the three parts prints Yes when its own test sees a NaN, which is why the finite
        // test is negated; three Yes answers mean the NaN is caught every way.
        return "std::isnan " + yesNo (std::isnan (x))
             + ", std::isfinite " + yesNo (! std::isfinite (x))
             + ", x != x " + yesNo (x != x);
    }

    // Describes input bus 0 only; with no input channels it reports Unknown Channel Layout instead
    // of asking for that bus.
    juce::String channelLayoutText (const juce::AudioProcessor& processor)
    {
        if (processor.getTotalNumInputChannels() <= 0)
            return "Unknown Channel Layout";

        return processor.getChannelLayoutOfBus (true, 0).getDescription();
    }

    juce::String juceVersionNumber()
    {
        // Strips the leading JUCE word so that only the version number follows the JUCE label.
        return juce::SystemStats::getJUCEVersion().replace ("JUCE ", {});
    }
}

// Builds the report in two blocks, processor then manager, one line per value; it reads
// message-thread data directly, which is why it must run on the message thread.
juce::String PluginProcessor::getDebugInfoText() const
{
    const auto hostPath = juce::File::getSpecialLocation (juce::File::hostApplicationPath);
    // The curve is read straight from the message-thread copy, not through the audio-side
    // hand-over, so it shows the latest edit even before the audio thread has taken it.
    const auto& curveNow = curve;

    juce::String text ("Debug Info: \n");
    // Each atomic is loaded on its own, so the rate and block sizes may come from different
    // blocks; the spin line uses the same 0.5 threshold as the saved state, and the mode is
    // rounded so that spinModeName can match it.
    text << "\n"
         << "-- Processor --"
         << "\nBuilt: " << getRelativeBuildDateText()
         << "\nApplication: " << getName()
         << "\nVersion: " << HiddenTexts::versionText()
         << "\nFormat: " << formatName (wrapperType)
         << "\nOS: " << juce::SystemStats::getOperatingSystemName()
         << "\nDAW: " << juce::PluginHostType().getHostDescription()
         << "\nHost Path: " << hostPath.getFullPathName()
         << "\nHost File: " << hostPath.getFileNameWithoutExtension()
         << "\nIs Audacity: " << yesNo (isAudacityHost())
         << "\nIs Non Realtime: " << yesNo (isNonRealtime())
         << "\nChannel Layout: " << channelLayoutText (*this)
         << "\nSample Rate: " << juce::String (sampleRate.load())
         << "\nPrepare To Play Samples Per Block: " << preparedBlockSize.load()
         << "\nCurrent Samples In Block: " << currentBlockSize.load()
         << "\nMax Samples Per Block: " << maxBlockSize.load()
         << "\nInput Channels: " << getTotalNumInputChannels()
         << "\nOutput Channels: " << getTotalNumOutputChannels()
         << "\nProcessor: " << juce::SystemStats::getCpuVendor()
         << "\nArchitecture: " << "64"
         << "\nRAM: " << getPhysicalMemoryMegabytes() << " MB"
         << "\nJUCE: " << juceVersionNumber()
         << "\nC++: " << juce::String (static_cast<juce::int64> (__cplusplus))
         << "\nBuild Type: " << "Release"
         << "\nFast Math: " << "No"
         << "\nNaN Detected: " << nanCheckText()
         << "\nBuild Date: " << __DATE__
         << "\nBuild Time: " << __TIME__
         << "\nInstance: " << settingsManager.getValue (HiddenTexts::settingsKeyClient())
         << "\nProduct: " << HiddenTexts::adRequestValue()
         << "\nStartPoint X: " << juce::String (curveNow.startPointX)
         << "\nStartPoint Y: " << juce::String (curveNow.startPointY)
         << "\nControl1 X: " << juce::String (curveNow.control1X)
         << "\nControl1 Y: " << juce::String (curveNow.control1Y)
         << "\nControl2 X: " << juce::String (curveNow.control2X)
         << "\nControl2 Y: " << juce::String (curveNow.control2Y)
         << "\nEndPoint X: " << juce::String (curveNow.endPointX)
         << "\nEndPoint Y: " << juce::String (curveNow.endPointY)
         << "\nPreset Name: " << preset.presetName
         << "\nShould Fade Out: " << yesNo (fadeout.shouldFadeOut.load())
         << "\nIs Spinning Down: " << yesNo (spinTriggerParameter != nullptr && normalisedValueOf (*spinTriggerParameter) >= 0.5f)
         << "\nSpin Mode: " << spinModeName (spinModeParameter != nullptr ? juce::roundToInt (spinModeParameter->get()) : 0);

    // realtimeManager is created in the constructor and used here without a check; its spin line
    // comes from the manager's last snapshot rather than from the parameter shown above, and an
    // empty log is replaced by a placeholder.
    text << "\n"
         << "-- Manager --"
         << "\nMessage Thread Queue Pending: " << realtimeManager->getPendingCount()
         << "\nIs Spinning Down: " << (realtimeManager->lastSnapshot.isSpinning ? "On" : "Off")
         << "\n\n-- Debug Log --"
         << "\n" << (realtimeManager->debugLog.isEmpty() ? juce::String ("No log data available.") : realtimeManager->debugLog);

    return text;
}

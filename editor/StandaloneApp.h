#pragma once

// The Standalone app on Linux: JUCE's own application class, unchanged (the
// same window, settings, audio and MIDI set-up and quit behaviour), except
// that it first checks that there is an X display. Without one JUCE's window
// reads a primary display that does not exist and the app crashes.
//
// Built into the Standalone target only, which is compiled with
// JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1; that setting also hides JUCE's
// class, so it is turned off while JUCE's class is read.

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#pragma push_macro ("JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP")
#undef JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP
#define JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP 0
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterApp.cpp>
#pragma pop_macro ("JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP")

class StandaloneApp : public juce::StandaloneFilterApp
{
public:
    void initialise (const juce::String& commandLine) override;

    // What is missing, in words for the terminal, or nothing when a display is open.
    static juce::String describeMissingDisplay();
};

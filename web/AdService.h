#pragma once

#include <juce_core/juce_core.h>

// Where the advertisement service lives and what its requests are called.
// Every field starts as its build setting (cmake/BuildSettings.cmake).
struct AdService
{
    AdService();

    // The same service under another scheme, host and port: the paths of
    // both addresses stay as they are. Tests use it to talk to a server of
    // their own without a rebuild.
    AdService withBaseAddress (const juce::String& baseAddress) const;

    // What the panel of every new editor uses: the build settings, unless a
    // test has pointed editors at a server of its own.
    static AdService forEditors();
    static void setForEditorsForTesting (const AdService&);

    juce::String requestAddress;
    juce::String requestMethod;
    juce::String requestParameter;
    juce::String requestValue;      // no request at all while it is empty
    juce::String clientParameter;   // the same name in both requests
    juce::String clientSettingsKey; // where the settings file keeps the client value
    juce::String viewAddress;
    juce::String viewParameter;
};

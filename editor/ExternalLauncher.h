#pragma once

#include <juce_core/juce_core.h>

// Opens a web address or a folder in the user's own applications.
//
// On Linux, JUCE's URL::launchInDefaultBrowser and File::startAsProcess hand
// the text to /bin/sh inside double quotes, so an address holding $(...) or
// backquotes would run commands. Here the text goes to xdg-open as a single
// argument of a process started without a shell. macOS and Windows keep
// JUCE's own calls, which do not pass through a shell (on macOS a folder is
// revealed in the Finder with File::revealToUser).
class ExternalLauncher
{
public:
    // True when the launcher process was started (or JUCE's call succeeded).
    static bool openAddress (const juce::String& address);
    static bool openFolder (const juce::File& folder);

    // Tests point this at a recording script instead of xdg-open.
    static void setLauncherProgramForTesting (const juce::String& programPath);

private:
    static bool launch (const juce::String& singleArgument);
};

/*
 * Checks for a primary display before handing over to JUCE's standalone initialise. Without one,
 * it prints a reason to stderr, sets exit code 1 and quits, so JUCE's set-up never runs.
 */
#include "editor/StandaloneApp.h"

#include <cstdio>
#include <cstdlib>

void StandaloneApp::initialise (const juce::String& commandLine)
{
    if (const auto problem = describeMissingDisplay(); problem.isNotEmpty())
    {
        std::fprintf (stderr, "%s: %s\n", getApplicationName().toRawUTF8(), problem.toRawUTF8());
        setApplicationReturnValue (1);
        quit();
        return;
    }

    juce::StandaloneFilterApp::initialise (commandLine);
}

juce::String StandaloneApp::describeMissingDisplay()
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
        return {};

    // This is reached only when no display opened; DISPLAY picks which message is printed.
    const juce::String name (std::getenv ("DISPLAY"));

    // JUCE falls back on :0.0 when DISPLAY is empty.
    if (name.isEmpty())
        return "DISPLAY is not set, and there is no X display at :0.0 either; the app needs an X display";

    return "cannot open the X display " + name + "; the app needs an X display";
}

START_JUCE_APPLICATION (StandaloneApp)

#pragma once

#include <juce_core/juce_core.h>

// When the plug-in was built, relative to the local time now: "Today - 5 minutes
// ago", "Yesterday - at 3:07pm", "Nov 9, 2026", or "Unknown" when the build
// date cannot be read.
juce::String getRelativeBuildDateText();

// The same text for a given build date ("Nov  9 2026", the compiler's form), build
// time ("15:07:42") and current time in milliseconds since the epoch.
juce::String getRelativeBuildDateText (const juce::String& buildDate,
                                       const juce::String& buildTime,
                                       juce::int64 nowMilliseconds);

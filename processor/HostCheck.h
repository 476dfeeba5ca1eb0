#pragma once

#include <juce_core/juce_core.h>

// True when the host process is Audacity. The host's executable path is read
// on the first call only and the answer kept for the life of the process, so
// later calls (also from the audio thread) touch no file system.
bool isAudacityHost();

// The check itself, for a given path of the host's executable.
bool isAudacityHostPath (const juce::String& hostExecutablePath);

// Makes isAudacityHost answer for the given executable path instead of the real
// host, until clearAudacityHostPathOverride. Lets tests stand in for a host.
void overrideAudacityHostPath (const juce::String& hostExecutablePath);
void clearAudacityHostPathOverride();

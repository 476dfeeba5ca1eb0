#pragma once

#include <juce_core/juce_core.h>

// The documents folder that holds the preset root. macOS uses the folder shared
// by all users; elsewhere (where JUCE's shared folder is not writable) the
// user's own documents folder, created when it is missing.
juce::File getSharedDocumentsFolder();

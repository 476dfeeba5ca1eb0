#pragma once

#include <juce_core/juce_core.h>

// Reads a file from the user's folders (a preset, the settings) without
// trusting what is there: a named pipe, a device or a folder is refused
// without being opened, a file far bigger than any we write before anything
// is read, and no read ever takes more than the limit in time or memory.
class UserFileReader
{
public:
    // Far above any preset or settings file (a few kilobytes).
    static constexpr int maxBytes = 1 << 20;

    enum class Outcome
    {
        read,     // a regular file within the limit; its bytes are in content
        missing,  // nothing of that name
        refused   // not a regular file, too big, or not readable
    };

    struct Result
    {
        Outcome outcome = Outcome::refused;
        juce::MemoryBlock content;
    };

    static Result read (const juce::File& file);
};

#pragma once

#include <juce_core/juce_core.h>

#include <string>

// What one CurlTransfer sends, worked out in full before the transfer is
// made: the address (with the query of a GET) and the form body of a POST.
// The bytes are those JUCE's own URL would send, but they take linear time:
// juce::URL escapes by inserting into an array, which takes seconds for a
// long value.
struct CurlRequest
{
    // POST sends the URL's parameters as a form body, GET in the query.
    // extraHeaders holds header lines, one per line; empty means none.
    static CurlRequest make (const juce::URL& url, bool usePost, const juce::String& extraHeaders);

    // Exactly what juce::URL::addEscapeChars (text, true) gives: every UTF-8
    // byte other than a letter, a digit or one of "_-.~()" as %XX.
    static std::string escapeParameterText (const juce::String& text);

    std::string address;
    bool usePost = false;
    juce::MemoryBlock form;
    juce::String extraHeaders;
};

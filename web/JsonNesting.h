#pragma once

#include <juce_core/juce_core.h>

// JUCE's JSON parser recurses once per level of nested arrays and objects, so
// a reply of a hundred thousand '[' overflows the stack. Replies nested deeper
// than this are refused before they reach the parser.
constexpr int maxJsonNesting = 64;

// The deepest nesting of arrays and objects in the text, counted the way
// JUCE's parser meets them: brackets inside strings (double- or
// single-quoted, with backslash escapes) do not count.
int measureJsonNesting (const juce::String& text);

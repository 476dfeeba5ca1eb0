#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

// One linear pass over a reply before juce::JSON::parse sees it, for the
// shapes that parser handles badly:
// - it recurses once per level of nested arrays and objects, so a hundred
//   thousand '[' overflow the stack;
// - it looks each new member up in the object built so far and puts each key
//   into JUCE's process-wide sorted string pool, so many members cost it
//   quadratic time (a 1 MiB reply of 131,000 keys took 5.5 s);
// - every value it makes is a heap object, so a megabyte of "{}" or "[]"
//   costs it a tenth of a second or more;
// - it reads integers beyond 63 bits and exponents beyond 31 bits with
//   signed overflow, and 1e999 as infinity, without a word.
// The scan measures the first three and notes the numbers. Brackets, commas
// and colons inside strings (double- or single-quoted, with backslash
// escapes) do not count.
class JsonPreScan
{
public:
    static constexpr int maxNesting = 64;

    // Members of all objects together. The cost is in the keys, not in the
    // objects that hold them: keys spread over many objects still fill the
    // shared string pool, so a limit per object would not bound it. A
    // thousand distinct keys parse in about 2 ms.
    static constexpr int maxMembers = 1000;

    // Values of all arrays and objects together, counted as the containers
    // plus the commas between items. Ten thousand of the costliest (objects)
    // parse in about 5 ms.
    static constexpr int maxValues = 10000;

    explicit JsonPreScan (const juce::String& text);

    int deepestNesting() const noexcept     { return deepest; }
    int memberCount() const noexcept        { return members; }
    int valueCount() const noexcept         { return values; }

    // True when depth, members and values are all within the limits.
    bool fitsTheParser() const noexcept;

    // The text for the parser: each number whose value the parser would
    // alter, or that it would overflow on while reading, is overwritten, at
    // the same length, by null, so that it reads as a missing value. Any such
    // number is at least 5 characters long.
    juce::String textToParse() const;

    // The byte ranges (start, end) of those numbers in the text's UTF-8.
    const std::vector<std::pair<size_t, size_t>>& alteredNumbers() const noexcept { return altered; }

private:
    void scan();
    const char* skipNumber (const char* start);

    juce::String text;
    int deepest = 0;
    int members = 0;
    int values = 0;
    std::vector<std::pair<size_t, size_t>> altered;
};

/*
 * Checks measureJsonNesting against hand-made texts. The depth it must report is the largest
 * number of arrays and objects open at one time. Brackets inside double- or single-quoted strings
 * do not count, and a backslash escape decides where a string ends. Unclosed strings and truncated
 * nesting are still measured, and a hundred thousand levels must come back without recursion. Each
 * case is named in a SCOPED_TRACE, so a failure shows which one broke.
 */
#include "web/JsonNesting.h"

#include <gtest/gtest.h>

namespace
{
    juce::String repeated (const char* text, int times)
    {
        return juce::String::repeatedString (text, times);
    }
}

TEST (JsonNesting, CountsArraysAndObjectsTheWayTheParserMeetsThem)
{
    struct Case { const char* name; juce::String text; int depth; };
    // Depth is a maximum, not a sum: in "[[],[],{},[[]]]" the siblings each reach 2, and only the
    // last one, "[[]]", brings it to 3. "truncated nesting still counts" opens 65 arrays and
    // closes none, so 65 is expected.
    const Case cases[] = {
        { "empty text",                     "",                                              0 },
        { "scalar",                         "42",                                            0 },
        { "flat object",                    "{\"a\":1,\"b\":\"x\"}",                         1 },
        { "object in array in object",      "{\"a\":[{\"b\":[]}]}",                          4 },
        { "siblings do not add up",         "[[],[],{},[[]]]",                               3 },
        { "brackets inside a string",       "{\"ad_copy\":\"[[[[{{{{\"}",                     1 },
        { "escaped quote keeps the string", "{\"a\":\"\\\"[[[[\"}",                          1 },
        { "escaped backslash ends it",      "[\"\\\\\",[[]]]",                               3 },
        { "single-quoted string",           "['[[[[',[]]",                                   2 },
        { "double quote in single quotes",  "['\"',[[]]]",                                   3 },
        { "unclosed string hides the rest", "[\"[[[[[[",                                     1 },
        { "truncated nesting still counts", repeated ("[", 65),                             65 },
        { "exactly the limit",              repeated ("[", 64) + repeated ("]", 64),        64 },
        { "multi-byte text around it",      juce::CharPointer_UTF8 ("[\"\xc3\xa9[\",[\xe2\x82\xac]]"), 2 },
    };

    for (const auto& c : cases)
    {
        // SCOPED_TRACE attaches the case name to any failure from the EXPECT_EQ in this iteration.
        SCOPED_TRACE (c.name);
        EXPECT_EQ (measureJsonNesting (c.text), c.depth);
    }
}

TEST (JsonNesting, HundredThousandLevelsAreMeasuredWithoutRecursion)
{
    // Each "{\"a\":" opens one object that is never closed, so 100000 repeats must report 100000.
    // A counter that recursed once per level would need that many stack frames.
    EXPECT_EQ (measureJsonNesting (repeated ("[", 100000)), 100000);
    EXPECT_EQ (measureJsonNesting (repeated ("{\"a\":", 100000)), 100000);
}

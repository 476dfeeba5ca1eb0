/*
 * Checks JsonPreScan, which is built once from a reply text and then queried. deepestNesting must
 * match the JsonNesting cases. memberCount and valueCount must count key/value pairs and values
 * outside strings, and fitsTheParser must refuse texts whose counts are beyond maxMembers or
 * maxValues. alteredNumbers must list each number juce::JSON::parse would read wrongly, and
 * textToParse must blank those numbers out at the same UTF-8 length, so that JUCE reads them as
 * void and every other value keeps its place. The limit cases build texts of about a megabyte, so
 * each strand of the test parses real-size input.
 */
#include "web/JsonPreScan.h"

#include <gtest/gtest.h>

namespace
{
    juce::String repeated (const char* text, int times)
    {
        return juce::String::repeatedString (text, times);
    }

    // An array of count one-member objects, each key different.
    juce::String objectsOfDistinctKeys (int count)
    {
        juce::StringArray items;

        for (int i = 0; i < count; ++i)
            items.add ("{\"k" + juce::String (i) + "\":1}");

        // For count 2 this gives [{"k0":1},{"k1":1}]: every object holds one member, so only the
        // total across objects can reach a member limit.
        return "[" + items.joinIntoString (",") + "]";
    }
}

TEST (JsonPreScan, CountsArraysAndObjectsTheWayTheParserMeetsThem)
{
    struct Case { const char* name; juce::String text; int depth; };
    // The same cases and depths as the JsonNesting table, held against the scan's own
    // deepestNesting.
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
        SCOPED_TRACE (c.name);
        EXPECT_EQ (JsonPreScan (c.text).deepestNesting(), c.depth);
    }
}

TEST (JsonPreScan, HundredThousandLevelsAreMeasuredWithoutRecursion)
{
    EXPECT_EQ (JsonPreScan (repeated ("[", 100000)).deepestNesting(), 100000);
    EXPECT_EQ (JsonPreScan (repeated ("{\"a\":", 100000)).deepestNesting(), 100000);
}

TEST (JsonPreScan, CountsMembersAndValuesOutsideStrings)
{
    struct Case { const char* name; juce::String text; int members; int values; };
    // The expected numbers fix the accounting. Six scalars in one object give 6 values, so the
    // outermost container adds none. Three empty containers give 6, two each. In the second case
    // the members are a, b and c (3), and the values are 1, 2, {"a":1}, {"c":2} and {"b":…} (5).
    const Case cases[] = {
        { "a reply of six fields",           "{\"a\":1,\"b\":2,\"c\":3,\"d\":4,\"e\":5,\"f\":6}", 6, 6 },
        { "members of all objects add up",   "[{\"a\":1},{\"b\":{\"c\":2}}]",                  3, 5 },
        { "empty containers are values",     "[[],{},[]]",                                     0, 6 },
        { "separators inside strings",       "{\"a:b,c\":\"[d:e,f]\",'g:h':1}",                2, 2 },
        { "escaped quote keeps the string",  "{\"a\":\"\\\",:,:\"}",                           1, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const JsonPreScan scan (c.text);
        EXPECT_EQ (scan.memberCount(), c.members);
        EXPECT_EQ (scan.valueCount(), c.values);
    }
}

// The shapes that cost juce::JSON::parse seconds in a 1 MiB reply are refused;
// the same shapes at the limits still pass.
TEST (JsonPreScan, RefusesWhatTheParserCannotAffordAndNothingWithinTheLimits)
{
    // One object of count distinct members; count 3 gives {"k0":1,"k1":1,"k2":1}.
    const auto distinctKeys = [] (int count)
    {
        juce::StringArray members;

        for (int i = 0; i < count; ++i)
            members.add ("\"k" + juce::String (i) + "\":1");

        return "{" + members.joinIntoString (",") + "}";
    };

    struct Case { const char* name; juce::String text; bool fits; };
    // Each limit is met exactly and then passed by one. maxValues/2 empty arrays sit exactly at
    // maxValues, and the same number plus one scalar goes one over. "deep arrays side by side"
    // nests only 63 deep, one below the 64 the nesting table calls the limit, so its refusal must
    // come from something other than depth. A megabyte-long string, a megabyte of six-byte
    // escapes, or a megabyte-long number adds no members or values and must still fit.
    const Case cases[] = {
        { "members at the limit",              distinctKeys (JsonPreScan::maxMembers),                              true },
        { "one member more",                   distinctKeys (JsonPreScan::maxMembers + 1),                          false },
        { "131,000 short keys",                distinctKeys (131000),                                               false },
        { "members spread over objects",       objectsOfDistinctKeys (JsonPreScan::maxMembers + 1),                 false },
        { "values at the limit",               "[" + repeated ("[],", JsonPreScan::maxValues / 2 - 1) + "[]]",      true },
        { "one value more",                    "[" + repeated ("[],", JsonPreScan::maxValues / 2) + "0]",           false },
        { "a megabyte of empty objects",       "[" + repeated ("{},", 349000) + "{}]",                              false },
        { "deep arrays side by side",          "[" + repeated ((repeated ("[", 63) + repeated ("]", 63) + ",").toRawUTF8(), 8000) + "0]", false },
        { "one megabyte string",               "{\"ad_copy\":\"" + repeated ("x", 1000000) + "\"}",                 true },
        { "one megabyte of escapes",           "{\"ad_copy\":\"" + repeated ("\\u20ac", 170000) + "\"}",            true },
        { "one megabyte number",               "{\"ad_copy\":" + repeated ("9", 1000000) + "}",                     true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (JsonPreScan (c.text).fitsTheParser(), c.fits);
    }
}

// What juce::JSON::parse makes of each number once the scan has had its say:
// the text JUCE keeps, or nothing for a number it would have altered.
TEST (JsonPreScan, NumbersTheParserWouldAlterReadAsMissing)
{
    struct Case { juce::String literal; const char* parsedText; bool altered; };
    // parsedText is what juce::var::toString gives for the number JUCE reads. It is empty when the
    // scan must blank the number out, because toString of a void var is empty.
    const Case cases[] = {
        { "42",                                       "42",                   false },
        { "-7",                                       "-7",                   false },
        { "1.5",                                      "1.5",                  false },
        { "0",                                        "0",                    false },
        { "9223372036854775807",                      "9223372036854775807",  false },
        { "-9223372036854775807",                     "-9223372036854775807", false },
        { "- 12",                                     "-12",                  false },
        { "0000000000000000000000042",                "42",                   false },
        { "25e-000000000000000001",                   "2.5",                  false },
        { "1e0000000005",                             "100000.0",             false },
        { "9223372036854775808",                      "",                     true },
        { "-9223372036854775808",                     "",                     true },   // JUCE sums the digits before the minus
        { "-9223372036854775809",                     "",                     true },
        { "99999999999999999999999",                  "",                     true },
        { "99999999999999999999.5",                   "",                     true },   // the digits before the point are summed too
        { "1e999",                                    "",                     true },
        { "-1e999",                                   "",                     true },
        { "- \n 1E999",                               "",                     true },
        { "1e999999999",                              "",                     true },
        { "1e4294967297",                             "",                     true },   // an exponent beyond int
        { "1.5E-2147483649",                          "",                     true },
        { "1" + repeated ("0", 400) + ".0",           "",                     true },   // JUCE reads inf
        { "1e-999",                                   "",                     true },   // JUCE reads 0
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.literal.substring (0, 40));
        // Each literal appears twice, as a member value and as an array element, so an altered
        // literal must show up as 2 altered numbers. The string after them must survive the
        // blanking.
        const auto text = "{\"id\":" + c.literal + ",\"list\":[" + c.literal + "],\"after\":\"kept\"}";
        const JsonPreScan scan (text);
        // ASSERT, not EXPECT: without a fitting scan, textToParse has no defined result to check
        // in the lines below.
        ASSERT_TRUE (scan.fitsTheParser());
        EXPECT_EQ (scan.alteredNumbers().size(), c.altered ? 2u : 0u);

        const auto toParse = scan.textToParse();
        // Blanking keeps the byte length. For "1e999", the five bytes must be replaced by five
        // bytes that JUCE reads as nothing, so no offset in the text shifts.
        EXPECT_EQ (toParse.getNumBytesAsUTF8(), text.getNumBytesAsUTF8()) << "same length, so nothing else moves";

        const auto parsed = juce::JSON::parse (toParse);
        ASSERT_TRUE (parsed.isObject()) << toParse.substring (0, 80);
        EXPECT_EQ (parsed["id"].toString(), juce::String (c.parsedText));
        // An altered number must be void, not zero or infinity. A number that is kept must not be
        // void.
        EXPECT_EQ (parsed["id"].isVoid(), c.altered);
        EXPECT_EQ (parsed["list"][0].toString(), juce::String (c.parsedText));
        EXPECT_EQ (parsed["after"].toString(), juce::String ("kept"));
    }
}

TEST (JsonPreScan, NumbersInsideStringsAreLeftAlone)
{
    // Long digit runs and exponents appear in a double-quoted string, in a single-quoted string,
    // and after an escaped quote. None is a number, so nothing is listed and the text goes to the
    // parser unchanged.
    const juce::String text ("{\"a\":\"99999999999999999999999\",'b':'1e999',\"c\":\"x\\\"1e999\"}");
    const JsonPreScan scan (text);
    EXPECT_TRUE (scan.alteredNumbers().empty());
    EXPECT_EQ (scan.textToParse(), text);
}

/*
 * Checks getRelativeBuildDateText against fixed clocks: each case builds a local wall-clock time,
 * formats it as the compiler's date and time strings, and turns a second local time into
 * milliseconds as "now". The table covers seconds, minutes, hours, named days, the plain date
 * form, times in the future and year and leap-day crossings. The other tests feed date or time
 * strings it must reject with "Unknown", and check that the overload without arguments reads this
 * binary's own build date.
 */
#include <gtest/gtest.h>

#include "processor/BuildDateText.h"

#include <ctime>

namespace
{
    struct LocalTime
    {
        int year, month, day, hour, minute, second; // month 1..12
    };

    // Gives the local time as milliseconds since the epoch, the form the function takes for "now".
    juce::int64 millisecondsOf (const LocalTime& t)
    {
        std::tm local {};
        local.tm_year = t.year - 1900;
        local.tm_mon = t.month - 1;
        local.tm_mday = t.day;
        local.tm_hour = t.hour;
        local.tm_min = t.minute;
        local.tm_sec = t.second;
        // -1 lets mktime decide whether daylight saving applies, so the fields are read as the
        // local clock shows them.
        local.tm_isdst = -1;
        // mktime works in whole seconds; sub-second offsets come from Case::extraNowMilliseconds
        // instead.
        return static_cast<juce::int64> (std::mktime (&local)) * 1000;
    }

    // The compiler's forms: "Nov  9 2026" and "15:07:00".
    juce::String dateTextOf (const LocalTime& t)
    {
        static const char* const months[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
        // The day is padded with a space to two characters: day 9 gives "Nov  9 2026" with two
        // spaces, day 11 gives "Nov 11 2026".
        return juce::String (months[t.month - 1]) + " " + juce::String (t.day).paddedLeft (' ', 2) + " "
               + juce::String (t.year);
    }

    juce::String timeTextOf (const LocalTime& t)
    {
        // Each field is zero-padded to two digits: 15, 7, 0 gives "15:07:00".
        return juce::String (t.hour).paddedLeft ('0', 2) + ":" + juce::String (t.minute).paddedLeft ('0', 2) + ":"
               + juce::String (t.second).paddedLeft ('0', 2);
    }

    struct Case
    {
        LocalTime build;
        LocalTime now;
        // Added to "now" after conversion, to reach sub-second boundaries such as 44.999 s.
        int extraNowMilliseconds;
        const char* expected;
    };
}

TEST (BuildDateText, DescribesTheBuildRelativeToNow)
{
    // Boundaries traced: 44.999 s after the build is still "a few seconds", 45 s is "a minute"; a
    // build 0.5 s ahead of now still reads "ago", 1 s ahead reads "in a few seconds"; six days
    // back and two days ahead fall to the plain date, while one day ahead is "Tomorrow".
    const Case cases[] = {
        { { 2026, 11, 9, 15, 7, 0 }, { 2026, 11, 9, 15, 7, 30 }, 0, "Today - a few seconds ago" },
        { { 2026, 11, 9, 15, 7, 0 }, { 2026, 11, 9, 15, 7, 44 }, 999, "Today - a few seconds ago" },
        { { 2026, 11, 9, 15, 7, 0 }, { 2026, 11, 9, 15, 7, 45 }, 0, "Today - a minute ago" },
        { { 2026, 11, 9, 15, 7, 0 }, { 2026, 11, 9, 15, 9, 0 }, 0, "Today - 2 minutes ago" },
        { { 2026, 11, 9, 15, 7, 0 }, { 2026, 11, 9, 16, 6, 59 }, 0, "Today - 59 minutes ago" },
        { { 2026, 11, 9, 15, 7, 0 }, { 2026, 11, 9, 16, 7, 0 }, 0, "Today - an hour ago at 3:07pm" },
        { { 2026, 11, 9, 9, 5, 0 }, { 2026, 11, 9, 20, 0, 0 }, 0, "Today - 10 hours ago at 9:05am" },
        { { 2026, 11, 9, 15, 7, 0 }, { 2026, 11, 9, 15, 2, 0 }, 0, "Today - in 5 minutes" },
        { { 2026, 11, 9, 23, 40, 0 }, { 2026, 11, 9, 21, 30, 0 }, 0, "Today - in 2 hours at 11:40pm" },
        { { 2026, 11, 9, 15, 7, 0 }, { 2026, 11, 9, 15, 6, 59 }, 500, "Today - a few seconds ago" },
        { { 2026, 11, 9, 15, 7, 1 }, { 2026, 11, 9, 15, 7, 0 }, 0, "Today - in a few seconds" },
        { { 2026, 11, 8, 23, 59, 0 }, { 2026, 11, 9, 0, 1, 0 }, 0, "Yesterday - at 11:59pm" },
        { { 2026, 11, 8, 12, 0, 0 }, { 2026, 11, 9, 11, 0, 0 }, 0, "Yesterday - at 12:00pm" },
        { { 2026, 11, 10, 0, 0, 0 }, { 2026, 11, 9, 22, 0, 0 }, 0, "Tomorrow - at 12:00am" },
        { { 2026, 11, 7, 0, 5, 0 }, { 2026, 11, 9, 12, 0, 0 }, 0, "Two Days Ago - at 12:05am" },
        { { 2026, 11, 6, 13, 0, 0 }, { 2026, 11, 9, 12, 0, 0 }, 0, "Three Days Ago - at 1:00pm" },
        { { 2026, 11, 5, 1, 30, 0 }, { 2026, 11, 9, 12, 0, 0 }, 0, "Four Days Ago - at 1:30am" },
        { { 2026, 11, 4, 11, 59, 0 }, { 2026, 11, 9, 12, 0, 0 }, 0, "Five Days Ago - at 11:59am" },
        { { 2026, 11, 3, 12, 0, 0 }, { 2026, 11, 9, 12, 0, 0 }, 0, "Nov 3, 2026" },
        { { 2026, 11, 9, 15, 7, 0 }, { 2026, 11, 15, 12, 0, 0 }, 0, "Nov 9, 2026" },
        { { 2026, 11, 11, 8, 0, 0 }, { 2026, 11, 9, 12, 0, 0 }, 0, "Nov 11, 2026" },
        { { 2025, 12, 31, 23, 0, 0 }, { 2026, 1, 1, 1, 0, 0 }, 0, "Yesterday - at 11:00pm" },
        { { 2024, 2, 29, 10, 0, 0 }, { 2026, 3, 1, 10, 0, 0 }, 0, "Feb 29, 2024" },
    };

    for (const auto& c : cases)
    {
        const auto now = millisecondsOf (c.now) + c.extraNowMilliseconds;
        // The build's own strings are streamed on failure so the failing row can be told apart.
        EXPECT_EQ (getRelativeBuildDateText (dateTextOf (c.build), timeTextOf (c.build), now), juce::String (c.expected))
            << dateTextOf (c.build) << " " << timeTextOf (c.build);
    }
}

TEST (BuildDateText, UnreadableBuildDatesGiveUnknown)
{
    const auto now = millisecondsOf ({ 2026, 11, 9, 12, 0, 0 });
    // An unknown month, wrong case, reordered letters, a missing day, a longer month name,
    // trailing text and an empty string must each be rejected.
    const char* const badDates[] = { "Foo  9 2026", "nov  9 2026", "anF  9 2026", "Nov 2026", "Novem 9 2026",
                                      "Nov 9 2026 x", "" };

    for (const auto* date : badDates)
        EXPECT_EQ (getRelativeBuildDateText (date, "12:00:00", now), juce::String ("Unknown")) << date;

    // A time with two fields, and below one with four, must be rejected as well.
    EXPECT_EQ (getRelativeBuildDateText ("Nov  9 2026", "12:00", now), juce::String ("Unknown"));
    EXPECT_EQ (getRelativeBuildDateText ("Nov  9 2026", "12:00:00:00", now), juce::String ("Unknown"));
}

TEST (BuildDateText, ThisBuildHasAReadableDate)
{
    // The value depends on when the binary was built, so only readability is checked.
    const auto text = getRelativeBuildDateText();
    EXPECT_NE (text, juce::String ("Unknown"));
    EXPECT_TRUE (text.isNotEmpty());
}

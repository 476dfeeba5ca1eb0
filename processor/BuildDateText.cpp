/*
 * Turns the compiler's build date and time into a text relative to the current moment.
 * parseBuildInstant reads both texts as a local time in epoch seconds. The public function counts
 * the calendar days between the local midnight of the build and the local midnight of now, and
 * picks a phrase from that count. The same day gives "Today" with how long ago or how far ahead;
 * one to five days back, or one day ahead, give the day's name and the clock time. Any other count
 * gives the calendar date, and a date that cannot be parsed gives "Unknown".
 */
#include "processor/BuildDateText.h"

#include <sys/time.h>

#include <cmath>
#include <cstdlib>
#include <ctime>

namespace
{
    // Three letters per month, in order. A month's number is its position here divided by three,
    // and calendarDateText slices three letters starting at month * 3.
    constexpr const char* monthNames = "JanFebMarAprMayJunJulAugSepOctNovDec";

    struct BuildInstant
    {
        bool isValid = false;
        std::time_t seconds = 0;
    };

    // Reads the compiler's date ("Nov  9 2026") and time ("15:07:42") texts as
    // a local time.
    BuildInstant parseBuildInstant (const juce::String& buildDate, const juce::String& buildTime)
    {
        auto dateTokens = juce::StringArray::fromTokens (buildDate, " ", {});
        // The compiler pads a one-digit day with a second space ("Nov  9 2026"), which leaves an
        // empty token between the two spaces.
        dateTokens.removeEmptyStrings();
        const auto timeTokens = juce::StringArray::fromTokens (buildTime, ":", {});

        // Needs exactly month, day and year, and hour, minute and second, with a three-letter
        // month. "November" fails here.
        if (dateTokens.size() != 3 || timeTokens.size() != 3 || dateTokens[0].length() != 3)
            return {};

        const auto monthPosition = juce::String (monthNames).indexOf (dateTokens[0]);
        // The match must start at a multiple of three and is case-sensitive. "Nov" is found at 30,
        // giving month 10. "ovD" is found at 31 inside "NovDec" and is rejected.
        if (monthPosition < 0 || monthPosition % 3 != 0)
            return {};

        std::tm local {};
        local.tm_mon = monthPosition / 3;
        local.tm_mday = std::atoi (dateTokens[1].toRawUTF8());
        local.tm_year = std::atoi (dateTokens[2].toRawUTF8()) - 1900;
        local.tm_hour = std::atoi (timeTokens[0].toRawUTF8());
        local.tm_min = std::atoi (timeTokens[1].toRawUTF8());
        local.tm_sec = std::atoi (timeTokens[2].toRawUTF8());
        // -1 lets mktime decide whether daylight saving applied on that date, so the hour is not
        // shifted by one.
        local.tm_isdst = -1;
        return { true, std::mktime (&local) };
    }

    std::tm toLocalTime (std::time_t seconds)
    {
        std::tm local {};
        localtime_r (&seconds, &local);
        return local;
    }

    // Turns the time into a local date, sets the clock to zero and converts back, giving the epoch
    // seconds of that day's local midnight.
    std::time_t localMidnightOf (std::time_t seconds)
    {
        auto midnight = toLocalTime (seconds);
        midnight.tm_hour = 0;
        midnight.tm_min = 0;
        midnight.tm_sec = 0;
        midnight.tm_isdst = -1;
        return std::mktime (&midnight);
    }

    juce::int64 currentTimeMilliseconds()
    {
        timeval now {};
        gettimeofday (&now, nullptr);
        return static_cast<juce::int64> (now.tv_sec) * 1000 + now.tv_usec / 1000;
    }

    // "3:07pm", "12:05am"
    juce::String clockText (const std::tm& local)
    {
        const auto hour = local.tm_hour;
        // Hour 0 gives 12 (am), 12 stays 12 (pm), and 15 gives 3 (pm).
        const auto hour12 = hour == 0 ? 12 : (hour > 12 ? hour - 12 : hour);
        return juce::String (hour12) + ":" + juce::String (local.tm_min).paddedLeft ('0', 2)
               + (hour < 12 ? "am" : "pm");
    }

    juce::String elapsedPhrase (juce::int64 seconds)
    {
        if (seconds < 45)   return "a few seconds";
        if (seconds < 120)  return "a minute";
        // Whole minutes, rounded down: 150 s gives "2 minutes" and 5400 s gives "an hour".
        if (seconds < 3600) return juce::String (seconds / 60) + " minutes";
        if (seconds < 7200) return "an hour";
        return juce::String (seconds / 3600) + " hours";
    }

    juce::String sameDayText (juce::int64 millisecondsSinceBuild, const std::tm& buildLocal)
    {
        const auto seconds = std::abs (millisecondsSinceBuild) / 1000;
        const auto phrase = elapsedPhrase (seconds);
        // A negative difference means the build lies ahead of now. It reads "in ..." only from a
        // full second ahead: -300000 ms gives "in 5 minutes", while -500 ms reads "a few seconds
        // ago".
        const auto relative = millisecondsSinceBuild <= -1000 ? "in " + phrase : phrase + " ago";

        // The clock time is added only from an hour apart: 9000 s gives "Today - 2 hours ago at
        // 3:07pm".
        if (seconds >= 3600)
            return "Today - " + relative + " at " + clockText (buildLocal);

        return "Today - " + relative;
    }

    juce::String calendarDateText (const std::tm& local)
    {
        // Points at the month's three letters in monthNames. translate lets a loaded translation
        // file replace the English abbreviation.
        const auto month = juce::String (monthNames + local.tm_mon * 3, 3);
        return juce::translate (month) + " " + juce::String (local.tm_mday) + ", "
               + juce::String (local.tm_year + 1900);
    }
}

juce::String getRelativeBuildDateText()
{
    return getRelativeBuildDateText (__DATE__, __TIME__, currentTimeMilliseconds());
}

juce::String getRelativeBuildDateText (const juce::String& buildDate,
                                       const juce::String& buildTime,
                                       juce::int64 nowMilliseconds)
{
    const auto build = parseBuildInstant (buildDate, buildTime);
    if (! build.isValid)
        return "Unknown";

    const auto buildMilliseconds = static_cast<juce::int64> (build.seconds) * 1000;
    const auto nowSeconds = static_cast<std::time_t> (nowMilliseconds / 1000);

    // Calendar days between the two dates, not 24-hour periods; a day with a
    // daylight-saving change is still one day.
    const auto midnightDifference = static_cast<double> (localMidnightOf (nowSeconds) - localMidnightOf (build.seconds));
    // A day with a daylight-saving change lasts 23 or 25 hours, so the quotient is rounded: 90000
    // s / 86400 is about 1.04, which gives 1.
    const auto days = static_cast<int> (std::nearbyint (midnightDifference / 86400.0));

    const auto buildLocal = toLocalTime (build.seconds);

    switch (days)
    {
        case -1: return "Tomorrow - at " + clockText (buildLocal);
        case 0:  return sameDayText (nowMilliseconds - buildMilliseconds, buildLocal);
        case 1:  return "Yesterday - at " + clockText (buildLocal);
        case 2:  return "Two Days Ago - at " + clockText (buildLocal);
        case 3:  return "Three Days Ago - at " + clockText (buildLocal);
        case 4:  return "Four Days Ago - at " + clockText (buildLocal);
        case 5:  return "Five Days Ago - at " + clockText (buildLocal);
        // This also covers a build two or more days ahead of now.
        default: return calendarDateText (buildLocal);
    }
}

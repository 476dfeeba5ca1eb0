#include "web/JsonPreScan.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace
{
    // The parser adds the digits before any fraction or exponent up in a
    // signed 64-bit integer and negates the sum afterwards: beyond
    // 9223372036854775807 it overflows, for a negative number too.
    bool parserOverflowsInteger (const char* digits, const char* end) noexcept
    {
        while (end - digits > 1 && *digits == '0')
            ++digits;

        constexpr size_t widest = 19;
        const auto length = static_cast<size_t> (end - digits);

        return length > widest || (length == widest && std::memcmp (digits, "9223372036854775807", widest) > 0);
    }

    // The parser keeps 18 significant digits and a three-digit exponent, so a
    // value beyond a double's range, an exponent of ten digits or a very long
    // integer part come out as something else than the correctly read value.
    bool parserChangesFraction (const char* digits, const char* end, double parserValue) noexcept
    {
        double exactValue = 0.0;
        const auto [stop, error] = std::from_chars (digits, end, exactValue);

        return error != std::errc() || stop != end
            || ! std::isfinite (parserValue) || exactValue != parserValue;
    }

    const char* skipDigits (const char* c) noexcept
    {
        while (juce::CharacterFunctions::isDigit (*c))
            ++c;

        return c;
    }

    struct Fraction
    {
        const char* end;
        bool exponentFitsAnInt;
    };

    // Where the parser's double reading stops: digits with at most one point,
    // then an exponent when digits follow its letter and sign. It adds the
    // exponent's digits up in an int (leading zeros skipped), which overflows
    // past nine of them.
    Fraction readFraction (const char* digits) noexcept
    {
        auto* c = skipDigits (digits);

        if (*c == '.')
            c = skipDigits (c + 1);

        if (*c != 'e' && *c != 'E')
            return { c, true };

        auto* exponent = c + 1;

        if (*exponent == '-' || *exponent == '+')
            ++exponent;

        auto* exponentEnd = skipDigits (exponent);

        if (exponentEnd == exponent)
            return { c, true };

        while (exponentEnd - exponent > 1 && *exponent == '0')
            ++exponent;

        constexpr int widestExponent = 9;
        return { exponentEnd, exponentEnd - exponent <= widestExponent };
    }
}

JsonPreScan::JsonPreScan (const juce::String& textToScan)
    : text (textToScan)
{
    scan();
}

bool JsonPreScan::fitsTheParser() const noexcept
{
    return deepest <= maxNesting && members <= maxMembers && values <= maxValues;
}

juce::String JsonPreScan::textToParse() const
{
    if (altered.empty())
        return text;

    juce::MemoryBlock bytes (text.toRawUTF8(), text.getNumBytesAsUTF8());
    auto* data = static_cast<char*> (bytes.getData());

    for (const auto& [start, end] : altered)
    {
        std::memset (data + start, ' ', end - start);
        std::memcpy (data + start, "null", juce::jmin<size_t> (4, end - start));
    }

    return juce::String::fromUTF8 (data, static_cast<int> (bytes.getSize()));
}

void JsonPreScan::scan()
{
    int depth = 0;
    char quote = 0;

    // Quotes, backslashes, brackets and number characters are ASCII, and no
    // byte of a multi-byte UTF-8 character is, so the bytes can be scanned
    // directly.
    for (const char* c = text.toRawUTF8(); *c != 0; ++c)
    {
        if (quote != 0)
        {
            if (*c == '\\')
            {
                if (*++c == 0)
                    break;
            }
            else if (*c == quote)
            {
                quote = 0;
            }

            continue;
        }

        switch (*c)
        {
            case '"':
            case '\'':
                quote = *c;
                break;

            case '[':
            case '{':
                ++values;
                deepest = juce::jmax (deepest, ++depth);
                break;

            case ']':
            case '}':
                depth = juce::jmax (0, depth - 1);
                break;

            case ',':
                ++values;
                break;

            case ':':
                ++members;
                break;

            case '-':
            case '0': case '1': case '2': case '3': case '4':
            case '5': case '6': case '7': case '8': case '9':
                // A refused text is never parsed: its numbers need no reading.
                if (fitsTheParser())
                    c = skipNumber (c) - 1;

                break;

            default:
                break;
        }
    }
}

// Reads the number at start as the parser does (a minus, optional whitespace,
// digits, then a fraction or exponent read as a double) and notes it when the
// parser would change it or overflow while reading it. Returns where the
// number ends.
const char* JsonPreScan::skipNumber (const char* start)
{
    const bool negative = *start == '-';
    const char* digits = negative ? juce::CharPointer_UTF8 (start + 1).findEndOfWhitespace().getAddress()
                                  : start;

    if (! juce::CharacterFunctions::isDigit (*digits))
        return start + 1;

    const char* end = skipDigits (digits);
    bool changed = parserOverflowsInteger (digits, end);

    if (*end == '.' || *end == 'e' || *end == 'E')
    {
        const auto fraction = readFraction (digits);
        end = fraction.end;
        changed = changed || ! fraction.exponentFitsAnInt;

        // Only a number the parser reads without overflow is read here the same way.
        if (! changed)
        {
            juce::CharPointer_UTF8 parsed (digits);
            const auto parserValue = juce::CharacterFunctions::readDoubleValue (parsed);
            end = parsed.getAddress();
            changed = parserChangesFraction (digits, end, parserValue);
        }
    }

    if (changed)
    {
        const char* first = text.toRawUTF8();
        altered.emplace_back (static_cast<size_t> (start - first), static_cast<size_t> (end - first));
    }

    return juce::jmax (end, start + 1);
}

#include "web/JsonNesting.h"

int measureJsonNesting (const juce::String& text)
{
    int depth = 0;
    int deepest = 0;
    char quote = 0;

    // Quotes, backslashes and brackets are ASCII, and no byte of a multi-byte
    // UTF-8 character is, so the bytes can be scanned directly.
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
                deepest = juce::jmax (deepest, ++depth);
                break;

            case ']':
            case '}':
                depth = juce::jmax (0, depth - 1);
                break;

            default:
                break;
        }
    }

    return deepest;
}

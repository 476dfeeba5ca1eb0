/*
 * Builds the bytes a CurlRequest sends, in time linear in the text. Each UTF-8 byte outside
 * letters, digits and "_-.~()" becomes %XX. parameterTextOf joins the URL's escaped parameters.
 * make puts that text either at the start of the POST form, before the URL's own post data, or
 * after "?" in a GET address.
 */
#include "web/CurlRequest.h"

namespace
{
    bool isSentAsIs (unsigned char byte)
    {
        return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')
            || byte == '_' || byte == '-' || byte == '.' || byte == '~' || byte == '(' || byte == ')';
    }

    void appendEscaped (std::string& out, const juce::String& text)
    {
        static constexpr char hexDigits[] = "0123456789ABCDEF";
        const auto* bytes = text.toRawUTF8();
        const auto numBytes = text.getNumBytesAsUTF8();

        for (size_t i = 0; i < numBytes; ++i)
        {
            const auto byte = static_cast<unsigned char> (bytes[i]);

            if (isSentAsIs (byte))
            {
                out += static_cast<char> (byte);
            }
            else
            {
                out += '%';
                // The high nibble comes first: a space, 0x20, gives "%20", and the byte 0xC3 gives
                // "%C3".
                out += hexDigits[byte >> 4];
                out += hexDigits[byte & 15];
            }
        }
    }

    // JUCE's parameter text: escaped names and values, "=" only before a
    // non-empty value, joined with "&".
    std::string parameterTextOf (const juce::URL& url)
    {
        const auto& names = url.getParameterNames();
        const auto& values = url.getParameterValues();
        std::string text;

        for (int i = 0; i < names.size(); ++i)
        {
            if (i > 0)
                text += '&';

            appendEscaped (text, names[i]);

            // A parameter with an empty value is sent as its bare name: "a" with "" and "b" with
            // "1" give "a&b=1".
            if (values[i].isNotEmpty())
            {
                text += '=';
                appendEscaped (text, values[i]);
            }
        }

        return text;
    }
}

std::string CurlRequest::escapeParameterText (const juce::String& text)
{
    std::string escaped;
    appendEscaped (escaped, text);
    return escaped;
}

CurlRequest CurlRequest::make (const juce::URL& url, bool usePost, const juce::String& extraHeaders)
{
    CurlRequest request;
    request.usePost = usePost;
    request.extraHeaders = extraHeaders;
    // toString (false) leaves the parameters out; they are added below as either the form or the
    // query.
    request.address = url.toString (false).toStdString();
    auto parameters = parameterTextOf (url);

    if (usePost)
    {
        const auto& postData = url.getPostDataAsMemoryBlock();
        // No separator is put between the parameters and the post data that follows them.
        request.form.append (parameters.data(), parameters.size());
        request.form.append (postData.getData(), postData.getSize());
        return request;
    }

    // With no parameters, the address gets no "?" at all.
    if (url.getParameterNames().size() > 0)
        request.address += "?" + parameters;

    // An anchor is rare, short and never sent by libcurl: JUCE escapes it.
    request.address += url.getAnchorString().toStdString();
    return request;
}

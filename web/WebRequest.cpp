/*
 * Makes one HTTP request on a worker thread and returns the reply body as text, or empty text on
 * failure. performWebRequest adds the parameters to the URL and picks POST or GET. fetchText then
 * opens the transfer through the guard, so another thread can cancel it, and reads the reply. On
 * Linux a CurlTransfer performs the whole request at once; elsewhere a JUCE stream is connected
 * and read in chunks. Both paths check, once the network wait is over, that the calling thread is
 * still live and has not been asked to stop.
 */
#include "web/WebRequest.h"

#include "processor/HiddenText.h"

#include <vector>

namespace
{
    // The worker must still be a running thread that nobody asked to stop.
    bool isRunningOnLiveThread()
    {
        auto* thread = juce::Thread::getCurrentThread();
        return thread != nullptr && thread->isThreadRunning() && ! thread->threadShouldExit();
    }

   #if JUCE_LINUX
    juce::String fetchText (GuardedWebStream& guard, const juce::URL& address, bool usePost, const juce::String& extraHeaders)
    {
        // The reply limit is handed to the transfer when it is opened.
        auto* transfer = guard.open (address, usePost, extraHeaders, static_cast<size_t> (maxWebReplyBytes));

        if (transfer == nullptr)
            return {};

        const auto result = transfer->perform();

        // A transfer cancelled from another thread comes back here, and its result is discarded.
        if (! isRunningOnLiveThread())
            return {};

        if (result != CurlTransfer::Result::complete || transfer->getStatusCode() != 200)
            return {};

        const auto& body = transfer->getBody();
        return juce::String::createStringFromData (body.getData(), static_cast<int> (body.getSize()));
    }
   #else
    constexpr int readChunkBytes = 8192;

    bool currentThreadWantsToExit()
    {
        return juce::Thread::currentThreadShouldExit();
    }

    juce::String fetchText (GuardedWebStream& guard, const juce::URL& address, bool usePost, const juce::String& extraHeaders)
    {
        auto* stream = guard.open (address, usePost, extraHeaders);

        if (stream == nullptr || ! stream->connect (nullptr))
            return {};

        const int statusCode = stream->getStatusCode();

        // Checked after connect, which may block, and before any body is read.
        if (! isRunningOnLiveThread())
            return {};

        if (stream->isError() || statusCode != 200)
            return {};

        std::vector<char> buffer (readChunkBytes);
        juce::MemoryOutputStream body;

        while (! stream->isExhausted() && ! stream->isError() && ! currentThreadWantsToExit())
        {
            const int bytesRead = stream->read (buffer.data(), readChunkBytes);

            if (bytesRead < 1)
                break;

            body.write (buffer.data(), static_cast<size_t> (bytesRead));

            // For example, 128 full chunks of 8192 bytes make exactly 1,048,576 bytes, which is
            // still allowed; one more byte gives empty text.
            if (body.getDataSize() > static_cast<size_t> (maxWebReplyBytes))
                return {};
        }

        // A loop cut short by an exit request or an error yields empty text rather than a partial
        // body.
        if (currentThreadWantsToExit() || stream->isError())
            return {};

        return body.toString();
    }
   #endif
}

juce::String performWebRequest (GuardedWebStream& guard,
                                const juce::URL& url,
                                const WebParameters& parameters,
                                const juce::String& method,
                                const juce::String& extraHeaders)
{
    auto address = url;

    // withParameter returns a new URL, so each pair is appended in the given order.
    for (const auto& [name, value] : parameters)
        address = address.withParameter (name, value);

    // Any method text other than the configured POST text is sent as GET.
    return fetchText (guard, address, method == HiddenTexts::postMethod(), extraHeaders);
}

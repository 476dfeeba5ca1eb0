#include "web/AsyncImageFetcher.h"

#include "web/NetworkPictureDecoder.h"
#include "web/PictureSize.h"

#include <juce_events/juce_events.h>

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

AsyncImageFetcher::AsyncImageFetcher (const juce::URL& urlToFetch, Completion completion)
    : juce::Thread ("Async Image Fetcher Thread"),
      url (urlToFetch),
      onComplete (std::move (completion))
{
}

AsyncImageFetcher::AsyncImageFetcher (const juce::String& address, Completion completion)
    : juce::Thread ("Async Image Fetcher Thread"),
      addressToParse (address),
      onComplete (std::move (completion))
{
}

AsyncImageFetcher::~AsyncImageFetcher()
{
    // The product deletes a fetcher only once its thread has ended: the
    // manager hands a running one to ThreadRetirement, which deletes it off
    // the message thread after that, so this returns at once. The wait is
    // not bounded because the thread uses members that go with this object.
    signalThreadShouldExit();
    streamGuard.cancel();
    stopThread (-1);
}

void AsyncImageFetcher::run()
{
    juce::Image picture;

    try
    {
        picture = download();
    }
    catch (const std::exception&)
    {
        picture = {};
    }

    if (threadShouldExit() || ! onComplete)
        return;

    juce::MessageManager::callAsync ([completion = onComplete, picture]
    {
        if (completion)
            completion (picture);
    });
}

namespace
{
   #if JUCE_LINUX
    // The file's bytes; nothing when the thread was asked to exit first.
    std::optional<juce::MemoryBlock> downloadFile (GuardedWebStream& guard, const juce::URL& url)
    {
        auto* transfer = guard.open (url, false, {}, static_cast<size_t> (AsyncImageFetcher::maxPictureBytes));

        if (transfer == nullptr)
            return std::nullopt;

        const auto result = transfer->perform();
        const int statusCode = transfer->getStatusCode();

        if (statusCode == 0)
            throw std::runtime_error ("Failed to connect to URL.");

        if (statusCode != 200)
            throw std::runtime_error ("HTTP Request failed with status code: " + std::to_string (statusCode));

        if (result == CurlTransfer::Result::tooLarge)
            throw std::runtime_error ("Picture file too large.");

        // A body cut short or a failed read is never decoded.
        if (result != CurlTransfer::Result::complete)
            throw std::runtime_error ("Failed to read data from stream.");

        return std::move (transfer->getBody());
    }
   #else
    std::optional<juce::MemoryBlock> downloadFile (GuardedWebStream& guard, const juce::URL& url)
    {
        auto* stream = guard.open (url, false, {});

        if (stream == nullptr)
            return std::nullopt;

        if (! stream->connect (nullptr))
            throw std::runtime_error ("Failed to connect to URL.");

        const int statusCode = stream->getStatusCode();

        if (statusCode != 200)
            throw std::runtime_error ("HTTP Request failed with status code: " + std::to_string (statusCode));

        // One byte beyond the limit tells a file that is too large from one that fits.
        juce::MemoryBlock data;
        stream->readIntoMemoryBlock (data, static_cast<ssize_t> (AsyncImageFetcher::maxPictureBytes) + 1);

        if (data.getSize() > static_cast<size_t> (AsyncImageFetcher::maxPictureBytes))
            throw std::runtime_error ("Picture file too large.");

        return data;
    }
   #endif
}

// Each failed step throws; run() turns every failure into a null picture.
juce::Image AsyncImageFetcher::download()
{
    if (addressToParse.isNotEmpty())
        url = juce::URL (addressToParse);

    auto downloaded = downloadFile (streamGuard, url);

    if (! downloaded.has_value())
        return {};

    const auto& data = *downloaded;

    if (data.getSize() == 0)
        throw std::runtime_error ("Failed to read data from stream.");

    // Nobody will receive the picture: don't spend time decoding it.
    if (threadShouldExit())
        return {};

    const auto size = readPictureSize (data.getData(), data.getSize());

    if (! size.has_value() || ! size->fitsWithin (maxPictureSide))
        throw std::runtime_error ("Failed to load image from data.");

    // The decoder itself refuses a picture above maxPictureSide.
    auto picture = NetworkPictureDecoder::decode (data.getData(), data.getSize(), maxPictureSide);

    if (! picture.isValid())
        throw std::runtime_error ("Failed to load image from data.");

    return picture;
}

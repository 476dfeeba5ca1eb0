#pragma once

#include <juce_graphics/juce_graphics.h>

#include "web/GuardedWebStream.h"

#include <functional>

// One picture download with GET on a worker thread of its own ("Async Image
// Fetcher Thread"). The decoded picture, or a null image on any failure, is
// handed to the completion on the message thread. The owner starts the
// thread once; a fetcher that was asked to exit delivers nothing.
//
// A file above maxPictureBytes, or a picture larger than maxPictureSide on
// either side, is a failed download: a picture must not be able to exhaust
// the host's memory. Its size is read from the file's header before decoding.
class AsyncImageFetcher : public juce::Thread
{
public:
    using Completion = std::function<void (const juce::Image&)>;

    static constexpr int maxPictureBytes = 8 * 1024 * 1024;
    static constexpr int maxPictureSide = 4096;

    AsyncImageFetcher (const juce::URL& url, Completion onComplete);

    // The same for an address still to be parsed: juce::URL's parse of a
    // long query is quadratic, so it is done on this fetcher's thread.
    AsyncImageFetcher (const juce::String& address, Completion onComplete);

    // Asks the thread to exit, cancels the stream and waits for the thread
    // to end, without a time limit: the object cannot go while its thread
    // runs. AdManager deletes a fetcher itself only once its thread has
    // ended; a running one goes to the ThreadRetirement, whose own thread
    // deletes it once it has ended (at exit, one still running after a
    // second is left to the process's end instead).
    ~AsyncImageFetcher() override;

    void run() override;

    GuardedWebStream streamGuard;

private:
    juce::Image download();

    juce::URL url;
    juce::String addressToParse;
    Completion onComplete;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AsyncImageFetcher)
};

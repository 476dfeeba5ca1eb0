#pragma once

#include <juce_core/juce_core.h>

#include "web/GuardedWebStream.h"
#include "web/WebRequest.h"

#include <functional>

// One HTTP request on a worker thread of its own ("Background Web Fetcher
// Thread"). The reply text (empty on any failure) is handed to the completion
// on the message thread. The owner starts the thread once; a fetcher that was
// asked to exit delivers nothing.
class AsyncWebFetcher : public juce::Thread
{
public:
    using Completion = std::function<void (const juce::String&)>;

    AsyncWebFetcher (const juce::URL& url,
                     const WebParameters& parameters,
                     Completion onComplete,
                     const juce::String& method);

    // Asks the thread to exit, cancels the stream and waits for the thread
    // to end, without a time limit: the object cannot go while its thread
    // runs. AdManager deletes a fetcher itself only once its thread has
    // ended; a running one goes to the ThreadRetirement, whose own thread
    // deletes it once it has ended (at exit, one still running after a
    // second is left to the process's end instead).
    ~AsyncWebFetcher() override;

    void run() override;

    GuardedWebStream streamGuard;

private:
    juce::URL url;
    WebParameters parameters;
    Completion onComplete;
    juce::String method;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AsyncWebFetcher)
};

/*
 * Wraps one text or picture request in an object that starts a real fetcher thread on construction
 * and lets a test pump the message loop until the callback has stored the result; millisecondsFor
 * times a call with the millisecond counter.
 */
#pragma once

// One request through a real fetcher on its own thread, its result delivered
// on the message thread, for the web tests.

#include "web/AsyncImageFetcher.h"
#include "web/AsyncWebFetcher.h"
#include "support/ProcessorHarness.h"

#include <memory>
#include <optional>

namespace WebTest
{
    struct TextFetch
    {
        TextFetch (const juce::String& address, const WebParameters& parameters, const juce::String& method)
        {
            // The callback captures this, so the object must stay where it was built until the
            // fetcher is gone.
            fetcher = std::make_unique<AsyncWebFetcher> (juce::URL (address), parameters,
                                                         [this] (const juce::String& text) { result = text; },
                                                         method);
            fetcher->startThread (juce::Thread::Priority::normal);
        }

        juce::String waitForText()
        {
            runMessageLoopUntil ([this] { return result.has_value(); }, 10000);
            // After ten seconds without a result this placeholder is returned, so a comparison
            // fails readably.
            return result.value_or ("no result delivered");
        }

        std::optional<juce::String> result;
        // Declared after result, so the fetcher is destroyed first and its callback cannot write
        // into a destroyed result.
        std::unique_ptr<AsyncWebFetcher> fetcher;
    };

    struct PictureFetch
    {
        explicit PictureFetch (const juce::String& address)
        {
            fetcher = std::make_unique<AsyncImageFetcher> (juce::URL (address),
                                                           [this] (const juce::Image& picture) { result = picture; });
            fetcher->startThread (juce::Thread::Priority::normal);
        }

        std::optional<juce::Image> waitForPicture()
        {
            runMessageLoopUntil ([this] { return result.has_value(); }, 10000);
            // Empty when nothing arrived within ten seconds.
            return result;
        }

        std::optional<juce::Image> result;
        std::unique_ptr<AsyncImageFetcher> fetcher;
    };

    // How long a call takes on the message thread.
    template <typename Call>
    juce::uint32 millisecondsFor (Call&& call)
    {
        const auto start = juce::Time::getMillisecondCounter();
        call();
        // Unsigned subtraction still gives the right span if the counter wraps between the two
        // reads.
        return juce::Time::getMillisecondCounter() - start;
    }
}

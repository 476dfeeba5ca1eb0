#pragma once

// Helpers shared by the web tests.

#include <juce_events/juce_events.h>

#include "processor/HiddenText.h"
#include "processor/SettingsManager.h"
#include "support/ProcessorHarness.h"

namespace WebTest
{
    // Results reach the message thread through posted messages, and the
    // message queue runs in order: once a marker posted now has run, and
    // another marker posted from inside it has run too, everything that was
    // queued before (and what that queued in turn) has run as well.
    inline bool drainPostedWork (int rounds = 3)
    {
        for (int i = 0; i < rounds; ++i)
            if (! runPostedMessages())
                return false;

        return true;
    }

    // Worker threads of the web requests that exist in this process right
    // now, found by the names the system gives them (cut to 15 characters).
    inline int liveFetcherThreads()
    {
        int count = 0;

        for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        {
            const auto name = task.getChildFile ("comm").loadFileAsString().trim();

            if (name.startsWith ("Background Web") || name.startsWith ("Async Image"))
                ++count;
        }

        return count;
    }

    // The client value in the settings file of the private HOME.
    inline void storeClientValue (const juce::String& value)
    {
        SettingsManager().setValue (HiddenTexts::settingsKeyClient(), value);
    }

    // The path part of a service address, as the server sees it.
    inline juce::String pathOf (const juce::String& address)
    {
        return "/" + juce::URL (address).getSubPath();
    }

    // The method name on the wire for a method text of the system.
    inline juce::String wireMethodFor (const juce::String& methodText)
    {
        return methodText == HiddenTexts::postMethod() ? "POST" : "GET";
    }
}

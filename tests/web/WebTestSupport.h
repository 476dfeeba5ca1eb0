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

    // The threads of this process, read from /proc/self/task. JUCE 7 on Linux
    // cannot give a thread a name longer than 15 characters, so the workers
    // carry the process's name and cannot be told apart by it: a test counts
    // threads instead. JUCE's one timer thread is left out: it starts on the
    // first timer anywhere in the process and stays for good.
    inline int processThreadCount()
    {
        int count = 0;

        for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
            if (task.getChildFile ("comm").loadFileAsString().trim() != "JUCE Timer")
                ++count;

        return count;
    }

    // The number of threads when it is made, to compare with later: once every
    // worker started since has ended, the process is back to at most this
    // many. A thread leaves /proc a moment after it was joined, hence the wait
    // with a deadline.
    class ThreadCensus
    {
    public:
        ThreadCensus() : baseline (processThreadCount()) {}

        bool waitUntilNoExtraThreads (int timeoutMilliseconds = 5000) const
        {
            return runMessageLoopUntil ([this] { return processThreadCount() <= baseline; }, timeoutMilliseconds);
        }

        int extraThreads() const { return processThreadCount() - baseline; }

    private:
        int baseline;
    };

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

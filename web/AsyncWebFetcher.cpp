#include "web/AsyncWebFetcher.h"

#include <juce_events/juce_events.h>

AsyncWebFetcher::AsyncWebFetcher (const juce::URL& urlToFetch,
                                  const WebParameters& parametersToSend,
                                  Completion completion,
                                  const juce::String& methodText)
    : juce::Thread ("Background Web Fetcher Thread"),
      url (urlToFetch),
      parameters (parametersToSend),
      onComplete (std::move (completion)),
      method (methodText)
{
}

AsyncWebFetcher::~AsyncWebFetcher()
{
    // The product deletes a fetcher only once its thread has ended: the
    // manager hands a running one to ThreadRetirement, which deletes it off
    // the message thread after that, so this returns at once. The wait is
    // not bounded because the thread uses members that go with this object.
    signalThreadShouldExit();
    streamGuard.cancel();
    stopThread (-1);
}

void AsyncWebFetcher::run()
{
    const auto text = performWebRequest (streamGuard, url, parameters, method, {});

    if (threadShouldExit() || ! onComplete)
        return;

    juce::MessageManager::callAsync ([completion = onComplete, text]
    {
        if (completion)
            completion (text);
    });
}

#include "web/GuardedWebStream.h"

GuardedWebStream::~GuardedWebStream()
{
    cancel();
}

void GuardedWebStream::cancel()
{
    const juce::ScopedLock scopedLock (lock);

    if (stream != nullptr)
        stream->cancel();
}

#if JUCE_LINUX
CurlTransfer* GuardedWebStream::open (const juce::URL& url, bool usePost, const juce::String& extraHeaders, size_t maxBodyBytes)
{
    const juce::ScopedLock scopedLock (lock);

    if (juce::Thread::currentThreadShouldExit())
        return nullptr;

    stream = std::make_unique<CurlTransfer> (url, usePost, extraHeaders, maxBodyBytes);
    return stream.get();
}
#else
juce::WebInputStream* GuardedWebStream::open (const juce::URL& url, bool usePost, const juce::String& extraHeaders)
{
    const juce::ScopedLock scopedLock (lock);

    if (juce::Thread::currentThreadShouldExit())
        return nullptr;

    stream = std::make_unique<juce::WebInputStream> (url, usePost);

    if (extraHeaders.isNotEmpty())
        stream->withExtraHeaders (extraHeaders);

    return stream.get();
}
#endif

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
// The request is made in full before the lock is taken: escaping a long
// value must not hold a cancel from another thread.
CurlTransfer* GuardedWebStream::open (const juce::URL& url, bool usePost, const juce::String& extraHeaders, size_t maxBodyBytes)
{
    auto transfer = std::make_unique<CurlTransfer> (CurlRequest::make (url, usePost, extraHeaders), maxBodyBytes);

    {
        const juce::ScopedLock scopedLock (lock);

        if (juce::Thread::currentThreadShouldExit())
            return nullptr;

        std::swap (stream, transfer);
    }

    // The finished transfer this one replaces goes outside the lock too.
    transfer.reset();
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

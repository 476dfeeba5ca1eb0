#pragma once

#include <juce_core/juce_core.h>

#include "web/CurlTransfer.h"

#include <cstddef>
#include <memory>

// The stream of the request in progress, behind a lock, so that another
// thread can cancel a connect or a read that is blocking. The stream is made
// before the lock is taken and only swapped in or out under it, and the
// destructor cancels it before deleting it, so a cancel never meets a
// deleted stream.
//
// On Linux the stream is a libcurl transfer of ours: JUCE's curl stream keeps
// whatever a transfer step decodes before its reader can count it, and
// follows redirects to any protocol libcurl knows. Elsewhere it is JUCE's.
struct GuardedWebStream
{
   #if JUCE_LINUX
    using Stream = CurlTransfer;
   #else
    using Stream = juce::WebInputStream;
   #endif

    GuardedWebStream() = default;
    ~GuardedWebStream();

    // Makes a blocking connect or read on another thread return. Any thread,
    // any number of times, also before any request was made.
    void cancel();

    // Replaces the stream with a new one for the next request, under the
    // lock, unless the calling thread has been asked to exit (then no stream
    // is made and the result is null). Only the worker that makes the
    // request replaces the stream while it runs, so that worker may use the
    // result without the lock; a cancel still reaches it.
   #if JUCE_LINUX
    // A body above maxBodyBytes ends the transfer as too large.
    CurlTransfer* open (const juce::URL& url, bool usePost, const juce::String& extraHeaders, size_t maxBodyBytes);
   #else
    juce::WebInputStream* open (const juce::URL& url, bool usePost, const juce::String& extraHeaders);
   #endif

    juce::CriticalSection lock;
    std::unique_ptr<Stream> stream;

    JUCE_DECLARE_NON_COPYABLE (GuardedWebStream)
};

#pragma once

#include <juce_core/juce_core.h>

#include "web/GuardedWebStream.h"

#include <utility>
#include <vector>

// Name and value pairs that a request sends, in order: in the query of a GET,
// in the form body of a POST.
using WebParameters = std::vector<std::pair<juce::String, juce::String>>;

// Every reply body larger than this counts as a failed request, so that a
// reply cannot exhaust the host's memory. It counts the body as decoded, not
// as sent.
constexpr int maxWebReplyBytes = 1024 * 1024;

// One blocking HTTP request, made on a juce::Thread, whose stream goes into
// `guard` so that another thread can cancel it. Sent as POST exactly when
// `method` equals the configured POST method text, otherwise as GET. Returns
// the reply body as text, or empty text on any failure: no connection, a
// status other than 200, a stream error or a body cut short, an exit request
// of the thread, or a body above maxWebReplyBytes. Never throws on its own
// account.
juce::String performWebRequest (GuardedWebStream& guard,
                                const juce::URL& url,
                                const WebParameters& parameters,
                                const juce::String& method,
                                const juce::String& extraHeaders);

#pragma once

#include <juce_core/juce_core.h>

// Replaces the whole system clipboard with the text, as plain text only.
// macOS writes the general pasteboard itself (PlainTextClipboard.mm); other
// systems go through juce::SystemClipboard.
void copyPlainTextToClipboard (const juce::String& text);

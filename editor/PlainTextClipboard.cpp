/*
 * Non-macOS version of copyPlainTextToClipboard, which forwards to JUCE's system clipboard.
 */
#include "editor/PlainTextClipboard.h"

#if ! JUCE_MAC
 #include <juce_gui_basics/juce_gui_basics.h>

void copyPlainTextToClipboard (const juce::String& text)
{
    juce::SystemClipboard::copyTextToClipboard (text);
}
#endif

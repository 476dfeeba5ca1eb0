#include "editor/PlainTextClipboard.h"

#import <AppKit/AppKit.h>

void copyPlainTextToClipboard (const juce::String& text)
{
    NSPasteboard* pasteboard = [NSPasteboard generalPasteboard];
    [pasteboard declareTypes: [NSArray arrayWithObject: NSPasteboardTypeString] owner: nil];
    [pasteboard setString: [NSString stringWithUTF8String: text.toRawUTF8()] forType: NSPasteboardTypeString];
}

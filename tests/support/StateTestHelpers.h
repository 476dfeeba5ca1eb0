/*
 * Builds and takes apart the host's state blobs by hand, writes curves out as text, and counts a
 * processor's notices to its host. wrapRawText takes the length field on its own, so a test can
 * give one that disagrees with the text; wrapStateText and wrapStateXml give the true UTF-8
 * length. stateTextOf ignores that field and reads whatever lies between the header and the final
 * byte.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "processor/Model.h"

#include <atomic>
#include <string>

namespace TestSupport
{
    inline juce::ValueTree treeFromXml (const juce::String& xmlText)
    {
        const auto xml = juce::parseXML (xmlText);
        // Text that does not parse gives an invalid ValueTree.
        return xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();
    }

    // The host's state blob, written out by hand: the magic "VC2!", a text
    // length as 32-bit little-endian, the text bytes (which need not be valid
    // UTF-8) and one NUL byte.
    inline juce::MemoryBlock wrapRawText (const std::string& text, juce::uint32 lengthField)
    {
        juce::MemoryBlock blob;
        blob.append ("VC2!", 4);
        // Least significant byte first: a length of 300 (0x12C) is written as 2C 01 00 00.
        const unsigned char lengthBytes[] = { (unsigned char) (lengthField & 0xff), (unsigned char) ((lengthField >> 8) & 0xff),
                                              (unsigned char) ((lengthField >> 16) & 0xff), (unsigned char) (lengthField >> 24) };
        blob.append (lengthBytes, 4);
        blob.append (text.data(), text.size());
        // Appends the one terminating NUL byte.
        blob.append ("", 1);
        return blob;
    }

    inline juce::MemoryBlock wrapStateText (const juce::String& text)
    {
        const auto utf8 = text.toStdString();
        // The length counts UTF-8 bytes, not characters: "é" counts 2.
        return wrapRawText (utf8, static_cast<juce::uint32> (utf8.size()));
    }

    inline juce::MemoryBlock wrapStateXml (const juce::String& element)
    {
        return wrapStateText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> " + element);
    }

    // The text inside a blob (without the leading eight bytes and the final NUL).
    inline juce::String stateTextOf (const juce::MemoryBlock& blob)
    {
        // Eight header bytes and the NUL make 9, so a blob of exactly 9 bytes gives empty text,
        // and a shorter one gives empty text too.
        if (blob.getSize() < 9)
            return {};

        return juce::String::fromUTF8 (static_cast<const char*> (blob.getData()) + 8, (int) blob.getSize() - 9);
    }

    inline juce::String curveText (const Model::Curve& c)
    {
        // Start, first control, second control and end, each as x then y, separated by single
        // spaces: the layout of defaultCurveText.
        return juce::StringArray { juce::String (c.startPointX), juce::String (c.startPointY),
                                   juce::String (c.control1X), juce::String (c.control1Y),
                                   juce::String (c.control2X), juce::String (c.control2Y),
                                   juce::String (c.endPointX), juce::String (c.endPointY) }
            .joinIntoString (" ");
    }

    inline Model::Curve makeCurve (float sx, float sy, float c1x, float c1y, float c2x, float c2y, float ex, float ey)
    {
        Model::Curve c;
        c.startPointX = sx; c.startPointY = sy;
        c.control1X = c1x;  c.control1Y = c1y;
        c.control2X = c2x;  c.control2Y = c2y;
        c.endPointX = ex;   c.endPointY = ey;
        return c;
    }

    inline const juce::String defaultCurveText { "0 0 33 20 66 80 100 100" };

    // Counts the host notices a processor sends.
    struct HostNotices : juce::AudioProcessorListener
    {
        // Holds the processor by reference and listens from construction to destruction, so it
        // must end before the processor does.
        explicit HostNotices (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
        ~HostNotices() override { processor.removeListener (this); }

        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++parameterChanges; }

        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            ++changes;
            lastDetails = details;
        }

        juce::AudioProcessor& processor;
        // Atomic, so the counts can be read while notices arrive on another thread.
        std::atomic<int> parameterChanges { 0 };
        std::atomic<int> changes { 0 };
        ChangeDetails lastDetails;
    };
}

// What a restore does with blobs that are damaged, foreign or hostile. Every row
// documents its result; none may crash or leave the processor unable to work.

#include <gtest/gtest.h>

#include "processor/PluginProcessor.h"
#include "support/ProcessorHarness.h"
#include "support/StateTestHelpers.h"

#include <cmath>
#include <thread>

using namespace TestSupport;

namespace
{
    // Builds the attribute text of a CurveTree: a version, then one attribute per value in the
    // order start, control 1, control 2, end, x before y. Fewer than eight values leave the rest
    // out.
    juce::String curveAttributes (const juce::StringArray& values)
    {
        const char* names[] = { "startPointX", "startPointY", "control1X", "control1Y",
                                "control2X", "control2Y", "endPointX", "endPointY" };
        juce::String text ("version=\"1\"");

        for (int i = 0; i < values.size(); ++i)
            text << " " << names[i] << "=\"" << values[i] << "\"";

        return text;
    }

    // Puts the two halves a state holds under a root of any name. ParameterState carries the mode
    // and trigger trees, and InternalState the curve, fade and preset trees. Each value is pasted
    // in as given, so rows can put non-numeric or huge text in it.
    juce::String stateXml (const juce::String& root, const juce::String& mode, const juce::String& trigger,
                           const juce::String& curve, const juce::String& fade, const juce::String& dirty, const juce::String& name)
    {
        return "<" + root + " version=\"1\"><ParameterState version=\"1\">"
               "<HaltdriftModeTree version=\"1\" haltdriftMode=\"" + mode + "\"/>"
               "<HaltdriftTree version=\"1\" isSpinningDown=\"" + trigger + "\"/></ParameterState>"
               "<InternalState version=\"1\"><CurveTree " + curve + "/>"
               "<FadeoutTree version=\"1\" shouldFadeOut=\"" + fade + "\"/>"
               "<PresetTree version=\"1\" isPresetDirty=\"" + dirty + "\" presetName=\"" + name + "\"/>"
               "</InternalState></" + root + ">";
    }

    // The state every row starts from: nothing in it is a default.
    const auto baseline = wrapStateXml (stateXml ("PLUGINSTATE", "2", "1", curveAttributes ({ "1", "2", "3", "4", "5", "6", "7", "8" }), "0", "1", "Baseline"));
    // A second readable state that differs from the baseline in every value, so a row that applies
    // it can be told apart from one that left the baseline in place.
    const auto goodB = wrapStateXml (stateXml ("PLUGINSTATE", "1", "0", curveAttributes ({ "9", "10", "11", "12", "13", "14", "15", "16" }), "1", "0", "B"));

    // Overwrites bytes 4 to 7, least significant byte first, with the given length. The rest of
    // the header and the data behind it are unchanged.
    juce::MemoryBlock withLengthField (juce::MemoryBlock blob, juce::uint32 length)
    {
        auto* bytes = static_cast<unsigned char*> (blob.getData());
        for (int i = 0; i < 4; ++i)
            bytes[4 + i] = static_cast<unsigned char> ((length >> (8 * i)) & 0xff);
        return blob;
    }

    // Copies only the first count bytes, which cuts a blob at any point, header included.
    juce::MemoryBlock firstBytes (const juce::MemoryBlock& blob, size_t count)
    {
        return juce::MemoryBlock (blob.getData(), count);
    }

    // Builds a state whose InternalState holds depth nested empty elements and nothing the
    // processor knows. Its parameter half is empty.
    juce::MemoryBlock deeplyNested (int depth)
    {
        juce::MemoryOutputStream text;
        text << "<PLUGINSTATE version=\"1\"><ParameterState version=\"1\"/><InternalState version=\"1\">";
        for (int i = 0; i < depth; ++i)
            text << "<a>";
        for (int i = 0; i < depth; ++i)
            text << "</a>";
        text << "</InternalState></PLUGINSTATE>";
        return wrapStateXml (text.toString());
    }

    // Lets a row pass a null pointer together with a real size.
    enum class Pointer { data, null };

    struct Row
    {
        const char* what;
        juce::MemoryBlock blob;
        Pointer pointer = Pointer::data;
        int sizeOverride = 0;       // when not 0, the size given to the processor

        // The documented result: whether the state was applied (counter +1),
        // and the model and parameters afterwards.
        bool applied;
        const char* curve;
        int mode;
        bool trigger;
        bool fade;
        bool dirty;
        const char* name;
    };

    const char* baselineCurve = "1 2 3 4 5 6 7 8";
    const char* curveB = "9 10 11 12 13 14 15 16";

    std::vector<Row> badInputs()
    {
        const auto text = stateTextOf (goodB);
        std::vector<Row> rows;
        // Adds a row whose documented result is the untouched baseline with the counter unchanged.
        // It returns that row so the caller can set its pointer or size; the reference is used
        // before the next push_back can move the vector.
        auto unchanged = [&] (const char* what, juce::MemoryBlock blob) -> Row&
        {
            rows.push_back ({ what, std::move (blob), Pointer::data, 0, false, baselineCurve, 2, true, false, true, "Baseline" });
            return rows.back();
        };

        // -1 stands for size 0, because 0 in sizeOverride already means the blob's own size.
        unchanged ("size 0 is ignored", goodB).sizeOverride = -1;
        unchanged ("negative size is ignored", goodB).sizeOverride = -5;
        unchanged ("null pointer is ignored", goodB).pointer = Pointer::null;
        unchanged ("only the 8 header bytes: unreadable", firstBytes (goodB, 8));
        unchanged ("wrong magic: unreadable", [] { auto b = goodB; static_cast<char*> (b.getData())[0] = 'X'; return b; }());
        unchanged ("length field 0: unreadable", withLengthField (goodB, 0));
        // The header claims only half the XML text, so the text read stops in the middle.
        unchanged ("length field cut inside the XML: does not parse", withLengthField (goodB, (juce::uint32) text.getNumBytesAsUTF8() / 2));
        unchanged ("blob cut in the middle: does not parse", firstBytes (goodB, goodB.getSize() / 2));
        unchanged ("text that is not XML", wrapStateText ("this is not a plug-in state"));
        unchanged ("binary garbage", [] { juce::MemoryBlock b (4096); juce::Random r (1); r.fillBitsRandomly (b.getData(), b.getSize()); return b; }());
        // 200 bytes that are not valid UTF-8, with a length field that matches them.
        unchanged ("invalid UTF-8 behind a valid header", wrapRawText (std::string (200, '\xfe'), 200));
        {
            // A four-byte lead byte right before the end used to make JUCE's parser read past its buffer.
            const std::string text = stateTextOf (goodB).toStdString() + "<a>x\xf7";
            unchanged ("a multi-byte lead byte at the end of the text: refused before parsing", wrapRawText (text, (juce::uint32) text.size()));
        }
        {
            // The length field ends one byte into the four-byte character of the preset name.
            const std::string text = "<?xml version=\"1.0\"?> <PLUGINSTATE><ParameterState/><InternalState><PresetTree version=\"1\" presetName=\"\xf0\x9f\x8e\xb5\"/>";
            unchanged ("a length field that cuts a multi-byte character: refused before parsing",
                       wrapRawText (text, (juce::uint32) (text.find ("\xf0") + 1)));
        }
        unchanged ("a processing instruction inside an element: refused (JUCE's parser would never return)",
                   wrapStateXml ("<PLUGINSTATE><ParameterState/><InternalState><?pi x?>\" text</InternalState></PLUGINSTATE>"));
        unchanged ("a DTD with a self-referencing entity: refused",
                   wrapStateText ("<?xml version=\"1.0\"?> <!DOCTYPE PLUGINSTATE [<!ENTITY a \"&a;&a;\">]>"
                                  "<PLUGINSTATE><ParameterState/><InternalState>&a;</InternalState></PLUGINSTATE>"));
        unchanged ("root without either half", wrapStateXml ("<PLUGINSTATE version=\"1\"><Other/></PLUGINSTATE>"));
        unchanged ("only the parameter half", wrapStateXml ("<PLUGINSTATE><ParameterState><HaltdriftModeTree version=\"1\" haltdriftMode=\"1\"/></ParameterState></PLUGINSTATE>"));
        // Nesting is judged by size. 100000 levels is refused before parsing, and 600 for holding
        // more tags than a state does; the 100 levels further down is applied.
        unchanged ("XML nested 100000 levels deep: refused before parsing", deeplyNested (100000));
        unchanged ("more tags than any state holds: refused", deeplyNested (600));

        // A length past the end reads only the bytes present. They hold all of goodB, so goodB is
        // applied.
        rows.push_back ({ "length field beyond the data: the text that is there is read", withLengthField (goodB, 1u << 30),
                          Pointer::data, 0, true, curveB, 1, false, true, false, "B" });
        unchanged ("blob missing the root's end tag: does not parse", firstBytes (goodB, goodB.getSize() - 15));
        // Cutting 8 bytes leaves part of the end tag, which JUCE's parser accepts. Cutting 15
        // bytes in the row above leaves no end tag and fails.
        rows.push_back ({ "blob cut inside the root's end tag: JUCE's parser still reads it", firstBytes (goodB, goodB.getSize() - 8),
                          Pointer::data, 0, true, curveB, 1, false, true, false, "B" });
        // The XML declaration is cut off and the root renamed. The halves are still found under
        // the unknown root name.
        rows.push_back ({ "another root type with both halves: applied", wrapStateXml (text.fromFirstOccurrenceOf ("?> ", false, false)
                                                                                            .replace ("PLUGINSTATE", "SOMETHINGELSE")),
                          Pointer::data, 0, true, curveB, 1, false, true, false, "B" });
        // Applied and counted, yet the model stays at the baseline because the nested elements
        // name no known tree.
        rows.push_back ({ "nesting that is deep but small: applied", deeplyNested (100),
                          Pointer::data, 0, true, baselineCurve, 2, true, false, true, "Baseline" });
        // Each tree is present but has no value attribute, so every field takes its default rather
        // than the baseline's value.
        rows.push_back ({ "every value missing: the defaults", wrapStateXml (
                              "<PLUGINSTATE><ParameterState><HaltdriftModeTree version=\"1\"/><HaltdriftTree version=\"1\"/></ParameterState>"
                              "<InternalState><CurveTree version=\"1\"/><FadeoutTree version=\"1\"/><PresetTree version=\"1\"/></InternalState></PLUGINSTATE>"),
                          Pointer::data, 0, true, "0 0 33 20 66 80 100 100", 1, false, true, false, "Unnamed Preset" });
        // Non-numeric text reads as 0, so the mode lands on 1 and the flags on false. The preset
        // name keeps the text 12.
        rows.push_back ({ "non-numeric values read as 0 (a name stays text)", wrapStateXml (stateXml ("PLUGINSTATE", "abc", "maybe",
                              curveAttributes ({ "a", "b", "c", "d", "e", "f", "g", "h" }), "x", "y", "12"))
                          , Pointer::data, 0, true, "0 0 0 0 0 0 0 0", 1, false, false, false, "12" });
        // The seven non-finite values keep the default curve's values; 1e400 and -1e400 count as
        // non-finite because they overflow. Only the finite 50 for endPointY is taken.
        rows.push_back ({ "non-finite curve values keep their defaults", wrapStateXml (stateXml ("PLUGINSTATE", "2", "1",
                              curveAttributes ({ "nan", "inf", "-inf", "NaN", "Infinity", "1e400", "-1e400", "50" }), "1", "1", "N"))
                          , Pointer::data, 0, true, "0 0 33 20 66 80 100 50", 2, true, true, true, "N" });
        // 1e300, -1e300 and 1e39 lie outside float and keep their defaults 0, 0 and 66, while
        // ±3e38 fit and are taken. The huge mode snaps to the top mode 2, and any non-zero flag
        // reads as true.
        rows.push_back ({ "huge numbers: beyond float keep defaults, modes snap, flags are non-zero", wrapStateXml (stateXml ("PLUGINSTATE", "99999999999", "99999999999",
                              curveAttributes ({ "1e300", "-1e300", "3e38", "-3e38", "1e39", "7", "8", "9" }), "99999999999", "0", "H"))
                          , Pointer::data, 0, true, "0 0 3e+38 -3e+38 66 7 8 9", 2, true, true, false, "H" });
        // A mode below the range snaps to the lowest mode, 1.
        rows.push_back ({ "negative huge mode snaps to a haltdrift", wrapStateXml (stateXml ("PLUGINSTATE", "-99999999999", "0",
                              curveAttributes ({ "1", "2", "3", "4", "5", "6", "7", "8" }), "0", "1", "M"))
                          , Pointer::data, 0, true, baselineCurve, 1, false, false, true, "M" });
        return rows;
    }

    // Turns a row into the pointer and size handed to setStateInformation: the blob's own size
    // unless sizeOverride is set, with -1 meaning 0.
    void restore (PluginProcessor& processor, const Row& row)
    {
        const void* data = row.pointer == Pointer::null ? nullptr : row.blob.getData();
        const int size = row.sizeOverride == 0 ? (int) row.blob.getSize() : (row.sizeOverride == -1 ? 0 : row.sizeOverride);
        processor.setStateInformation (data, size);
    }

    // Compares against counterBefore so that only this row's restore counts. The published curve
    // is checked too, so the copy the audio side takes must match the model.
    void expectResult (PluginProcessor& processor, const Row& row, int counterBefore)
    {
        EXPECT_EQ (processor.stateChangeCounter.load() - counterBefore, row.applied ? 1 : 0);
        EXPECT_EQ (curveText (processor.curve), row.curve);
        EXPECT_EQ (curveText (processor.takePublishedCurve()), row.curve);
        EXPECT_EQ (processor.spinModeParameter->get(), row.mode);
        EXPECT_EQ (processor.spinTriggerParameter->get(), row.trigger);
        EXPECT_EQ (processor.fadeout.shouldFadeOut.load(), row.fade);
        EXPECT_EQ (processor.preset.isPresetDirty.load(), row.dirty);
        EXPECT_EQ (processor.preset.presetName, row.name);
    }

    // After any restore the processor renders finite audio and saves a state
    // that another processor restores to the same bytes.
    void expectStillWorking (PluginProcessor& processor)
    {
        // Turning the trigger on makes the 20 blocks below run a spin over whatever curve the row
        // left behind.
        processor.spinTriggerParameter->setValueNotifyingHost (1.0f);

        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        bool finite = true;

        for (int block = 0; block < 20; ++block)
        {
            for (int i = 0; i < 256; ++i)
                for (int channel = 0; channel < 2; ++channel)
                    buffer.setSample (channel, i, std::sin (0.03f * (float) (block * 256 + i)));

            processor.processBlock (buffer, midi);

            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < 256; ++i)
                    finite = finite && std::isfinite (buffer.getSample (channel, i));
        }

        EXPECT_TRUE (finite);

        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        // A fresh processor restores the saved bytes and must save the same bytes again, so the
        // saved state reads back unchanged whatever the row restored.
        PluginProcessor other;
        other.setStateInformation (saved.getData(), (int) saved.getSize());
        juce::MemoryBlock again;
        other.getStateInformation (again);
        EXPECT_TRUE (again == saved);
    }

    // One prepared processor serves every row; each row starts from the baseline.
    struct SessionStateBadInput : ::testing::Test
    {
        SessionStateBadInput()
        {
            // Prepared once at 44100 Hz with 256-sample blocks, the block size expectStillWorking
            // renders with.
            processor.setRateAndBufferSizeDetails (44100.0, 256);
            processor.prepareToPlay (44100.0, 256);
        }

        // Restores the baseline and returns the counter afterwards, so each row's change is
        // measured from that point.
        int restoreBaseline()
        {
            processor.setStateInformation (baseline.getData(), (int) baseline.getSize());
            return processor.stateChangeCounter.load();
        }

        PluginProcessor processor;
    };
}

// Each row is restored on the message thread and checked, then run through audio and a save round
// trip before the next row restores the baseline.
TEST_F (SessionStateBadInput, OnTheMessageThreadEachRowHasItsDocumentedResult)
{
    for (const auto& row : badInputs())
    {
        SCOPED_TRACE (row.what);
        const auto counterBefore = restoreBaseline();

        restore (processor, row);

        expectResult (processor, row, counterBefore);
        expectStillWorking (processor);
    }
}

TEST_F (SessionStateBadInput, OffTheMessageThreadEachRowEndsTheSame)
{
    for (const auto& row : badInputs())
    {
        SCOPED_TRACE (row.what);
        const auto counterBefore = restoreBaseline();

        // The restore runs on a thread that is not the message thread, and that thread is joined
        // before any check.
        std::thread ([&] { restore (processor, row); }).join();

        // Any blob, readable or not, is what saves return until the message thread has run.
        if (row.sizeOverride == 0 && row.pointer == Pointer::data)
        {
            // Only rows that hand over the blob itself at its own size are compared; the others
            // pass a null pointer or a different size.
            juce::MemoryBlock saved;
            processor.getStateInformation (saved);
            EXPECT_TRUE (saved == row.blob);
        }

        // Runs the messages the off-thread restore posted. Only after this does the model reach
        // the row's documented result.
        ASSERT_TRUE (runPostedMessages());

        expectResult (processor, row, counterBefore);
        expectStillWorking (processor);
    }
}

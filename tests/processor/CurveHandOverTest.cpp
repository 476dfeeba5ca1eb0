/*
 * Tests the curve hand-over in PluginProcessor, where publishCurve writes a whole curve into a
 * slot of curveSlots and takePublishedCurve copies out the newest published slot. The writer
 * tracks curveWriteIndex and curvePublishedIndex, the reader curveReadIndex, and a publish never
 * writes into the slot the reader holds. The tests set these indices directly to trace the slot
 * choice, and the last test runs a writer and a reader on two threads to show no torn or older
 * curve is ever seen.
 */
#include <gtest/gtest.h>

#include "processor/PluginProcessor.h"

#include <atomic>
#include <thread>

namespace
{
    Model::Curve uniformCurve (float value)
    {
        // The eight values go in the order isUniform compares them; one value in every field makes
        // a mix of two publishes show up as unequal fields.
        return { value, value, value, value, value, value, value, value };
    }

    bool isUniform (const Model::Curve& c, float value)
    {
        return c.startPointX == value && c.startPointY == value && c.control1X == value && c.control1Y == value
            && c.control2X == value && c.control2Y == value && c.endPointX == value && c.endPointY == value;
    }
}

TEST (CurveHandOver, TheReaderGetsOnlyTheNewestOfSeveralPublishes)
{
    PluginProcessor processor;
    processor.publishCurve (uniformCurve (1.0f));
    processor.publishCurve (uniformCurve (2.0f));

    EXPECT_TRUE (isUniform (processor.takePublishedCurve(), 2.0f));
    // After a take the reader holds the published slot, which the writer must then skip.
    EXPECT_EQ (processor.curveReadIndex.load(), processor.curvePublishedIndex.load());
    // A take does not empty the slot: without a new publish the same curve comes back.
    EXPECT_TRUE (isUniform (processor.takePublishedCurve(), 2.0f)) << "taking again without a publish";

    // Takes with and without a publish in between, round every slot more than once.
    for (int round = 3; round < 20; ++round)
    {
        processor.publishCurve (uniformCurve (static_cast<float> (round)));
        // One to three takes per round, so slots are reused both with and without a take between
        // publishes.
        for (int take = 0; take < round % 3 + 1; ++take)
            ASSERT_TRUE (isUniform (processor.takePublishedCurve(), static_cast<float> (round))) << "round " << round;
    }
}

TEST (CurveHandOver, ThePublishSkipsTheSlotTheReaderHolds)
{
    struct Case
    {
        int readIndex;
        int writeIndex;
        int expectedWrittenSlot;
        int expectedNextWriteIndex;
    };

    // The next write index is the next slot after the one written, wrapping after slot 4 and
    // stepping over curveReadIndex; -1 means no slot is held.
    const Case cases[] = {
        { 3, 2, 2, 4 },  // skips 3
        { 0, 4, 4, 1 },  // wraps and skips 0
        { -1, 3, 3, 4 }, // nothing taken yet
        { 1, 4, 4, 0 },  // wraps
    };

    for (const auto& c : cases)
    {
        PluginProcessor processor;
        processor.curveReadIndex = c.readIndex;
        processor.curveWriteIndex = c.writeIndex;

        processor.publishCurve (uniformCurve (7.0f));

        EXPECT_TRUE (isUniform (processor.curveSlots[static_cast<size_t> (c.expectedWrittenSlot)], 7.0f));
        EXPECT_EQ (processor.curvePublishedIndex.load(), c.expectedWrittenSlot);
        EXPECT_EQ (processor.curveWriteIndex.load(), c.expectedNextWriteIndex)
            << "read " << c.readIndex << ", write " << c.writeIndex;
    }
}

TEST (CurveHandOver, TheFirstTakeGetsTheDefaultCurveFromSlotTwo)
{
    PluginProcessor processor;
    const auto taken = processor.takePublishedCurve();

    // Before any publish, the published index is slot 2, so the first take sets the read index to
    // 2.
    EXPECT_EQ (processor.curveReadIndex.load(), 2);
    EXPECT_EQ (taken.control1X, 33.0f);
    EXPECT_EQ (taken.control2Y, 80.0f);
    EXPECT_EQ (taken.endPointX, 100.0f);
}

// One writer publishing as fast as it can, one reader taking as fast as it can:
// every curve read is one that was published whole (all eight values equal),
// and the reader never goes back to an older curve. Also run under
// ThreadSanitizer (KH_TSAN build) to catch unordered slot access.
TEST (CurveHandOver, ConcurrentWriterAndReaderNeverSeeATornCurve)
{
    PluginProcessor processor;
    constexpr int publishCount = 200000;
    // Published first so the reader never sees the default curve, whose unequal values would count
    // as a torn read.
    processor.publishCurve (uniformCurve (0.0f));

    std::atomic<bool> writerDone { false };
    std::thread writer ([&]
    {
        for (int i = 1; i <= publishCount; ++i)
            processor.publishCurve (uniformCurve (static_cast<float> (i)));
        writerDone = true;
    });

    long reads = 0, tornReads = 0, backwardReads = 0;
    float newest = 0.0f;
    auto checkRead = [&]
    {
        const auto taken = processor.takePublishedCurve();
        ++reads;
        const auto value = taken.startPointX;
        if (! isUniform (taken, value))
            ++tornReads;
        // Publishes rise by one each, so any lower value than one seen before means an older slot
        // was returned.
        if (value < newest)
            ++backwardReads;
        newest = std::max (newest, value);
    };

    while (! writerDone.load())
        checkRead();

    writer.join();
    // One take after join must see the final publish; 200000 is exact in a float, so the equality
    // below holds.
    checkRead();

    EXPECT_EQ (tornReads, 0) << "out of " << reads << " reads";
    EXPECT_EQ (backwardReads, 0);
    EXPECT_EQ (newest, static_cast<float> (publishCount)) << "the last publish is read once the writer has stopped";
}

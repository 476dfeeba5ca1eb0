#include <gtest/gtest.h>

#include "support/AllocationCounter.h"
#include "support/ProcessorHarness.h"

// The whole audio path as a host drives it: parameter moves, curve hand-overs,
// transport changes and block sizes up to the prepared one never reach the heap.
TEST (ProcessBlockAllocation, SteadyStateProcessingNeverAllocates)
{
    ProcessorHarness h;
    h.setCurve ({ 0.0f, 0.0f, 2.0f, 20.0f, 4.0f, 80.0f, 6.0f, 100.0f }); // a 0.6 s run
    h.prepare (44100.0, 512);
    h.processRamp (512);

    // Sized with setSize, so that shrinking and growing it back keeps its memory.
    juce::AudioBuffer<float> buffer;
    buffer.setSize (2, 512);
    auto blocks = [&] (int count, int size)
    {
        for (int i = 0; i < count; ++i)
        {
            buffer.setSize (2, size, false, false, true);
            for (int channel = 0; channel < 2; ++channel)
                for (int s = 0; s < size; ++s)
                    buffer.setSample (channel, s, std::sin (0.05f * static_cast<float> (s + i)));
            h.process (buffer);
        }
    };

    ScopedAllocationCounter counter;

    blocks (4, 512);                                           // idle
    h.setTrigger (true);
    for (int size : { 512, 1, 64, 333 })
        blocks (3, size);                                      // the run, at several block sizes
    h.setCurve ({ 0.0f, 0.0f, 3.0f, 30.0f, 5.0f, 70.0f, 8.0f, 100.0f });
    h.processor->fadeout.shouldFadeOut = false;
    blocks (60, 512);                                          // on to its end, then finished
    h.setMode (2);                                             // mirrored into a spin-up
    blocks (60, 512);
    h.setTrigger (false);                                      // release
    blocks (8, 512);

    EXPECT_EQ (counter.count(), 0);
}

#include "engines/EngineHost.h"
#include "support/AllocationCounter.h"
#include "TestSignal.h"

#include <gtest/gtest.h>

#include <vector>

TEST (EngineAllocation, TheCounterSeesNewAndMalloc)
{
    ScopedAllocationCounter counter;
    auto* viaNew = new std::vector<int> (16);
    delete viaNew;
    EXPECT_GE (counter.count(), 1);
#if KH_HOOK_MALLOC
    const int beforeHeapBlock = counter.count();
    juce::HeapBlock<float> viaMalloc (1000);
    asm volatile ("" : : "r"(viaMalloc.get()) : "memory"); // the block escapes, so it is really made
    EXPECT_GT (counter.count(), beforeHeapBlock);
#endif
}

TEST (EngineAllocation, SteadyStateProcessingNeverAllocates)
{
    for (auto type : { EngineType::Studio, EngineType::Classic, EngineType::Mechanical, EngineType::Dirty })
    {
        SCOPED_TRACE (static_cast<int> (type));
        // Set-up may allocate: the host, its engine, the prepare.
        EngineHost host;
        host.requestEngineType (type);
        host.prepare (8000.0f, 2, 512);
        host.setCurve (0, 0, 2, 20, 4, 80, 6, 100); // a 0.6 s run, so runs finish quickly
        host.setShouldFadeOut (true);
        host.setSpinMode (1);
        SineFeeder<EngineHost> feed { host };
        feed.blocks (1, 512);

        ScopedAllocationCounter counter;

        feed.blocks (4, 512);                  // idle
        host.setSpinning (true);
        for (int size : { 512, 1, 64, 333, 4096, 8192 })
            feed.blocks (3, size);             // running, every block size up to the scratch floor
        host.setCurve (0, 0, 3, 30, 5, 70, 8, 100);
        host.setShouldFadeOut (false);
        host.setMaxBlockSize (1024);
        feed.blocks (60, 512);                 // runs on to its end and stays finished
        host.setSpinning (false);
        feed.blocks (2, 512);                  // release
        host.setSpinning (true);               // re-trigger during the release
        feed.blocks (2, 512);
        host.setSpinMode (2);                  // mirrored into a spin-up
        feed.blocks (60, 512);                 // ... to its end
        host.setSpinMode (1);
        host.setHolding (true);                // transport stop: de-click, then hold
        feed.blocks (3, 512);
        host.setHolding (false);               // transport start: the run begins again
        feed.blocks (3, 512);
        host.setSpinning (false);
        feed.blocks (6, 512);                  // release and idle again

        EXPECT_EQ (counter.count(), 0);
    }
}

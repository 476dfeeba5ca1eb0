#include "engines/EngineHost.h"
#include "TestSignal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

// Counts heap allocations made by this thread while a ScopedAllocationCounter is alive.
// Both routes are watched: operator new, and (on glibc) malloc itself, which JUCE's
// HeapBlock and so juce::AudioBuffer use directly. The replacements pass everything on
// unchanged, so they are harmless for the other tests linked into this executable.
namespace
{
thread_local bool countingOnThisThread = false;
std::atomic<int> allocationsSeen { 0 };

void noteAllocation() noexcept
{
    if (countingOnThisThread)
        allocationsSeen.store (allocationsSeen.load() + 1);
}

struct ScopedAllocationCounter
{
    ScopedAllocationCounter()
    {
        allocationsSeen.store (0);
        countingOnThisThread = true;
    }
    ~ScopedAllocationCounter() { countingOnThisThread = false; }
    int count() const { return allocationsSeen.load(); }
};
} // namespace

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define KH_HOOK_MALLOC 0 // the sanitizers own malloc
#elif defined(__GLIBC__)
 #define KH_HOOK_MALLOC 1
#else
 #define KH_HOOK_MALLOC 0
#endif

#if KH_HOOK_MALLOC
extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);

void* malloc (size_t size) noexcept
{
    noteAllocation();
    return __libc_malloc (size);
}

void* calloc (size_t count, size_t size) noexcept
{
    noteAllocation();
    return __libc_calloc (count, size);
}

void* realloc (void* pointer, size_t size) noexcept
{
    noteAllocation();
    return __libc_realloc (pointer, size);
}
}
#endif

void* operator new (std::size_t size)
{
    noteAllocation();
    if (void* pointer = std::malloc (size == 0 ? 1 : size))
        return pointer;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size)
{
    return ::operator new (size);
}

void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return std::malloc (size == 0 ? 1 : size);
}

void* operator new[] (std::size_t size, const std::nothrow_t& tag) noexcept
{
    return ::operator new (size, tag);
}

void operator delete (void* pointer) noexcept { std::free (pointer); }
void operator delete[] (void* pointer) noexcept { std::free (pointer); }
void operator delete (void* pointer, std::size_t) noexcept { std::free (pointer); }
void operator delete[] (void* pointer, std::size_t) noexcept { std::free (pointer); }
void operator delete (void* pointer, const std::nothrow_t&) noexcept { std::free (pointer); }
void operator delete[] (void* pointer, const std::nothrow_t&) noexcept { std::free (pointer); }

TEST (EngineAllocation, TheCounterSeesNewAndMalloc)
{
    ScopedAllocationCounter counter;
    auto* viaNew = new std::vector<int> (16);
    delete viaNew;
    EXPECT_GE (counter.count(), 1);
#if KH_HOOK_MALLOC
    const int beforeHeapBlock = counter.count();
    juce::HeapBlock<float> viaMalloc (1000);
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

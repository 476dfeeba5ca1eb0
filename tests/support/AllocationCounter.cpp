#include "support/AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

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
} // namespace

ScopedAllocationCounter::ScopedAllocationCounter()
{
    allocationsSeen.store (0);
    countingOnThisThread = true;
}

ScopedAllocationCounter::~ScopedAllocationCounter()
{
    countingOnThisThread = false;
}

int ScopedAllocationCounter::count() const
{
    return allocationsSeen.load();
}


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

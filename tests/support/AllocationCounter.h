#pragma once

#include <cstdlib> // defines __GLIBC__ where glibc is the C library

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define KH_HOOK_MALLOC 0 // the sanitizers own malloc
#elif defined(__GLIBC__)
 #define KH_HOOK_MALLOC 1
#else
 #define KH_HOOK_MALLOC 0
#endif

// Counts the heap allocations that the calling thread makes while an instance
// is alive: operator new, and on glibc malloc itself, which juce::HeapBlock and
// so juce::AudioBuffer use directly. The test executable's global allocation
// functions are replaced once for this (AllocationCounter.cpp); they pass
// everything on unchanged.
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();

    int count() const;
};

#pragma once

#include <cstdlib> // defines __GLIBC__ where glibc is the C library

// GCC names its sanitizers with macros, clang only through __has_feature.
#if defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  #define KH_SANITIZER_OWNS_MALLOC 1
 #endif
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(KH_SANITIZER_OWNS_MALLOC)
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

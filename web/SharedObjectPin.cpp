/*
 * Finds the shared object holding the given address through dladdr and reopens it, only if already
 * loaded, with RTLD_NODELETE so unloading never unmaps it.
 */
#include "web/SharedObjectPin.h"

#include <juce_core/juce_core.h>

#if ! JUCE_WINDOWS
 #include <dlfcn.h>
#endif

bool SharedObjectPin::keepLoaded (const void* codeInside)
{
   #if JUCE_WINDOWS
    juce::ignoreUnused (codeInside);
    return false;
   #else
    Dl_info library {};

    return dladdr (codeInside, &library) != 0
        && library.dli_fname != nullptr
        && dlopen (library.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
   #endif
}

/*
 * Reports installed RAM in megabytes, asking the kernel through sysctl on macOS and JUCE
 * elsewhere.
 */
#include "processor/PhysicalMemory.h"

#if JUCE_MAC
 #include <sys/sysctl.h>
 #include <cstdint>
#endif

int getPhysicalMemoryMegabytes()
{
   #if JUCE_MAC
    int name[] = { CTL_HW, HW_MEMSIZE };
    std::uint64_t bytes = 0;
    auto length = sizeof (bytes);

    if (sysctl (name, 2, &bytes, &length, nullptr, 0) != 0)
        return 0;

    // Shifting by 20 divides by 1,048,576: 16 GiB gives 16384.
    return static_cast<int> (bytes >> 20);
   #else
    return juce::SystemStats::getMemorySizeInMegabytes();
   #endif
}

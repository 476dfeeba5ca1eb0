#pragma once

#include <juce_core/juce_core.h>

// The machine's physical memory in megabytes, 0 when it cannot be read.
int getPhysicalMemoryMegabytes();

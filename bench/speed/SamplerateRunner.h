#pragma once

#include "SourceSignal.h"

#include <vector>

typedef struct SRC_STATE_tag SRC_STATE;

// A libsamplerate converter (SRC_LINEAR, SRC_SINC_FASTEST, ...) doing a varispeed in stereo:
// each block of output at the speed given for it (libsamplerate glides from one block's ratio
// to the next within the block).
class SamplerateRunner
{
public:
    SamplerateRunner (int converterType, const SourceSignal& source);
    ~SamplerateRunner();

    // Plays blocks of blockSize output frames, block k at speed rates[k]; returns the frames played.
    int playRun (const std::vector<double>& rates, int blockSize);

private:
    const SourceSignal& source;
    SRC_STATE* state = nullptr;
    std::vector<float> output;
    int sourcePosition = 0;

    SamplerateRunner (const SamplerateRunner&) = delete;
    SamplerateRunner& operator= (const SamplerateRunner&) = delete;
};

/*
 * Wraps one libsamplerate converter of the chosen type that reads the shared interleaved source.
 * The constructor creates the converter state and a stereo output buffer, and the destructor frees
 * that state. playRun advances through the source by exactly the input each block consumed.
 */
#include "SamplerateRunner.h"

#include <samplerate.h>

#include <cmath>
#include <stdexcept>

SamplerateRunner::SamplerateRunner (int converterType, const SourceSignal& sourceToRead)
    : source (sourceToRead)
{
    int error = 0;
    state = src_new (converterType, SourceSignal::channels, &error);
    // A failed src_new is reported as an exception that carries libsamplerate's own message.
    if (state == nullptr)
        throw std::runtime_error (src_strerror (error));
    // Room for 8192 stereo frames, so blockSize in playRun must not exceed 8192.
    output.resize (static_cast<size_t> (8192 * SourceSignal::channels));
}

SamplerateRunner::~SamplerateRunner()
{
    src_delete (state);
}

int SamplerateRunner::playRun (const std::vector<double>& rates, int blockSize)
{
    int frames = 0;

    for (const double rate : rates)
    {
        // Enough input for the block, with room for the converter's look-ahead.
        const int inputFrames = static_cast<int> (std::ceil (blockSize * rate)) + 64;
        sourcePosition = SourceSignal::wrap (sourcePosition, inputFrames);

        SRC_DATA data {};
        data.data_in = source.interleaved.data() + sourcePosition * SourceSignal::channels;
        data.input_frames = inputFrames;
        data.data_out = output.data();
        data.output_frames = blockSize;
        // libsamplerate's ratio is output over input, so playing at speed r needs 1 / r.
        data.src_ratio = 1.0 / rate;
        src_process (state, &data);

        // Advancing by the frames actually used, rather than by inputFrames, makes the unused tail
        // be read again in the next block.
        sourcePosition += static_cast<int> (data.input_frames_used);
        // Counts what was generated, which can be fewer than blockSize frames.
        frames += static_cast<int> (data.output_frames_gen);
    }

    return frames;
}

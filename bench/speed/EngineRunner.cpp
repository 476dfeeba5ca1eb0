/*
 * Drives one engine through its host for the speed table, feeding it slices of the shared planar
 * source. The constructor fixes the curve, fade-out and spin mode once, and prepares for blocks of
 * up to 8192 frames. playRun restarts a run and plays it block by block until the engine's spin
 * position reaches its length. stopRun plays the release out so that playIdle meets an idle
 * engine. blockRates reads the same curve to give the per-block speeds that the libsamplerate runs
 * follow.
 */
#include "EngineRunner.h"

EngineRunner::EngineRunner (EngineType type, const SourceSignal& sourceToRead)
    : source (sourceToRead)
{
    host.requestEngineType (type);
    host.prepare (static_cast<float> (SourceSignal::sampleRate), SourceSignal::channels, 8192);
    host.setCurve (0, 0, 33, 20, 66, 80, 100, 100);
    host.setShouldFadeOut (true);
    host.setSpinMode (1);
    // Sized to the prepared maximum up front, so the later resizes, which ask to avoid
    // reallocating, stay within this allocation for any block size up to 8192.
    buffer.setSize (SourceSignal::channels, 8192);
}

void EngineRunner::playBlock (int blockSize)
{
    // Restarts the read at frame 0 when a block would run past the source's end, because process
    // overwrites the buffer in place and every block needs fresh input.
    sourcePosition = SourceSignal::wrap (sourcePosition, blockSize);
    buffer.setSize (SourceSignal::channels, blockSize, false, false, true);
    for (int c = 0; c < SourceSignal::channels; ++c)
        buffer.copyFrom (c, 0, source.planar, c, sourcePosition, blockSize);

    host.process (buffer);
    sourcePosition += blockSize;
}

int EngineRunner::playRun (int blockSize)
{
    // Switching off and on again restarts the run from its start, even if a previous run left it
    // partway through.
    host.setSpinning (false);
    host.setSpinning (true);

    int frames = 0;
    // Frames are counted in whole blocks, so the last block may carry the count past spinLength.
    while (engine().spinPosition < engine().spinLength)
    {
        playBlock (blockSize);
        frames += blockSize;
    }
    return frames;
}

void EngineRunner::stopRun()
{
    host.setSpinning (false);
    while (engine().releaseRemaining > 0)
        playBlock (512);
}

void EngineRunner::playIdle (int blockSize, int frames)
{
    buffer.setSize (SourceSignal::channels, blockSize, false, false, true);
    // The buffer is not refilled, so every block after the first gets back the engine's own
    // previous output.
    for (int done = 0; done < frames; done += blockSize)
        host.process (buffer);
}

std::vector<double> EngineRunner::blockRates (int blockSize) const
{
    std::vector<double> rates;
    const auto& e = engine();
    // One rate per block start, at the fraction position / spinLength of the curve. For example, a
    // spinLength of 1000 with blocks of 512 gives two rates, at 0 and at 0.512.
    for (int position = 0; position < e.spinLength; position += blockSize)
        rates.push_back (e.evaluateCurve (static_cast<float> (position) / static_cast<float> (e.spinLength)).rate);
    return rates;
}

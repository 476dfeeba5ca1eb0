#pragma once

// Picture files written with the real encoders (libpng, TurboJPEG, giflib) in
// every variant a picture host may serve, and the damaged and hostile files
// made from them that a picture decoder must refuse without harm.

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <vector>

namespace PictureFiles
{
    using ColourAt = std::function<juce::Colour (int x, int y)>;

    struct Png
    {
        int width = 8;
        int height = 8;
        int colourType = 2;        // PNG_COLOR_TYPE_*: 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA
        int bitDepth = 8;
        bool interlaced = false;
        ColourAt colourAt;         // palette files: at most 256 different colours
    };

    juce::MemoryBlock png (const Png& spec);

    enum class JpegKind { baseline, progressive, greyscale };

    juce::MemoryBlock jpeg (JpegKind kind, int width, int height, const ColourAt& colourAt);

    struct GifFrame
    {
        int left = 0, top = 0, width = 1, height = 1;
        bool interlaced = false;
        std::vector<juce::Colour> localColours;   // empty: the global colour map
        int transparentIndex = -1;                // -1: no graphic control block
        std::function<int (int x, int y)> indexAt;
    };

    juce::MemoryBlock gif (int screenWidth, int screenHeight, const std::vector<juce::Colour>& globalColours,
                           const std::vector<GifFrame>& frames);

    // A greyscale progressive JPEG, all grey 128: one DC scan, then
    // numScans - 1 AC scans whose coefficients are all zero (a few bytes each).
    juce::MemoryBlock jpegOfEmptyScans (int side, int numScans);

    // PNG chunks -----------------------------------------------------------

    // A chunk with its length and checksum.
    juce::MemoryBlock pngChunk (const char* type, const juce::MemoryBlock& data);

    // The file with these chunks put right after its header chunk and right before its end chunk.
    juce::MemoryBlock withPngChunks (const juce::MemoryBlock& png, const std::vector<juce::MemoryBlock>& afterHeader,
                                     const std::vector<juce::MemoryBlock>& beforeEnd);

    // The file with this chunk put between its signature and its header chunk.
    juce::MemoryBlock withPngChunkBeforeHeader (const juce::MemoryBlock& png, const juce::MemoryBlock& chunk);

    // The chunk types of a PNG file in order.
    std::vector<juce::String> pngChunkTypes (const void* data, size_t numBytes);

    // Compressed chunks whose zlib stream inflates to inflatedBytes: zeros of
    // text, or an RGB ICC profile that libpng takes as valid (a header and no tags).
    enum class PngBomb { compressedText, internationalText, iccProfile };
    juce::MemoryBlock pngBombChunk (PngBomb kind, size_t inflatedBytes);

    // A non-interlaced, non-palette file whose image data stream goes on
    // after its rows with extraMiB MiB of zeros (with the right checksum).
    juce::MemoryBlock pngWithImageDataTail (const Png& spec, int extraMiB);

    struct Named
    {
        juce::String name;
        juce::MemoryBlock bytes;
    };

    // Damaged and hostile files, every one of which a decoder must refuse.
    std::vector<Named> hostilePictures();

    // Small valid files of each format and kind.
    std::vector<Named> validPictures();

    // Valid files carrying compressed chunks that inflate to megabytes, which
    // a decoder must draw without inflating them.
    std::vector<Named> bombedPictures();
}

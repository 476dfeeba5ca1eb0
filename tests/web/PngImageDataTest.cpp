/*
 * Checks two helpers for the zlib image data of a PNG. rowBytes gives the bytes the data must
 * inflate to: per row, one filter byte plus the packed pixels, summed over the seven passes when
 * interlaced. It gives 0 for a colour type or bit depth PNG does not define. endsAfterItsRows
 * tells whether the stream stops within an allowance once those rows are done. Files padded with
 * zeros past their rows are used to locate that allowance.
 */
#include "web/PngImageData.h"
#include "web/PictureFiles.h"

#include <gtest/gtest.h>

#include <png.h>

namespace
{
    // Picks the damaged file out of hostilePictures by its name. Returns an empty block if no name
    // matches.
    juce::MemoryBlock brokenZlibStream()
    {
        for (auto& file : PictureFiles::hostilePictures())
            if (file.name.contains ("zlib stream is broken"))
                return file.bytes;

        return {};
    }
}

TEST (PngImageData, CountsTheBytesOfEveryRowOfEveryPass)
{
    struct Case { const char* name; std::uint32_t width, height; int bitDepth, colourType; bool interlaced; std::uint64_t bytes; };
    // Each row packs its bits into whole bytes: 9 one-bit pixels need 2 bytes, and 5 four-bit
    // pixels make 20 bits, so 3 bytes. 9 RGBA pixels of 16 bits make 72 bytes.
    const Case cases[] = {
        { "RGB 8-bit",                 9, 7,  8, PNG_COLOR_TYPE_RGB,        false, 7 * (1 + 27) },
        { "RGBA 16-bit",               9, 7, 16, PNG_COLOR_TYPE_RGB_ALPHA,  false, 7 * (1 + 72) },
        { "grey 1-bit, 9 wide",        9, 2,  1, PNG_COLOR_TYPE_GRAY,       false, 2 * (1 + 2) },
        { "palette 4-bit",             5, 3,  4, PNG_COLOR_TYPE_PALETTE,    false, 3 * (1 + 3) },
        { "grey and alpha 8-bit",      4, 4,  8, PNG_COLOR_TYPE_GRAY_ALPHA, false, 4 * (1 + 8) },
        // Passes of 1x1, 1x1, 2x1, 2x2, 4x2, 4x4 and 8x4 pixels.
        { "interlaced grey 8 x 8",     8, 8,  8, PNG_COLOR_TYPE_GRAY,       true,  2 + 2 + 3 + 6 + 10 + 20 + 36 },
        // Only the first pass holds a pixel.
        { "interlaced 1 x 1",          1, 1,  8, PNG_COLOR_TYPE_GRAY,       true,  2 },
        { "a colour type that does not exist", 9, 7, 8, 5,                  false, 0 },
        { "a bit depth that does not exist",   9, 7, 7, PNG_COLOR_TYPE_RGB, false, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // In the interlaced 8 x 8 case, a pass of w x h adds h rows of 1 + w bytes. The 4 x 2 pass
        // adds 2 x 5 = 10, and the 8 x 4 pass adds 4 x 9 = 36.
        EXPECT_EQ (PngImageData::rowBytes (c.width, c.height, c.bitDepth, c.colourType, c.interlaced), c.bytes);
    }
}

TEST (PngImageData, RefusesAStreamThatGoesOnPastItsRowsAndTheAllowance)
{
    // 64 rows of 1 + 64 x 3 bytes, so the rows inflate to 12352 bytes.
    const PictureFiles::Png spec { 64, 64, PNG_COLOR_TYPE_RGB, 8, false, [] (int x, int y) { return juce::Colour ((juce::uint8) x, (juce::uint8) y, 7); } };

    struct Case { const char* name; juce::MemoryBlock file; bool ends; };
    // A 1 MiB tail still counts as ending and 2 MiB does not, so the allowance lies between them.
    // A damaged stream also counts as ending, which leaves its refusal to libpng.
    const Case cases[] = {
        { "written by libpng",                 PictureFiles::png (spec),                       true  },
        { "no zeros after the rows",           PictureFiles::pngWithImageDataTail (spec, 0),    true  },
        { "1 MiB of zeros after the rows",     PictureFiles::pngWithImageDataTail (spec, 1),    true  },
        { "2 MiB of zeros after the rows",     PictureFiles::pngWithImageDataTail (spec, 2),    false },
        { "4 GiB of zeros after the rows",     PictureFiles::pngWithImageDataTail (spec, 4096), false },
        { "a damaged stream (libpng judges)",  brokenZlibStream(),                              true  },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (PngImageData::endsAfterItsRows (c.file.getData(), c.file.getSize()), c.ends);
    }
}

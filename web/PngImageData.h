#pragma once

#include <cstddef>
#include <cstdint>

// Once libpng has the last row of a picture it inflates whatever is left of
// the image data's zlib stream, to check that it ends: an 8 MiB file whose
// stream goes on with gigabytes of zeros after the rows takes it half a
// minute, and the picture is then shown. Such a stream is refused before
// libpng sees it.
namespace PngImageData
{
    // The bytes the rows of this picture inflate to: one filter byte and the
    // packed samples per row, of each interlace pass. 0 when the header
    // chunk names a colour type or bit depth that does not exist, or a side
    // beyond 2^24.
    std::uint64_t rowBytes (std::uint32_t width, std::uint32_t height, int bitDepth, int colourType, bool interlaced);

    // How much more than its rows a stream may inflate to: what libpng
    // spends on it is then a millisecond or two.
    constexpr std::uint64_t allowanceBytes = 1 << 20;

    // False when the zlib stream of the image data chunks of this PNG (whose
    // header chunk comes first) inflates to more than its rows and the
    // allowance before it ends. True otherwise, damaged streams included:
    // those libpng refuses itself.
    bool endsAfterItsRows (const void* png, std::size_t numBytes);
}

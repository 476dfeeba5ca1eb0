#pragma once

#include <cstddef>
#include <optional>

// The pixel size that JUCE's image formats would decode a picture file to,
// read from the file's header without decoding it: PNG, JPEG and GIF, the
// formats JUCE 7 reads, recognised in the order JUCE tries them. Empty for
// any other data (WebP included) and for a header that ends too early.
//
// A small file can name an enormous picture; checking the size first keeps
// such a file from being decoded into gigabytes.
struct PictureSize
{
    int width = 0;
    int height = 0;

    bool fitsWithin (int maxSide) const noexcept
    {
        return width > 0 && height > 0 && width <= maxSide && height <= maxSide;
    }
};

std::optional<PictureSize> readPictureSize (const void* data, std::size_t numBytes);

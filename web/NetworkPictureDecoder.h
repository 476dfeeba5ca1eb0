#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <cstdint>

// Decodes a picture that came from the network: PNG, JPEG, or the first frame
// of a GIF. Anything else, damaged or cut-off data, and a picture larger than
// maxSide pixels on either side give a null image; the size is read from the
// header before any pixel memory is taken.
//
// On Linux the bytes go through libpng, libjpeg-turbo and giflib, whose error
// paths are made for hostile input (JUCE 7.0.5's own loaders crash on cut or
// broken files there). JUCE's loaders stay for the pictures we embed
// ourselves, and decode here too on the other platforms.
namespace NetworkPictureDecoder
{
    // Each scan of a progressive JPEG passes over the whole picture again, so
    // decoding time grows with scans times pixels. A file above this budget is
    // refused before decoding: at 4096 x 4096 that is 16 scans (the encoders'
    // usual scripts use up to 10), while small pictures keep up to
    // libjpeg-turbo's own limit of 500 scans.
    constexpr std::int64_t maxJpegScanPixels = std::int64_t { 16 } * 4096 * 4096;

    juce::Image decode (const void* data, std::size_t numBytes, int maxSide);

    // The scans a JPEG decoder would meet in this file, or more, never fewer:
    // marker segments are skipped by their length, and every start-of-scan
    // marker outside them counts.
    int countJpegScans (const void* data, std::size_t numBytes);
}

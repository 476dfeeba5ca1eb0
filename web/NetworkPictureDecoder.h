#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <cstdint>

// Decodes a picture that came from the network: PNG, JPEG, or the first frame
// of a GIF. Anything else, damaged or cut-off data, and a picture larger than
// maxSide pixels on either side give a null image; the size is read from the
// header before any pixel memory is taken.
//
// The bytes go through libpng, libjpeg-turbo and giflib, whose error paths
// are made for hostile input: JUCE 7.0.5's own loaders crash on cut or broken
// files, so they read only the pictures we embed ourselves.
namespace NetworkPictureDecoder
{
    // A progressive JPEG keeps all its coefficients in memory, and each scan
    // passes over every block of the components it holds, so decoding time
    // grows with the pixels times the components of all scans together. A
    // file above this budget is refused before decoding, so that no picture
    // takes more than about a second. At 4096 x 4096 that is four component
    // passes (a colour picture's DC scan and one AC scan, or a greyscale
    // picture's DC scan and three AC scans); libjpeg's usual script of ten
    // scans (fourteen passes) fits up to about 2190 x 2190, and every
    // baseline file fits.
    constexpr std::int64_t maxJpegScanWork = std::int64_t { 4 } * 4096 * 4096;

    juce::Image decode (const void* data, std::size_t numBytes, int maxSide);

    // The components of all the scans a JPEG decoder would meet in this file,
    // summed: as many or more, never fewer. Marker segments are skipped by
    // their length, and every start-of-scan marker outside them counts.
    int countJpegScanComponents (const void* data, std::size_t numBytes);
}

#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// Before libpng's simplified reader turns to the image data it handles every
// chunk it meets, and it inflates each compressed text chunk up to 8 MB: a
// file of a few hundred such chunks takes it tens of seconds, and nothing
// can stop it meanwhile. It draws with only a few chunks, so only those
// reach it.
namespace PngChunkFilter
{
    // The signature and the chunks the reader uses, copied verbatim with their
    // checksums, up to the end chunk: the header, palette, image data and end,
    // any other critical chunk (which libpng refuses), and of the ancillary
    // ones transparency, background, gamma, chromaticities, significant bits,
    // sRGB and the first ICC profile (libpng inflates every valid profile it
    // meets, and a file holds one at most). Text, time and all other
    // ancillary chunks are left out.
    //
    // Chunks left out are dropped before the header chunk too: libpng draws
    // a file whose first chunk is an unknown ancillary one.
    //
    // Empty when the framing is broken: a kept chunk other than the header
    // first, or a chunk length beyond 2^31 - 1, both of which libpng refuses
    // too. A chunk cut short by the end of the data is passed on as it is,
    // for libpng to refuse.
    std::optional<std::vector<std::uint8_t>> keepDrawnChunks (const void* data, std::size_t numBytes);
}

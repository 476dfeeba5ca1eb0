/*
 * Copies a PNG's signature and the chunks libpng draws with into a new buffer, walking the chunks
 * once by their length fields. Filter holds the input, the growing copy and two flags. One flag
 * records that the header chunk has been kept, so a kept chunk ahead of it voids the result; the
 * other records that an ICC profile has been kept, so only the first one passes. keepDrawnChunks
 * builds a fresh Filter for each call and runs it once, since run moves the copy out.
 */
#include "web/PngChunkFilter.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

namespace
{
    using ChunkType = std::array<char, 4>;

    constexpr std::size_t signatureSize = 8;
    constexpr std::size_t framingSize = 12;     // length, type, checksum
    constexpr std::uint32_t maxChunkLength = 0x7FFFFFFF;

    ChunkType typeAt (const std::uint8_t* chunk)
    {
        return { (char) chunk[4], (char) chunk[5], (char) chunk[6], (char) chunk[7] };
    }

    bool is (const ChunkType& type, const char* name)
    {
        return std::memcmp (type.data(), name, 4) == 0;
    }

    // Bit 5 of the first letter: a decoder may skip the chunk. A type that is
    // not four letters is passed on, for libpng to refuse.
    bool isAncillary (const ChunkType& type)
    {
        const auto isLetter = [] (char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
        return std::all_of (type.begin(), type.end(), isLetter) && (type[0] & 0x20) != 0;
    }

    bool changesThePixels (const ChunkType& type)
    {
        for (const auto* name : { "tRNS", "bKGD", "gAMA", "cHRM", "sBIT", "sRGB", "iCCP" })
            if (is (type, name))
                return true;

        return false;
    }

    class Filter
    {
    public:
        Filter (const void* data, std::size_t size)
            : bytes (static_cast<const std::uint8_t*> (data)), numBytes (size)
        {
            // The copy never outgrows the input, so it needs no reallocation.
            kept.reserve (size);
        }

        std::optional<std::vector<std::uint8_t>> run()
        {
            // Data shorter than the signature is copied whole and the loop below does not run.
            keep (0, std::min (numBytes, signatureSize));

            for (std::size_t position = signatureSize; position < numBytes;)
            {
                // Fewer than 12 bytes cannot frame even an empty chunk; this check also keeps the
                // subtraction further down from wrapping.
                if (numBytes - position < framingSize)
                    return passRestOn (position);

                const auto length = juce::ByteOrder::bigEndianInt (bytes + position);
                const auto type = typeAt (bytes + position);

                // Checked before deciding whether to keep the chunk, so a length this large voids
                // the result even for a chunk that would be dropped.
                if (length > maxChunkLength)
                    return {};

                const bool isKept = keeps (type);

                if (isKept && ! headerSeen && ! is (type, "IHDR"))
                    return {};

                // The chunk's data and checksum overrun the end: with 30 bytes left and a length
                // of 20, 32 are needed, so the 30 are passed on unchanged.
                if (numBytes - position - framingSize < length)
                    return passRestOn (position);

                if (isKept)
                {
                    keep (position, framingSize + length);
                    headerSeen = true;
                }

                // IEND is critical, so it was kept just above; anything after it is left out.
                if (is (type, "IEND"))
                    break;

                position += framingSize + length;
            }

            return std::move (kept);
        }

    private:
        bool keeps (const ChunkType& type)
        {
            if (! isAncillary (type))
                return true;

            // std::exchange returns the old flag, so the first profile is kept and every later one
            // is dropped.
            if (is (type, "iCCP"))
                return ! std::exchange (hasProfile, true);

            return changesThePixels (type);
        }

        void keep (std::size_t position, std::size_t count)
        {
            kept.insert (kept.end(), bytes + position, bytes + position + count);
        }

        std::optional<std::vector<std::uint8_t>> passRestOn (std::size_t position)
        {
            keep (position, numBytes - position);
            return std::move (kept);
        }

        const std::uint8_t* bytes;
        std::size_t numBytes;
        std::vector<std::uint8_t> kept;
        bool hasProfile = false;
        bool headerSeen = false;
    };
}

std::optional<std::vector<std::uint8_t>> PngChunkFilter::keepDrawnChunks (const void* data, std::size_t numBytes)
{
    if (data == nullptr)
        return {};

    return Filter (data, numBytes).run();
}

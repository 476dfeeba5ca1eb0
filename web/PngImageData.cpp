/*
 * Decides, before decoding, whether a PNG's compressed image data inflates to far more than its
 * rows need. rowBytes works out from the header chunk's fields how many bytes the rows take,
 * summing the seven Adam7 passes when interlaced. endsAfterItsRows reads those fields, then walks
 * the chunks and feeds each IDAT payload, in order, into one InflateCounter, which inflates into a
 * reused scratch buffer and only counts the output. It stops as soon as the count passes rows plus
 * the allowance, so little more than that is ever inflated.
 */
#include "web/PngImageData.h"

#include <juce_core/juce_core.h>
#include <zlib.h>

#include <array>
#include <cstring>
#include <memory>

namespace
{
    constexpr std::size_t signatureSize = 8;
    constexpr std::size_t framingSize = 12;
    // 8 + 12 + 13 = 33: the signature, one chunk's length, type and CRC, and the header chunk's 13
    // data bytes.
    constexpr std::size_t headerChunkEnd = signatureSize + framingSize + 13;

    // Far beyond any side a picture is decoded at; keeps the sums within 64 bits.
    constexpr std::uint32_t maxSide = 1 << 24;

    int samplesPerPixel (int colourType)
    {
        switch (colourType)
        {
            case 0: return 1;   // grey
            case 2: return 3;   // RGB
            case 3: return 1;   // palette index
            case 4: return 2;   // grey and alpha
            case 6: return 4;   // RGBA
            default: return 0;
        }
    }

    bool isBitDepth (int bitDepth)
    {
        return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8 || bitDepth == 16;
    }

    std::uint64_t passBytes (std::uint64_t width, std::uint64_t height, std::uint64_t bitsPerPixel)
    {
        // One filter byte plus the packed bits rounded up to whole bytes, per row. For example, 10
        // pixels of 8-bit RGB give (240 + 7) / 8 + 1 = 31 bytes, and 5 rows give 155. An empty
        // pass has no filter bytes either.
        return width == 0 || height == 0 ? 0 : height * (1 + (width * bitsPerPixel + 7) / 8);
    }

    // Pixels of a pass along one side: those at start, start + step, ...
    std::uint64_t passSide (std::uint32_t side, std::uint32_t start, std::uint32_t step)
    {
        // For example, side 10, start 4, step 8 gives (10 - 4 + 7) / 8 = 1, the pixel at 4.
        return side > start ? (side - start + step - 1) / step : 0;
    }

    // Inflates into a scratch buffer, counting what comes out.
    class InflateCounter
    {
    public:
        // If inflateInit fails, every feed reports the stream as damaged.
        InflateCounter()       { ready = inflateInit (&stream) == Z_OK; }
        ~InflateCounter()      { if (ready) inflateEnd (&stream); }

        enum class State { going, ended, damaged };

        State feed (const std::uint8_t* data, std::size_t size)
        {
            if (! ready)
                return State::damaged;

            // zlib declares next_in non-const, but inflate only reads it.
            stream.next_in = const_cast<Bytef*> (data);
            stream.avail_in = static_cast<uInt> (size);

            while (stream.avail_in > 0)
            {
                stream.next_out = scratch.data();
                stream.avail_out = static_cast<uInt> (scratch.size());
                const auto result = inflate (&stream, Z_NO_FLUSH);
                // Counted before the result is checked, so output from a final or failing call is
                // included.
                produced += scratch.size() - stream.avail_out;

                if (result == Z_STREAM_END)
                    return State::ended;

                if (result != Z_OK && result != Z_BUF_ERROR)
                    return State::damaged;

                // Leaves the rest of the input unread; the caller sees produced above limit.
                if (produced > limit)
                    return State::going;
            }

            return State::going;
        }

        std::uint64_t produced = 0;
        std::uint64_t limit = 0;

    private:
        z_stream stream {};
        bool ready = false;
        std::array<Bytef, 64 * 1024> scratch;
    };
}

std::uint64_t PngImageData::rowBytes (std::uint32_t width, std::uint32_t height, int bitDepth, int colourType, bool interlaced)
{
    const auto samples = samplesPerPixel (colourType);

    // 0 here makes the caller let the file through.
    if (samples == 0 || ! isBitDepth (bitDepth) || width > maxSide || height > maxSide)
        return 0;

    const auto bitsPerPixel = static_cast<std::uint64_t> (samples * bitDepth);

    if (! interlaced)
        return passBytes (width, height, bitsPerPixel);

    struct Pass { std::uint32_t x, y, xStep, yStep; };
    constexpr Pass adam7[] = { { 0, 0, 8, 8 }, { 4, 0, 8, 8 }, { 0, 4, 4, 8 }, { 2, 0, 4, 4 },
                               { 0, 2, 2, 4 }, { 1, 0, 2, 2 }, { 0, 1, 1, 2 } };
    std::uint64_t total = 0;

    for (const auto& pass : adam7)
        total += passBytes (passSide (width, pass.x, pass.xStep), passSide (height, pass.y, pass.yStep), bitsPerPixel);

    return total;
}

bool PngImageData::endsAfterItsRows (const void* png, std::size_t numBytes)
{
    const auto* bytes = static_cast<const std::uint8_t*> (png);

    // Too short to hold a header chunk: libpng is left to judge it.
    if (bytes == nullptr || numBytes < headerChunkEnd)
        return true;

    // Skips the signature and the header chunk's length and type. Width and height are at offsets
    // 0 and 4, bit depth at 8, colour type at 9, and the interlace method at 12.
    const auto* header = bytes + signatureSize + 8;
    const auto rows = rowBytes (juce::ByteOrder::bigEndianInt (header), juce::ByteOrder::bigEndianInt (header + 4), header[8], header[9], header[12] != 0);

    if (rows == 0)
        return true;

    // Kept on the heap because it carries the 64 KiB scratch array.
    const auto counter = std::make_unique<InflateCounter>();
    counter->limit = rows + allowanceBytes;

    for (std::size_t position = signatureSize; numBytes - position >= framingSize;)
    {
        const auto length = juce::ByteOrder::bigEndianInt (bytes + position);

        // A chunk running past the end stops the walk. Because of this check, position never
        // passes numBytes, so the subtraction in the loop condition cannot wrap.
        if (numBytes - position - framingSize < length)
            break;

        if (std::memcmp (bytes + position + 4, "IDAT", 4) == 0)
        {
            const auto state = counter->feed (bytes + position + 8, length);

            // A stream that ended, or that zlib rejects, is passed on, since libpng handles both
            // itself.
            if (state != InflateCounter::State::going)
                return true;

            if (counter->produced > counter->limit)
                return false;
        }

        position += framingSize + length;
    }

    return true;
}

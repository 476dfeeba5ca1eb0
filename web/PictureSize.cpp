#include "web/PictureSize.h"

#include <cstdint>

namespace
{
    // Reads forward through the file the way JUCE's loaders read their
    // stream: a read past the end takes what is left.
    class ByteReader
    {
    public:
        ByteReader (const void* data, std::size_t size)
            : bytes (static_cast<const std::uint8_t*> (data)), numBytes (size) {}

        bool has (std::size_t count) const noexcept   { return numBytes - position >= count; }
        std::uint8_t at (std::size_t offset) const     { return bytes[offset]; }
        std::size_t size() const noexcept              { return numBytes; }

        bool readByte (std::uint8_t& value)
        {
            if (! has (1))
                return false;

            value = bytes[position++];
            return true;
        }

        // Skips up to count bytes; false when fewer were left.
        bool skip (std::size_t count)
        {
            const bool complete = has (count);
            position = complete ? position + count : numBytes;
            return complete;
        }

        void seek (std::size_t offset) noexcept        { position = offset < numBytes ? offset : numBytes; }

        int bigEndian16 (std::size_t offset) const     { return (bytes[offset] << 8) | bytes[offset + 1]; }
        int littleEndian16 (std::size_t offset) const  { return bytes[offset] | (bytes[offset + 1] << 8); }

        std::int64_t bigEndian32 (std::size_t offset) const
        {
            return (static_cast<std::int64_t> (bytes[offset]) << 24) | (bytes[offset + 1] << 16)
                 | (bytes[offset + 2] << 8) | bytes[offset + 3];
        }

        std::size_t tell() const noexcept              { return position; }

    private:
        const std::uint8_t* bytes;
        std::size_t numBytes;
        std::size_t position = 0;
    };

    PictureSize clampedSize (std::int64_t width, std::int64_t height)
    {
        // Anything beyond int range is simply far too large.
        constexpr std::int64_t tooLarge = 1 << 30;
        return { static_cast<int> (width < tooLarge ? width : tooLarge),
                 static_cast<int> (height < tooLarge ? height : tooLarge) };
    }

    // JUCE takes any file with "PNG" at bytes 1 to 3; libpng then insists on
    // the header chunk first, which holds width and height.
    bool looksLikePng (const ByteReader& in)
    {
        return in.size() >= 4 && in.at (1) == 'P' && in.at (2) == 'N' && in.at (3) == 'G';
    }

    std::optional<PictureSize> readPngSize (const ByteReader& in)
    {
        if (in.size() < 24)
            return {};

        return clampedSize (in.bigEndian32 (16), in.bigEndian32 (20));
    }

    bool looksLikeJpeg (const ByteReader& in)
    {
        return in.size() >= 3 && in.at (0) == 0xFF && in.at (1) == 0xD8 && in.at (2) == 0xFF;
    }

    bool isStartOfFrame (std::uint8_t marker)
    {
        return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    }

    bool standsAlone (std::uint8_t marker)
    {
        return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8);
    }

    // Walks the markers the way libjpeg's header reader does, up to the first
    // frame header, which holds the picture's size.
    std::optional<PictureSize> readJpegSize (ByteReader in)
    {
        in.seek (2);

        for (;;)
        {
            std::uint8_t byte = 0;

            do
            {
                if (! in.readByte (byte))
                    return {};
            }
            while (byte != 0xFF);

            std::uint8_t marker = 0xFF;

            while (marker == 0xFF)
                if (! in.readByte (marker))
                    return {};

            if (marker == 0x00 || standsAlone (marker))
                continue;

            if (marker == 0xD9 || marker == 0xDA || ! in.has (2))
                return {};

            const auto segmentStart = in.tell();
            const auto length = in.bigEndian16 (segmentStart);

            if (isStartOfFrame (marker))
            {
                if (! in.has (7))
                    return {};

                return clampedSize (in.bigEndian16 (segmentStart + 5), in.bigEndian16 (segmentStart + 3));
            }

            if (length < 2 || ! in.skip (static_cast<std::size_t> (length)))
                return {};
        }
    }

    bool looksLikeGif (const ByteReader& in)
    {
        return in.size() >= 4 && in.at (0) == 'G' && in.at (1) == 'I' && in.at (2) == 'F';
    }

    // One data sub-block: its length byte and its bytes. -1 when the file ends.
    int skipGifDataBlock (ByteReader& in)
    {
        std::uint8_t length = 0;

        if (! in.readByte (length))
            return -1;

        if (length == 0)
            return 0;

        return in.skip (length) ? length : -1;
    }

    // JUCE's GIF reader stops at the end of an extension block whose
    // sub-blocks run past the end of the file.
    bool skipGifExtension (ByteReader& in)
    {
        std::uint8_t type = 0;

        if (! in.readByte (type))
            return false;

        if (type == 0xF9 && skipGifDataBlock (in) < 0)
            return true;

        int length = 0;

        do
            length = skipGifDataBlock (in);
        while (length > 0);

        return length >= 0;
    }

    // JUCE's GIF reader decodes the first frame at the size that the frame's
    // own descriptor gives, which may differ from the screen size in the header.
    std::optional<PictureSize> readGifSize (ByteReader in)
    {
        if (in.size() < 13)
            return {};

        for (const char* signature : { "GIF87a", "GIF89a" })
        {
            bool matches = true;

            for (std::size_t i = 0; i < 6; ++i)
                matches = matches && in.at (i) == static_cast<std::uint8_t> (signature[i]);

            if (matches)
            {
                if (in.littleEndian16 (6) <= 0 || in.littleEndian16 (8) <= 0)
                    return {};

                const auto flags = in.at (10);
                in.seek (13);

                if ((flags & 0x80) != 0)
                    in.skip (3u * (2u << (flags & 7)));

                for (;;)
                {
                    std::uint8_t block = 0;

                    if (! in.readByte (block) || block == ';')
                        return {};

                    if (block == '!')
                    {
                        if (skipGifExtension (in))
                            continue;

                        return {};
                    }

                    if (block != ',')
                        continue;

                    if (! in.has (9))
                        return {};

                    const auto descriptor = in.tell();
                    return clampedSize (in.littleEndian16 (descriptor + 4), in.littleEndian16 (descriptor + 6));
                }
            }
        }

        return {};
    }
}

std::optional<PictureSize> readPictureSize (const void* data, std::size_t numBytes)
{
    if (data == nullptr)
        return {};

    const ByteReader in (data, numBytes);

    if (looksLikePng (in))
        return readPngSize (in);

    if (looksLikeJpeg (in))
        return readJpegSize (in);

    if (looksLikeGif (in))
        return readGifSize (in);

    return {};
}

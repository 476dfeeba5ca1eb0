#include "web/NetworkPictureDecoder.h"

#include "web/PngChunkFilter.h"
#include "web/PngImageData.h"

#include <gif_lib.h>
#include <png.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

namespace
{
    bool fitsWithin (std::int64_t width, std::int64_t height, int maxSide)
    {
        return width > 0 && height > 0 && width <= maxSide && height <= maxSide;
    }

    const std::uint8_t* bytesOf (const void* data)
    {
        return static_cast<const std::uint8_t*> (data);
    }

    bool startsWith (const void* data, std::size_t numBytes, std::initializer_list<std::uint8_t> signature)
    {
        return numBytes >= signature.size() && std::equal (signature.begin(), signature.end(), bytesOf (data));
    }

    // libpng ---------------------------------------------------------------

    // png_image hands out straight (unpremultiplied) alpha; JUCE's ARGB pixels are premultiplied.
    void premultiply (const juce::Image::BitmapData& pixels)
    {
        for (int y = 0; y < pixels.height; ++y)
        {
            auto* pixel = reinterpret_cast<juce::PixelARGB*> (pixels.getLinePointer (y));

            for (int x = 0; x < pixels.width; ++x)
                pixel[x].premultiply();
        }
    }

    // libpng 1.6.39's png_image reader puts the rows of an interlaced 16-bit
    // file in the wrong places when it reduces them to 8 bits, so such a file
    // is refused rather than shown scrambled. The header chunk comes first,
    // right after the signature (libpng has checked that).
    bool isInterlacedSixteenBit (const void* data)
    {
        const auto* header = bytesOf (data);
        return header[24] == 16 && header[28] != 0;
    }

    juce::Image decodePng (const void* data, std::size_t numBytes, int maxSide)
    {
        // libpng sees only the chunks it draws with: text and the like are never inflated.
        const auto drawn = PngChunkFilter::keepDrawnChunks (data, numBytes);

        if (! drawn.has_value())
            return {};

        png_image header {};
        header.version = PNG_IMAGE_VERSION;

        // On failure libpng has already released what it took.
        if (png_image_begin_read_from_memory (&header, drawn->data(), drawn->size()) == 0)
            return {};

        const std::unique_ptr<png_image, void (*) (png_imagep)> release (&header, png_image_free);

        if (! fitsWithin (header.width, header.height, maxSide) || isInterlacedSixteenBit (drawn->data())
             || ! PngImageData::endsAfterItsRows (drawn->data(), drawn->size()))
            return {};

        const bool hasAlpha = (header.format & PNG_FORMAT_FLAG_ALPHA) != 0;

       #if JUCE_BIG_ENDIAN
        header.format = hasAlpha ? PNG_FORMAT_ARGB : PNG_FORMAT_BGR;
       #else
        header.format = hasAlpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
       #endif

        // Without this, 16-bit samples would be taken as linear light and come
        // out brighter than JUCE's loader and the browsers show them.
        header.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;

        juce::Image picture (hasAlpha ? juce::Image::ARGB : juce::Image::RGB,
                             static_cast<int> (header.width), static_cast<int> (header.height), false);
        const juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::writeOnly);

        if (png_image_finish_read (&header, nullptr, pixels.data, pixels.lineStride, nullptr) == 0)
            return {};

        if (hasAlpha)
            premultiply (pixels);

        return picture;
    }

    // libjpeg-turbo --------------------------------------------------------

    bool withinScanBudget (const void* data, std::size_t numBytes, int width, int height)
    {
        const auto passes = NetworkPictureDecoder::countJpegScanComponents (data, numBytes);
        return static_cast<std::int64_t> (passes) * width * height <= NetworkPictureDecoder::maxJpegScanWork;
    }

    juce::Image decodeJpeg (const void* data, std::size_t numBytes, int maxSide)
    {
        const std::unique_ptr<void, int (*) (tjhandle)> decompressor (tjInitDecompress(), tjDestroy);

        if (decompressor == nullptr)
            return {};

        const auto* bytes = bytesOf (data);
        const auto size = static_cast<unsigned long> (numBytes);
        int width = 0, height = 0, subsampling = 0, colourspace = 0;

        if (tjDecompressHeader3 (decompressor.get(), bytes, size, &width, &height, &subsampling, &colourspace) != 0
             || ! fitsWithin (width, height, maxSide)
             || ! withinScanBudget (data, numBytes, width, height))
            return {};

        juce::Image picture (juce::Image::RGB, width, height, false);
        const juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::writeOnly);

        // A warning means damaged data (a cut file among them): stop rather than show made-up pixels.
        if (tjDecompress2 (decompressor.get(), bytes, size, pixels.data, width, pixels.lineStride, height,
                           TJPF_BGR, TJFLAG_LIMITSCANS | TJFLAG_STOPONWARNING) != 0)
            return {};

        return picture;
    }

    // giflib ---------------------------------------------------------------

    struct GifSource
    {
        const std::uint8_t* bytes;
        std::size_t size;
        std::size_t position = 0;
    };

    int readGifBytes (GifFileType* gif, GifByteType* destination, int count)
    {
        auto& source = *static_cast<GifSource*> (gif->UserData);
        const auto available = std::min (static_cast<std::size_t> (std::max (count, 0)), source.size - source.position);
        std::memcpy (destination, source.bytes + source.position, available);
        source.position += available;
        return static_cast<int> (available);
    }

    void closeGif (GifFileType* gif)
    {
        int error = 0;
        DGifCloseFile (gif, &error);
    }

    // Reads one extension block; a graphic control block sets the transparent colour.
    bool readGifExtension (GifFileType* gif, int& transparentIndex)
    {
        int code = 0;
        GifByteType* block = nullptr;

        if (DGifGetExtension (gif, &code, &block) == GIF_ERROR)
            return false;

        GraphicsControlBlock control {};

        if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr
             && DGifExtensionToGCB (block[0], block + 1, &control) == GIF_OK)
            transparentIndex = control.TransparentColor;

        while (block != nullptr)
            if (DGifGetExtensionNext (gif, &block) == GIF_ERROR)
                return false;

        return true;
    }

    std::vector<juce::PixelARGB> gifPalette (const ColorMapObject& colours, int transparentIndex)
    {
        // Indices beyond the colour map stay transparent, as in JUCE's loader.
        std::vector<juce::PixelARGB> palette (256, juce::PixelARGB (0, 0, 0, 0));
        const auto count = std::min (colours.ColorCount, 256);

        for (int i = 0; i < count; ++i)
            if (i != transparentIndex)
                palette[(size_t) i] = juce::PixelARGB (0xFF, colours.Colors[i].Red, colours.Colors[i].Green, colours.Colors[i].Blue);

        return palette;
    }

    // The frame's rows in the order they are stored: four passes when interlaced.
    std::vector<int> gifRowOrder (int height, bool interlaced)
    {
        std::vector<int> rows;
        rows.reserve ((size_t) height);

        if (! interlaced)
        {
            for (int row = 0; row < height; ++row)
                rows.push_back (row);

            return rows;
        }

        for (auto [first, step] : { std::pair { 0, 8 }, std::pair { 4, 8 }, std::pair { 2, 4 }, std::pair { 1, 2 } })
            for (int row = first; row < height; row += step)
                rows.push_back (row);

        return rows;
    }

    // The first frame on the logical screen; what lies outside the screen is clipped.
    juce::Image readFirstGifFrame (GifFileType* gif, int transparentIndex, int maxSide)
    {
        if (DGifGetImageDesc (gif) == GIF_ERROR)
            return {};

        const auto& frame = gif->Image;
        const auto* colours = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;

        if (colours == nullptr || ! fitsWithin (frame.Width, frame.Height, maxSide))
            return {};

        const auto palette = gifPalette (*colours, transparentIndex);
        juce::Image picture (juce::Image::ARGB, gif->SWidth, gif->SHeight, true);
        const juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::readWrite);
        const int visibleWidth = std::max (0, std::min (frame.Width, gif->SWidth - frame.Left));
        std::vector<GifPixelType> line ((size_t) frame.Width);

        for (const int row : gifRowOrder (frame.Height, frame.Interlace))
        {
            if (DGifGetLine (gif, line.data(), frame.Width) == GIF_ERROR)
                return {};

            const int y = frame.Top + row;

            if (y >= gif->SHeight)
                continue;

            auto* destination = reinterpret_cast<juce::PixelARGB*> (pixels.getPixelPointer (0, y)) + frame.Left;

            for (int x = 0; x < visibleWidth; ++x)
                destination[x] = palette[line[(size_t) x]];
        }

        return picture;
    }

    juce::Image decodeGif (const void* data, std::size_t numBytes, int maxSide)
    {
        GifSource source { bytesOf (data), numBytes };
        int error = 0;
        const std::unique_ptr<GifFileType, void (*) (GifFileType*)> gif (DGifOpen (&source, readGifBytes, &error), closeGif);

        if (gif == nullptr || ! fitsWithin (gif->SWidth, gif->SHeight, maxSide))
            return {};

        int transparentIndex = NO_TRANSPARENT_COLOR;

        for (;;)
        {
            GifRecordType record = UNDEFINED_RECORD_TYPE;

            if (DGifGetRecordType (gif.get(), &record) == GIF_ERROR)
                return {};

            if (record == IMAGE_DESC_RECORD_TYPE)
                return readFirstGifFrame (gif.get(), transparentIndex, maxSide);

            if (record != EXTENSION_RECORD_TYPE || ! readGifExtension (gif.get(), transparentIndex))
                return {};
        }
    }
}

juce::Image NetworkPictureDecoder::decode (const void* data, std::size_t numBytes, int maxSide)
{
    if (data == nullptr)
        return {};

    if (startsWith (data, numBytes, { 0x89, 'P', 'N', 'G' }))
        return decodePng (data, numBytes, maxSide);

    if (startsWith (data, numBytes, { 0xFF, 0xD8, 0xFF }))
        return decodeJpeg (data, numBytes, maxSide);

    if (startsWith (data, numBytes, { 'G', 'I', 'F' }))
        return decodeGif (data, numBytes, maxSide);

    return {};
}

int NetworkPictureDecoder::countJpegScanComponents (const void* data, std::size_t numBytes)
{
    const auto* bytes = bytesOf (data);
    int components = 0;
    std::size_t position = 2;

    // Coded scan data holds no marker byte pair except restart markers and
    // stuffed zeroes, so reading byte by byte through it finds its end.
    while (position + 1 < numBytes)
    {
        const auto marker = bytes[position + 1];

        if (bytes[position] != 0xFF || marker == 0xFF || marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8))
        {
            ++position;
            continue;
        }

        if (marker == 0xD9 || position + 4 >= numBytes)
            break;

        // A scan names at least one component; libjpeg refuses more than four.
        if (marker == 0xDA)
            components += std::clamp (static_cast<int> (bytes[position + 4]), 1, 4);

        position += 2 + static_cast<std::size_t> ((bytes[position + 2] << 8) | bytes[position + 3]);
    }

    return components;
}

#pragma once

// Picture files for the web tests, made the way a picture host would serve them.

#include <juce_graphics/juce_graphics.h>

#include <initializer_list>

namespace PictureTestData
{
    inline juce::Image filledPicture (int width, int height, juce::Colour colour)
    {
        juce::Image picture (juce::Image::RGB, width, height, false);
        picture.clear (picture.getBounds(), colour);
        return picture;
    }

    inline juce::MemoryBlock encode (juce::ImageFileFormat&& format, const juce::Image& picture)
    {
        juce::MemoryOutputStream out;
        format.writeImageToStream (picture, out);
        return out.getMemoryBlock();
    }

    inline juce::MemoryBlock png (int width, int height, juce::Colour colour = juce::Colour (0xFF1E90FF))
    {
        return encode (juce::PNGImageFormat(), filledPicture (width, height, colour));
    }

    inline juce::MemoryBlock jpeg (int width, int height, juce::Colour colour = juce::Colour (0xFF228B22))
    {
        return encode (juce::JPEGImageFormat(), filledPicture (width, height, colour));
    }

    inline juce::MemoryBlock fromBytes (std::initializer_list<int> values)
    {
        juce::MemoryBlock block;

        for (auto value : values)
        {
            const auto byte = static_cast<juce::uint8> (value);
            block.append (&byte, 1);
        }

        return block;
    }

    // The classic 1 x 1 GIF: a two-colour palette, a graphic control
    // extension and one frame. frameWidth patches the frame's own width,
    // which is what JUCE's GIF reader decodes to.
    inline juce::MemoryBlock gif (int frameWidth = 1)
    {
        return fromBytes ({ 'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0,
                            0xFF, 0xFF, 0xFF, 0, 0, 0,
                            0x21, 0xF9, 4, 1, 0, 0, 0, 0,
                            0x2C, 0, 0, 0, 0, frameWidth & 0xFF, (frameWidth >> 8) & 0xFF, 1, 0, 0,
                            2, 2, 0x44, 1, 0, 0x3B });
    }

    // A PNG signature and header chunk claiming a size; no picture data follows.
    inline juce::MemoryBlock pngHeaderClaiming (juce::uint32 width, juce::uint32 height)
    {
        auto block = fromBytes ({ 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R' });
        const juce::uint32 sides[] = { juce::ByteOrder::swapIfLittleEndian (width), juce::ByteOrder::swapIfLittleEndian (height) };
        block.append (sides, sizeof (sides));
        block.append (fromBytes ({ 8, 6, 0, 0, 0, 0, 0, 0, 0 }).getData(), 9);
        return block;
    }

    // The header of a lossy WebP file: a format that JUCE 7 cannot read.
    inline juce::MemoryBlock webp()
    {
        return fromBytes ({ 'R', 'I', 'F', 'F', 0x24, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', ' ',
                            0x18, 0, 0, 0, 0x30, 0x01, 0, 0x9D, 0x01, 0x2A, 1, 0, 1, 0, 0, 0 });
    }
}

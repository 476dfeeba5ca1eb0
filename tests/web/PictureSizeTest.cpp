/*
 * Checks readPictureSize, which reads a picture's width and height from the bytes of its header,
 * against files JUCE writes or decodes itself. The first test needs the reported size to equal
 * both the expected numbers and the size juce::ImageFileFormat decodes to. The second test feeds
 * headers that claim sizes far too large to draw and expects them to be reported, not rejected, so
 * fitsWithin can refuse them. It also expects no size at all for formats not read here and for
 * files that stop before their size.
 */
#include "web/PictureSize.h"
#include "web/PictureTestData.h"

#include <gtest/gtest.h>

namespace
{
    std::optional<PictureSize> sizeOf (const juce::MemoryBlock& file)
    {
        return readPictureSize (file.getData(), file.getSize());
    }
}

TEST (PictureSize, ReadsTheSizeThatJuceDecodesTo)
{
    struct Case { const char* name; juce::MemoryBlock file; int width; int height; };
    // The PNG and JPEG files come from JUCE's own writers, filled with one colour. The GIF is a
    // hand-built 1 x 1 file.
    const Case cases[] = {
        { "PNG",                         PictureTestData::png (37, 21),  37, 21 },
        { "JPEG",                        PictureTestData::jpeg (64, 48), 64, 48 },
        { "GIF",                         PictureTestData::gif(),          1,  1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto size = sizeOf (c.file);
        ASSERT_TRUE (size.has_value());
        EXPECT_EQ (size->width, c.width);
        EXPECT_EQ (size->height, c.height);

        // Decoding as well makes the header reader agree with what JUCE actually draws, not only
        // with the numbers written in the case.
        const auto decoded = juce::ImageFileFormat::loadFrom (c.file.getData(), c.file.getSize());
        ASSERT_TRUE (decoded.isValid());
        EXPECT_EQ (decoded.getWidth(), size->width);
        EXPECT_EQ (decoded.getHeight(), size->height);
    }
}

TEST (PictureSize, ReportsHugeClaimsWithoutDecodingAndNothingForOtherData)
{
    // The file is only a signature and a header chunk with no image data. So a value here shows
    // the size was read without decoding anything.
    const auto hugePng = sizeOf (PictureTestData::pngHeaderClaiming (50000, 50000));
    ASSERT_TRUE (hugePng.has_value());
    EXPECT_FALSE (hugePng->fitsWithin (4096));

    const auto wide = sizeOf (PictureTestData::pngHeaderClaiming (4097, 1));
    ASSERT_TRUE (wide.has_value());
    EXPECT_FALSE (wide->fitsWithin (4096));
    // 4097 x 1 fails and 4096 x 4096 passes, so the limit is inclusive and one side over it is
    // enough to fail.
    EXPECT_TRUE ((PictureSize { 4096, 4096 }.fitsWithin (4096)));

    // JUCE decodes a GIF at its first frame's size, not the screen size of its header.
    const auto frame = sizeOf (PictureTestData::gif (5000));
    ASSERT_TRUE (frame.has_value());
    // The header's screen size stays 1 x 1, so a width of 5000 can only come from the frame's own
    // descriptor.
    EXPECT_EQ (frame->width, 5000);

    struct Case { const char* name; juce::MemoryBlock file; };
    const Case unreadable[] = {
        { "WebP",                         PictureTestData::webp() },
        { "text",                         juce::MemoryBlock ("not a picture", 13) },
        { "nothing",                      juce::MemoryBlock() },
        { "PNG cut inside its header",    PictureTestData::fromBytes ({ 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0 }) },
        { "JPEG without a frame",         PictureTestData::fromBytes ({ 0xFF, 0xD8, 0xFF, 0xD9 }) },
        { "JPEG segment past the end",    PictureTestData::fromBytes ({ 0xFF, 0xD8, 0xFF, 0xE0, 0x40, 0x00, 1, 2 }) },
        { "GIF without a frame",          PictureTestData::fromBytes ({ 'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x3B }) },
    };

    for (const auto& c : unreadable)
    {
        SCOPED_TRACE (c.name);
        EXPECT_FALSE (sizeOf (c.file).has_value());
    }
}

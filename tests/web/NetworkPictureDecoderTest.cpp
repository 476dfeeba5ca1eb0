/*
 * Checks NetworkPictureDecoder::decode against PNG, JPEG and GIF files that PictureFiles builds in
 * memory. Most results are compared pixel by pixel with the colour function that made the file,
 * with JUCE's own loader, or with libpng's simplified reader run on the whole file. Helpers in the
 * anonymous namespace turn expected straight colours into what a premultiplied image reads back,
 * and compare whole images byte for byte. Other tests feed damaged, oversized and chunk-laden
 * files and expect an invalid image. They also check PngChunkFilter::keepDrawnChunks and
 * countJpegScanComponents directly, and hold decodes under a five-second ceiling.
 */
#include "web/NetworkPictureDecoder.h"
#include "web/PictureFiles.h"
#include "web/PngChunkFilter.h"
#include "web/PictureTestData.h"

#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace
{
    using PictureFiles::ColourAt;
    using PictureFiles::GifFrame;
    using PictureFiles::JpegKind;

    // Largest width or height any decode here allows; the side-limit test shows that 4096 passes
    // and 4097 fails on either axis.
    constexpr int maxSide = 4096;

    // Nearly every test decodes through here, so they share one side limit; secondsToDecode and
    // the null-pointer check call the decoder directly.
    juce::Image decode (const juce::MemoryBlock& file)
    {
        return NetworkPictureDecoder::decode (file.getData(), file.getSize(), maxSide);
    }

    // Reference decode through JUCE's own format detection. For GIFs it decodes at the frame's
    // size, so it is compared only where the frame fills the screen.
    juce::Image decodeWithJuce (const juce::MemoryBlock& file)
    {
        return juce::ImageFileFormat::loadFrom (file.getData(), file.getSize());
    }

    // A straight colour as it reads back from JUCE's premultiplied pixels.
    juce::Colour asStored (juce::Colour colour)
    {
        // A fully transparent colour reads back as transparent black whatever its RGB, so it is
        // expected as Colour(). Any other colour goes through premultiplication and back, so the
        // expected value carries the same rounding as the stored pixel and a tolerance of 0 still
        // holds.
        return colour.getAlpha() == 0 ? juce::Colour() : juce::Colour (colour.getPixelARGB().getUnpremultiplied());
    }

    // True when each of the four channels differs by at most tolerance; with tolerance 4, red 200
    // against 204 passes and against 205 fails.
    bool near (juce::Colour a, juce::Colour b, int tolerance)
    {
        return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
            && std::abs (a.getBlue() - b.getBlue()) <= tolerance && std::abs (a.getAlpha() - b.getAlpha()) <= tolerance;
    }

    // Every pixel against the colour expected there; the first difference is reported.
    void expectPixels (const juce::Image& picture, const ColourAt& expected, int tolerance = 0)
    {
        // The return after the first mismatch means a wholly wrong picture gives one message
        // rather than one per pixel.
        for (int y = 0; y < picture.getHeight(); ++y)
            for (int x = 0; x < picture.getWidth(); ++x)
            {
                // Expected colours go through asStored, so semi-transparent pixels can be checked
                // with no tolerance.
                const auto want = asStored (expected (x, y));
                const auto got = picture.getPixelAt (x, y);

                if (! near (got, want, tolerance))
                {
                    ADD_FAILURE() << "pixel " << x << ", " << y << ": " << got.toDisplayString (true)
                                  << " instead of " << want.toDisplayString (true);
                    return;
                }
            }
    }

    bool samePixels (const juce::Image& a, const juce::Image& b)
    {
        // Format and size must agree before any bytes are compared, so a refused, invalid picture
        // never matches a decoded one.
        if (a.getFormat() != b.getFormat() || a.getBounds() != b.getBounds())
            return false;

        const juce::Image::BitmapData first (a, juce::Image::BitmapData::readOnly), second (b, juce::Image::BitmapData::readOnly);

        for (int y = 0; y < a.getHeight(); ++y)
            if (std::memcmp (first.getLinePointer (y), second.getLinePointer (y), (size_t) (a.getWidth() * first.pixelStride)) != 0)
                return false;

        return true;
    }

    juce::Colour gradient (int x, int y)
    {
        // Red rises 27 per column, green 19 per row and blue falls 11 per column; the uint8 casts
        // wrap larger values, e.g. x = 10 gives red 270 - 256 = 14.
        return juce::Colour ((juce::uint8) (x * 27), (juce::uint8) (y * 19), (juce::uint8) (255 - x * 11));
    }

    juce::Colour fadingGradient (int x, int y)
    {
        // Alpha is (x * 29 + y * 7) mod 256, so pixel (0, 0) is fully transparent and (1, 0) has
        // alpha 29: one picture mixes clear, partly clear and nearly opaque pixels.
        return gradient (x, y).withAlpha ((juce::uint8) ((x * 29 + y * 7) % 256));
    }

    juce::Colour grey (int x, int y)
    {
        // Equal red, green and blue, which pngRow writes as a single grey sample taken from red;
        // e.g. (2, 1) gives level 53.
        const auto level = (juce::uint8) (x * 25 + y * 3);
        return juce::Colour (level, level, level);
    }

    juce::Colour greyWithAlpha (int x, int y)
    {
        // Alpha falls 30 per row: 255 on row 0, 75 on row 6.
        return grey (x, y).withAlpha ((juce::uint8) (255 - y * 30));
    }

    // Four flat quadrants on whole 16 x 16 blocks: JPEG keeps their centres nearly exact.
    juce::Colour quadrants (int x, int y)
    {
        const juce::Colour colours[] = { juce::Colour (0xFFC03020), juce::Colour (0xFF20A040),
                                         juce::Colour (0xFF3050D0), juce::Colour (0xFFE0E0E0) };
        // x from 16 adds 1 and y from 16 adds 2: (24, 8) picks green 0xFF20A040, and (8, 24) picks
        // 0xFF3050D0.
        return colours[(x >= 16 ? 1 : 0) + (y >= 16 ? 2 : 0)];
    }

    // libpng's simplified reader on the whole file, as the decoder called it
    // before it left chunks out: the colours every kept chunk must still give.
    juce::Image decodeWholeFileWithPngImage (const juce::MemoryBlock& file)
    {
        // The simplified API needs a zeroed png_image with its version set before the first call.
        png_image header {};
        header.version = PNG_IMAGE_VERSION;

        if (png_image_begin_read_from_memory (&header, file.getData(), file.getSize()) == 0)
            return {};

        // Alpha is kept only where the file has it, so files without alpha compare against an RGB
        // image.
        const bool hasAlpha = (header.format & PNG_FORMAT_FLAG_ALPHA) != 0;
        header.format = hasAlpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
        // 16-bit samples are taken as sRGB-encoded rather than linear when they are reduced to 8
        // bits.
        header.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
        juce::Image picture (hasAlpha ? juce::Image::ARGB : juce::Image::RGB, (int) header.width, (int) header.height, false);

        {
            const juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::writeOnly);

            // libpng writes straight into the image's lines, stepping lineStride bytes per row.
            // The BGR or BGRA order chosen above therefore has to be the byte order of the image's
            // pixels in memory.
            if (png_image_finish_read (&header, nullptr, pixels.data, pixels.lineStride, nullptr) == 0)
                return {};

            // libpng gives straight alpha while ARGB images hold premultiplied pixels, so each
            // pixel is premultiplied in place; hasAlpha in the loop test skips all of this for RGB
            // images.
            for (int y = 0; hasAlpha && y < pixels.height; ++y)
                for (int x = 0; x < pixels.width; ++x)
                    reinterpret_cast<juce::PixelARGB*> (pixels.getLinePointer (y))[x].premultiply();
        }

        return picture;
    }

    double secondsToDecode (const juce::MemoryBlock& file, juce::Image& picture)
    {
        // steady_clock cannot jump with wall-clock changes. Only the decode is timed, not building
        // the file.
        const auto start = std::chrono::steady_clock::now();
        // The picture goes back through the reference, so callers can check what the timed call
        // produced.
        picture = NetworkPictureDecoder::decode (file.getData(), file.getSize(), 4096);
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }

    // Four opaque colours indexed by gifPattern; four is already a power of two, so gifColourMap
    // adds no black padding entries.
    const std::vector<juce::Colour> gifColours { juce::Colour (0xFFFF0000), juce::Colour (0xFF00FF00),
                                                 juce::Colour (0xFF0000FF), juce::Colour (0xFFFFFF00) };

    // Steps through indices 0 to 3 along a row and shifts by two per row: (3, 1) gives 5 % 4 = 1,
    // green.
    int gifPattern (int x, int y)   { return (x + 2 * y) % 4; }
}

TEST (NetworkPictureDecoder, DecodesEveryKindOfPngToItsColours)
{
    // Row 0 has alpha 0x40 and the rest is opaque, so writePalette makes eight entries and adds a
    // transparency chunk.
    const auto palette = [] (int x, int y) { return gifColours[(size_t) gifPattern (x, y)].withAlpha ((juce::uint8) (y == 0 ? 0x40 : 0xFF)); };

    // hasAlpha is the format the decoder must choose: ARGB exactly where the file carries alpha,
    // whether as a channel or as palette transparency.
    struct Case { const char* name; PictureFiles::Png spec; bool hasAlpha; };
    const Case cases[] = {
        { "RGB",                            { 9, 7, PNG_COLOR_TYPE_RGB,        8,  false, gradient },       false },
        { "RGBA with alpha",                { 9, 7, PNG_COLOR_TYPE_RGB_ALPHA,  8,  false, fadingGradient }, true  },
        { "palette with transparent entries", { 9, 7, PNG_COLOR_TYPE_PALETTE, 8,  false, palette },        true  },
        { "greyscale",                      { 9, 7, PNG_COLOR_TYPE_GRAY,       8,  false, grey },           false },
        { "greyscale with alpha",           { 9, 7, PNG_COLOR_TYPE_GRAY_ALPHA, 8,  false, greyWithAlpha },  true  },
        { "16-bit RGB",                     { 9, 7, PNG_COLOR_TYPE_RGB,        16, false, gradient },       false },
        { "16-bit RGBA",                    { 9, 7, PNG_COLOR_TYPE_RGB_ALPHA,  16, false, fadingGradient }, true  },
        { "interlaced RGBA",                { 9, 7, PNG_COLOR_TYPE_RGB_ALPHA,  8,  true,  fadingGradient }, true  },
    };

    // Each case checks size, format, every pixel at tolerance 0 and agreement with JUCE's loader;
    // SCOPED_TRACE names the case in any failure.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = PictureFiles::png (c.spec);
        const auto picture = decode (file);
        ASSERT_TRUE (picture.isValid());
        EXPECT_EQ (picture.getWidth(), 9);
        EXPECT_EQ (picture.getHeight(), 7);
        EXPECT_EQ (picture.getFormat(), c.hasAlpha ? juce::Image::ARGB : juce::Image::RGB);
        expectPixels (picture, c.spec.colourAt);
        EXPECT_TRUE (samePixels (picture, decodeWithJuce (file))) << "the same pixels as JUCE's own loader";
    }

    // libpng's simplified reader misplaces the rows of these: refused rather than shown scrambled.
    EXPECT_FALSE (decode (PictureFiles::png ({ 9, 7, PNG_COLOR_TYPE_RGB_ALPHA, 16, true, fadingGradient })).isValid());
}

TEST (NetworkPictureDecoder, DecodesBaselineProgressiveAndGreyscaleJpeg)
{
    // A greyscale JPEG keeps luma only; these are the BT.601 weights, so each quadrant's expected
    // grey is the rounded weighted sum, e.g. 0xE0E0E0 stays 224.
    const auto luma = [] (int x, int y)
    {
        const auto c = quadrants (x, y);
        const auto level = (juce::uint8) juce::roundToInt (0.299 * c.getRed() + 0.587 * c.getGreen() + 0.114 * c.getBlue());
        return juce::Colour (level, level, level);
    };

    struct Case { const char* name; JpegKind kind; ColourAt expected; };
    const Case cases[] = {
        { "baseline",    JpegKind::baseline,    quadrants },
        { "progressive", JpegKind::progressive, quadrants },
        { "greyscale",   JpegKind::greyscale,   luma },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Every kind is encoded from the colour quadrants; for the greyscale kind, TurboJPEG
        // reduces them to luma.
        const auto file = PictureFiles::jpeg (c.kind, 32, 32, quadrants);
        const auto picture = decode (file);
        ASSERT_TRUE (picture.isValid());
        EXPECT_EQ (picture.getWidth(), 32);
        EXPECT_EQ (picture.getHeight(), 32);
        // Even a greyscale JPEG must come back as RGB.
        EXPECT_EQ (picture.getFormat(), juce::Image::RGB);

        // Only the four quadrant centres are checked, with tolerance 4. Each centre lies 8 pixels
        // from any quadrant edge, where JPEG blurs the colours.
        for (const auto centre : { juce::Point<int> (8, 8), juce::Point<int> (24, 8), juce::Point<int> (8, 24), juce::Point<int> (24, 24) })
            EXPECT_TRUE (near (picture.getPixelAt (centre.x, centre.y), c.expected (centre.x, centre.y), 4)) << centre.toString();

        EXPECT_TRUE (samePixels (picture, decodeWithJuce (file))) << "the same pixels as JUCE's own loader";
    }
}

TEST (NetworkPictureDecoder, DecodesTheFirstGifFrameOnItsScreen)
{
    const auto colourAt = [] (int x, int y) { return gifColours[(size_t) gifPattern (x, y)]; };
    // Transparent black is what asStored makes of any colour with alpha 0, so uncovered pixels are
    // compared exactly.
    const auto none = juce::Colours::transparentBlack;
    const std::vector<juce::Colour> local { juce::Colour (0xFF102030), juce::Colour (0xFF405060),
                                            juce::Colour (0xFF708090), juce::Colour (0xFFA0B0C0) };

    // expected gives the colour at each screen pixel, because the decoded picture has the screen's
    // size and not the frame's.
    struct Case { const char* name; int screenWidth, screenHeight; std::vector<juce::Colour> global; std::vector<GifFrame> frames; ColourAt expected; };
    // The offset frames shift their index function by the frame's origin, so every covered pixel
    // matches colourAt at its screen position. In the clipped case, a 20 x 20 frame at (5, 10) on
    // a 9 x 13 screen keeps columns 5 to 8 of rows 10 to 12.
    const Case cases[] = {
        { "global colour map", 9, 13, gifColours, { { 0, 0, 9, 13, false, {}, -1, gifPattern } }, colourAt },
        { "local colour map over the global one", 9, 13, gifColours, { { 0, 0, 9, 13, false, local, -1, gifPattern } },
          [&] (int x, int y) { return local[(size_t) gifPattern (x, y)]; } },
        { "local colour map and no global one", 9, 13, {}, { { 0, 0, 9, 13, false, local, -1, gifPattern } },
          [&] (int x, int y) { return local[(size_t) gifPattern (x, y)]; } },
        { "transparent index", 9, 13, gifColours, { { 0, 0, 9, 13, false, {}, 2, gifPattern } },
          [&] (int x, int y) { return gifPattern (x, y) == 2 ? none : colourAt (x, y); } },
        { "interlaced", 9, 13, gifColours, { { 0, 0, 9, 13, true, {}, -1, gifPattern } }, colourAt },
        { "a second frame ignored", 9, 13, gifColours,
          { { 0, 0, 9, 13, true, {}, -1, gifPattern }, { 0, 0, 9, 13, false, local, -1, [] (int, int) { return 3; } } }, colourAt },
        { "a frame inside the screen: the rest is transparent", 9, 13, gifColours,
          { { 2, 3, 4, 5, false, {}, -1, [] (int x, int y) { return gifPattern (x + 2, y + 3); } } },
          [&] (int x, int y) { return x >= 2 && x < 6 && y >= 3 && y < 8 ? colourAt (x, y) : none; } },
        { "a frame reaching past the screen is clipped", 9, 13, gifColours,
          { { 5, 10, 20, 20, true, {}, -1, [] (int x, int y) { return gifPattern (x + 5, y + 10); } } },
          [&] (int x, int y) { return x >= 5 && y >= 10 ? colourAt (x, y) : none; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = PictureFiles::gif (c.screenWidth, c.screenHeight, c.global, c.frames);
        const auto picture = decode (file);
        ASSERT_TRUE (picture.isValid());
        EXPECT_EQ (picture.getWidth(), c.screenWidth);
        EXPECT_EQ (picture.getHeight(), c.screenHeight);
        // GIF always gives ARGB, since uncovered screen pixels and transparent indices need alpha.
        EXPECT_EQ (picture.getFormat(), juce::Image::ARGB);
        expectPixels (picture, c.expected);
    }

    // Where the frame fills the screen, JUCE's loader (which decodes at the frame's size) agrees.
    const auto interlaced = PictureFiles::gif (9, 13, gifColours, { { 0, 0, 9, 13, true, {}, 1, gifPattern } });
    // Transparent index 1 brings transparency into this comparison as well.
    EXPECT_TRUE (samePixels (decode (interlaced), decodeWithJuce (interlaced)));
}

TEST (NetworkPictureDecoder, RefusesDamagedAndHostileFiles)
{
    // Every damaged file from PictureFiles must give an invalid image, never a partial one.
    for (const auto& file : PictureFiles::hostilePictures())
    {
        SCOPED_TRACE (file.name);
        EXPECT_FALSE (decode (file.bytes).isValid());
    }

    struct Case { const char* name; juce::MemoryBlock file; };
    // Bare signatures, and a GIF whose stream ends after its screen descriptor, check that a file
    // ending right after its identification is refused.
    const Case others[] = {
        { "WebP",             PictureTestData::webp() },
        { "text",             juce::MemoryBlock ("not a picture", 13) },
        { "nothing",          juce::MemoryBlock() },
        { "a PNG signature",  PictureTestData::fromBytes ({ 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A }) },
        { "a JPEG start",     PictureTestData::fromBytes ({ 0xFF, 0xD8, 0xFF }) },
        { "a GIF signature",  PictureTestData::fromBytes ({ 'G', 'I', 'F', '8', '9', 'a' }) },
        { "a GIF without a frame", PictureTestData::fromBytes ({ 'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x3B }) },
    };

    for (const auto& c : others)
    {
        SCOPED_TRACE (c.name);
        EXPECT_FALSE (decode (c.file).isValid());
    }

    // A null pointer with a nonzero size must be refused.
    EXPECT_FALSE (NetworkPictureDecoder::decode (nullptr, 10, maxSide).isValid());
}

TEST (NetworkPictureDecoder, RefusesPicturesAboveTheSideLimitFromTheirHeaders)
{
    // Greyscale keeps the 4096-wide files small.
    const auto pngOf = [] (int width, int height) { return PictureFiles::png ({ width, height, PNG_COLOR_TYPE_GRAY, 8, false, grey }); };
    const auto jpegOf = [] (int width, int height) { return PictureFiles::jpeg (JpegKind::greyscale, width, height, grey); };
    // Screen and frame widths are set apart, so a frame wider than its screen is refused even
    // though it could be clipped.
    const auto gifOf = [] (int screenWidth, int frameWidth)
    {
        return PictureFiles::gif (screenWidth, 1, gifColours, { { 0, 0, frameWidth, 1, false, {}, -1, gifPattern } });
    };

    struct Case { const char* name; juce::MemoryBlock file; bool fits; };
    // The 4096 cases sit exactly at maxSide; one pixel more on either axis is refused.
    const Case cases[] = {
        { "PNG 4096 wide",                  pngOf (4096, 1),  true  },
        { "PNG 4097 wide",                  pngOf (4097, 1),  false },
        { "PNG 4097 high",                  pngOf (1, 4097),  false },
        { "PNG header claiming 50000 x 50000", PictureTestData::pngHeaderClaiming (50000, 50000), false },
        { "JPEG 4096 high",                 jpegOf (1, 4096), true  },
        { "JPEG 4097 high",                 jpegOf (1, 4097), false },
        { "JPEG 4097 wide",                 jpegOf (4097, 1), false },
        { "GIF screen and frame 4096 wide", gifOf (4096, 4096), true },
        { "GIF screen 4097 wide",           gifOf (4097, 1),  false },
        { "GIF frame 4097 wide on a small screen", gifOf (1, 4097), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (decode (c.file).isValid(), c.fits);
    }
}

TEST (NetworkPictureDecoder, ProgressiveJpegScansAreLimitedBySize)
{
    // Every scan of these greyscale files holds the one component.
    const int scansAtFullSize = (int) (NetworkPictureDecoder::maxJpegScanWork / (4096 * 4096));

    // Each greyscale scan holds one component, so the division above counts each full-size scan as
    // 4096 * 4096 of the budget and gives the most scans that still fit.
    struct Case { const char* name; int side; int scans; bool decodes; };
    const Case cases[] = {
        { "4096 x 4096 within the budget",          4096, scansAtFullSize,     true  },
        { "4096 x 4096 one scan over the budget",   4096, scansAtFullSize + 1, false },
        { "64 x 64 at libjpeg-turbo's scan limit",    64, 500,                 true  },
        { "64 x 64 over libjpeg-turbo's scan limit",  64, 501,                 false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // jpegOfEmptyScans writes one DC scan and then AC scans, each of the single component, so
        // the count must equal the scans asked for.
        const auto file = PictureFiles::jpegOfEmptyScans (c.side, c.scans);
        EXPECT_EQ (NetworkPictureDecoder::countJpegScanComponents (file.getData(), file.getSize()), c.scans);

        const auto picture = decode (file);
        ASSERT_EQ (picture.isValid(), c.decodes);

        if (c.decodes)
            EXPECT_EQ (picture.getPixelAt (c.side - 1, c.side - 1), juce::Colour (0xFF808080));
    }
}

TEST (NetworkPictureDecoder, CountsTheComponentsOfScansOutsideOtherSegmentsOnly)
{
    // libjpeg's own progression for three components has ten scans, two of
    // them DC scans of all three (fourteen in all); a baseline greyscale file has one.
    const auto colour = PictureFiles::jpeg (JpegKind::progressive, 32, 32, quadrants);
    const auto greyscale = PictureFiles::jpeg (JpegKind::greyscale, 32, 32, quadrants);
    EXPECT_EQ (NetworkPictureDecoder::countJpegScanComponents (colour.getData(), colour.getSize()), 14);
    EXPECT_EQ (NetworkPictureDecoder::countJpegScanComponents (greyscale.getData(), greyscale.getSize()), 1);

    // A comment segment holding start-of-scan marker pairs.
    auto withComment = PictureTestData::fromBytes ({ 0xFF, 0xD8, 0xFF, 0xFE, 0, 6, 0xFF, 0xDA, 0xFF, 0xDA });
    // The prefix already has a start-of-image marker and a comment of length 6, which covers its
    // two length bytes plus FF DA FF DA; the colour file is appended without its own first two
    // bytes.
    withComment.append (static_cast<const char*> (colour.getData()) + 2, colour.getSize() - 2);
    EXPECT_EQ (NetworkPictureDecoder::countJpegScanComponents (withComment.getData(), withComment.getSize()), 14);
    // Scan markers inside the comment must neither be counted nor stop the decode.
    EXPECT_TRUE (decode (withComment).isValid());
}

TEST (NetworkPictureDecoder, DrawsPngsCarryingCompressedChunkBombsWithoutInflatingThem)
{
    using PictureFiles::PngBomb;
    // The file without extra chunks; every bombed variant must decode to exactly these pixels.
    const auto plain = PictureFiles::png ({ 64, 48, PNG_COLOR_TYPE_RGB_ALPHA, 8, false, fadingGradient });
    const auto expected = decode (plain);
    ASSERT_TRUE (expected.isValid());

    // libpng inflates each text chunk up to 8 MB and each valid profile in full.
    struct Case { const char* name; PngBomb kind; size_t inflatedBytes; int count; bool beforeImageData; };
    const Case cases[] = {
        { "600 compressed texts of 8 MB before the image data",    PngBomb::compressedText,    8000000, 600, true  },
        { "600 international texts of 8 MB before the image data", PngBomb::internationalText, 8000000, 600, true  },
        { "400 ICC profiles of 8 MB before the image data",        PngBomb::iccProfile,        7999000, 400, true  },
        { "160 compressed texts of 8 MB after the image data",     PngBomb::compressedText,    8000000, 160, false },
        { "160 international texts of 8 MB after the image data",  PngBomb::internationalText, 8000000, 160, false },
        { "160 ICC profiles of 8 MB after the image data",         PngBomb::iccProfile,        7999000, 160, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The same bomb chunk is copied count times, so repeated profiles are identical and
        // filtering must still keep at most one.
        const std::vector<juce::MemoryBlock> bombs ((size_t) c.count, PictureFiles::pngBombChunk (c.kind, c.inflatedBytes));
        // Bombs go either right after IHDR or between the last IDAT and IEND.
        const auto file = c.beforeImageData ? PictureFiles::withPngChunks (plain, bombs, {}) : PictureFiles::withPngChunks (plain, {}, bombs);

        // The filter is checked on its own: the chunks it keeps may hold no compressed text and at
        // most one profile.
        const auto drawn = PngChunkFilter::keepDrawnChunks (file.getData(), file.getSize());
        ASSERT_TRUE (drawn.has_value());
        const auto types = PictureFiles::pngChunkTypes (drawn->data(), drawn->size());
        EXPECT_EQ (std::count (types.begin(), types.end(), "zTXt") + std::count (types.begin(), types.end(), "iTXt"), 0);
        EXPECT_LE (std::count (types.begin(), types.end(), "iCCP"), 1) << "only the first profile reaches libpng";

        // Before, the bombs ahead of the image data took 5 to 25 s here.
        juce::Image picture;
        // Five seconds is a generous ceiling for a 64 x 48 picture.
        EXPECT_LT (secondsToDecode (file, picture), 5.0);
        EXPECT_TRUE (samePixels (picture, expected));
    }
}

TEST (NetworkPictureDecoder, KeepsTheColoursThatTheDrawnChunksGive)
{
    const auto rgb = PictureFiles::png ({ 16, 8, PNG_COLOR_TYPE_RGB, 8, false, gradient });
    const auto rgba16 = PictureFiles::png ({ 16, 8, PNG_COLOR_TYPE_RGB_ALPHA, 16, false, fadingGradient });
    const auto greyLevels = PictureFiles::png ({ 16, 8, PNG_COLOR_TYPE_GRAY, 8, false, grey });
    // PNG stores its integers big-endian, so each value is byte-swapped on little-endian hosts
    // before it is appended.
    const auto bigEndian = [] (std::initializer_list<juce::uint32> values)
    {
        juce::MemoryBlock block;

        for (auto value : values)
        {
            const auto swapped = juce::ByteOrder::swapIfLittleEndian (value);
            block.append (&swapped, 4);
        }

        return block;
    };
    // gAMA holds the gamma times 100000: 100000 is 1.0 and 45455 is 1/2.2.
    const auto gamma = [&] (juce::uint32 value) { return PictureFiles::pngChunk ("gAMA", bigEndian ({ value })); };
    // A tEXt body is the keyword, a zero byte and the text: 5 + 1 + 16 = 22 bytes.
    const auto text = PictureFiles::pngChunk ("tEXt", juce::MemoryBlock ("Title\0An advertisement", 22));
    const auto linearLight = gamma (100000);
    const auto chromaticities = PictureFiles::pngChunk ("cHRM", bigEndian ({ 31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000 }));
    // tRNS for a greyscale image is one 16-bit level; level 0 makes black transparent, which grey
    // gives at (0, 0).
    const auto greyKey = PictureFiles::pngChunk ("tRNS", PictureTestData::fromBytes ({ 0, 0 }));
    // A 1000-byte profile built like the bomb profiles, set ahead of gamma 1.0.
    const auto profile = PictureFiles::pngBombChunk (PictureFiles::PngBomb::iccProfile, 1000);

    struct Case { const char* name; juce::MemoryBlock file; };
    // Each file mixes chunks that can change colours with text that cannot. The decoder, which
    // leaves chunks out, must still equal libpng reading every chunk of the file.
    const Case cases[] = {
        { "gamma 1.0 among text",            PictureFiles::withPngChunks (rgb, { text, linearLight, text }, { text }) },
        { "gamma 1/2.2",                     PictureFiles::withPngChunks (rgb, { gamma (45455) }, {}) },
        { "16-bit with gamma 1.0",           PictureFiles::withPngChunks (rgba16, { linearLight, text }, {}) },
        { "gamma 1.0 and chromaticities",    PictureFiles::withPngChunks (rgb, { linearLight, chromaticities }, {}) },
        { "sRGB among text",                 PictureFiles::withPngChunks (rgb, { text, PictureFiles::pngChunk ("sRGB", PictureTestData::fromBytes ({ 0 })) }, {}) },
        { "a profile and gamma 1.0",         PictureFiles::withPngChunks (rgb, { profile, linearLight }, {}) },
        { "grey with a transparent level",   PictureFiles::withPngChunks (greyLevels, { text, greyKey }, {}) },
        { "an unknown chunk before the header", PictureFiles::withPngChunkBeforeHeader (rgb, PictureFiles::pngChunk ("prVt", juce::MemoryBlock (4, true))) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto picture = decode (c.file);
        ASSERT_TRUE (picture.isValid());
        EXPECT_TRUE (samePixels (picture, decodeWholeFileWithPngImage (c.file)));
    }

    // The gamma chunk still counts: linear light comes out brighter.
    const auto withGamma = decode (cases[0].file), without = decode (rgb);
    EXPECT_GT (withGamma.getPixelAt (3, 3).getBrightness(), without.getPixelAt (3, 3).getBrightness());
}

TEST (NetworkPictureDecoder, RefusesAPngWhoseImageDataGoesOnForGigabytesAfterItsRows)
{
    // libpng inflates the rest of the stream after the last row; this one
    // took it 8 to 23 s, and the picture was then shown.
    const auto file = PictureFiles::pngWithImageDataTail ({ 64, 64, PNG_COLOR_TYPE_RGB, 8, false, gradient }, 7 * 1024);
    // The tail is 7 * 1024 MiB of zeros, and a deflated MiB of zeros takes roughly a kilobyte, so
    // the file stays under 8 MiB while inflating to 7 GiB.
    ASSERT_LT (file.getSize(), (size_t) 8 << 20);

    juce::Image picture;
    EXPECT_LT (secondsToDecode (file, picture), 5.0);
    // The picture is refused rather than drawn from its rows.
    EXPECT_FALSE (picture.isValid());

    // Within the allowance the stream is libpng's to finish, as before.
    const auto shortTail = PictureFiles::pngWithImageDataTail ({ 64, 64, PNG_COLOR_TYPE_RGB, 8, false, gradient }, 1);
    // With a tail of a single MiB, the picture decodes to its exact gradient.
    expectPixels (decode (shortTail), gradient);
}

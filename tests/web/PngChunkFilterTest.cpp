/*
 * Checks keepDrawnChunks, which copies a PNG file keeping only the chunks a reader uses to draw
 * it. The test files come from libpng, with zero-filled chunks spliced in by PictureFiles. The
 * filter keeps the header, image data and end chunks and a set of colour chunks, byte for byte and
 * in order. It drops text, time, physical-size, suggested-palette, Exif and private chunks, and
 * any second iCCP. It also drops bytes after the end chunk. Critical, misnamed and cut chunks pass
 * on so libpng can judge them. Broken framing gives no result at all.
 */
#include "web/PngChunkFilter.h"
#include "web/PictureFiles.h"

#include <gtest/gtest.h>

#include <png.h>

namespace
{
    using Types = std::vector<juce::String>;

    juce::MemoryBlock smallPng()
    {
        // A 9 x 7 8-bit RGB file, not interlaced, in which each pixel's colour comes from its
        // position.
        return PictureFiles::png ({ 9, 7, PNG_COLOR_TYPE_RGB, 8, false, [] (int x, int y) { return juce::Colour ((juce::uint8) (x * 20), (juce::uint8) (y * 30), 99); } });
    }

    juce::MemoryBlock chunk (const char* type, int size = 4)
    {
        // The payload is size zero bytes. So two chunks of one type differ only in length, which
        // lets the iCCP chunks of 20 and 30 bytes be told apart in the output.
        return PictureFiles::pngChunk (type, juce::MemoryBlock ((size_t) size, true));
    }

    std::optional<std::vector<std::uint8_t>> filter (const juce::MemoryBlock& file)
    {
        return PngChunkFilter::keepDrawnChunks (file.getData(), file.getSize());
    }

    Types typesOf (const std::vector<std::uint8_t>& bytes)
    {
        return PictureFiles::pngChunkTypes (bytes.data(), bytes.size());
    }

    juce::MemoryBlock blockOf (const std::vector<std::uint8_t>& bytes)
    {
        return { bytes.data(), bytes.size() };
    }
}

TEST (PngChunkFilter, KeepsOnlyTheChunksTheReaderDrawsWithVerbatimAndInOrder)
{
    const auto plain = smallPng();
    const auto file = PictureFiles::withPngChunks (plain,
        { chunk ("tEXt"), chunk ("gAMA"), chunk ("iCCP", 20), chunk ("zTXt"), chunk ("iCCP", 30), chunk ("cHRM", 32),
          chunk ("sRGB", 1), chunk ("sBIT", 3), chunk ("bKGD", 6), chunk ("tRNS", 6), chunk ("pHYs", 9), chunk ("sPLT"),
          chunk ("eXIf"), chunk ("prVt"), chunk ("cpIp") },
        { chunk ("tIME", 7), chunk ("iTXt"), chunk ("gAMA") });

    const auto kept = filter (file);
    ASSERT_TRUE (kept.has_value());
    // Both gAMA chunks survive, one from each end of the file, but only one iCCP does. Duplicates
    // are dropped for the profile alone.
    EXPECT_EQ (typesOf (*kept), (Types { "IHDR", "gAMA", "iCCP", "cHRM", "sRGB", "sBIT", "bKGD", "tRNS", "IDAT", "gAMA", "IEND" }));

    // The first profile is the one kept; every kept chunk is the file's own bytes.
    const auto keptFile = blockOf (*kept);
    // Rebuilding the file from just the kept chunks and comparing every byte shows their lengths,
    // payloads and checksums were copied unchanged.
    const auto expected = PictureFiles::withPngChunks (plain,
        { chunk ("gAMA"), chunk ("iCCP", 20), chunk ("cHRM", 32), chunk ("sRGB", 1), chunk ("sBIT", 3), chunk ("bKGD", 6), chunk ("tRNS", 6) },
        { chunk ("gAMA") });
    EXPECT_EQ (keptFile, expected);

    // A file of nothing but drawn chunks passes unchanged.
    EXPECT_EQ (blockOf (*filter (plain)), plain);
}

TEST (PngChunkFilter, PassesCriticalAndMisnamedChunksOnForLibpngToJudge)
{
    // CRIT is critical by its first letter, and a1b2 is not a valid chunk type. Both pass on while
    // tEXt is still dropped.
    const auto file = PictureFiles::withPngChunks (smallPng(), { chunk ("CRIT"), chunk ("a1b2"), chunk ("tEXt") }, {});
    const auto kept = filter (file);
    ASSERT_TRUE (kept.has_value());
    EXPECT_EQ (typesOf (*kept), (Types { "IHDR", "CRIT", "a1b2", "IDAT", "IEND" }));
}

TEST (PngChunkFilter, StopsAtTheEndChunkAndPassesACutChunkOnAsItIs)
{
    const auto plain = smallPng();
    auto withTrailingBytes = plain;
    // The 24 bytes after the end chunk, which begin with what would read as a huge length, are
    // dropped. The output equals the file libpng wrote.
    withTrailingBytes.append ("\xFF\xFF\xFF\xFF junk after the end", 24);
    EXPECT_EQ (blockOf (*filter (withTrailingBytes)), plain);

    // 8 cuts just after the signature and 20 inside the header chunk. 33 cuts just after the
    // header chunk (8 + 12 of framing + 13 of data). Size - 3 cuts inside the 4-byte checksum of
    // the 12-byte end chunk.
    for (const size_t cut : { (size_t) 8, (size_t) 20, (size_t) 33, plain.getSize() / 2, plain.getSize() - 3 })
    {
        SCOPED_TRACE (cut);
        const juce::MemoryBlock cutFile (plain.getData(), cut);
        EXPECT_EQ (blockOf (*filter (cutFile)), cutFile);
    }

    // A text chunk cut by the end of the file is passed on too: libpng refuses the file.
    const auto cutText = PictureFiles::withPngChunks (plain, { chunk ("tEXt", 100) }, {});
    // The text chunk starts at 33 and needs 12 + 100 bytes. Cutting 50 bytes in leaves it short
    // inside its payload.
    const juce::MemoryBlock cutInText (cutText.getData(), 33 + 50);
    EXPECT_EQ (blockOf (*filter (cutInText)), cutInText);
}

// libpng draws a file whose first chunk is an unknown ancillary one; the
// chunks left out are dropped there as anywhere else.
TEST (PngChunkFilter, DropsLeftOutChunksBeforeTheHeaderChunk)
{
    const auto plain = smallPng();

    for (const auto* type : { "prVt", "tEXt", "zTXt", "tIME" })
    {
        SCOPED_TRACE (type);
        // Only the leading chunk is removed. What remains must equal the plain file byte for byte.
        const auto kept = filter (PictureFiles::withPngChunkBeforeHeader (plain, chunk (type)));
        ASSERT_TRUE (kept.has_value());
        EXPECT_EQ (blockOf (*kept), plain);
    }
}

TEST (PngChunkFilter, RefusesBrokenFraming)
{
    const auto plain = smallPng();
    auto hugeLength = PictureFiles::withPngChunks (plain, { chunk ("tEXt") }, {});
    // 33 is where the spliced chunk's length starts (8 signature + 25 header chunk). A top byte of
    // 0x80 makes that length at least 2^31.
    hugeLength[33] = (char) 0x80;   // the text chunk's length: 2^31 and more

    struct Case { const char* name; juce::MemoryBlock file; };
    // A gAMA before the header is refused, while the left-out chunks in that place are only
    // dropped.
    const Case cases[] = {
        { "a drawn ancillary chunk before the header chunk", PictureFiles::withPngChunkBeforeHeader (plain, chunk ("gAMA")) },
        { "a critical chunk before the header chunk",        PictureFiles::withPngChunkBeforeHeader (plain, chunk ("CRIT")) },
        { "the image data before the header chunk",          PictureFiles::withPngChunkBeforeHeader (plain, chunk ("IDAT")) },
        { "a chunk length beyond 2^31 - 1",                  hugeLength },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_FALSE (filter (c.file).has_value());
    }

    // A null pointer with zero size gives no result rather than an empty file.
    EXPECT_FALSE (PngChunkFilter::keepDrawnChunks (nullptr, 0).has_value());
}

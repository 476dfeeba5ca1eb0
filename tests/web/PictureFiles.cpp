/*
 * Builds test pictures in memory: PNGs through libpng's writer, JPEGs through TurboJPEG or segment
 * by segment by hand, and GIFs through giflib. Each writer sends its bytes into a
 * juce::MemoryOutputStream that becomes the returned MemoryBlock. Damaged files come from valid
 * ones by patching bytes found with pngChunkOffset or by scanning for a marker. Other variants
 * splice extra PNG chunks in after IHDR or before IEND. Colours come from ColourAt functions and
 * GIF pixels from each frame's index function, and hostilePictures, validPictures and
 * bombedPictures gather the results into named lists.
 */
#include "web/PictureFiles.h"

#include <gif_lib.h>
#include <png.h>
#include <turbojpeg.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>

namespace
{
    using Bytes = std::vector<std::uint8_t>;

    juce::MemoryBlock blockOf (const Bytes& bytes)
    {
        // Copies the vector's bytes into a new MemoryBlock.
        return { bytes.data(), bytes.size() };
    }

    // libpng -------------------------------------------------------------------

    void writePngBytes (png_structp png, png_bytep data, size_t length)
    {
        // libpng's write callback; png() passes the output stream in through png_set_write_fn, so
        // the I/O pointer is that stream.
        static_cast<juce::MemoryOutputStream*> (png_get_io_ptr (png))->write (data, length);
    }

    void appendSample (Bytes& row, int value8, int bitDepth)
    {
        // The high byte, and at 8 bits the only one; 0xAB at 16 bits gives AB AB.
        row.push_back (static_cast<std::uint8_t> (value8));

        // value8 * 257 in big-endian order: exactly value8 again once reduced to 8 bits.
        if (bitDepth == 16)
            row.push_back (static_cast<std::uint8_t> (value8));
    }

    // One row of samples in the IHDR layout, without the filter-type byte: png_write_image adds
    // its own, and pngWithImageDataTail puts 0 before each row.
    Bytes pngRow (const PictureFiles::Png& spec, int y, const std::map<juce::uint32, int>& paletteIndex)
    {
        Bytes row;

        for (int x = 0; x < spec.width; ++x)
        {
            const auto colour = spec.colourAt (x, y);
            // Grey types take only the red channel, so grey colour functions must set all three
            // channels equal.
            const auto grey = colour.getRed();

            switch (spec.colourType)
            {
                case PNG_COLOR_TYPE_GRAY:       appendSample (row, grey, spec.bitDepth); break;
                case PNG_COLOR_TYPE_GRAY_ALPHA: appendSample (row, grey, spec.bitDepth); appendSample (row, colour.getAlpha(), spec.bitDepth); break;
                // The palette index is looked up by the colour's full ARGB value; map::at throws
                // for a colour never indexed, so palette rows need the map that writePalette
                // fills.
                case PNG_COLOR_TYPE_PALETTE:    row.push_back (static_cast<std::uint8_t> (paletteIndex.at (colour.getARGB()))); break;
                // RGB and RGB_ALPHA: three samples, then alpha for the latter.
                default:
                    for (const auto sample : { colour.getRed(), colour.getGreen(), colour.getBlue() })
                        appendSample (row, sample, spec.bitDepth);

                    if (spec.colourType == PNG_COLOR_TYPE_RGB_ALPHA)
                        appendSample (row, colour.getAlpha(), spec.bitDepth);
            }
        }

        return row;
    }

    // The palette and the alpha of each entry, in the order the colours first appear.
    void writePalette (png_structp png, png_infop info, const PictureFiles::Png& spec, std::map<juce::uint32, int>& index)
    {
        std::vector<png_color> colours;
        std::vector<png_byte> alphas;

        for (int y = 0; y < spec.height; ++y)
            for (int x = 0; x < spec.width; ++x)
            {
                const auto colour = spec.colourAt (x, y);

                // emplace inserts only a colour not seen before and gives it the next entry
                // number. In the palette test, row 0 gives entries 0 to 3 with alpha 0x40, and row
                // 1 adds opaque gifColours 2, 3, 0, 1 as entries 4 to 7.
                if (index.emplace (colour.getARGB(), (int) colours.size()).second)
                {
                    colours.push_back ({ colour.getRed(), colour.getGreen(), colour.getBlue() });
                    alphas.push_back (colour.getAlpha());
                }
            }

        // Entries are stored in index order, so each number in index is that colour's palette
        // position.
        png_set_PLTE (png, info, colours.data(), (int) colours.size());

        // tRNS is written only if some entry is not opaque, and then with one alpha per entry.
        if (std::any_of (alphas.begin(), alphas.end(), [] (png_byte alpha) { return alpha != 0xFF; }))
            png_set_tRNS (png, info, alphas.data(), (int) alphas.size(), nullptr);
    }

    // libjpeg-turbo ------------------------------------------------------------

    // Writes JPEG coded data: bits from the top, a zero byte after every 0xFF,
    // and one bits to fill the last byte.
    class JpegBitWriter
    {
    public:
        // Appends to destination, which has to outlive the writer.
        explicit JpegBitWriter (Bytes& destination) : out (destination) {}

        // Writes the low count bits of bits, highest first: write(5, 3) puts 1, 0, 1.
        void write (std::uint32_t bits, int count)
        {
            for (int i = count - 1; i >= 0; --i)
                writeBit ((bits >> i) & 1u);
        }

        // Pads only a part-filled byte; with numBits at 0 it writes nothing. Without this call, a
        // scan's last partial byte is never appended.
        void flush()
        {
            while (numBits != 0)
                writeBit (1);
        }

    private:
        void writeBit (std::uint32_t bit)
        {
            // Each bit enters at the bottom, so the first bit written ends up as the byte's top
            // bit.
            current = static_cast<std::uint8_t> ((current << 1) | bit);

            if (++numBits < 8)
                return;

            out.push_back (current);

            // A zero after 0xFF keeps a data byte from being read as a marker.
            if (current == 0xFF)
                out.push_back (0x00);

            current = 0;
            numBits = 0;
        }

        Bytes& out;
        std::uint8_t current = 0;
        int numBits = 0;
    };

    // The length field counts its own two bytes plus the body, big-endian: a 9-byte body gives 0,
    // 11.
    void appendSegment (Bytes& out, std::uint8_t marker, const Bytes& body)
    {
        const auto length = body.size() + 2;
        out.insert (out.end(), { 0xFF, marker, static_cast<std::uint8_t> (length >> 8), static_cast<std::uint8_t> (length) });
        out.insert (out.end(), body.begin(), body.end());
    }

    // A Huffman table whose symbols all have codes of one length: symbol i gets code i.
    Bytes huffmanTable (std::uint8_t classAndIndex, int codeLength, const Bytes& symbols)
    {
        // Layout: the class-and-index byte, sixteen counts of codes for lengths 1 to 16, then the
        // symbols. With every symbol at codeLength, canonical codes count up from zero, so at
        // length 4 the fifteen AC symbols get 0000 to 1110.
        Bytes body { classAndIndex };
        for (int length = 1; length <= 16; ++length)
            body.push_back (length == codeLength ? static_cast<std::uint8_t> (symbols.size()) : 0);

        body.insert (body.end(), symbols.begin(), symbols.end());
        return body;
    }

    // An AC scan in which every block is empty: end-of-band runs of up to 32767 blocks.
    // The run symbol 0xR0 (code R, four bits) stands for 2^R blocks plus R more bits.
    void appendEmptyAcScanData (Bytes& out, int numBlocks)
    {
        JpegBitWriter bits (out);

        for (int remaining = numBlocks; remaining > 0;)
        {
            // Longer runs are split; 32767 gives r = 14 with extra bits 16383.
            const int run = std::min (remaining, 32767);
            int r = 0;

            // r becomes the largest value with 2^r <= run. For 64 blocks r = 6 and the extra bits
            // hold 0, so the scan is 0110 000000 plus six padding ones: bytes 0x60 0x3F. A 4096 x
            // 4096 picture gives eight runs of 32767 and then one of 8.
            while ((2 << r) <= run)
                ++r;

            bits.write (static_cast<std::uint32_t> (r), 4);
            // With r = 0, a run of one block, no extra bits are written.
            bits.write (static_cast<std::uint32_t> (run - (1 << r)), r);
            remaining -= run;
        }

        bits.flush();
    }

    // giflib -------------------------------------------------------------------

    int writeGifBytes (GifFileType* gif, const GifByteType* data, int length)
    {
        // giflib's output callback: the stream is the user data given to EGifOpen, and returning
        // length reports every byte as written.
        static_cast<juce::MemoryOutputStream*> (gif->UserData)->write (data, (size_t) length);
        return length;
    }

    // giflib wants a power of two colours; the rest is black.
    ColorMapObject* gifColourMap (const std::vector<juce::Colour>& colours)
    {
        // No colours means no map, so the screen or frame is written without one.
        if (colours.empty())
            return nullptr;

        // Rounds up to a power of two, at least 2: one colour gives 2 entries, four give 4 and
        // five give 8.
        int count = 2;
        while (count < (int) colours.size())
            count *= 2;

        std::vector<GifColorType> entries ((size_t) count, GifColorType { 0, 0, 0 });
        for (size_t i = 0; i < colours.size(); ++i)
            entries[i] = { colours[i].getRed(), colours[i].getGreen(), colours[i].getBlue() };

        return GifMakeMapObject (count, entries.data());
    }

    // Rows in the order a GIF stores them.
    std::vector<int> storedRowOrder (int height, bool interlaced)
    {
        std::vector<int> rows;

        // Interlaced GIFs store rows in four passes: every eighth row from 0, every eighth from 4,
        // every fourth from 2, then every second from 1. Height 13 gives 0, 8, 4, 12, 2, 6, 10, 1,
        // 3, 5, 7, 9, 11.
        for (auto [first, step] : interlaced ? std::vector<std::pair<int, int>> { { 0, 8 }, { 4, 8 }, { 2, 4 }, { 1, 2 } }
                                             : std::vector<std::pair<int, int>> { { 0, 1 } })
            for (int row = first; row < height; row += step)
                rows.push_back (row);

        return rows;
    }

    void putGifFrame (GifFileType* gif, const PictureFiles::GifFrame& frame)
    {
        // A graphics control extension is written only when there is a transparent index, and
        // ahead of the image descriptor it applies to.
        if (frame.transparentIndex >= 0)
        {
            // Disposal unspecified, no user input, no delay, then the transparent index.
            GraphicsControlBlock control { DISPOSAL_UNSPECIFIED, false, 0, frame.transparentIndex };
            GifByteType extension[4];
            EGifGCBToExtension (&control, extension);
            EGifPutExtension (gif, GRAPHICS_EXT_FUNC_CODE, 4, extension);
        }

        auto* local = gifColourMap (frame.localColours);
        // With a null local map, the frame uses the global one.
        EGifPutImageDesc (gif, frame.left, frame.top, frame.width, frame.height, frame.interlaced, local);
        GifFreeMapObject (local);

        std::vector<GifPixelType> line ((size_t) frame.width);

        // EGifPutLine takes rows in stored order, so interlaced frames are fed in pass order while
        // indexAt still gets each row's real y; one line buffer is refilled per row.
        for (const int y : storedRowOrder (frame.height, frame.interlaced))
        {
            for (int x = 0; x < frame.width; ++x)
                line[(size_t) x] = static_cast<GifPixelType> (frame.indexAt (x, y));

            EGifPutLine (gif, line.data(), frame.width);
        }
    }

    // Damage -------------------------------------------------------------------

    juce::MemoryBlock firstBytes (const juce::MemoryBlock& file, size_t count)
    {
        // Cuts a file short; a count past its end keeps the whole file.
        return { file.getData(), std::min (count, file.getSize()) };
    }

    // Offset of the first PNG chunk of this type (its length field).
    size_t pngChunkOffset (const juce::MemoryBlock& file, const char* type)
    {
        const auto* bytes = static_cast<const std::uint8_t*> (file.getData());

        // Chunks start after the 8-byte signature, and each takes 12 + length bytes (length, type,
        // data, CRC). The walk stops when fewer than 12 bytes remain; 0, where no chunk can start,
        // means none was found.
        for (size_t offset = 8; offset + 12 <= file.getSize();)
        {
            if (std::equal (type, type + 4, bytes + offset + 4))
                return offset;

            const size_t length = ((size_t) bytes[offset] << 24) | ((size_t) bytes[offset + 1] << 16)
                                | ((size_t) bytes[offset + 2] << 8) | bytes[offset + 3];
            // IHDR at 8 with length 13 puts the next chunk at 33.
            offset += 12 + length;
        }

        return 0;
    }

    size_t pngChunkLength (const juce::MemoryBlock& file, size_t offset)
    {
        // Each char is cast to uint8 first, so a byte above 0x7F cannot sign-extend into the high
        // bits.
        return ((size_t) (std::uint8_t) file[offset] << 24) | ((size_t) (std::uint8_t) file[offset + 1] << 16)
             | ((size_t) (std::uint8_t) file[offset + 2] << 8) | (size_t) (std::uint8_t) file[offset + 3];
    }

    juce::MemoryBlock withFlippedIdatChecksum (juce::MemoryBlock file)
    {
        // The CRC follows the data at offset + 8 + length; XOR 0x55 changes its first byte and
        // leaves the image data intact.
        const auto idat = pngChunkOffset (file, "IDAT");
        file[idat + 8 + pngChunkLength (file, idat)] ^= 0x55;
        return file;
    }

    // Breaks the zlib header inside the first IDAT chunk and gives the chunk
    // its right checksum again, so that only the zlib stream is at fault.
    juce::MemoryBlock withBrokenZlibStream (juce::MemoryBlock file)
    {
        const auto idat = pngChunkOffset (file, "IDAT");
        const auto length = pngChunkLength (file, idat);
        auto* bytes = static_cast<std::uint8_t*> (file.getData());
        // idat + 8 is the first data byte, which is the first byte of the zlib header.
        bytes[idat + 8] ^= 0xFF;

        // The CRC covers type and data, length + 4 bytes from idat + 4, and is stored big-endian
        // right after the data.
        const auto crc = crc32 (crc32 (0, nullptr, 0), bytes + idat + 4, (uInt) (length + 4));
        for (int i = 0; i < 4; ++i)
            bytes[idat + 8 + length + (size_t) i] = static_cast<std::uint8_t> (crc >> (24 - 8 * i));

        return file;
    }

    // The table selectors of the first component of the first scan.
    juce::MemoryBlock namingHuffmanTable (juce::MemoryBlock file, int table)
    {
        // Finds the first start-of-scan marker. Counting from it, bytes 2 and 3 are the length, 4
        // the component count, 5 the first component's id and 6 its DC and AC table selectors. A
        // file without the marker comes back unchanged.
        for (size_t i = 2; i + 6 < file.getSize(); ++i)
            if ((std::uint8_t) file[i] == 0xFF && (std::uint8_t) file[i + 1] == 0xDA)
            {
                // The same table goes in both nibbles: 2 gives 0x22 and 15 gives 0xFF.
                file[i + 6] = static_cast<char> ((table << 4) | table);
                break;
            }

        return file;
    }

    juce::MemoryBlock fromBytes (const Bytes& bytes)
    {
        return blockOf (bytes);
    }

    void appendBigEndian32 (Bytes& out, std::uint32_t value)
    {
        // 0x12345678 gives 12 34 56 78.
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back (static_cast<std::uint8_t> (value >> shift));
    }

    juce::MemoryBlock compressed (const juce::MemoryBlock& data)
    {
        // compressBound is the most compress2 can need; compress2 writes the real size back, and
        // the block is cut to it.
        auto size = compressBound ((uLong) data.getSize());
        Bytes out (size);
        // Level 9, the strongest compression.
        compress2 (out.data(), &size, static_cast<const Bytef*> (data.getData()), (uLong) data.getSize(), 9);
        return { out.data(), size };
    }

    juce::MemoryBlock zeros (size_t count)
    {
        return juce::MemoryBlock (count, true);
    }

    // An ICC profile header that libpng checks and takes: display class, RGB
    // data, XYZ connection space, the D50 illuminant and no tags.
    juce::MemoryBlock iccProfile (size_t size)
    {
        // All other bytes stay zero, so the profile is its header padded to size.
        auto profile = zeros (size);
        auto* bytes = static_cast<std::uint8_t*> (profile.getData());
        Bytes header;
        // The profile's first field is its own size, big-endian.
        appendBigEndian32 (header, (std::uint32_t) size);
        std::copy (header.begin(), header.end(), bytes);
        bytes[8] = 2;
        std::memcpy (bytes + 12, "mntrRGB XYZ ", 12);
        std::memcpy (bytes + 36, "acsp", 4);
        const std::uint8_t d50[] = { 0, 0, 0xF6, 0xD6, 0, 1, 0, 0, 0, 0, 0xD3, 0x2D };
        std::memcpy (bytes + 68, d50, sizeof (d50));
        return profile;
    }

    juce::MemoryBlock joined (std::initializer_list<juce::MemoryBlock> parts)
    {
        // Appends the parts in the order given.
        juce::MemoryBlock block;

        for (const auto& part : parts)
            block.append (part.getData(), part.getSize());

        return block;
    }

    // Deflates the rows, then appends the same self-contained piece (one MiB
    // of zeros after a full flush) again and again: a valid stream that
    // inflates to gigabytes without the time to compress them.
    juce::MemoryBlock rowsFollowedByZeros (const Bytes& rows, int extraMiB)
    {
        z_stream stream {};
        deflateInit (&stream, 9);
        Bytes out;
        // Appends deflate's output for one input to out and returns only the bytes this call
        // produced. The room is deflateBound plus a margin for flush markers, trimmed afterwards
        // to what was used.
        const auto deflateInto = [&] (const Bytef* in, size_t size, int flush)
        {
            const auto start = out.size();
            out.resize (start + deflateBound (&stream, (uLong) size) + 64);
            stream.next_in = const_cast<Bytef*> (in);
            stream.avail_in = (uInt) size;
            stream.next_out = out.data() + start;
            stream.avail_out = (uInt) (out.size() - start);
            deflate (&stream, flush);
            out.resize (out.size() - stream.avail_out);
            return Bytes (out.begin() + (std::ptrdiff_t) start, out.end());
        };

        // Z_FULL_FLUSH byte-aligns the output and clears the history, so the next piece refers to
        // nothing before it and its bytes can be repeated verbatim.
        deflateInto (rows.data(), rows.size(), Z_FULL_FLUSH);
        // The Adler-32 of the uncompressed data is kept by hand, because the repeated pieces never
        // pass through deflate.
        auto checksum = adler32 (adler32 (0, nullptr, 0), rows.data(), (uInt) rows.size());

        if (extraMiB > 0)
        {
            const auto mebibyte = zeros (1 << 20);
            // This call has already put one piece into out; the loop adds extraMiB - 1 copies.
            const auto piece = deflateInto (static_cast<const Bytef*> (mebibyte.getData()), mebibyte.getSize(), Z_FULL_FLUSH);
            const auto pieceChecksum = adler32 (adler32 (0, nullptr, 0), static_cast<const Bytef*> (mebibyte.getData()), 1 << 20);

            for (int i = 1; i < extraMiB; ++i)
            {
                out.insert (out.end(), piece.begin(), piece.end());
                // One combine per added copy, plus the one after the loop for the piece deflate
                // wrote: extraMiB 3 gives three MiB of zeros and three combines.
                checksum = adler32_combine (checksum, pieceChecksum, 1 << 20);
            }

            checksum = adler32_combine (checksum, pieceChecksum, 1 << 20);
        }

        // Finishes the stream with a final block and deflate's own Adler-32 trailer, which covers
        // only the rows and one piece.
        deflateInto (nullptr, 0, Z_FINISH);
        deflateEnd (&stream);

        // The stream's own checksum covered only the first piece: put the whole one in.
        out.resize (out.size() - 4);
        appendBigEndian32 (out, (std::uint32_t) checksum);
        return blockOf (out);
    }

    // The smallest GIF: a two-colour screen of 1 x 1 and one frame, with this LZW code size.
    juce::MemoryBlock gifWithCodeSize (int codeSize)
    {
        // Only the code-size byte changes between calls.
        return fromBytes ({ 'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0,
                            0xFF, 0xFF, 0xFF, 0, 0, 0,
                            0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0,
                            static_cast<std::uint8_t> (codeSize), 2, 0x44, 1, 0, 0x3B });
    }

    // A baseline frame of 8 x 8 and a scan, but no quantisation table.
    juce::MemoryBlock jpegWithoutQuantisationTable()
    {
        return fromBytes ({ 0xFF, 0xD8,
                            0xFF, 0xC0, 0, 11, 8, 0, 8, 0, 8, 1, 1, 0x11, 0,
                            0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 63, 0,
                            0, 0, 0, 0,
                            0xFF, 0xD9 });
    }

    juce::Colour gradientAt (int x, int y)
    {
        // Also used for the 400 x 300 files, where the uint8 casts wrap: x = 40 gives red 280 -
        // 256 = 24.
        return juce::Colour ((juce::uint8) (x * 7), (juce::uint8) (y * 5), (juce::uint8) ((x + y) * 3));
    }

    juce::Colour fadingGradientAt (int x, int y)
    {
        // Alpha rises 30 per column: 0 at x = 0 and 240 at x = 8, the last column of the 9-wide
        // pictures.
        return gradientAt (x, y).withAlpha ((juce::uint8) (x * 30));
    }
}

juce::MemoryBlock PictureFiles::png (const Png& spec)
{
    juce::MemoryOutputStream out;
    // No error or warning callbacks are given, so libpng's defaults apply.
    auto* png = png_create_write_struct (PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    auto* info = png_create_info_struct (png);
    // No flush callback: all output goes straight into out.
    png_set_write_fn (png, &out, writePngBytes, nullptr);
    png_set_IHDR (png, info, (png_uint_32) spec.width, (png_uint_32) spec.height, spec.bitDepth, spec.colourType,
                  spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                  PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);

    std::map<juce::uint32, int> paletteIndex;
    // PLTE and tRNS have to be set on info before png_write_info writes the chunks that precede
    // the image data.
    if (spec.colourType == PNG_COLOR_TYPE_PALETTE)
        writePalette (png, info, spec, paletteIndex);

    png_write_info (png, info);

    std::vector<Bytes> rows;
    std::vector<png_bytep> rowPointers;

    for (int y = 0; y < spec.height; ++y)
        rows.push_back (pngRow (spec, y, paletteIndex));

    for (auto& row : rows)
        rowPointers.push_back (row.data());

    // One pointer per row; when interlacing, png_write_image runs the Adam7 passes itself.
    png_write_image (png, rowPointers.data());
    // Writes IEND, after which out holds the whole file.
    png_write_end (png, info);
    png_destroy_write_struct (&png, &info);
    return out.getMemoryBlock();
}

juce::MemoryBlock PictureFiles::jpeg (JpegKind kind, int width, int height, const ColourAt& colourAt)
{
    Bytes pixels;

    // Packed RGB rows of width * 3 bytes, which a pitch of 0 tells TurboJPEG to assume.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const auto colour = colourAt (x, y);
            pixels.insert (pixels.end(), { colour.getRed(), colour.getGreen(), colour.getBlue() });
        }

    auto* compressor = tjInitCompress();
    unsigned char* encoded = nullptr;
    unsigned long size = 0;
    // A null buffer lets TurboJPEG allocate the output, released by tjFree after the copy. Quality
    // is 95, with 4:2:0 subsampling for colour or luma only for greyscale.
    tjCompress2 (compressor, pixels.data(), width, 0, height, TJPF_RGB, &encoded, &size,
                 kind == JpegKind::greyscale ? TJSAMP_GRAY : TJSAMP_420, 95,
                 kind == JpegKind::progressive ? TJFLAG_PROGRESSIVE : 0);

    juce::MemoryBlock file (encoded, size);
    tjFree (encoded);
    tjDestroy (compressor);
    return file;
}

juce::MemoryBlock PictureFiles::gif (int screenWidth, int screenHeight, const std::vector<juce::Colour>& globalColours,
                                     const std::vector<GifFrame>& frames)
{
    juce::MemoryOutputStream out;
    int error = 0;
    auto* gif = EGifOpen (&out, writeGifBytes, &error);
    // GIF89a, which the graphics control extension carrying transparency needs.
    EGifSetGifVersion (gif, true);

    auto* global = gifColourMap (globalColours);
    // Colour resolution 8 and background index 0; a null global map writes none.
    EGifPutScreenDesc (gif, screenWidth, screenHeight, 8, 0, global);
    GifFreeMapObject (global);

    for (const auto& frame : frames)
        putGifFrame (gif, frame);

    // Writes the trailer and frees the giflib handle.
    EGifCloseFile (gif, &error);
    return out.getMemoryBlock();
}

juce::MemoryBlock PictureFiles::jpegOfEmptyScans (int side, int numScans)
{
    // The side splits into the two bytes of a JPEG dimension: 4096 gives 0x10, 0x00.
    const auto high = static_cast<std::uint8_t> (side >> 8), low = static_cast<std::uint8_t> (side);
    // 8 x 8 blocks rounded up: 64 gives 8 per side and 4096 gives 512, so 262144 blocks.
    const int blocksPerSide = (side + 7) / 8;
    const int numBlocks = blocksPerSide * blocksPerSide;

    Bytes out { 0xFF, 0xD8 };
    // One quantisation table: the precision-and-id byte 0, then 64 steps of 1.
    Bytes quantisation (65, 1);
    quantisation[0] = 0;
    appendSegment (out, 0xDB, quantisation);
    // Progressive frame header: 8-bit precision, the side as height and width, and one component
    // with id 1, no subsampling and quantisation table 0.
    appendSegment (out, 0xC2, { 8, high, low, high, low, 1, 1, 0x11, 0 });
    // DC table 0 with the single symbol 0, coded as one 0 bit.
    appendSegment (out, 0xC4, huffmanTable (0x00, 1, { 0x00 }));
    // AC table 0 holds the end-of-band-run symbols 0x00 to 0xE0, each coded by its run exponent.
    appendSegment (out, 0xC4, huffmanTable (0x10, 4, { 0x00, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70,
                                                       0x80, 0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0 }));

    // Every DC difference is category 0, whose code is a single zero bit.
    appendSegment (out, 0xDA, { 1, 1, 0x00, 0, 0, 0x00 });
    // The scan header just before selects component 1, tables 0 and 0, and coefficient 0 alone:
    // the DC first scan. Its data is one zero bit per block, so 64 blocks give eight 0x00 bytes.
    JpegBitWriter dcBits (out);

    for (int block = 0; block < numBlocks; ++block)
        dcBits.write (0, 1);

    dcBits.flush();

    for (int scan = 1; scan < numScans; ++scan)
    {
        // Each further scan covers AC coefficients 1 to 63 of the one component; numScans counts
        // the DC scan too, so a value of 1 gives no AC scan.
        appendSegment (out, 0xDA, { 1, 1, 0x00, 1, 63, 0x00 });
        appendEmptyAcScanData (out, numBlocks);
    }

    out.insert (out.end(), { 0xFF, 0xD9 });
    return blockOf (out);
}

juce::MemoryBlock PictureFiles::pngChunk (const char* type, const juce::MemoryBlock& data)
{
    Bytes out;
    appendBigEndian32 (out, (std::uint32_t) data.getSize());
    out.insert (out.end(), type, type + 4);
    const auto* bytes = static_cast<const std::uint8_t*> (data.getData());
    out.insert (out.end(), bytes, bytes + data.getSize());
    // The CRC covers type and data, starting 4 bytes in; an empty chunk such as IEND comes to 12
    // bytes.
    appendBigEndian32 (out, (std::uint32_t) crc32 (crc32 (0, nullptr, 0), out.data() + 4, (uInt) (data.getSize() + 4)));
    return blockOf (out);
}

juce::MemoryBlock PictureFiles::withPngChunks (const juce::MemoryBlock& png, const std::vector<juce::MemoryBlock>& afterHeader,
                                               const std::vector<juce::MemoryBlock>& beforeEnd)
{
    // IHDR sits at 8 with 13 data bytes, so headerEnd is 8 + 12 + 13 = 33.
    const auto headerEnd = pngChunkOffset (png, "IHDR") + 12 + pngChunkLength (png, pngChunkOffset (png, "IHDR"));
    const auto end = pngChunkOffset (png, "IEND");
    const auto* bytes = static_cast<const char*> (png.getData());

    // The result is the signature and IHDR, the afterHeader chunks, the original chunks up to
    // IEND, the beforeEnd chunks, then IEND.
    juce::MemoryBlock file (bytes, headerEnd);

    for (const auto& chunk : afterHeader)
        file.append (chunk.getData(), chunk.getSize());

    file.append (bytes + headerEnd, end - headerEnd);

    for (const auto& chunk : beforeEnd)
        file.append (chunk.getData(), chunk.getSize());

    file.append (bytes + end, png.getSize() - end);
    return file;
}

juce::MemoryBlock PictureFiles::withPngChunkBeforeHeader (const juce::MemoryBlock& png, const juce::MemoryBlock& chunk)
{
    constexpr size_t signatureSize = 8;
    juce::MemoryBlock file (png.getData(), signatureSize);
    file.append (chunk.getData(), chunk.getSize());
    // The chunk goes between the signature and IHDR, the header a PNG otherwise starts with.
    file.append (static_cast<const char*> (png.getData()) + signatureSize, png.getSize() - signatureSize);
    return file;
}

std::vector<juce::String> PictureFiles::pngChunkTypes (const void* data, size_t numBytes)
{
    // Copied into a MemoryBlock only so that pngChunkLength can read the lengths.
    const juce::MemoryBlock file (data, numBytes);
    std::vector<juce::String> types;

    // The same walk as pngChunkOffset: 12 + length per chunk, ending when fewer than 12 bytes
    // remain.
    for (size_t offset = 8; offset + 12 <= numBytes; offset += 12 + pngChunkLength (file, offset))
        types.push_back (juce::String (static_cast<const char*> (data) + offset + 4, 4));

    return types;
}

juce::MemoryBlock PictureFiles::pngBombChunk (PngBomb kind, size_t inflatedBytes)
{
    switch (kind)
    {
        case PngBomb::compressedText:
            // zTXt: the keyword, its zero byte, compression method 0, then the zlib stream.
            return pngChunk ("zTXt", joined ({ juce::MemoryBlock ("Comment\0\0", 9), compressed (zeros (inflatedBytes)) }));

        case PngBomb::internationalText:
            // iTXt: the keyword, a zero, compression flag 1 and method 0, then an empty language
            // tag and an empty translated keyword, each ended by a zero.
            return pngChunk ("iTXt", joined ({ juce::MemoryBlock ("Comment\0\1\0\0\0", 13), compressed (zeros (inflatedBytes)) }));

        case PngBomb::iccProfile:
            // Falls through to the iCCP return below, so every kind returns a chunk.
            break;
    }

    // iCCP: the profile name, a zero, method 0, then the compressed profile of inflatedBytes.
    return pngChunk ("iCCP", joined ({ juce::MemoryBlock ("ICC\0\0", 5), compressed (iccProfile (inflatedBytes)) }));
}

juce::MemoryBlock PictureFiles::pngWithImageDataTail (const Png& spec, int extraMiB)
{
    const auto plain = png (spec);
    // Only the signature and IHDR are kept from the plain file: offset 8 + 25 = 33 bytes.
    const auto header = pngChunkOffset (plain, "IHDR");
    Bytes rows;

    for (int y = 0; y < spec.height; ++y)
    {
        rows.push_back (0);   // filter type: none
        const auto row = pngRow (spec, y, {});
        rows.insert (rows.end(), row.begin(), row.end());
    }

    // A single IDAT holds the whole stream, the rows followed by extraMiB MiB of zeros, and IEND
    // follows it.
    return joined ({ firstBytes (plain, header + 25), pngChunk ("IDAT", rowsFollowedByZeros (rows, extraMiB)),
                     pngChunk ("IEND", {}) });
}

std::vector<PictureFiles::Named> PictureFiles::hostilePictures()
{
    const auto validPng = png ({ 400, 300, PNG_COLOR_TYPE_RGB, 8, false, gradientAt });
    const auto validJpeg = jpeg (JpegKind::baseline, 400, 300, gradientAt);
    // Two colours in a one-pixel checkerboard: index (x ^ y) & 1.
    const auto validGif = gif (64, 48, { juce::Colours::red, juce::Colours::blue }, { { 0, 0, 64, 48, false, {}, -1, [] (int x, int y) { return (x ^ y) & 1; } } });

    // 33 bytes are the signature plus IHDR, and byte 32 is the last byte of IHDR's CRC.
    auto pngWithBadHeaderChecksum = firstBytes (validPng, 33);
    pngWithBadHeaderChecksum[32] ^= 0x55;

    // Each file is a valid one cut short, a file with a wrong checksum, broken compression, a
    // missing or wrongly named table, many empty progressive scans, a large LZW code size or a
    // huge image-data tail.
    return {
        { "a 400 x 300 PNG cut halfway",                       firstBytes (validPng, validPng.getSize() / 2) },
        { "a 33-byte PNG whose header checksum is wrong",      pngWithBadHeaderChecksum },
        { "a PNG whose IDAT checksum is wrong",                withFlippedIdatChecksum (validPng) },
        { "a PNG whose zlib stream is broken",                 withBrokenZlibStream (validPng) },
        { "a 31-byte JPEG without a quantisation table",       jpegWithoutQuantisationTable() },
        { "a JPEG naming Huffman table 2",                     namingHuffmanTable (validJpeg, 2) },
        { "a JPEG naming Huffman table 15",                    namingHuffmanTable (validJpeg, 15) },
        { "a JPEG cut halfway",                                firstBytes (validJpeg, validJpeg.getSize() / 2) },
        { "a progressive 4096 x 4096 JPEG of 100 empty scans", jpegOfEmptyScans (4096, 100) },
        { "a progressive 4096 x 4096 JPEG of 20,000 empty scans", jpegOfEmptyScans (4096, 20000) },
        { "a 35-byte GIF with LZW code size 13",               gifWithCodeSize (13) },
        { "a 35-byte GIF with LZW code size 14",               gifWithCodeSize (14) },
        { "a 35-byte GIF with LZW code size 24",               gifWithCodeSize (24) },
        { "a GIF cut halfway",                                 firstBytes (validGif, validGif.getSize() / 2) },
        { "a 64 x 64 PNG whose image data goes on for 64 MiB of zeros", pngWithImageDataTail ({ 64, 64, PNG_COLOR_TYPE_RGB, 8, false, gradientAt }, 64) },
    };
}

std::vector<PictureFiles::Named> PictureFiles::validPictures()
{
    // Two-pixel squares: the index alternates every second column and every second row.
    const auto checker = [] (int x, int y) { return (x / 2 + y / 2) & 1; };
    const std::vector<juce::Colour> twoColours { juce::Colours::orange, juce::Colours::navy };

    // Grey levels run (x + y) / 14, up to 1 at (8, 6). The GIF's first frame is 8 x 6 at (1, 1),
    // interlaced, with index 1 transparent; the second frame's one-colour local map is padded to
    // two entries.
    return {
        { "rgb.png",         png ({ 9, 7, PNG_COLOR_TYPE_RGB, 8, false, gradientAt }) },
        { "rgba-16bit.png",  png ({ 9, 7, PNG_COLOR_TYPE_RGB_ALPHA, 16, false, fadingGradientAt }) },
        { "rgba-interlaced.png", png ({ 9, 7, PNG_COLOR_TYPE_RGB_ALPHA, 8, true, fadingGradientAt }) },
        { "palette.png",     png ({ 9, 7, PNG_COLOR_TYPE_PALETTE, 8, false, [&] (int x, int y) { return twoColours[(size_t) checker (x, y)]; } }) },
        { "grey.png",        png ({ 9, 7, PNG_COLOR_TYPE_GRAY, 8, false, [] (int x, int y) { return juce::Colour::greyLevel ((float) (x + y) / 14.0f); } }) },
        { "baseline.jpg",    jpeg (JpegKind::baseline, 16, 16, gradientAt) },
        { "progressive.jpg", jpeg (JpegKind::progressive, 16, 16, gradientAt) },
        { "grey.jpg",        jpeg (JpegKind::greyscale, 16, 16, gradientAt) },
        { "two-frames-interlaced-transparent.gif",
          gif (9, 7, twoColours, { { 1, 1, 8, 6, true, {}, 1, checker },
                                   { 0, 0, 9, 7, false, { juce::Colours::green }, -1, [] (int, int) { return 0; } } }) },
    };
}

std::vector<PictureFiles::Named> PictureFiles::bombedPictures()
{
    // The same 64 x 48 picture for every file, so each bombed file should draw the same pixels.
    const auto plain = png ({ 64, 48, PNG_COLOR_TYPE_RGB_ALPHA, 8, false, fadingGradientAt });
    const auto text = pngBombChunk (PngBomb::compressedText, 8000000);
    const auto international = pngBombChunk (PngBomb::internationalText, 8000000);
    const auto profile = pngBombChunk (PngBomb::iccProfile, 7999000);

    // Four bomb chunks per file, all after IHDR or all before IEND.
    return {
        { "png-four-8mb-text-chunks-before-the-image-data.png", withPngChunks (plain, { text, international, text, international }, {}) },
        { "png-four-8mb-text-chunks-after-the-image-data.png",  withPngChunks (plain, {}, { text, international, text, international }) },
        { "png-four-8mb-icc-profiles-before-the-image-data.png", withPngChunks (plain, { profile, profile, profile, profile }, {}) },
    };
}

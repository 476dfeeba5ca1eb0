// The slowest pictures the network decoder accepts (4096 pixels a side, at
// most 8 MiB), each decoded by it and by JUCE's own loader in the same
// iteration. The counters give both times and their ratio per repetition;
// the aggregates over the repetitions give the spread.

#include <benchmark/benchmark.h>

#include "web/NetworkPictureDecoder.h"
#include "web/PictureFiles.h"
#include "web/PictureSize.h"
#include "web/PngImageData.h"

#include <cstdio>
#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <utility>

namespace
{
    constexpr int side = 4096;

    juce::Colour textured (int x, int y)
    {
        // The product is unsigned 32-bit, so shifting right by 27 keeps its top five bits and the
        // noise lies in 0..31.
        const auto noise = (juce::uint8) (((x * 2654435761u) ^ (y * 40503u)) >> 27);
        // Each channel wraps at 256 through the uint8 cast. The alpha stays in 224..255, so every
        // pixel is partly opaque and textured.
        return juce::Colour ((juce::uint8) (x / 16 + noise), (juce::uint8) (y / 16), (juce::uint8) ((x + y) / 32), (juce::uint8) (255 - noise));
    }

    // Successive approximation: the first scan sends all but the lowest
    // numScans - 1 bits, each later scan refines one more bit.
    void addScans (std::vector<jpeg_scan_info>& scans, jpeg_scan_info scan, int numScans)
    {
        // Example with numScans 3: the scans get (Ah 0, Al 2), then (Ah 2, Al 1), then (Ah 1, Al
        // 0). With numScans 1 there is a single scan with Ah 0 and Al 0.
        for (int al = numScans - 1; al >= 0; --al)
        {
            scan.Ah = al == numScans - 1 ? 0 : al + 1;
            scan.Al = al;
            scans.push_back (scan);
        }
    }

    // A flat picture whose progression does as much work as the scan budget
    // allows at this size: one DC scan of all components, then AC scans of the
    // first component, whose refinements look at all 63 coefficients of
    // every block.
    juce::MemoryBlock progressiveAtTheScanBudget (int numComponents)
    {
        // This is how many whole-picture passes the decoder's work limit allows at 4096 by 4096.
        const int budget = (int) (NetworkPictureDecoder::maxJpegScanWork / ((std::int64_t) side * side));
        std::vector<jpeg_scan_info> scans;
        // The fields are the component count, the component indices, then Ss, Se, Ah and Al. This
        // is the DC scan (Ss and Se both 0) over every component.
        addScans (scans, { numComponents, { 0, 1, 2, 0 }, 0, 0, 0, 0 }, 1);
        // These are AC scans (Ss 1 to Se 63) of component 0 only. They get what remains of the
        // budget after one unit per component is taken for the DC scan.
        addScans (scans, { 1, { 0, 0, 0, 0 }, 1, 63, 0, 0 }, budget - numComponents);

        jpeg_compress_struct encoder;
        jpeg_error_mgr errors;
        encoder.err = jpeg_std_error (&errors);
        jpeg_create_compress (&encoder);

        unsigned char* buffer = nullptr;
        unsigned long size = 0;
        // With a null buffer, libjpeg allocates the output itself with malloc and reports its size
        // here. That is why the buffer is released with std::free after being copied into the
        // MemoryBlock.
        jpeg_mem_dest (&encoder, &buffer, &size);
        encoder.image_width = encoder.image_height = side;
        encoder.input_components = numComponents;
        encoder.in_color_space = numComponents == 3 ? JCS_RGB : JCS_GRAYSCALE;
        jpeg_set_defaults (&encoder);

        // A sampling factor of 1 on every component means no chroma subsampling, which is the
        // 4:4:4 of the case's name.
        for (int i = 0; i < numComponents; ++i)
            encoder.comp_info[i].h_samp_factor = encoder.comp_info[i].v_samp_factor = 1;

        // Explicit scan info replaces the default progression, so the encoder writes exactly the
        // scans built above.
        encoder.scan_info = scans.data();
        encoder.num_scans = (int) scans.size();
        jpeg_start_compress (&encoder, TRUE);

        // Every row is the same mid-grey, so the file stays small while the decode work still
        // grows with scans times blocks.
        std::vector<JSAMPLE> row ((size_t) (side * numComponents), 128);
        for (int y = 0; y < side; ++y)
        {
            JSAMPROW rows[] = { row.data() };
            jpeg_write_scanlines (&encoder, rows, 1);
        }

        jpeg_finish_compress (&encoder);
        jpeg_destroy_compress (&encoder);

        juce::MemoryBlock file (buffer, size);
        std::free (buffer);
        return file;
    }

    struct WorstCase
    {
        const char* name;
        std::function<juce::MemoryBlock()> make;
    };

    const std::vector<WorstCase>& worstCases()
    {
        // The order fixes the benchmark arguments. DenseRange(0, 6) below covers all seven cases,
        // and the PNG check benchmark uses indices 0 and 1, so the two PNGs must stay first.
        static const std::vector<WorstCase> cases {
            { "PNG RGBA 8-bit interlaced",  [] { return PictureFiles::png ({ side, side, PNG_COLOR_TYPE_RGB_ALPHA, 8, true, textured }); } },
            { "PNG RGBA 16-bit",            [] { return PictureFiles::png ({ side, side, PNG_COLOR_TYPE_RGB_ALPHA, 16, false, textured }); } },
            { "JPEG progressive 4:4:4 at the scan budget", [] { return progressiveAtTheScanBudget (3); } },
            { "JPEG progressive greyscale at the scan budget, AC refinements", [] { return progressiveAtTheScanBudget (1); } },
            { "JPEG progressive 4:2:0, ten scans, 2176 x 2176", [] { return PictureFiles::jpeg (PictureFiles::JpegKind::progressive, 2176, 2176, textured); } },
            { "JPEG baseline 4:2:0",        [] { return PictureFiles::jpeg (PictureFiles::JpegKind::baseline, side, side, textured); } },
            { "GIF interlaced",             [] { return PictureFiles::gif (side, side, { juce::Colours::black, juce::Colours::white, juce::Colours::red, juce::Colours::blue },
                                                                           { { 0, 0, side, side, true, {}, 2, [] (int x, int y) { return ((x / 3) ^ (y / 5)) & 3; } } }); } },
        };

        return cases;
    }

    const juce::MemoryBlock& worstCaseFile (size_t index)
    {
        // Each file is encoded once, on first use, and then shared by every repetition and by both
        // benchmarks that read it, so encoding stays outside the timings. References into a
        // std::map stay valid when more entries are added.
        static std::map<size_t, juce::MemoryBlock> files;

        if (files.count (index) == 0)
            files[index] = worstCases()[index].make();

        return files[index];
    }

    double secondsBetween (std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point end)
    {
        return std::chrono::duration<double> (end - start).count();
    }
}

static void NetworkPictureDecodeWorstCase (benchmark::State& state)
{
    const auto index = (size_t) state.range (0);
    const auto& file = worstCaseFile (index);
    double networkSeconds = 0.0, juceSeconds = 0.0;

    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        // Only this decode becomes the manual iteration time. JUCE's load is timed separately and
        // only feeds the counters.
        const auto picture = NetworkPictureDecoder::decode (file.getData(), file.getSize(), side);
        const auto middle = std::chrono::steady_clock::now();
        const auto juceDecoded = juce::ImageFileFormat::loadFrom (file.getData(), file.getSize());
        const auto end = std::chrono::steady_clock::now();

        // If either decoder fails, the comparison is meaningless, so the run is marked as an error
        // rather than reporting times.
        if (! picture.isValid() || ! juceDecoded.isValid())
        {
            state.SkipWithError ("a worst case did not decode");
            return;
        }

        networkSeconds += secondsBetween (start, middle);
        juceSeconds += secondsBetween (middle, end);
        state.SetIterationTime (secondsBetween (start, middle));
    }

    const auto iterations = (double) state.iterations();
    state.counters["network_ms"] = 1000.0 * networkSeconds / iterations;
    state.counters["juce_ms"] = 1000.0 * juceSeconds / iterations;
    // Above 1 means the network decoder took longer than JUCE's loader over the same iterations.
    state.counters["ratio"] = networkSeconds / juceSeconds;
    state.SetLabel (juce::String (worstCases()[index].name + juce::String (", ") + juce::String (file.getSize()) + " bytes").toStdString());
}
// Each of the seven cases runs three iterations per repetition, five times, so the aggregates show
// the spread across repetitions.
BENCHMARK (NetworkPictureDecodeWorstCase)->DenseRange (0, 6)->UseManualTime()->Unit (benchmark::kMillisecond)
    ->Iterations (3)->Repetitions (5);

// The scan bomb is refused before decoding; JUCE's loader would spend minutes on it.
static void NetworkPictureRefuseScanBomb (benchmark::State& state)
{
    // Built once, outside the loop, so only the decoder's handling of the file is timed.
    const auto file = PictureFiles::jpegOfEmptyScans (side, 20000);

    for (auto _ : state)
        benchmark::DoNotOptimize (NetworkPictureDecoder::decode (file.getData(), file.getSize(), side).isValid());

    state.SetLabel (std::to_string (file.getSize()) + " bytes");
}
BENCHMARK (NetworkPictureRefuseScanBomb)->Unit (benchmark::kMicrosecond);

// Files within the 8 MiB cap built to make a decoder work on what it does not
// draw, each beside a plain file of the same picture, both read and decoded
// the way the picture fetcher does (size from the header, then the decoder)
// in the same iteration. JUCE's loader is timed too where it takes seconds
// at most; on the PNG bombs it inflates every chunk, as the decoder did.
namespace
{
    // The cap is 8 << 20 = 8,388,608 bytes, or 8 MiB.
    constexpr std::size_t maxFileBytes = 8 << 20;

    juce::Colour speckled (int x, int y)
    {
        // Colours wrap through the uint8 casts, and alpha varies from 200 to 231 with x.
        return juce::Colour ((juce::uint8) (x * 5), (juce::uint8) (y * 3), (juce::uint8) ((x * y) & 0xFF)).withAlpha ((juce::uint8) (200 + (x & 31)));
    }

    juce::MemoryBlock plainPng()
    {
        return PictureFiles::png ({ 64, 48, PNG_COLOR_TYPE_RGB_ALPHA, 8, false, speckled });
    }

    // As many copies of the chunk before the image data as the cap allows, or count of them.
    juce::MemoryBlock pngFullOf (const juce::MemoryBlock& chunk, std::size_t count = 0)
    {
        const auto plain = plainPng();
        // This uses floor division. For example, if the plain file is 2,000 bytes and the chunk is
        // 100 bytes, fitting is (8,388,608 − 2,000) / 100 = 83,866 copies.
        const auto fitting = (maxFileBytes - plain.getSize()) / chunk.getSize();
        // A count of 0 means fill the cap. Any other count is clipped to what fits, so the result
        // may hold fewer copies than asked.
        return PictureFiles::withPngChunks (plain, std::vector<juce::MemoryBlock> (count == 0 ? fitting : std::min (count, fitting), chunk), {});
    }

    juce::MemoryBlock plainJpeg()
    {
        return PictureFiles::jpeg (PictureFiles::JpegKind::baseline, 64, 48, [] (int x, int y) { return speckled (x, y).withAlpha ((juce::uint8) 255); });
    }

    // The JPEG with the cap filled by copies of one marker segment right after its start.
    juce::MemoryBlock jpegFullOf (std::initializer_list<std::uint8_t> segment)
    {
        const auto plain = plainJpeg();
        const juce::MemoryBlock one (segment.begin(), segment.size());
        // Only the first two bytes of the plain file come first, so the copies land right after
        // the file's start and before everything else in it.
        juce::MemoryBlock file (plain.getData(), 2);

        // Floor division keeps the copies within the room that the plain file leaves under the
        // cap.
        for (auto count = (maxFileBytes - plain.getSize()) / one.getSize(); count > 0; --count)
            file.append (one.getData(), one.getSize());

        file.append (static_cast<const char*> (plain.getData()) + 2, plain.getSize() - 2);
        return file;
    }

    juce::MemoryBlock plainGif()
    {
        return PictureFiles::gif (64, 48, { juce::Colours::black, juce::Colours::white, juce::Colours::red, juce::Colours::blue },
                                  { { 0, 0, 64, 48, false, {}, 2, [] (int x, int y) { return ((x / 3) ^ (y / 5)) & 3; } } });
    }

    std::size_t gifRoom()
    {
        return maxFileBytes - plainGif().getSize();
    }

    // The GIF with these blocks before its first frame: the screen and its
    // colour map, then the blocks, then the rest of the file.
    juce::MemoryBlock gifFullOf (const juce::MemoryBlock& blocks)
    {
        const auto plain = plainGif();
        // This is the 13 bytes before the colour map plus 3 bytes for each of plainGif's four
        // colours. If that palette changes size, this offset must change with it.
        constexpr std::size_t screenBytes = 13 + 3 * 4;
        juce::MemoryBlock file (plain.getData(), screenBytes);
        file.append (blocks.getData(), blocks.getSize());
        file.append (static_cast<const char*> (plain.getData()) + screenBytes, plain.getSize() - screenBytes);
        return file;
    }

    // One comment extension whose text comes in sub-blocks of one byte each.
    juce::MemoryBlock gifCommentOfOneByteSubBlocks()
    {
        juce::MemoryBlock blocks ("\x21\xFE", 2);
        // Three bytes go to the two leading bytes and the final one. Each sub-block takes two
        // bytes, so the remaining room is halved.
        const auto count = (gifRoom() - 3) / 2;

        for (std::size_t i = 0; i < count; ++i)
            blocks.append ("\x01x", 2);

        blocks.append ("\0", 1);
        return blocks;
    }

    // As many copies of the block as fit before the GIF's first frame.
    juce::MemoryBlock gifRoomFullOf (const char* bytes, std::size_t size)
    {
        juce::MemoryBlock block;

        // For a 3-byte block, the copies number room / 3, rounded down.
        for (auto count = gifRoom() / size; count > 0; --count)
            block.append (bytes, size);

        return block;
    }

    struct Hostile
    {
        const char* name;
        std::function<juce::MemoryBlock()> make;
        // This is the same picture without the hostile additions, decoded beside it in each
        // iteration as the reference time.
        std::function<juce::MemoryBlock()> makePlain;
        // This is whether JUCE's loader is timed on the hostile file too.
        bool timeJuce;
        // This is whether the hostile file is expected to give a valid picture. The image-data
        // tail case expects a refusal.
        bool decodes;
    };

    const std::vector<Hostile>& hostileFiles()
    {
        using PictureFiles::PngBomb;
        // Copied into each lambda that uses it by the [=] capture.
        const auto textBomb = [] { return PictureFiles::pngBombChunk (PngBomb::compressedText, 8000000); };

        static const std::vector<Hostile> files {
            { "PNG, 160 compressed texts of 8 MB",   [=] { return pngFullOf (textBomb(), 160); }, plainPng, false, true },
            { "PNG, 1,000 compressed texts of 8 MB", [=] { return pngFullOf (textBomb(), 1000); }, plainPng, false, true },
            { "PNG, international texts of 8 MB",    [] { return pngFullOf (PictureFiles::pngBombChunk (PngBomb::internationalText, 8000000)); }, plainPng, false, true },
            { "PNG, ICC profiles of 8 MB",           [] { return pngFullOf (PictureFiles::pngBombChunk (PngBomb::iccProfile, 7999000)); }, plainPng, false, true },
            { "PNG, 7 GiB of zeros after the rows in the image data",
              [] { return PictureFiles::pngWithImageDataTail ({ 64, 48, PNG_COLOR_TYPE_RGB_ALPHA, 8, false, speckled }, 7 * 1024); },
              [] { return PictureFiles::pngWithImageDataTail ({ 64, 48, PNG_COLOR_TYPE_RGB_ALPHA, 8, false, speckled }, 0); }, false, false },
            { "PNG, 16-byte text chunks",            [] { return pngFullOf (PictureFiles::pngChunk ("tEXt", juce::MemoryBlock ("a\0b", 4))); }, plainPng, true, true },
            { "PNG, 16-byte gamma chunks",           [] { return pngFullOf (PictureFiles::pngChunk ("gAMA", juce::MemoryBlock ("\0\0\xB1\x8F", 4))); }, plainPng, true, true },
            { "JPEG, empty comment segments",        [] { return jpegFullOf ({ 0xFF, 0xFE, 0, 2 }); }, plainJpeg, true, true },
            { "JPEG, empty APP2 segments",           [] { return jpegFullOf ({ 0xFF, 0xE2, 0, 2 }); }, plainJpeg, true, true },
            { "JPEG, Huffman tables of 162 codes",   [] { std::vector<std::uint8_t> table { 0xFF, 0xC4, 0, 181, 0x11 };
                                                          // There are no codes of lengths 1 to 15 and 162
                                                          // codes of length 16. Those 162 symbols, 0..161,
                                                          // follow.
                                                          for (int length = 1; length <= 16; ++length) table.push_back (length == 16 ? 162 : 0);
                                                          for (int symbol = 0; symbol < 162; ++symbol) table.push_back ((std::uint8_t) symbol);
                                                          const auto plain = plainJpeg();
                                                          juce::MemoryBlock file (plain.getData(), 2);
                                                          // Each copy is 5 + 16 + 162 = 183 bytes, so the
                                                          // count is the room under the cap divided by 183,
                                                          // rounded down.
                                                          for (auto count = (maxFileBytes - plain.getSize()) / table.size(); count > 0; --count)
                                                              file.append (table.data(), table.size());
                                                          file.append (static_cast<const char*> (plain.getData()) + 2, plain.getSize() - 2);
                                                          return file; }, plainJpeg, true, true },
            { "GIF, one comment of 1-byte sub-blocks", [] { return gifFullOf (gifCommentOfOneByteSubBlocks()); }, plainGif, true, true },
            { "GIF, empty comment extensions",       [] { return gifFullOf (gifRoomFullOf ("\x21\xFE\0", 3)); }, plainGif, true, true },
            { "GIF, graphic control extensions",     [] { return gifFullOf (gifRoomFullOf ("\x21\xF9\x04\x01\0\0\x02\0", 8)); }, plainGif, true, true },
        };

        return files;
    }

    const juce::MemoryBlock& hostileFile (size_t index, bool plain)
    {
        // The hostile file and its plain counterpart are cached under separate keys, each built
        // once, outside the timing.
        static std::map<std::pair<size_t, bool>, juce::MemoryBlock> files;
        const auto key = std::make_pair (index, plain);

        if (files.count (key) == 0)
            files[key] = plain ? hostileFiles()[index].makePlain() : hostileFiles()[index].make();

        return files[key];
    }

    // What the picture fetcher does with a downloaded file.
    juce::Image readAndDecode (const juce::MemoryBlock& file)
    {
        const auto size = readPictureSize (file.getData(), file.getSize());

        // As in the fetcher, a file with no readable size, or a size beyond 4096 a side, is
        // refused before the decoder runs.
        if (! size.has_value() || ! size->fitsWithin (side))
            return {};

        return NetworkPictureDecoder::decode (file.getData(), file.getSize(), side);
    }

    double secondsOf (const std::function<void()>& work)
    {
        const auto start = std::chrono::steady_clock::now();
        work();
        return secondsBetween (start, std::chrono::steady_clock::now());
    }

    // Each total in milliseconds per iteration.
    void reportMilliseconds (benchmark::State& state, std::initializer_list<std::pair<const char*, double>> totals)
    {
        for (const auto& [name, seconds] : totals)
            state.counters[name] = 1000.0 * seconds / (double) state.iterations();
    }

    // These are used as per-benchmark statistics over the repetitions' results. Five repetitions
    // mean the vectors are never empty.
    double lowest (const std::vector<double>& values)   { return *std::min_element (values.begin(), values.end()); }
    double highest (const std::vector<double>& values)  { return *std::max_element (values.begin(), values.end()); }
}

static void NetworkPictureHostileBesidePlain (benchmark::State& state)
{
    const auto index = (size_t) state.range (0);
    const auto& hostile = hostileFiles()[index];
    const auto& file = hostileFile (index, false);
    const auto& plain = hostileFile (index, true);

    // pngFullOf divides the room by the chunk's size, but the final size depends on how
    // withPngChunks assembles the file. This check skips any case that ends up above the cap.
    if (file.getSize() > maxFileBytes)
    {
        state.SkipWithError ("the file is above the cap");
        return;
    }

    double hostileSeconds = 0.0, plainSeconds = 0.0, juceSeconds = 0.0;

    for (auto _ : state)
    {
        juce::Image picture, plainPicture;
        const auto seconds = secondsOf ([&] { picture = readAndDecode (file); });
        // The plain file is timed in every iteration too, so its time is measured under the same
        // conditions as the hostile one.
        plainSeconds += secondsOf ([&] { plainPicture = readAndDecode (plain); });

        if (hostile.timeJuce)
            juceSeconds += secondsOf ([&] { benchmark::DoNotOptimize (juce::ImageFileFormat::loadFrom (file.getData(), file.getSize()).isValid()); });

        // Failing either expectation ends the run as an error, so no iteration that decoded
        // wrongly adds to the totals.
        if (picture.isValid() != hostile.decodes || ! plainPicture.isValid())
        {
            state.SkipWithError ("a file did not decode as it should");
            return;
        }

        hostileSeconds += seconds;
        // Only the hostile decode becomes the manual time that the reported statistics use.
        state.SetIterationTime (seconds);
    }

    reportMilliseconds (state, { { "hostile_ms", hostileSeconds }, { "plain_ms", plainSeconds } });
    // This is how many times longer the hostile file takes than the plain picture it carries.
    state.counters["x_plain"] = hostileSeconds / plainSeconds;

    if (hostile.timeJuce)
    {
        reportMilliseconds (state, { { "juce_ms", juceSeconds } });
        state.counters["x_juce"] = hostileSeconds / juceSeconds;
    }

    state.SetLabel (juce::String (hostile.name + juce::String (", ") + juce::String (file.getSize()) + " bytes").toStdString());
}
// The thirteen indices 0..12 cover every entry of hostileFiles. Min and max join the default
// aggregates over the five repetitions.
BENCHMARK (NetworkPictureHostileBesidePlain)->DenseRange (0, 12)->UseManualTime()->Unit (benchmark::kMillisecond)
    ->Iterations (3)->Repetitions (5)->ComputeStatistics ("min", lowest)->ComputeStatistics ("max", highest);

// What the check of the image data stream adds to the slowest PNGs the
// decoder draws: the check alone beside the whole decode (which includes it).
static void PngImageDataCheckOnTheWorstPngs (benchmark::State& state)
{
    const auto index = (size_t) state.range (0);
    const auto& file = worstCaseFile (index);
    double checkSeconds = 0.0, decodeSeconds = 0.0;

    for (auto _ : state)
    {
        // The check is run on its own first, and its time alone becomes the manual iteration time.
        const auto check = secondsOf ([&] { benchmark::DoNotOptimize (PngImageData::endsAfterItsRows (file.getData(), file.getSize())); });
        decodeSeconds += secondsOf ([&] { benchmark::DoNotOptimize (NetworkPictureDecoder::decode (file.getData(), file.getSize(), side).isValid()); });
        checkSeconds += check;
        state.SetIterationTime (check);
    }

    reportMilliseconds (state, { { "check_ms", checkSeconds }, { "decode_ms", decodeSeconds } });
    // The decode includes the check, so this share lies between 0 and 1 when the timings are
    // steady.
    state.counters["check_share"] = checkSeconds / decodeSeconds;
    state.SetLabel (worstCases()[index].name);
}
// Indices 0 and 1 are the two PNG entries at the front of worstCases.
BENCHMARK (PngImageDataCheckOnTheWorstPngs)->DenseRange (0, 1)->UseManualTime()->Unit (benchmark::kMillisecond)
    ->Iterations (3)->Repetitions (5)->ComputeStatistics ("min", lowest)->ComputeStatistics ("max", highest);

// The slowest pictures the network decoder accepts (4096 pixels a side, at
// most 8 MiB), each decoded by it and by JUCE's own loader in the same
// iteration. The counters give both times and their ratio per repetition;
// the aggregates over the repetitions give the spread.

#include <benchmark/benchmark.h>

#include "web/NetworkPictureDecoder.h"
#include "web/PictureFiles.h"

#include <cstdio>
#include <jpeglib.h>
#include <png.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>

namespace
{
    constexpr int side = 4096;

    juce::Colour textured (int x, int y)
    {
        const auto noise = (juce::uint8) (((x * 2654435761u) ^ (y * 40503u)) >> 27);
        return juce::Colour ((juce::uint8) (x / 16 + noise), (juce::uint8) (y / 16), (juce::uint8) ((x + y) / 32), (juce::uint8) (255 - noise));
    }

    // Successive approximation: the first scan sends all but the lowest
    // numScans - 1 bits, each later scan refines one more bit.
    void addScans (std::vector<jpeg_scan_info>& scans, jpeg_scan_info scan, int numScans)
    {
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
        const int budget = (int) (NetworkPictureDecoder::maxJpegScanWork / ((std::int64_t) side * side));
        std::vector<jpeg_scan_info> scans;
        addScans (scans, { numComponents, { 0, 1, 2, 0 }, 0, 0, 0, 0 }, 1);
        addScans (scans, { 1, { 0, 0, 0, 0 }, 1, 63, 0, 0 }, budget - numComponents);

        jpeg_compress_struct encoder;
        jpeg_error_mgr errors;
        encoder.err = jpeg_std_error (&errors);
        jpeg_create_compress (&encoder);

        unsigned char* buffer = nullptr;
        unsigned long size = 0;
        jpeg_mem_dest (&encoder, &buffer, &size);
        encoder.image_width = encoder.image_height = side;
        encoder.input_components = numComponents;
        encoder.in_color_space = numComponents == 3 ? JCS_RGB : JCS_GRAYSCALE;
        jpeg_set_defaults (&encoder);

        for (int i = 0; i < numComponents; ++i)
            encoder.comp_info[i].h_samp_factor = encoder.comp_info[i].v_samp_factor = 1;

        encoder.scan_info = scans.data();
        encoder.num_scans = (int) scans.size();
        jpeg_start_compress (&encoder, TRUE);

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
        const auto picture = NetworkPictureDecoder::decode (file.getData(), file.getSize(), side);
        const auto middle = std::chrono::steady_clock::now();
        const auto juceDecoded = juce::ImageFileFormat::loadFrom (file.getData(), file.getSize());
        const auto end = std::chrono::steady_clock::now();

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
    state.counters["ratio"] = networkSeconds / juceSeconds;
    state.SetLabel (juce::String (worstCases()[index].name + juce::String (", ") + juce::String (file.getSize()) + " bytes").toStdString());
}
BENCHMARK (NetworkPictureDecodeWorstCase)->DenseRange (0, 6)->UseManualTime()->Unit (benchmark::kMillisecond)
    ->Iterations (3)->Repetitions (5);

// The scan bomb is refused before decoding; JUCE's loader would spend minutes on it.
static void NetworkPictureRefuseScanBomb (benchmark::State& state)
{
    const auto file = PictureFiles::jpegOfEmptyScans (side, 20000);

    for (auto _ : state)
        benchmark::DoNotOptimize (NetworkPictureDecoder::decode (file.getData(), file.getSize(), side).isValid());

    state.SetLabel (std::to_string (file.getSize()) + " bytes");
}
BENCHMARK (NetworkPictureRefuseScanBomb)->Unit (benchmark::kMicrosecond);

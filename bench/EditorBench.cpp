// The editor's costs on the message thread: opening and closing it, painting
// the whole window at both scales, and repainting one image button with its
// rendered face kept beside building that face anew (what every repaint of
// every button would cost without the kept face).

#include <benchmark/benchmark.h>

#include "editor/PluginInterface.h"
#include "editor/PluginProcessorEditor.h"
#include "editor/SvgButton.h"
#include "processor/ScalingManager.h"

#include <BinaryData.h>

#include <memory>

namespace
{
    // Parses the SVG from the binary resources on every call. Each SVG benchmark calls it once
    // before its loop, so the parse is never part of the timed work.
    std::unique_ptr<juce::Drawable> loadHaltdriftButtonFace()
    {
        return juce::Drawable::createFromImageData (BinaryData::haltdrift_button_svg, BinaryData::haltdrift_button_svgSize);
    }
}

static void EditorOpenAndClose (benchmark::State& state)
{
    // Set before the processor and any editor exist, so each editor built in the loop is made at
    // scale 1.0.
    ScalingManager().setScale (1.0f);
    PluginProcessor processor;

    for (auto _ : state)
    {
        // The editor is built and then destroyed at the end of each pass through the loop, so
        // every iteration times both opening and closing.
        auto editor = std::make_unique<PluginProcessorEditor> (processor);
        benchmark::DoNotOptimize (editor.get());
    }
}
BENCHMARK (EditorOpenAndClose)->Unit (benchmark::kMillisecond);

static void EditorPaintWholeWindow (benchmark::State& state)
{
    // The argument is in tenths of the scale, so 10 gives 1.0 and 15 gives 1.5.
    const auto scale = static_cast<float> (state.range (0)) / 10.0f;
    ScalingManager().setScale (scale);
    PluginProcessor processor;
    processor.isSplashActive = false;
    PluginProcessorEditor editor (processor, [] { return std::vector<juce::Displays::Display> {}; });
    editor.getPluginInterface()->syncWithProcessor(); // the main page instead of the splash

    for (auto _ : state)
    {
        // Each iteration paints the whole editor into a new image.
        auto image = editor.createComponentSnapshot (editor.getLocalBounds());
        benchmark::DoNotOptimize (image.getPixelData());
    }

    // std::to_string gives "1.500000" for 1.5, and the first three characters make the label
    // "scale 1.5".
    state.SetLabel ("scale " + std::to_string (scale).substr (0, 3));
}
BENCHMARK (EditorPaintWholeWindow)->Arg (10)->Arg (15)->Unit (benchmark::kMillisecond);

static void SvgButtonRepaintWithKeptFace (benchmark::State& state)
{
    const auto face = loadHaltdriftButtonFace();
    // The button is built once from the face, so the loop times only repainting with the face it
    // keeps.
    SvgButton button ("HaltdriftButton", {}, *face, juce::Font (14.0f), juce::Colours::black, 14.0f, 0.0f, 0.0f, 3.0f, false, {});
    juce::Image target (juce::Image::ARGB, button.getWidth(), button.getHeight(), true);

    for (auto _ : state)
    {
        juce::Graphics g (target);
        // A new Graphics context draws onto the same target image on each pass.
        button.paintEntireComponent (g, false);
    }
}
BENCHMARK (SvgButtonRepaintWithKeptFace)->Unit (benchmark::kMicrosecond);

static void SvgButtonFaceBuiltOnEveryPaint (benchmark::State& state)
{
    const auto face = loadHaltdriftButtonFace();
    const auto bounds = face->getDrawableBounds();
    const int width = (int) bounds.getWidth() + 3;
    const int height = (int) bounds.getHeight() + 3;
    juce::Image target (juce::Image::ARGB, width, height, true);

    for (auto _ : state)
    {
        // Each pass renders the face at three times the target size and then draws it at one
        // third, rebuilding what the kept-face benchmark reuses.
        juce::Image faceImage (juce::Image::ARGB, width * 3, height * 3, true);
        {
            juce::Graphics faceGraphics (faceImage);
            // This takes the smaller of the two ratios so the whole drawable fits while keeping
            // its aspect. For bounds of 100 by 50 the image is 309 by 159, so the ratios are 3.09
            // and 3.18 and the scale is 3.09.
            const auto scale = juce::jmin ((float) faceImage.getWidth() / bounds.getWidth(),
                                           (float) faceImage.getHeight() / bounds.getHeight());
            face->draw (faceGraphics, 1.0f, juce::AffineTransform::scale (scale));
        }
        juce::Graphics g (target);
        g.drawImageTransformed (faceImage, juce::AffineTransform::scale (1.0f / 3.0f));
    }
}
BENCHMARK (SvgButtonFaceBuiltOnEveryPaint)->Unit (benchmark::kMicrosecond);

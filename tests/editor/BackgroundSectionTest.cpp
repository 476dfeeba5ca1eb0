/*
 * Checks the editor's background by rendering the whole editor at scale 1 and 1.5 and comparing
 * its pixels with the bundled SVG artworks rendered alone. renderArtwork rasterises one SVG at a
 * scale onto a transparent image. The first test composites that image over black to predict what
 * the main page should show at a few uncovered points, then counts how many of the centre
 * picture's pixels differ from the bare artwork behind them. The second test checks that the
 * background component has a cached image and is not opaque.
 */
#include <gtest/gtest.h>

#include "EditorTestSupport.h"

#include <BinaryData.h>

namespace
{
    // The artwork alone, drawn at a scale onto transparent pixels.
    juce::Image renderArtwork (const char* data, int size, float scale)
    {
        const auto drawable = juce::Drawable::createFromImageData (data, (size_t) size);
        const auto bounds = drawable->getDrawableBounds();
        // The image starts fully transparent, so pixels the drawable leaves untouched keep alpha 0
        // and later weigh nothing when blended over black.
        juce::Image image (juce::Image::ARGB, juce::roundToInt (bounds.getWidth() * scale),
                           juce::roundToInt (bounds.getHeight() * scale), true);
        juce::Graphics g (image);
        drawable->draw (g, 1.0f, juce::AffineTransform::scale (scale));
        return image;
    }

    bool closeTo (juce::Colour a, juce::Colour b, int tolerance = 3)
    {
        // Only red, green and blue are compared, each within the tolerance: (10, 20, 30) against
        // (12, 20, 33) passes at 3 and fails at 2.
        return std::abs (a.getRed() - b.getRed()) <= tolerance
            && std::abs (a.getGreen() - b.getGreen()) <= tolerance
            && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
    }

    // Points of the main page (base coordinates) that no other section covers.
    const juce::Point<int> artworkPoints[] = { { 700, 100 }, { 60, 380 }, { 5, 410 }, { 600, 60 }, { 370, 35 } };
}

TEST (BackgroundSection, DrawsBlackWithTheArtworkFlushBottomLeftAndTheFaintCentrePicture)
{
    for (const float scale : { 1.0f, 1.5f })
    {
        SCOPED_TRACE (scale);
        EditorTest::OpenEditor open (scale);
        // 742 base pixels wide; at 1.5 that is 742 × 1.5 = 1113.
        ASSERT_EQ (open.editor->getWidth(), scale == 1.0f ? 742 : 1113);

        const auto image = open.render();
        EditorTest::writePng (image, scale == 1.0f ? "editor-1x.png" : "editor-1.5x.png");

        // Maps base coordinates to the rendered image by truncation, so (700, 100) at scale 1.5
        // reads pixel (1050, 150).
        const auto at = [&] (int x, int y) { return image.getPixelAt ((int) (x * scale), (int) (y * scale)); };

        // Above the artwork (y 0 to 29): black, wherever the top bar draws nothing.
        for (int x : { 160, 200, 250, 500, 560 })
            EXPECT_EQ (at (x, 3), juce::Colour (0xFF000000)) << x;

        // The artwork starts at y 30, flush with the left and bottom edges.
        const auto artwork = renderArtwork (BinaryData::plugin_background_svg, BinaryData::plugin_background_svgSize, scale);
        for (auto p : artworkPoints)
        {
            // The artwork pixel made opaque, then mixed into black by its own alpha, is the
            // artwork drawn over a black page. Its row is shifted by 30 because the artwork image
            // begins at y 30: the point (60, 380) at 1.5 reads artwork pixel (90, 525).
            const auto expected = juce::Colour (0xFF000000).interpolatedWith (
                artwork.getPixelAt ((int) (p.x * scale), (int) ((p.y - 30) * scale)).withAlpha (1.0f),
                artwork.getPixelAt ((int) (p.x * scale), (int) ((p.y - 30) * scale)).getFloatAlpha());
            EXPECT_TRUE (closeTo (at (p.x, p.y), expected))
                << p.toString() << ": " << at (p.x, p.y).toString() << " vs " << expected.toString();
        }

        // The centre picture lies at (302, 117) and only tints what is behind it.
        const auto centre = renderArtwork (BinaryData::large_haltdrift_svg, BinaryData::large_haltdrift_svgSize, 1.0f);
        int tinted = 0, checked = 0;
        for (int y = 0; y < 183; y += 6)
            for (int x = 0; x < 137; x += 6)
            {
                // Nearly transparent pixels of the centre picture cannot tint anything, so they
                // are left out of both counts.
                if (centre.getPixelAt (x, y).getAlpha() < 20)
                    continue;

                ++checked;
                // The centre picture is rendered at scale 1, so x and y are base offsets from
                // (302, 117); the 30 is the artwork's own top offset again.
                const auto behind = artwork.getPixelAt ((int) ((302 + x) * scale), (int) ((117 + y - 30) * scale));
                // A pixel counts as tinted as soon as any channel differs from the bare artwork by
                // more than 1.
                tinted += closeTo (at (302 + x, 117 + y), behind.withAlpha (1.0f), 1) ? 0 : 1;
            }
        // The 6-pixel grid over 137 × 183 visits at most 23 × 31 = 713 points; at least 20 must be
        // opaque enough to be checked, and more than half of those must be tinted.
        EXPECT_GT (checked, 20);
        EXPECT_GT (tinted, checked / 2);
    }
}

TEST (BackgroundSection, IsDrawnThroughTheImageCache)
{
    EditorTest::OpenEditor open;
    // The background is taken to be the first child of the component with the id "realtimeScreen".
    auto* background = open.findById ("realtimeScreen")->getChildComponent (0);
    ASSERT_NE (background, nullptr);
    // A cached image must be attached, and the component must not claim to be opaque, so whatever
    // lies behind it still gets drawn.
    EXPECT_NE (background->getCachedComponentImage(), nullptr);
    EXPECT_FALSE (background->isOpaque());
}

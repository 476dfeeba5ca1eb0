/*
 * Tests that the splash renders its picture once at the physical pixel scale (editor scale times
 * display scale), reuses that picture until the scale changes, and drops it when hidden. Each case
 * builds a ScaledSplash, a 742 x 446 parent holding the splash under a scale transform.
 * Snapshotting the parent at a display scale makes the splash paint, which is when it fills its
 * cache. The last test checks the rendered picture itself: the right and bottom strips stay white
 * and the rest is coloured.
 */
#include <gtest/gtest.h>

#include "editor/SplashComponent.h"
#include "EditorTestSupport.h"

namespace
{
    // The splash inside a parent that applies the editor's scale transform.
    struct ScaledSplash
    {
        // The splash keeps its unscaled 742 x 446 bounds, so the editor scale reaches it only
        // through the transform, as it would inside the scaled editor.
        explicit ScaledSplash (float editorScale)
        {
            parent.setSize (742, 446);
            splash.setBounds (0, 0, 742, 446);
            splash.setTransform (juce::AffineTransform::scale (editorScale));
            parent.addAndMakeVisible (splash);
        }

        // The display scale is passed as the snapshot scale, so the splash paints into a context
        // whose scale is the product of both factors.
        juce::Image render (float displayScale)
        {
            return parent.createComponentSnapshot (parent.getLocalBounds(), true, displayScale);
        }

        juce::Component parent;
        SplashComponent splash;
    };
}

TEST (SplashComponent, CachesThePictureAtThePhysicalPixelScale)
{
    struct Case { float editorScale; float displayScale; int width; int height; };
    // Worked example for the third case: 742 x 1.5 x 2 = 2226 and 446 x 1.5 x 2 = 1338. The fourth
    // case, 1.5 x 1, gives 1113 x 669.
    const Case cases[] = {
        { 1.0f, 1.0f, 742, 446 },
        { 1.0f, 2.0f, 1484, 892 },
        { 1.5f, 2.0f, 2226, 1338 },
        { 1.5f, 1.0f, 1113, 669 },
    };

    for (const auto& c : cases)
    {
        ScaledSplash scaled (c.editorScale);
        scaled.render (c.displayScale);

        EXPECT_EQ (scaled.splash.getCachedImage().getWidth(), c.width);
        EXPECT_EQ (scaled.splash.getCachedImage().getHeight(), c.height);
        EXPECT_FLOAT_EQ (scaled.splash.getCachedScale(), c.editorScale * c.displayScale);
    }
}

TEST (SplashComponent, RendersAgainOnlyWhenTheScaleReallyChanges)
{
    ScaledSplash scaled (1.0f);
    scaled.render (2.0f);
    // The pixel data pointer identifies the cached image, so the same pointer means reuse and a
    // different one means a new render.
    const auto* firstPixels = scaled.splash.getCachedImage().getPixelData();

    scaled.render (2.0f);
    EXPECT_EQ (scaled.splash.getCachedImage().getPixelData(), firstPixels) << "a repaint reuses the cache";

    scaled.render (1.0f);
    EXPECT_NE (scaled.splash.getCachedImage().getPixelData(), firstPixels) << "another display scale renders anew";
    EXPECT_EQ (scaled.splash.getCachedImage().getWidth(), 742);

    // Hiding resets the cached scale to 0 as well, so the next render cannot match the old scale
    // and always renders anew.
    scaled.splash.setVisible (false);
    EXPECT_FALSE (scaled.splash.getCachedImage().isValid()) << "hiding releases the cache";
    EXPECT_FLOAT_EQ (scaled.splash.getCachedScale(), 0.0f);

    scaled.splash.setVisible (true);
    scaled.render (1.0f);
    EXPECT_TRUE (scaled.splash.getCachedImage().isValid());
}

TEST (SplashComponent, LeavesTheRightAndBottomStripsWhite)
{
    ScaledSplash scaled (1.0f);
    const auto image = scaled.render (1.0f);
    EditorTest::writePng (image, "splash-1x.png");

    const juce::Colour white (0xFFFFFFFF);
    // The right strip is columns 727 to 741 (15 pixels), sampled on every fifth row.
    for (int y = 0; y < 446; y += 5)
        for (int x = 727; x < 742; ++x)
            ASSERT_EQ (image.getPixelAt (x, y), white) << x << "," << y;
    // The bottom strip is rows 441 to 445 (5 pixels), sampled on every fifth column.
    for (int x = 0; x < 742; x += 5)
        for (int y = 441; y < 446; ++y)
            ASSERT_EQ (image.getPixelAt (x, y), white) << x << "," << y;

    // The picture itself covers the rest: it is not plain white.
    int coloured = 0;
    for (int y = 0; y < 441; y += 10)
        for (int x = 0; x < 727; x += 10)
            coloured += image.getPixelAt (x, y) != white ? 1 : 0;
    // 44 * 73 / 2 = 1606, so more than 1606 grid samples must differ from white.
    EXPECT_GT (coloured, 44 * 73 / 2);
}

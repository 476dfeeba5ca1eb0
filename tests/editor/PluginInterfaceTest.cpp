/*
 * Tests how the plugin interface switches between the splash overlay and the main page, and how it
 * scales its component tree. Each test builds a processor and an editor, reads which of the two
 * parts is visible through visibleParts, and pumps the message loop with runMessageLoopUntil so
 * the interface's periodic tick can react to the processor's flags (isSplashActive, isAdShowing)
 * or to a new scale. Snapshots are checked at a single pixel to tell whether the white splash
 * strip is drawn.
 */
#include <gtest/gtest.h>

#include "EditorTestSupport.h"
#include "editor/ScreenInterface.h"
#include "editor/SplashComponent.h"

namespace
{
    // Which of the two top-level parts of the interface is visible when visibleParts is called.
    struct Overlay
    {
        bool mainPage;
        bool splash;
    };

    // Reads both visibility flags straight from the editor's plugin interface, so each call is a
    // fresh reading and tests call it again after pumping the message loop.
    Overlay visibleParts (const PluginProcessorEditor& editor)
    {
        auto* ui = editor.getPluginInterface();
        return { ui->getScreen()->isVisible(), ui->getSplash()->isVisible() };
    }

    bool splashStripIsWhite (const juce::Image& image)
    {
        // A fully opaque white pixel at (735, 200), inside the 742-pixel-wide base size, is taken
        // to mean the splash strip is drawn in the snapshot.
        return image.getPixelAt (735, 200) == juce::Colour (0xFFFFFFFF);
    }
}

TEST (PluginInterface, ShowsTheSplashOnlyInTheProcessorsFirstSecond)
{
    // Read before the processor exists, so the elapsed time measured later is at least as long as
    // the processor's own first second.
    const auto created = juce::Time::getMillisecondCounter();
    PluginProcessor processor; // its first second starts now
    PluginProcessorEditor editor (processor, EditorTest::largeDisplay);

    EXPECT_TRUE (visibleParts (editor).splash);
    EXPECT_FALSE (visibleParts (editor).mainPage);
    const auto early = editor.createComponentSnapshot (editor.getLocalBounds());
    EXPECT_TRUE (splashStripIsWhite (early));
    EditorTest::writePng (early, "editor-splash-1x.png");

    // The interface ticks all the while; the main page shows as soon as one
    // tick finds the processor's splash over, and not before its first second.
    ASSERT_TRUE (EditorTest::runMessageLoopUntil ([&] { return visibleParts (editor).mainPage; }, 3000));
    // Both counter readings are unsigned milliseconds, so the difference is compared with the
    // unsigned 1000u.
    EXPECT_GE (juce::Time::getMillisecondCounter() - created, 1000u) << "the splash stays for the first second";
    EXPECT_FALSE (processor.isSplashActive.load());
    EXPECT_FALSE (visibleParts (editor).splash);
    EXPECT_FALSE (splashStripIsWhite (editor.createComponentSnapshot (editor.getLocalBounds())));
    EXPECT_FALSE (editor.getPluginInterface()->getSplash()->getCachedImage().isValid()) << "the hidden splash frees its picture";
}

TEST (PluginInterface, EditorOpenedLaterShowsTheSplashUntilItsFirstTick)
{
    PluginProcessor processor;
    // Cleared before the editor exists, so a visible splash can only come from the editor's own
    // starting state.
    processor.isSplashActive = false; // as after the first second

    PluginProcessorEditor editor (processor, EditorTest::largeDisplay);
    EXPECT_TRUE (visibleParts (editor).splash) << "every new editor starts with the splash";

    EXPECT_TRUE (EditorTest::runMessageLoopUntil ([&] { return visibleParts (editor).mainPage; }, 1000));
    EXPECT_FALSE (visibleParts (editor).splash);
}

TEST (PluginInterface, AdvertisementFlagPutsTheSplashOverlayUp)
{
    EditorTest::OpenEditor open;
    ASSERT_TRUE (visibleParts (*open.editor).mainPage);

    // Only the processor flag changes; the interface must notice it at a later tick, hence the
    // loop below.
    open.processor->isAdShowing = true;
    EXPECT_TRUE (EditorTest::runMessageLoopUntil ([&] { return ! visibleParts (*open.editor).mainPage; }, 1000));
    EXPECT_TRUE (visibleParts (*open.editor).splash);

    open.processor->isAdShowing = false;
    EXPECT_TRUE (EditorTest::runMessageLoopUntil ([&] { return visibleParts (*open.editor).mainPage; }, 1000));
    EXPECT_FALSE (visibleParts (*open.editor).splash);
}

TEST (PluginInterface, ScalesTheTreeWhileChildrenKeepTheirBaseBounds)
{
    EditorTest::OpenEditor open;
    auto* ui = open.editor->getPluginInterface();
    auto* screen = open.findById ("realtimeScreen");
    ASSERT_NE (screen, nullptr);
    EXPECT_EQ (screen->getBounds(), juce::Rectangle<int> (0, 0, 742, 417));
    EXPECT_EQ (ui->getSplash()->getBounds(), juce::Rectangle<int> (0, 0, 742, 446));

    // setScale alone does not resize; applyStoredScale then sizes the editor to 742 * 1.5 = 1113
    // pixels wide.
    open.editor->scalingManager.setScale (1.5f); // as the settings menu does
    open.editor->applyStoredScale();
    EXPECT_EQ (open.editor->getWidth(), 1113);

    // The interface takes the scale as a transform at a later tick, not at once.
    EXPECT_TRUE (EditorTest::runMessageLoopUntil ([&] { return ui->getTransform() == juce::AffineTransform::scale (1.5f); }, 1000));
    // Children keep their base bounds; only their screen size grows through the transform, 742 to
    // 1113.
    EXPECT_EQ (screen->getBounds(), juce::Rectangle<int> (0, 0, 742, 417));
    EXPECT_EQ (screen->getScreenBounds().getWidth(), 1113);
}

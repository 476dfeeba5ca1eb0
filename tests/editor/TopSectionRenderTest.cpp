#include "TopSectionFixture.h"

#include <cmath>
#include <map>
#include <vector>

// Renders of the top bar through the real editor at scale 1 and 1.5, written
// to build/renders/ for a person to look at, with checks of the pixels whose
// place the layout fixes. The bar has no background of its own: above y 30 the
// page behind it is plain black, so every lit pixel there belongs to the logo,
// the preset name, an arrow or a visible button.
namespace
{
    using Box = juce::Rectangle<float>;

    // Base coordinates of the bar's elements at the width 742.
    const Box logoBox { 21.0f, 10.5f, 105.0f, 10.0f };
    const Box presetNameBox { 296.0f, 0.0f, 150.0f, 31.0f };
    const std::map<juce::String, Box> buttonBoxes {
        { "presetLeftButton",    { 271.0f, 8.0f, 10.0f, 15.0f } },
        { "presetRightButton",   { 461.0f, 8.0f, 10.0f, 15.0f } },
        { "haltdriftButton",     { 641.0f, 4.0f, 90.0f, 24.0f } },
        { "spinupButton",        { 641.0f, 4.0f, 90.0f, 24.0f } },
        { "cancelButton",        { 641.0f, 4.0f, 90.0f, 24.0f } },
        { "modeHaltdriftButton", { 607.0f, 4.0f, 29.0f, 23.0f } },
        { "modeSpinupButton",    { 607.0f, 4.0f, 29.0f, 23.0f } },
        { "fadeButton",          { 514.0f, 4.0f, 81.0f, 24.0f } },
        { "noFadeButton",        { 514.0f, 4.0f, 81.0f, 24.0f } },
    };
    constexpr float audacityShift = 95.0f;   // cancel width 90 + 5
    constexpr float backgroundArtworkTop = 30.0f;

    bool isLit (juce::Colour c) { return c.getRed() > 12 || c.getGreen() > 12 || c.getBlue() > 12; }
    bool isBright (juce::Colour c) { return c.getBrightness() > 0.4f; }
    bool isWhite (juce::Colour c) { return c.getRed() > 200 && c.getGreen() > 200 && c.getBlue() > 200; }

    juce::Rectangle<int> pixelArea (Box base, float scale) { return (base * scale).getSmallestIntegerContainer(); }

    using EditorTest::inkBounds;

    // The accent colour of a button face: the strong colour that covers most
    // pixels of its area (faces are dark or coloured, with an accent of their
    // mode), or "grey" when none is there.
    juce::String accentColourOf (const juce::Image& image, juce::Rectangle<int> area)
    {
        std::map<juce::String, int> counts;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                const int r = c.getRed(), g = c.getGreen(), b = c.getBlue();
                if (r > g + 60 && r > b + 60)                              ++counts["red"];
                else if (g > r + 40 && g > b + 20)                         ++counts["green"];
                else if (r > b + 80 && g > b + 50 && std::abs (r - g) < 70) ++counts["yellow"];
            }

        juce::String best = "grey";
        int bestCount = 4;   // a few stray smoothing pixels are no accent
        for (const auto& [name, count] : counts)
            if (count > bestCount)
            {
                best = name;
                bestCount = count;
            }
        return best;
    }
}

class TopSectionRenderTest : public TopSectionFixture
{
protected:
    // The top bar as the editor shows it at `scale`, with a few rows of the
    // page below it.
    juce::Image renderTopBar (float scale)
    {
        if (! juce::approximatelyEqual (editor->scalingManager.currentScale, scale))
        {
            editor->scalingManager.setScale (scale);
            editor->applyStoredScale();
        }
        EXPECT_EQ (editor->getWidth(), (int) (742.0f * scale));

        // Past the start-up splash; let the interface take the scale and the
        // bar take the processor's state.
        processor->isSplashActive = false;
        EXPECT_TRUE (EditorTest::runMessageLoopUntil ([&]
        {
            auto* ui = editor->getPluginInterface();
            return juce::approximatelyEqual (ui->getUiScale(), scale) && ui->getScreen()->isVisible();
        }, 2000));
        poll();

        return editor->createComponentSnapshot ({ 0, 0, editor->getWidth(), (int) std::ceil (36.0f * scale) });
    }

    // Every lit pixel above the background artwork lies in one of the boxes
    // (logo, name, arrows and the listed buttons, each given one pixel of
    // slack for smoothing), and each of those elements has ink in its box.
    void expectOnlyTheseElementsLit (const juce::Image& image, float scale,
                                     const std::map<juce::String, juce::String>& visibleButtonColours,
                                     float runControlShift = 0.0f)
    {
        std::vector<std::pair<juce::String, juce::Rectangle<int>>> allowed {
            { "logo", pixelArea (logoBox, scale).expanded (1) },
            { "preset name", pixelArea (presetNameBox, scale) },
            { "presetLeftButton", pixelArea (buttonBoxes.at ("presetLeftButton"), scale).expanded (1) },
            { "presetRightButton", pixelArea (buttonBoxes.at ("presetRightButton"), scale).expanded (1) },
        };

        for (const auto& [id, colour] : visibleButtonColours)
        {
            const bool isRunControl = ! id.startsWith ("preset");
            const auto box = buttonBoxes.at (id).translated (isRunControl ? runControlShift : 0.0f, 0.0f);
            allowed.push_back ({ id, pixelArea (box, scale).expanded (1) });
            EXPECT_EQ (accentColourOf (image, pixelArea (box, scale).reduced (1)), colour) << id << " at scale " << scale;
        }

        for (const auto& [name, area] : allowed)
            EXPECT_FALSE (inkBounds (image, area, isLit).isEmpty()) << name << " has no ink at scale " << scale;

        const int rowsAboveArtwork = (int) (backgroundArtworkTop * scale);
        int strayPixels = 0;
        juce::Point<int> firstStray;
        for (int y = 0; y < rowsAboveArtwork; ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                if (! isLit (image.getPixelAt (x, y)))
                    continue;

                const bool inside = std::any_of (allowed.begin(), allowed.end(),
                                                 [x, y] (const auto& entry) { return entry.second.contains (x, y); });
                if (! inside && strayPixels++ == 0)
                    firstStray = { x, y };
            }
        EXPECT_EQ (strayPixels, 0) << "first lit pixel outside every element at " << firstStray.toString()
                                   << ", scale " << scale;
    }

    juce::Rectangle<int> presetNameInk (const juce::Image& image, float scale)
    {
        return inkBounds (image, pixelArea (presetNameBox, scale), isWhite);
    }
};

TEST_F (TopSectionRenderTest, DefaultStateAtBothScales)
{
    processor->fadeout.shouldFadeOut = true;

    for (const float scale : { 1.0f, 1.5f })
    {
        const auto image = renderTopBar (scale);
        EditorTest::writePng (image, "topsection-default-" + juce::String (scale, 1) + "x.png");
        ASSERT_EQ (image.getWidth(), (int) (742.0f * scale));

        expectOnlyTheseElementsLit (image, scale, { { "haltdriftButton", "green" },
                                                    { "modeHaltdriftButton", "green" },
                                                    { "fadeButton", "green" } });

        // The logo's left edge at x 21 and its top at y 10.5 (the letters'
        // stems start a quarter pixel lower), in base coordinates.
        const auto logo = inkBounds (image, pixelArea (logoBox, scale).expanded (2), isBright);
        EXPECT_NEAR (logo.getX(), 21.0f * scale, 1.0f);
        EXPECT_NEAR (logo.getY(), 10.74f * scale, 1.0f);
        EXPECT_NEAR (logo.getBottom(), 20.26f * scale, 1.5f);

        // "Default Preset" in white, centred in its box.
        const auto name = presetNameInk (image, scale);
        ASSERT_FALSE (name.isEmpty());
        EXPECT_NEAR (name.getCentreX(), 371.0f * scale, 2.0f * scale);
        EXPECT_NEAR (name.toFloat().getCentreY(), 15.5f * scale, 2.0f * scale);
        EXPECT_GT (name.getWidth(), 60.0f * scale);
    }
}

TEST_F (TopSectionRenderTest, TriggeredSpinupShowsCancelAndTheSpinupModeButtonOnly)
{
    setMode (2);
    setTrigger (true);
    const auto image = renderTopBar (1.5f);
    EditorTest::writePng (image, "topsection-spinup-triggered-1.5x.png");
    expectOnlyTheseElementsLit (image, 1.5f, { { "cancelButton", "red" }, { "modeSpinupButton", "yellow" } });

    setTrigger (false);
    const auto idle = renderTopBar (1.0f);
    EditorTest::writePng (idle, "topsection-spinup-1.0x.png");
    expectOnlyTheseElementsLit (idle, 1.0f, { { "spinupButton", "yellow" }, { "modeSpinupButton", "yellow" } });
}

TEST_F (TopSectionRenderTest, AudacityLayoutMovesModeAndFadeToTheRightEdge)
{
    processor->isAudacity = true;
    processor->fadeout.shouldFadeOut = false;
    setTrigger (true);
    const auto image = renderTopBar (1.0f);
    EditorTest::writePng (image, "topsection-audacity-1.0x.png");
    expectOnlyTheseElementsLit (image, 1.0f, { { "modeHaltdriftButton", "green" }, { "noFadeButton", "grey" } },
                                audacityShift);
}

TEST_F (TopSectionRenderTest, DirtyPresetGetsAStarDirectlyAfterItsName)
{
    processor->preset.presetName = "Rio Sunset";
    processor->preset.isPresetDirty = false;
    const auto clean = presetNameInk (renderTopBar (1.0f), 1.0f);

    processor->preset.isPresetDirty = true;
    const auto dirtyImage = renderTopBar (1.0f);
    EditorTest::writePng (dirtyImage, "topsection-dirty-1.0x.png");
    const auto dirty = presetNameInk (dirtyImage, 1.0f);

    // Centred text: the star (about 6 pixels at height 13, with no space
    // before it) widens the ink by its own width, half on each side.
    EXPECT_GT (dirty.getWidth(), clean.getWidth() + 3);
    EXPECT_LT (dirty.getWidth(), clean.getWidth() + 10);
    EXPECT_LT (dirty.getX(), clean.getX());
    EXPECT_GT (dirty.getRight(), clean.getRight());
}

TEST_F (TopSectionRenderTest, LongNameEndsInsideItsBoxAndNeverRunsUnderTheArrows)
{
    processor->preset.presetName = "A Very Long Preset Name That Cannot Possibly Fit Between The Arrows";
    for (const float scale : { 1.0f, 1.5f })
    {
        const auto image = renderTopBar (scale);
        EditorTest::writePng (image, "topsection-long-name-" + juce::String (scale, 1) + "x.png");
        expectOnlyTheseElementsLit (image, scale, { { "haltdriftButton", "green" },
                                                    { "modeHaltdriftButton", "green" },
                                                    { "fadeButton", "green" } });

        const auto name = presetNameInk (image, scale);
        EXPECT_GE (name.getX(), (int) (296.0f * scale));
        EXPECT_LE (name.getRight(), (int) std::ceil (446.0f * scale));
        EXPECT_GT (name.getWidth(), (int) (130.0f * scale));   // it fills the box and is shortened
    }
}

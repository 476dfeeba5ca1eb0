/*
 * Checks how AdComponent paints its advertisement. The Panel helper fills the manager's copy and
 * highlighted text by hand, then calls onAdLoaded. The tests then compare snapshots pixel by
 * pixel, or count dark pixels in parts of the text line. A panel that has not loaded must paint
 * fully transparent and keep every child hidden.
 */
#include "editor/SvgButton.h"
#include "web/AdComponent.h"

#include <gtest/gtest.h>

namespace
{
    // A panel of the editor's size whose advertisement is filled in by hand,
    // the way its manager fills it from a reply.
    struct Panel
    {
        // Bounds are set before the manager is filled. onAdLoaded is called last, after both
        // strings are in place, because the panel draws nothing until it has loaded.
        Panel (const juce::String& copy, const juce::String& highlighted)
        {
            panel.setBounds (0, 0, 742, 446);
            panel.adManager->adCopy = copy;
            panel.adManager->adCopyHighlighted = highlighted;
            panel.adManager->onAdLoaded(); // as when the picture attempt has ended
        }

        juce::Image render()
        {
            return panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);
        }

        juce::Image textLine()
        {
            // Only this strip of the rendered panel is compared, so pixels elsewhere cannot affect
            // the text tests. The word rectangles in APartThatOccursTwice are offsets within this
            // strip.
            return render().getClippedImage ({ 110, 125, 522, 35 });
        }

        AdComponent panel;
    };

    // Returns false at the first pixel that differs. Images of different size never match.
    bool samePixels (const juce::Image& a, const juce::Image& b)
    {
        if (a.getBounds() != b.getBounds())
            return false;

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;

        return true;
    }

    // Dark pixels: the text is black on the light panel.
    int inkIn (const juce::Image& image, juce::Rectangle<int> area)
    {
        int count = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (image.getPixelAt (x, y).getBrightness() < 0.5f)
                    ++count;

        return count;
    }

    // Blank means every pixel has zero alpha, not merely that the panel looks empty.
    bool isBlank (const juce::Image& image)
    {
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() != 0)
                    return false;

        return true;
    }
}

TEST (AdComponent, DrawsNothingAndOffersNoButtonUntilItsAdvertisementHasLoaded)
{
    AdComponent panel;
    panel.setBounds (0, 0, 742, 446);
    panel.setVisible (true);

    // The second argument includes children in the snapshot, so a hidden child that painted would
    // also fail this.
    EXPECT_TRUE (isBlank (panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f)));

    for (auto* child : panel.getChildren())
        EXPECT_FALSE (child->isVisible());
}

TEST (AdComponent, TheHighlightedPartIsBoldAndAMissingOneLeavesTheLineRegular)
{
    Panel plain ("Try the new Kelto Drums", {});
    Panel highlighted ("Try the new Kelto Drums", "Kelto Drums");
    Panel notInTheText ("Try the new Kelto Drums", "Kelto Bass");

    // Bold text must change pixels. A highlight that the copy does not contain must give exactly
    // the same line as no highlight.
    EXPECT_FALSE (samePixels (plain.textLine(), highlighted.textLine()));
    EXPECT_TRUE (samePixels (plain.textLine(), notInTheText.textLine()))
        << "a highlighted part the text does not hold: the whole text regular, centred";
    EXPECT_TRUE (samePixels (highlighted.render(), highlighted.render())) << "painting again gives the same picture";
}

TEST (AdComponent, APartThatOccursTwiceIsBoldWhereItFirstOccurs)
{
    Panel plain ("Drums and more Drums", {});
    Panel highlighted ("Drums and more Drums", "Drums");

    // The line runs from about x 170 to 350 on the panel; bold letters
    // carry more ink than regular ones.
    const juce::Rectangle<int> firstWord { 100, 0, 140, 35 }, lastWord { 290, 0, 140, 35 };
    const auto plainLine = plain.textLine();
    const auto line = highlighted.textLine();

    // The first "Drums" must carry over 10% more ink than in the plain line: 1000 dark pixels
    // plain needs more than 1100. The last one must stay within 5% (1000 ± 50), so only the first
    // occurrence is bold.
    EXPECT_GT (inkIn (line, firstWord), inkIn (plainLine, firstWord) * 11 / 10);
    EXPECT_NEAR (inkIn (line, lastWord), inkIn (plainLine, lastWord), inkIn (plainLine, lastWord) / 20);
}

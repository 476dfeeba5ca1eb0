#include "InfobarFixture.h"

#include <cmath>

// Renders of the whole editor with a hint in the information bar and with the
// settings menu open, at scale 1 and 1.5, written to build/renders/ for a
// person to look at, with checks of what the layout fixes: the bar's fill
// over its whole strip, the hint in its colour centred on the bar, the
// version label and the logo in their boxes and nothing else in the strip.
namespace
{
    using Box = juce::Rectangle<float>;

    // In the editor's base coordinates.
    const Box barBox { 0.0f, 417.0f, 742.0f, 28.0f };
    const Box versionBox { 17.0f, 422.0f, 33.0f, 23.0f };
    const Box logoBox { 666.0f, 424.0f, 59.0f, 16.0f };
    const Box textBox { 96.0f, 417.0f, 550.0f, 28.0f };

    const juce::Colour barFill { 0xFF1F1F1F };
    const juce::Colour hintColour { 0xFFE6E6E8 };
    const juce::Colour versionColour { 0xFF878787 };
    const juce::Colour menuBackground { 0xFF292A2D };

    juce::Rectangle<int> pixelArea (Box base, float scale) { return (base * scale).getSmallestIntegerContainer(); }

    // The pixel rows that belong to the bar alone: at 1.5 its top edge falls
    // inside a row that it shares with the main page.
    juce::Rectangle<int> barPixels (Box base, float scale)
    {
        const auto strip = juce::Rectangle<int>::leftTopRightBottom (0, (int) std::ceil (417.0f * scale),
                                                                     (int) (742.0f * scale), (int) (445.0f * scale));
        return pixelArea (base, scale).getIntersection (strip);
    }

    bool differsFromFill (juce::Colour c) { return c != barFill; }

    using EditorTest::inkBounds;

    juce::Colour brightestIn (const juce::Image& image, juce::Rectangle<int> area)
    {
        juce::Colour best = juce::Colours::black;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (image.getPixelAt (x, y).getBrightness() > best.getBrightness())
                    best = image.getPixelAt (x, y);
        return best;
    }

    bool nearColour (juce::Colour a, juce::Colour b, int tolerance = 3)
    {
        return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
            && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
    }
}

class InfobarRenderTest : public InfobarFixture
{
protected:
    juce::Image renderEditor() const
    {
        return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    }

    // The bar's strip holds only its fill, the text in the text box, the
    // version label and the logo.
    void expectOnlyBarElements (const juce::Image& image, float scale)
    {
        const juce::Rectangle<int> allowed[] = { pixelArea (textBox, scale), pixelArea (versionBox, scale).expanded (1),
                                                 pixelArea (logoBox, scale).expanded (1) };
        const auto strip = barPixels (barBox, scale);

        int stray = 0;
        juce::Point<int> firstStray;
        for (int y = strip.getY(); y < strip.getBottom(); ++y)
            for (int x = strip.getX(); x < strip.getRight(); ++x)
            {
                if (! differsFromFill (image.getPixelAt (x, y)))
                    continue;
                if (std::none_of (std::begin (allowed), std::end (allowed), [x, y] (auto& a) { return a.contains (x, y); })
                    && stray++ == 0)
                    firstStray = { x, y };
            }
        EXPECT_EQ (stray, 0) << "first pixel of another colour at " << firstStray.toString() << ", scale " << scale;

        // The fill reaches the strip's corners.
        EXPECT_EQ (image.getPixelAt (strip.getX(), strip.getY()), barFill);
        EXPECT_EQ (image.getPixelAt (strip.getRight() - 1, strip.getBottom() - 1), barFill);

        // The version label's grey; its thin letters may not reach the full
        // colour in any pixel once smoothed, but are never lighter or tinted.
        const auto version = inkBounds (image, barPixels (versionBox, scale), differsFromFill);
        ASSERT_FALSE (version.isEmpty()) << "version label at scale " << scale;
        const auto versionInk = brightestIn (image, version);
        EXPECT_LE (versionInk.getRed(), versionColour.getRed()) << versionInk.toDisplayString (true);
        EXPECT_GE (versionInk.getRed(), versionColour.getRed() - 24) << versionInk.toDisplayString (true);
        EXPECT_EQ (versionInk.getRed(), versionInk.getGreen());
        EXPECT_EQ (versionInk.getRed(), versionInk.getBlue());

        EXPECT_FALSE (inkBounds (image, barPixels (logoBox, scale), differsFromFill).isEmpty()) << "logo at scale " << scale;
    }

    void setScale (float scale)
    {
        if (! juce::approximatelyEqual (editor->scalingManager.currentScale, scale))
            openEditorAt (scale);
        ASSERT_EQ (editor->getWidth(), (int) (742.0f * scale));
    }
};

TEST_F (InfobarRenderTest, WholeEditorWithAHintAtBothScales)
{
    const juce::String hint ("Click to disable fading.");

    for (const float scale : { 1.0f, 1.5f })
    {
        SCOPED_TRACE (scale);
        setScale (scale);
        editor->infoText = hint;
        poll();
        ASSERT_EQ (infobar->getDisplayedText(), hint);

        const auto image = renderEditor();
        EditorTest::writePng (image, "editor-infobar-hint-" + juce::String (scale, 1) + "x.png");
        expectOnlyBarElements (image, scale);

        // The hint in its colour, centred on the bar both ways.
        const auto text = inkBounds (image, barPixels (textBox, scale), differsFromFill);
        ASSERT_FALSE (text.isEmpty());
        EXPECT_NEAR (text.toFloat().getCentreX(), 371.0f * scale, 2.0f * scale);
        EXPECT_NEAR (text.toFloat().getCentreY(), 431.0f * scale, 2.5f * scale);
        EXPECT_GT (text.getWidth(), 100.0f * scale);
        EXPECT_LT (text.getWidth(), 190.0f * scale);
        EXPECT_TRUE (nearColour (brightestIn (image, text), hintColour)) << brightestIn (image, text).toDisplayString (true);
    }
}

TEST_F (InfobarRenderTest, DefaultTextAndALongHintCutInsideItsBox)
{
    for (const float scale : { 1.0f, 1.5f })
    {
        SCOPED_TRACE (scale);
        setScale (scale);
        poll();
        ASSERT_EQ (infobar->getDisplayedText(), defaultText());
        const auto withDefault = renderEditor();
        EditorTest::writePng (withDefault, "editor-infobar-default-" + juce::String (scale, 1) + "x.png");
        expectOnlyBarElements (withDefault, scale);
        const auto text = inkBounds (withDefault, barPixels (textBox, scale), differsFromFill);
        EXPECT_NEAR (text.toFloat().getCentreX(), 371.0f * scale, 2.0f * scale);

        editor->infoText = juce::String::repeatedString ("A hint far longer than the bar has room for, ", 4);
        poll();
        const auto withLongHint = renderEditor();
        EditorTest::writePng (withLongHint, "editor-infobar-long-hint-" + juce::String (scale, 1) + "x.png");
        expectOnlyBarElements (withLongHint, scale);

        // Cut with an ellipsis inside the 550-wide box, clear of label and logo.
        const auto cut = inkBounds (withLongHint, barPixels (textBox, scale), differsFromFill);
        EXPECT_GT (cut.getWidth(), 500.0f * scale);
        EXPECT_GE (cut.getX(), (int) (96.0f * scale));
        EXPECT_LE (cut.getRight(), (int) std::ceil (646.0f * scale));
        editor->infoText.clear();
    }
}

TEST_F (InfobarRenderTest, WholeEditorWithTheSettingsMenuOpenAtBothScales)
{
    for (const float scale : { 1.0f, 1.5f })
    {
        SCOPED_TRACE (scale);
        setScale (scale);
        showOnScreen();

        auto& logo = component ("keltoButton");
        clickOn (logo);
        ASSERT_TRUE (EditorTest::runMessageLoopUntil ([] { return openMenuWindow() != nullptr; }, 3000));
        auto* menu = openMenuWindow();
        EditorTest::runMessageLoopUntil ([menu] { return menu->getPeer() != nullptr && menu->getWidth() > 0; }, 1000);
        poll();

        // The editor and the menu window side by side, as on the screen.
        const auto editorArea = editor->getPeer()->getBounds();
        const auto menuArea = menu->getPeer()->getBounds();
        const auto area = editorArea.getUnion (menuArea);
        juce::Image picture (juce::Image::ARGB, area.getWidth(), area.getHeight(), true);
        {
            juce::Graphics g (picture);
            g.fillAll (juce::Colour (0xFF606060));
            g.drawImageAt (renderEditor(), editorArea.getX() - area.getX(), editorArea.getY() - area.getY());
            g.drawImageAt (menu->createComponentSnapshot (menu->getLocalBounds(), true, menu->getDesktopScaleFactor()),
                           menuArea.getX() - area.getX(), menuArea.getY() - area.getY());
        }
        EditorTest::writePng (picture, "editor-settings-menu-" + juce::String (scale, 1) + "x.png");

        // It opens with a corner at the pointer, scaled with the editor.
        const auto clickPoint = logo.localPointToGlobal (logo.getLocalBounds().getCentre());
        const bool cornerAtPointer = (std::abs (menuArea.getX() - clickPoint.x) <= 4 || std::abs (menuArea.getRight() - clickPoint.x) <= 4)
                                  && (std::abs (menuArea.getY() - clickPoint.y) <= 4 || std::abs (menuArea.getBottom() - clickPoint.y) <= 4);
        EXPECT_TRUE (cornerAtPointer) << menuArea.toString() << ", pointer " << clickPoint.toString();
        EXPECT_NEAR (menu->getDesktopScaleFactor(), scale, 0.01f);

        // The dark background and the white item texts.
        const auto menuInPicture = menuArea - area.getPosition();
        EXPECT_EQ (picture.getPixelAt (menuInPicture.getX() + 3, menuInPicture.getCentreY()), menuBackground);
        EXPECT_TRUE (nearColour (brightestIn (picture, menuInPicture.reduced (2)), juce::Colours::white, 6));

        juce::PopupMenu::dismissAllActiveMenus();
        ASSERT_TRUE (EditorTest::runMessageLoopUntil ([] { return openMenuWindow() == nullptr; }, 3000));
        mouse.reset();
        window.reset();
    }
}

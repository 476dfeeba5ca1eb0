#include "DialogsFixture.h"

// Renders of the whole editor with each dialog open, at scale 1 and 1.5,
// written to build/renders/ for a person to look at. A dialog is a window of
// its own over the editor: the render lays the dialog's own picture over the
// editor's at the place the dialog has on screen. The checks look at the
// pixels whose place and colour the layout fixes.
namespace
{
    bool isDark (juce::Colour c)  { return c.getBrightness() < 0.35f; }

    // Text ink, smoothed edges included: the light button font is thin.
    bool isInkOnWhite (juce::Colour c) { return c.getBrightness() < 0.8f; }
    bool isInkOnBlack (juce::Colour c) { return c.getBrightness() > 0.3f; }

    using EditorTest::inkBounds;
}

class DialogRenderTest : public DialogsFixture
{
protected:
    struct Render
    {
        juce::Image image;          // the whole editor with the dialog over it
        juce::Image editorAlone;
        juce::Point<int> origin;    // the dialog's top-left corner in the render
        float scale;
        int dialogHeight;

        // A point given in the dialog's own (base) coordinates.
        juce::Point<int> at (float x, float y) const
        {
            return origin + juce::Point<float> (x * scale, y * scale).roundToInt();
        }

        juce::Rectangle<int> area (float x, float y, float w, float h) const
        {
            return (juce::Rectangle<float> (x, y, w, h) * scale).getSmallestIntegerContainer() + origin;
        }

        juce::Colour pixel (float x, float y) const { auto p = at (x, y); return image.getPixelAt (p.x, p.y); }

        // A dark line (a one-pixel frame, smoothed) passes within a pixel of (x, y).
        bool hasDarkLineAt (float x, float y) const
        {
            return ! inkBounds (image, area (x - 1.0f, y - 1.0f, 2.0f, 2.0f), isDark).isEmpty();
        }
    };

    Render render (juce::Component& dialog, float scale, const juce::String& fileName)
    {
        Render r { editor().createComponentSnapshot (editor().getLocalBounds(), true, 1.0f), {},
                   dialog.getScreenPosition() - editor().getScreenPosition(), scale, dialog.getHeight() };
        r.editorAlone = r.image.createCopy();

        juce::Graphics g (r.image);
        g.drawImageAt (dialog.createComponentSnapshot (dialog.getLocalBounds(), true, scale), r.origin.x, r.origin.y);

        EditorTest::writePng (r.image, fileName + "-" + juce::String (scale, 1) + "x.png");
        return r;
    }

    // The white box with rounded corners, its title centred from y 30.
    static void expectBoxAndTitle (const Render& r)
    {
        const int h = r.dialogHeight;
        for (const auto& p : { juce::Point<float> (6.0f, 6.0f), { 494.0f, 6.0f }, { 6.0f, (float) h - 6.0f },
                               { 494.0f, (float) h - 6.0f }, { 10.0f, (float) h / 2.0f } })
            EXPECT_EQ (r.pixel (p.x, p.y), juce::Colour (0xFFFFFFFF)) << p.toString();

        const auto corner = r.at (0.0f, 0.0f);
        EXPECT_EQ (r.image.getPixelAt (corner.x, corner.y), r.editorAlone.getPixelAt (corner.x, corner.y))
            << "the corners are round: the editor shows there";
        const auto outside = r.at (-2.0f, 10.0f);
        EXPECT_EQ (r.image.getPixelAt (outside.x, outside.y), r.editorAlone.getPixelAt (outside.x, outside.y));

        const auto title = inkBounds (r.image, r.area (2.0f, 20.0f, 496.0f, 30.0f), isDark);
        ASSERT_FALSE (title.isEmpty());
        // The title's line starts 30 down; its letters a few pixels lower.
        EXPECT_GE (title.getY(), r.at (0.0f, 30.0f).y) << "the title starts 30 down";
        EXPECT_LE (title.getY(), r.at (0.0f, 37.0f).y) << "the title starts 30 down";
        EXPECT_NEAR (title.getCentreX(), r.at (250.0f, 0.0f).x, 3.0f * r.scale) << "and is centred";
    }

    // A 211 x 26 button face of one colour with its text in the other,
    // centred in it.
    static void expectButton (const Render& r, float x, float y, juce::Colour face, bool darkText)
    {
        EXPECT_EQ (r.pixel (x + 4.0f, y + 4.0f), face);
        EXPECT_EQ (r.pixel (x + 207.0f, y + 22.0f), face);
        const auto text = darkText ? inkBounds (r.image, r.area (x + 2.0f, y + 2.0f, 207.0f, 22.0f), isInkOnWhite)
                                   : inkBounds (r.image, r.area (x + 2.0f, y + 2.0f, 207.0f, 22.0f), isInkOnBlack);
        ASSERT_FALSE (text.isEmpty());
        EXPECT_NEAR (text.getCentreX(), r.at (x + 105.5f, 0.0f).x, 2.0f * r.scale);
        EXPECT_NEAR (text.toFloat().getCentreY(), (float) r.at (0.0f, y + 13.0f).y, 2.0f * r.scale);
    }

    void reopenAtScale (float scale)
    {
        closeEditor();
        openEditor (scale);
        ASSERT_EQ (editor().getWidth(), (int) (742.0f * scale));
    }
};

TEST_F (DialogRenderTest, SavePresetDialogOverTheEditor)
{
    for (const float scale : { 1.0f, 1.5f })
    {
        SCOPED_TRACE (scale);
        reopenAtScale (scale);
        auto& dialog = requestSavePresetDialog();
        const auto r = render (dialog, scale, "editor-dialog-save-preset");
        const float h = (float) r.dialogHeight;

        expectBoxAndTitle (r);
        expectButton (r, 34.0f, h - 41.0f, juce::Colour (0xFFFFFFFF), true);    // Cancel
        expectButton (r, 255.0f, h - 41.0f, juce::Colour (0xFF000000), false);  // Save
        EXPECT_TRUE (r.hasDarkLineAt (34.5f, h - 28.0f)) << "Cancel has a black outline";

        // "Preset Name" above a black-framed white box at (35, h - 100, 430, 30).
        const auto caption = inkBounds (r.image, r.area (35.0f, h - 115.0f, 430.0f, 15.0f), isDark);
        ASSERT_FALSE (caption.isEmpty());
        EXPECT_NEAR (caption.getX(), r.at (35.0f, 0.0f).x, 2.0f * r.scale);
        EXPECT_LT (caption.getRight(), r.at (135.0f, 0.0f).x);
        EXPECT_TRUE (r.hasDarkLineAt (35.5f, h - 85.0f));
        EXPECT_TRUE (r.hasDarkLineAt (464.5f, h - 85.0f));
        EXPECT_TRUE (r.hasDarkLineAt (250.0f, h - 99.5f));
        EXPECT_TRUE (r.hasDarkLineAt (250.0f, h - 70.5f));
        EXPECT_EQ (r.pixel (250.0f, h - 85.0f), juce::Colour (0xFFFFFFFF)) << "an empty name";

        // The message below the title, centred too.
        const auto message = inkBounds (r.image, r.area (2.0f, 55.0f, 496.0f, h - 55.0f - 120.0f), isDark);
        ASSERT_FALSE (message.isEmpty());
        EXPECT_NEAR (message.getCentreX(), r.at (250.0f, 0.0f).x, 4.0f * r.scale);

        processor().isSavePresetDialogRequested = false;
        ASSERT_TRUE (waitFor ([this] { return savePresetDialog() == nullptr; }));
    }
}

TEST_F (DialogRenderTest, SavePresetDialogWithAnErrorAndATypedName)
{
    // The refused name stays in the field beside its reason (an edit would clear the reason).
    auto& dialog = requestSavePresetDialog();
    enterLongName (dialog, presets().getMaxNameBytes() + 1);
    type (dialog, juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (waitFor ([&] { return dialog.getSaveError().isNotEmpty(); }));
    auto& save = buttonOf (dialog, "savePresetSaveButton");
    ASSERT_TRUE (waitFor ([&] { return ! save.isDown(); })) << "Return's click flash is over";

    const auto r = render (dialog, 1.0f, "editor-dialog-save-preset-error");
    const float h = (float) r.dialogHeight;

    // The reason, centred in the strip between the name field and the buttons.
    const auto reason = inkBounds (r.image, r.area (35.0f, h - 69.0f, 430.0f, 27.0f), isDark);
    ASSERT_FALSE (reason.isEmpty());
    EXPECT_NEAR (reason.getCentreX(), r.at (250.0f, 0.0f).x, 3.0f);

    // The typed name in the box, left-aligned, black on white.
    const auto typed = inkBounds (r.image, r.area (36.0f, h - 99.0f, 428.0f, 28.0f), isDark);
    ASSERT_FALSE (typed.isEmpty());
    EXPECT_NEAR (typed.getX(), r.at (40.0f, 0.0f).x, 3.0f);
    EXPECT_GT (typed.getWidth(), 80);
}

TEST_F (DialogRenderTest, LicenceAgreementDialogOverTheEditor)
{
    for (const float scale : { 1.0f, 1.5f })
    {
        SCOPED_TRACE (scale);
        reopenAtScale (scale);
        auto& dialog = requestCopyrightDialog();
        const auto r = render (dialog, scale, "editor-dialog-licence");
        const float h = (float) r.dialogHeight;

        expectBoxAndTitle (r);
        expectButton (r, 144.0f, h - 41.0f, juce::Colour (0xFF000000), false);   // Ok

        // The agreement in black on white in (35, 90, 410, 150), from its
        // first line, with the scroll bars' black thumbs at the right and
        // bottom edges.
        const auto text = inkBounds (r.image, r.area (35.0f, 90.0f, 400.0f, 140.0f), isDark);
        ASSERT_FALSE (text.isEmpty());
        EXPECT_NEAR (text.getX(), r.at (37.0f, 0.0f).x, 4.0f * r.scale);
        EXPECT_NEAR (text.getY(), r.at (0.0f, 93.0f).y, 4.0f * r.scale);
        EXPECT_EQ (r.pixel (440.0f, 180.0f).getBrightness() > 0.9f, true) << "white background at the right";
        EXPECT_FALSE (inkBounds (r.image, r.area (436.0f, 90.0f, 9.0f, 140.0f), isDark).isEmpty()) << "vertical thumb";
        EXPECT_FALSE (inkBounds (r.image, r.area (35.0f, 231.0f, 400.0f, 9.0f), isDark).isEmpty()) << "horizontal thumb";
        EXPECT_TRUE (inkBounds (r.image, r.area (20.0f, 60.0f, 14.0f, 200.0f), isDark).isEmpty()) << "nothing left of the view";

        processor().isCopyrightDialogRequested = false;
        ASSERT_TRUE (waitFor ([this] { return copyrightDialog() == nullptr; }));
    }
}

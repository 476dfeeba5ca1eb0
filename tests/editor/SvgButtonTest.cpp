/*
 * Tests SvgButton and the button face builders through real rendering and mouse input. The helpers
 * build a plain face with makeFace and a button from it with makeButton, and snapshot renders at
 * scale 1. Two fixtures drive the mouse: RecordingButton logs callbacks by name, and ButtonWindow
 * places a button in an on-screen window with a mouse driver. The tests cover sizing from the
 * transformed face, face caching, the busy spinner, callback order, busy and disabled input, the
 * hover face, and a callback that deletes its own button. The ButtonFace tests check
 * createButtonFace geometry and icon placement.
 */
#include <gtest/gtest.h>

#include "editor/SvgButton.h"
#include "EditorTestSupport.h"

#include <memory>

namespace
{
    // Each edge is compared within 0.001, so float rounding from transforms does not fail an exact
    // comparison.
    void expectNear (juce::Rectangle<float> actual, juce::Rectangle<float> expected)
    {
        EXPECT_NEAR (actual.getX(), expected.getX(), 0.001f);
        EXPECT_NEAR (actual.getY(), expected.getY(), 0.001f);
        EXPECT_NEAR (actual.getWidth(), expected.getWidth(), 0.001f);
        EXPECT_NEAR (actual.getHeight(), expected.getHeight(), 0.001f);
    }

    // A rectangle drawable that counts how often it is drawn, in every copy.
    class CountingRectangle : public juce::DrawableRectangle
    {
    public:
        // The counter is shared, so paints of any copy the button keeps add to the count the test
        // reads.
        CountingRectangle (juce::Rectangle<float> area, juce::Colour colour, std::shared_ptr<int> drawCounter)
            : counter (std::move (drawCounter))
        {
            setRectangle (juce::Parallelogram<float> (area));
            setFill (colour);
            setStrokeThickness (0.0f);
        }

        std::unique_ptr<juce::Drawable> createCopy() const override
        {
            // The copy is rebuilt from the bounding box and fill colour, with the transform copied
            // afterwards and the same counter.
            auto copy = std::make_unique<CountingRectangle> (getRectangle().getBoundingBox(), getFill().colour, counter);
            copy->setTransform (getTransform());
            return copy;
        }

        void paint (juce::Graphics& g) override
        {
            ++*counter;
            juce::DrawableRectangle::paint (g);
        }

        std::shared_ptr<int> counter;
    };

    // A zero stroke makes the face a flat fill whose bounds are exactly width x height.
    juce::DrawableRectangle makeFace (float width, float height, juce::Colour colour)
    {
        juce::DrawableRectangle face;
        face.setRectangle (juce::Parallelogram<float> ({ 0.0f, 0.0f, width, height }));
        face.setFill (colour);
        face.setStrokeThickness (0.0f);
        return face;
    }

    std::unique_ptr<SvgButton> makeButton (const juce::Drawable& face, std::function<void()> onClick = {},
                                           const juce::String& text = {})
    {
        // The size test expects bounds at (10, 20) and 3 added to each dimension of the face's
        // size.
        return std::make_unique<SvgButton> ("TestButton", text, face, juce::Font (12.0f), juce::Colour (0xFF000000),
                                            14.0f, 10.0f, 20.0f, 3.0f, false, std::move (onClick));
    }

    juce::Image snapshot (juce::Component& c)
    {
        // At scale 1, image pixels match component coordinates one to one.
        return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
    }

    // A button that writes down its callbacks in the order they come.
    struct RecordingButton
    {
        RecordingButton()
        {
            // The lambdas capture this, so the object must stay where it was built for the
            // callbacks to reach its calls.
            button->onMouseEnter = [this] { calls.add ("enter"); };
            button->onMouseExit = [this] { calls.add ("exit"); };
        }

        juce::StringArray calls;
        // Members initialise in declaration order, so calls exists before this lambda capturing
        // this is stored.
        std::unique_ptr<SvgButton> button = makeButton (makeFace (87.0f, 21.0f, juce::Colours::red),
                                                        [this] { calls.add ("click"); });
    };

    // A window holding one button, with the mouse driven through its peer.
    struct ButtonWindow
    {
        // Only a reference is kept, so the button must outlive the window holder. The window is
        // 200 x 100 and is shown at (40, 40).
        explicit ButtonWindow (SvgButton& buttonToShow) : button (buttonToShow)
        {
            window.setSize (200, 100);
            window.addAndMakeVisible (button);
            desktop = std::make_unique<EditorTest::DesktopWindow> (window, juce::Point<int> (40, 40));
        }

        SvgButton& button;
        juce::Component window;
        std::unique_ptr<EditorTest::DesktopWindow> desktop;
        // Declared last, so the window is built before the mouse is attached to it.
        EditorTest::Mouse mouse { window };
    };
}

TEST (SvgButton, TakesTheSizeOfItsTransformedFacePlusTheMarginTruncated)
{
    struct Case { juce::AffineTransform transform; int width; int height; juce::Rectangle<int> spinner; };
    // Worked example for the scaled case: 87 x 1.5 + 3 = 133.5 truncates to 133, and 21 x 1.5 + 3
    // = 34.5 to 34. The spinner side is 17, at (133 - 17) / 2 = 58 and (34 - 17) / 2 = 8.5, which
    // truncates to 8. The translation in the last case moves the face but does not change its
    // size.
    const Case cases[] = {
        { {},                                                           90, 24,  { 39, 6, 12, 12 } },  // 87 x 21 + 3
        { juce::AffineTransform::scale (1.5f),                          133, 34, { 58, 8, 17, 17 } },  // 130.5 x 31.5 + 3
        { juce::AffineTransform::rotation (juce::MathConstants<float>::halfPi), 24, 90, { 6, 39, 12, 12 } },
        { juce::AffineTransform::scale (0.5f).translated (7.0f, 9.0f),  46, 13,  { 19, 3, 6, 6 } }      // 43.5 x 10.5 + 3
    };

    for (const auto& c : cases)
    {
        auto face = makeFace (87.0f, 21.0f, juce::Colours::red);
        face.setTransform (c.transform);
        const auto button = makeButton (face);

        // The position comes from makeButton's arguments and does not depend on the face's
        // transform.
        EXPECT_EQ (button->getBounds(), juce::Rectangle<int> (10, 20, c.width, c.height));
        EXPECT_EQ (button->spinner.getBounds(), c.spinner) << "a centred square of half the shorter side";
    }
}

TEST (SvgButton, DrawsItsFaceScaledToFillAndTextOnlyWhenThereIsSome)
{
    const auto face = makeFace (87.0f, 21.0f, juce::Colour (0xFF2060C0));

    auto plain = makeButton (face);
    const auto plainImage = snapshot (*plain);
    EXPECT_EQ (plainImage.getWidth(), 90);
    // An 87 x 21 face only fills pixel (1, 1) of a 90 x 24 button when it is stretched.
    EXPECT_EQ (EditorTest::pixel (plainImage, 45, 12), juce::Colour (0xFF2060C0));
    EXPECT_EQ (EditorTest::pixel (plainImage, 1, 1), juce::Colour (0xFF2060C0)) << "the face is stretched to the button";

    auto labelled = makeButton (face, {}, "WWWW");
    labelled->textColour = juce::Colour (0xFFFFFFFF);
    const auto labelledImage = snapshot (*labelled);
    bool foundText = false;
    // The face colour's brightness is 0xC0 / 255, about 0.75, below the 0.9 threshold, so only the
    // white text can pass.
    for (int x = 0; x < 90; ++x)
        foundText = foundText || EditorTest::pixel (labelledImage, x, 12).getBrightness() > 0.9f;
    EXPECT_TRUE (foundText) << "white text across the middle row";
    EXPECT_EQ (EditorTest::pixel (labelledImage, 1, 1), juce::Colour (0xFF2060C0));
}

TEST (SvgButton, RendersEachFaceOnceUntilTheFaceOrSizeChanges)
{
    auto counter = std::make_shared<int> (0);
    const CountingRectangle face ({ 0.0f, 0.0f, 87.0f, 21.0f }, juce::Colours::red, counter);
    auto button = makeButton (face);

    // Three snapshots with one paint show that the face is drawn once into a cached image and
    // reused.
    snapshot (*button);
    snapshot (*button);
    snapshot (*button);
    EXPECT_EQ (*counter, 1) << "repaints reuse the rendered face";

    // A new size has to invalidate the cached face.
    button->setSize (60, 20);
    snapshot (*button);
    EXPECT_EQ (*counter, 2) << "a new size renders again";

    // The new face is a copy that shares the counter, so its render also lands in the count.
    button->normalDrawable = face.createCopy();
    snapshot (*button);
    EXPECT_EQ (*counter, 3) << "a new face renders again";
}

TEST (SvgButton, IdleButtonsRunNoTimerAndTheSpinnerAnimatesOnlyWhileBusy)
{
    const auto face = makeFace (87.0f, 21.0f, juce::Colours::red);
    auto button = makeButton (face);

    EXPECT_FALSE (button->spinner.isVisible());
    EXPECT_FALSE (button->spinner.isAnimating());

    button->setBusy (true);
    EXPECT_TRUE (button->spinner.isVisible());
    EXPECT_TRUE (button->spinner.isAnimating());

    button->setBusy (false);
    EXPECT_FALSE (button->spinner.isVisible());
    EXPECT_FALSE (button->spinner.isAnimating());
}

TEST (SvgButton, ClickCallsBackThenRefreshesTheHoverTextWhileTheMouseStaysOver)
{
    RecordingButton recording;
    auto& button = recording.button;
    auto& calls = recording.calls;

    ButtonWindow window (*button);
    // Expected order: enter on the move, click on release, enter again after the click while the
    // pointer stays over, then exit on leave.
    window.mouse.moveTo (*button, { 20.0f, 10.0f });
    window.mouse.press();
    window.mouse.release();
    window.mouse.leave();

    EXPECT_EQ (calls.joinIntoString (","), "enter,click,enter,exit");
}

TEST (SvgButton, BusyAndDisabledButtonsIgnoreClicksAndBusyOnesIgnoreHover)
{
    RecordingButton recording;
    auto& button = recording.button;
    auto& calls = recording.calls;
    ButtonWindow window (*button);

    button->setBusy (true);
    // A busy button shows the normal cursor and records neither clicks nor hover callbacks.
    EXPECT_EQ (button->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
    window.mouse.click (*button, { 20.0f, 10.0f });
    window.mouse.leave();
    EXPECT_TRUE (calls.isEmpty()) << calls.joinIntoString (",");

    button->setBusy (false);
    EXPECT_EQ (button->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));

    // A disabled button drops the click but still reports enter and exit.
    button->setDisabled (true);
    EXPECT_EQ (button->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
    window.mouse.click (*button, { 20.0f, 10.0f });
    window.mouse.leave();
    EXPECT_EQ (calls.joinIntoString (","), "enter,exit") << "hover texts still work on a disabled button";
}

TEST (SvgButton, HoverFaceShowsWhileHighlightedButNotWhileBusy)
{
    const auto face = makeFace (87.0f, 21.0f, juce::Colour (0xFFFF0000));
    auto button = makeButton (face, {}, "Busy text");
    // The hover face is green, so pixel (2, 2) shows which face was drawn.
    button->hoverDrawable = makeFace (87.0f, 21.0f, juce::Colour (0xFF00FF00)).createCopy();
    ButtonWindow window (*button);

    EXPECT_EQ (EditorTest::pixel (snapshot (*button), 2, 2), juce::Colour (0xFFFF0000));

    window.mouse.moveTo (*button, { 20.0f, 10.0f });
    EXPECT_TRUE (button->isOver());
    EXPECT_EQ (EditorTest::pixel (snapshot (*button), 2, 2), juce::Colour (0xFF00FF00));

    button->setBusy (true);
    // The button stays busy; only the spinner's pixels are taken out of the check.
    button->spinner.setVisible (false); // keep the spinner out of the picture
    const auto busyImage = snapshot (*button);
    EXPECT_EQ (EditorTest::pixel (busyImage, 2, 2), juce::Colour (0xFFFF0000));
    // Every pixel of the middle row except the edge columns must be the normal red face: no hover
    // face and no text.
    for (int x = 1; x < busyImage.getWidth() - 1; ++x)
        ASSERT_EQ (EditorTest::pixel (busyImage, x, 12), juce::Colour (0xFFFF0000)) << "no text while busy, x " << x;
}

TEST (SvgButton, ACallbackThatDeletesTheButtonEndsTheClick)
{
    const auto face = makeFace (87.0f, 21.0f, juce::Colours::red);
    int enters = 0;
    std::unique_ptr<SvgButton> button;
    // The click callback destroys the button while it is handling the mouse event.
    button = makeButton (face, [&] { button.reset(); });
    button->onMouseEnter = [&] { ++enters; };

    juce::Component window;
    window.setSize (200, 100);
    window.addAndMakeVisible (*button);
    EditorTest::DesktopWindow desktop (window, { 40, 40 });
    EditorTest::Mouse mouse (window);

    // In window coordinates, (30, 30) lies inside the button at (10, 20), sized 90 x 24.
    mouse.moveTo ({ 30.0f, 30.0f });
    mouse.press();
    mouse.release();

    EXPECT_EQ (button, nullptr);
    // The only enter is the one from the initial move; none may follow once the button is gone.
    EXPECT_EQ (enters, 1) << "only the real mouse enter";
}

TEST (ButtonFace, BuildsTheRoundedRectangleWithOptionalOutline)
{
    const auto withoutOutline = createButtonFace (juce::Colours::red, juce::Colours::blue, nullptr, 100.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ (withoutOutline->getNumChildComponents(), 1);
    expectNear (withoutOutline->getDrawableBounds(), { 0.0f, 0.0f, 100.0f, 26.0f });

    // The frame is inset by half the 1-pixel stroke, to 0.5 and 99 x 25, so the stroke stays
    // inside the 100 x 26 face.
    const auto withOutline = createButtonFace (juce::Colours::red, juce::Colours::blue, nullptr, 100.0f, 1.0f, 0.0f, 0.0f);
    ASSERT_EQ (withOutline->getNumChildComponents(), 2);
    auto* frame = dynamic_cast<juce::DrawableRectangle*> (withOutline->getChildComponent (1));
    ASSERT_NE (frame, nullptr);
    EXPECT_EQ (frame->getRectangle().getBoundingBox(), juce::Rectangle<float> (0.5f, 0.5f, 99.0f, 25.0f));
    EXPECT_EQ (frame->getCornerSize(), juce::Point<float> (1.5f, 1.5f));
    EXPECT_EQ (frame->getStrokeFill().colour, juce::Colours::blue);
    EXPECT_FLOAT_EQ (frame->getStrokeType().getStrokeThickness(), 1.0f);

    const auto lightGrey = createLightGreyButtonFace();
    expectNear (lightGrey->getDrawableBounds(), { 0.0f, 0.0f, 211.0f, 26.0f });
    const auto image = [&]
    {
        juce::Image picture (juce::Image::ARGB, 211, 26, true);
        juce::Graphics g (picture);
        lightGrey->draw (g, 1.0f);
        return picture;
    }();
    // The centre shows the light grey fill and the top row shows the black outline.
    EXPECT_EQ (EditorTest::pixel (image, 100, 13), juce::Colour (0xFFD4D4D4));
    EXPECT_EQ (EditorTest::pixel (image, 100, 0), juce::Colour (0xFF000000));
}

TEST (ButtonFace, PlacesTheIconCentredOrOnTheTargetLine)
{
    auto icon = makeFace (10.0f, 8.0f, juce::Colours::white);

    const auto centred = createButtonFace (juce::Colours::red, {}, &icon, 100.0f, 0.0f, 0.0f, 0.0f);
    ASSERT_EQ (centred->getNumChildComponents(), 2);
    auto* centredIcon = dynamic_cast<juce::Drawable*> (centred->getChildComponent (1));
    // Centred: (100 - 10) / 2 = 45 and (26 - 8) / 2 = 9.
    expectNear (centredIcon->getDrawableBounds().transformedBy (centredIcon->getTransform()), { 45.0f, 9.0f, 10.0f, 8.0f });

    // The icon's y 2 lands on the face's y 20.
    const auto anchored = createButtonFace (juce::Colours::red, {}, &icon, 100.0f, 0.0f, 2.0f, 20.0f);
    auto* anchoredIcon = dynamic_cast<juce::Drawable*> (anchored->getChildComponent (1));
    // Anchored: 20 - 2 = 18 vertically, while x stays centred at 45.
    expectNear (anchoredIcon->getDrawableBounds().transformedBy (anchoredIcon->getTransform()), { 45.0f, 18.0f, 10.0f, 8.0f });
}

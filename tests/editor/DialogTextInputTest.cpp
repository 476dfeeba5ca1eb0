/*
 * Checks a DialogTextInput by placing two of them in one component in a desktop window and driving
 * them with simulated mouse clicks and with key presses handed to the component's peer. Each test
 * gets a fresh pair and window. A test must open an input's editor with startEditing before
 * typing, because keys go to whatever holds the keyboard focus. The first input's text callback
 * records every text it reports, so tests can check the order of changes as well as the final
 * text.
 */
#include <gtest/gtest.h>

#include "EditorTestSupport.h"
#include "editor/DialogTextInput.h"

#include <vector>

// The dialogs' text input on its own: two inputs in a window, edited with
// clicks and keys through the window's peer.
namespace
{
    // The first input starts with "Start" and records its reports; the second has no start text
    // and no callback. The counters record how often each onReturn fires.
    struct TwoInputs : juce::Component
    {
        TwoInputs()
        {
            first.setTopLeftPosition (10, 10);
            // The first input is 45 high, so it ends at y 55 and the second one lies below it.
            second.setTopLeftPosition (10, 70);
            first.onReturn = [this] { ++firstReturns; };
            second.onReturn = [this] { ++secondReturns; };
            addAndMakeVisible (first);
            addAndMakeVisible (second);
            // The inputs end at x 440, so this width leaves a strip where a click such as (445, 5)
            // lands on the container rather than on an input.
            setSize (450, 130);
        }

        void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xFF808080)); }

        std::vector<juce::String> firstTexts;
        // firstTexts is declared before first, so the vector already exists when first's
        // constructor reports "Start".
        DialogTextInput first { "Start", "First", [this] (const juce::String& text) { firstTexts.push_back (text); } };
        DialogTextInput second { {}, "Second", {} };
        int firstReturns = 0;
        int secondReturns = 0;
    };

    // Runs the message loop until the condition holds, giving up after 3000 ms.
    bool waitFor (const std::function<bool()>& condition)
    {
        return EditorTest::runMessageLoopUntil (condition, 3000);
    }

    // Dispatches queued messages until none are left, without waiting for new ones.
    void drainMessages()
    {
        while (juce::dispatchNextMessageOnSystemQueue (true)) {}
    }

    // Dark pixels count as ink: the black frame and text do, the white box does not.
    juce::Rectangle<int> darkInk (const juce::Image& image, juce::Rectangle<int> area)
    {
        return EditorTest::inkBounds (image, area, [] (juce::Colour c) { return c.getBrightness() < 0.5f; });
    }
}

class DialogTextInputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The window gives the inputs a peer, which type() needs for key delivery.
        window = std::make_unique<EditorTest::DesktopWindow> (inputs, juce::Point<int> (200, 200));
    }

    void startEditing (DialogTextInput& input)
    {
        EditorTest::Mouse mouse (inputs);
        // The point (200, 30) lies inside the box, which spans y 15 to 44 below the caption.
        mouse.click (input, { 200.0f, 30.0f });
        ASSERT_TRUE (waitFor ([&]
        {
            auto* field = input.getCurrentTextEditor();
            // The display may not hand over focus at once, so focus is requested again on each
            // poll until the open editor holds it.
            if (field != nullptr && ! field->hasKeyboardFocus (false))
                field->grabKeyboardFocus();
            return field != nullptr && field->hasKeyboardFocus (false);
        }));
    }

    void type (const juce::KeyPress& key)
    {
        // Drains messages so that text-change notices and callbacks have run by the time type()
        // returns.
        inputs.getPeer()->handleKeyPress (key);
        drainMessages();
    }

    void typeText (const juce::String& text)
    {
        for (auto c : text)
            type (juce::KeyPress ((int) c, {}, c));
    }

    // Members are destroyed in reverse order, so the window goes before the inputs it shows.
    TwoInputs inputs;
    std::unique_ptr<EditorTest::DesktopWindow> window;
};

TEST_F (DialogTextInputTest, MeasuresTheBoxUnderItsCaptionAndReportsItsFirstText)
{
    EXPECT_EQ (inputs.first.getBounds(), juce::Rectangle<int> (10, 10, 430, 45));
    EXPECT_EQ (inputs.firstTexts, (std::vector<juce::String> { "Start" }));
    EXPECT_EQ (inputs.first.currentText, "Start");
    EXPECT_EQ (inputs.first.maxLength, 500);
}

TEST_F (DialogTextInputTest, DrawsCaptionBoxAndTextInTheirPlaces)
{
    const auto image = inputs.first.createComponentSnapshot (inputs.first.getLocalBounds(), true, 1.0f);
    EditorTest::writePng (image, "dialog-text-input-1.0x.png");

    // The caption in the strip above the box, the box white inside a black
    // frame, the text left-aligned in (5, 20, 420, 20).
    EXPECT_FALSE (darkInk (image, { 0, 0, 430, 15 }).isEmpty());
    // These points lie on the frame's top, bottom, left and right edges.
    for (const auto& border : { juce::Point<int> (200, 15), { 200, 44 }, { 0, 30 }, { 429, 30 } })
        EXPECT_LT (image.getPixelAt (border.x, border.y).getBrightness(), 0.05f) << border.toString();
    EXPECT_EQ (image.getPixelAt (300, 30), juce::Colour (0xFFFFFFFF));

    const auto text = darkInk (image, { 1, 16, 428, 28 });
    ASSERT_FALSE (text.isEmpty());
    EXPECT_NEAR (text.getX(), 5, 2);
    EXPECT_NEAR (text.toFloat().getCentreY(), 30.0f, 2.0f);
    EXPECT_LT (text.getRight(), 60);
}

TEST_F (DialogTextInputTest, TheOpenEditorLiesClearOverTheBox)
{
    startEditing (inputs.first);
    inputs.first.createComponentSnapshot (inputs.first.getLocalBounds());   // a paint places the editor
    auto* field = inputs.first.getCurrentTextEditor();
    ASSERT_NE (field, nullptr);

    EXPECT_EQ (field->getBounds(), juce::Rectangle<int> (0, 18, 430, 30));
    EXPECT_EQ (field->findColour (juce::TextEditor::backgroundColourId), juce::Colour (0x00000000));
    EXPECT_EQ (field->findColour (juce::TextEditor::outlineColourId), juce::Colour (0x00000000));
    EXPECT_EQ (field->findColour (juce::TextEditor::textColourId), juce::Colour (0xFF000000));
    EXPECT_EQ (field->findColour (juce::TextEditor::highlightColourId), juce::Colour (0xFFADD8E6));
    EXPECT_EQ (field->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::IBeamCursor));
    EXPECT_TRUE (inputs.first.isCurrentlyModal (false)) << "the open editor makes the input modal";
}

TEST_F (DialogTextInputTest, ReturnMovesOnToTheNextInputAndTheLastOneCallsOnReturn)
{
    startEditing (inputs.first);
    typeText ("X");   // the open editor selects all its text: typing replaces it
    type (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_EQ (inputs.first.getText(), "X");
    EXPECT_EQ (inputs.firstReturns, 0);
    ASSERT_NE (inputs.second.getCurrentTextEditor(), nullptr) << "the next input opens";

    type (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_EQ (inputs.secondReturns, 1);
    EXPECT_EQ (inputs.second.getCurrentTextEditor(), nullptr);

    // A hidden next input is passed over.
    inputs.second.setVisible (false);
    startEditing (inputs.first);
    type (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_EQ (inputs.firstReturns, 1);
}

TEST_F (DialogTextInputTest, AClickOutsideCommitsWithoutMovingOnOrCallingOnReturn)
{
    startEditing (inputs.first);
    typeText ("!");
    EditorTest::Mouse mouse (inputs);
    // This point lies outside both inputs, so the click takes focus away from the open editor.
    mouse.click (inputs, { 445.0f, 5.0f });
    ASSERT_TRUE (waitFor ([this] { return inputs.first.getCurrentTextEditor() == nullptr; }));

    EXPECT_EQ (inputs.first.getText(), "!");
    EXPECT_EQ (inputs.second.getCurrentTextEditor(), nullptr);
    EXPECT_EQ (inputs.firstReturns, 0);
    EXPECT_EQ (inputs.firstTexts.back(), "!");
}

TEST_F (DialogTextInputTest, EscapeFallsBackToTheCommittedTextAndReportsIt)
{
    startEditing (inputs.first);
    typeText ("ab");
    // The callback reports the start text first, then the text after each keystroke.
    EXPECT_EQ (inputs.firstTexts, (std::vector<juce::String> { "Start", "a", "ab" }));

    type (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_EQ (inputs.first.getCurrentTextEditor(), nullptr);
    EXPECT_EQ (inputs.first.getText(), "Start");
    EXPECT_EQ (inputs.firstTexts.back(), "Start");
}

TEST_F (DialogTextInputTest, PointsAtItselfWhileNotBeingEdited)
{
    EditorTest::Mouse mouse (inputs);
    mouse.moveTo (inputs.first, { 100.0f, 30.0f });
    EXPECT_EQ (inputs.first.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    mouse.moveTo (inputs, { 445.0f, 5.0f });
    EXPECT_EQ (inputs.first.getMouseCursor(), juce::MouseCursor());
}

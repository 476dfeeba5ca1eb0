/*
 * Drives the editor's licence-agreement dialog through the shared dialog fixture. Each test opens
 * it with requestCopyrightDialog and then checks one of these: the text view's content and
 * read-only behaviour, scrolling, geometry and colours, or that closing it leaves the processor's
 * preset state alone. The agreement embedded in BinaryData is the reference for every content
 * comparison. So the tests hold for whatever that text is, provided it is non-empty and longer
 * than the view shows at once.
 */
#include "DialogsFixture.h"

#include "BinaryData.h"

// The licence-agreement dialog in the real editor: the embedded agreement in
// a read-only text view, and Ok.
class ODCopyrightDialogTest : public DialogsFixture
{
protected:
    // Decodes the embedded bytes as UTF-8 using their explicit size, so the expected text does not
    // depend on a terminating zero.
    static juce::String embeddedAgreement()
    {
        return juce::String::fromUTF8 (BinaryData::EULA_txt, BinaryData::EULA_txtSize);
    }

    // Keeps only scroll bars that are direct children of the view and currently visible, so a
    // count of two means both are actually shown.
    static std::vector<juce::ScrollBar*> visibleScrollBarsOf (juce::Component& view)
    {
        std::vector<juce::ScrollBar*> bars;
        for (auto* child : view.getChildren())
            if (auto* bar = dynamic_cast<juce::ScrollBar*> (child); bar != nullptr && bar->isVisible())
                bars.push_back (bar);
        return bars;
    }
};

TEST_F (ODCopyrightDialogTest, ShowsTheWholeEmbeddedAgreementReadOnly)
{
    auto& dialog = requestCopyrightDialog();
    auto& view = dialog.codeEditor;

    // An empty resource would let the content comparison pass trivially against an empty document,
    // so a non-empty agreement is required first.
    ASSERT_GT (BinaryData::EULA_txtSize, 0);
    EXPECT_EQ (dialog.document.getAllContent(), embeddedAgreement());
    EXPECT_TRUE (view.isReadOnly());
    EXPECT_EQ (view.getFirstLineOnScreen(), 0) << "a new dialog starts at the top";
    EXPECT_EQ (view.getFont().getTypefaceName(), dialog.textFont.getTypefaceName());
    EXPECT_FLOAT_EQ (view.getFont().getHeight(), 14.0f);

    // Typing into the view (it takes the keyboard focus on a click) changes nothing.
    EditorTest::Mouse mouse (dialog);
    mouse.click (view, { 60.0f, 40.0f });
    // The click alone may not hand over focus in time, so focus is requested and polled until the
    // view itself, not a child, reports holding it.
    ASSERT_TRUE (waitFor ([&] { view.grabKeyboardFocus(); return view.hasKeyboardFocus (false); }));
    typeText (dialog, "typed");
    type (dialog, juce::KeyPress (juce::KeyPress::backspaceKey));
    type (dialog, juce::KeyPress (juce::KeyPress::deleteKey));
    // Command-V adds a paste to the insertions and deletions above; whatever the clipboard holds
    // must not reach the document.
    type (dialog, juce::KeyPress ('v', juce::ModifierKeys::commandModifier, 0));
    EXPECT_EQ (dialog.document.getAllContent(), embeddedAgreement());
    // None of the keystrokes may have been taken as a request to close the dialog either.
    EXPECT_TRUE (isOpen (&dialog));

    // No caret, even with the keyboard focus and after its look-and-feel was set.
    const auto& children = view.getChildren();
    EXPECT_TRUE (std::none_of (children.begin(), children.end(),
                               [] (auto* child) { return dynamic_cast<juce::CaretComponent*> (child) != nullptr; }));
}

TEST_F (ODCopyrightDialogTest, EveryLineIsReachableByScrolling)
{
    auto& dialog = requestCopyrightDialog();
    auto& view = dialog.codeEditor;
    const int lines = dialog.document.getNumLines();
    // Unless there are more lines than fit on screen, scrolling to the end would prove nothing.
    ASSERT_GT (lines, view.getNumLinesOnScreen());

    // Both scroll bars are there, 10 pixels thick: the lines are long too.
    const auto bars = visibleScrollBarsOf (view);
    ASSERT_EQ (bars.size(), 2u);
    for (auto* bar : bars)
        EXPECT_EQ (bar->isVertical() ? bar->getWidth() : bar->getHeight(), 10);

    // Asking for an index one past the last line must leave the view showing down to the final
    // line.
    view.scrollToLine (lines);
    EXPECT_GE (view.getFirstLineOnScreen() + view.getNumLinesOnScreen(), lines);
    EXPECT_EQ (dialog.document.getAllContent(), embeddedAgreement());
}

TEST_F (ODCopyrightDialogTest, LayoutAndColours)
{
    auto& dialog = requestCopyrightDialog();
    const int h = dialog.getHeight();

    EXPECT_EQ (dialog.getWidth(), 500);
    EXPECT_EQ (dialog.codeEditor.getBounds(), juce::Rectangle<int> (35, 90, 410, 150));
    auto& ok = buttonOf (dialog, "copyrightOkButton");
    // Ok is centred along the bottom edge: 144 plus half of 211 is about 250, half the 500-pixel
    // width.
    EXPECT_EQ (ok.getBounds(), juce::Rectangle<int> (144, h - 41, 211, 26));
    EXPECT_EQ (ok.text, "Ok");

    // The title, then 40 + 15 + 160 + 15 + 36 for the frame, the spacers,
    // the text view and Ok (each with its gap of 10); no message.
    const int titleHeight = h - 266;
    EXPECT_GE (titleHeight, 20);
    EXPECT_LT (titleHeight, 40);

    const auto& view = dialog.codeEditor;
    EXPECT_EQ (view.findColour (juce::CodeEditorComponent::backgroundColourId), juce::Colour (0xFFFFFFFF));
    EXPECT_EQ (view.findColour (juce::CodeEditorComponent::highlightColourId), juce::Colour (0xFFCEC9FF));
    EXPECT_EQ (view.findColour (juce::CodeEditorComponent::defaultTextColourId), juce::Colour (0xFF000000));
    EXPECT_EQ (view.findColour (juce::ScrollBar::thumbColourId), juce::Colour (0xFF000000));
    EXPECT_EQ (view.findColour (juce::ScrollBar::backgroundColourId), juce::Colour (0x00000000));
}

TEST_F (ODCopyrightDialogTest, OkAndReturnCloseTheDialogAndTouchNothingElse)
{
    // The preset fields are seeded so that any side effect of closing on the save request, the
    // name or the state counter would show.
    processor().isSavePresetDialogRequested = false;
    processor().preset.presetName = "Kept";
    const auto counter = processor().stateChangeCounter.load();

    // The dialog is opened twice in turn, closed once by the Ok button and once by Return, with
    // identical expectations.
    for (const bool useReturn : { false, true })
    {
        SCOPED_TRACE (useReturn ? "Return" : "Ok");
        auto& dialog = requestCopyrightDialog();

        if (useReturn)
            type (dialog, juce::KeyPress (juce::KeyPress::returnKey));
        else
        {
            EditorTest::Mouse mouse (dialog);
            auto& ok = buttonOf (dialog, "copyrightOkButton");
            mouse.click (ok, ok.getLocalBounds().getCentre().toFloat());
        }

        // The request flag must already be cleared when the click or key returns; only the removal
        // of the dialog component is polled for.
        EXPECT_FALSE (processor().isCopyrightDialogRequested.load());
        ASSERT_TRUE (waitFor ([this] { return copyrightDialog() == nullptr; }));
        EXPECT_FALSE (processor().isSavePresetDialogRequested.load());
        EXPECT_EQ (processor().preset.presetName, "Kept");
        EXPECT_EQ (processor().stateChangeCounter.load(), counter);
    }
}

/*
 * Tests the section that turns the processor's two atomic request flags into modal alert windows.
 * Setting a flag opens its dialog at the section's next timer poll, and clearing it closes and
 * deletes the dialog. The tests use fixture helpers such as waitFor, openEditor and closeEditor,
 * which run the message loop. So after any flag change the tests wait for a poll instead of
 * reading the section's state at once. The dialogKinds table lets the open, close and scale tests
 * run the same steps for both dialogs.
 */
#include "DialogsFixture.h"

#include <cmath>

// The dialogs section: request flags open and close the two modal dialogs,
// requests outlive the editor, and dialogs sit over the editor at its scale.
namespace
{
    // One row per dialog. flag is a pointer to a PluginProcessor member, applied as
    // processor().*flag, and find is a plain function pointer, so the captureless lambdas in the
    // table convert to it.
    struct DialogKind
    {
        const char* name;
        std::atomic<bool> PluginProcessor::* flag;
        juce::Component* (*find) (DialogsSection&);
        const char* title;
        // Empty for the licence dialog, so the description checked below becomes "Licence
        // Agreement. " with nothing after the full stop.
        const char* message;
    };

    const DialogKind dialogKinds[] {
        { "licence agreement", &PluginProcessor::isCopyrightDialogRequested,
          [] (DialogsSection& s) -> juce::Component* { return s.getCopyrightDialog(); },
          "Licence Agreement", "" },
        { "save preset", &PluginProcessor::isSavePresetDialogRequested,
          [] (DialogsSection& s) -> juce::Component* { return s.getSavePresetDialog(); },
          "Save Preset", "Specify the name of the preset." },
    };
}

class DialogsSectionTest : public DialogsFixture
{
};

// The dialogs are desktop windows rather than children, so the section itself needs no area. Being
// the page's last child puts it in front of its siblings in JUCE's z-order.
TEST_F (DialogsSectionTest, IsAnInvisibleOnePixelChildAtTheTopOfThePage)
{
    auto& dialogs = section();
    EXPECT_EQ (dialogs.getBounds(), juce::Rectangle<int> (0, 0, 1, 1));
    EXPECT_EQ (dialogs.getNumChildComponents(), 0);
    auto* page = dialogs.getParentComponent();
    EXPECT_EQ (page->getChildComponent (page->getNumChildComponents() - 1), &dialogs) << "the last child of the page";
}

TEST_F (DialogsSectionTest, EachRequestFlagOpensItsModalDialogAndClearingItDeletesIt)
{
    for (const auto& kind : dialogKinds)
    {
        SCOPED_TRACE (kind.name);
        // Only the flag is written here; the section notices it at its own poll, which is why the
        // next line waits.
        processor().*kind.flag = true;
        ASSERT_TRUE (waitFor ([&] { return isOpen (kind.find (section())); }));

        auto* dialog = dynamic_cast<juce::AlertWindow*> (kind.find (section()));
        ASSERT_NE (dialog, nullptr);
        EXPECT_EQ (dialog->getName(), kind.title);
        EXPECT_EQ (dialog->getDescription(), juce::String (kind.title) + ". " + kind.message) << "title and message";
        EXPECT_TRUE (dialog->isOnDesktop()) << "a window of its own";
        EXPECT_TRUE (dialog->isAlwaysOnTop());
        EXPECT_FALSE (dialog->isOpaque());
        EXPECT_EQ (dialog->getWidth(), 500);
        EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), dialog);
        EXPECT_TRUE (editor().isCurrentlyBlockedByAnotherModalComponent()) << "the editor waits for the dialog";

        // A SafePointer turns null when its component is deleted, so deletion can be watched
        // without touching a freed pointer.
        const juce::Component::SafePointer<juce::Component> watch (dialog);
        processor().*kind.flag = false;
        ASSERT_TRUE (waitFor ([&] { return watch == nullptr; })) << "closed and deleted at the next poll";
        EXPECT_EQ (kind.find (section()), nullptr);
        EXPECT_FALSE (editor().isCurrentlyBlockedByAnotherModalComponent());
    }
}

TEST_F (DialogsSectionTest, BothDialogsCanBeOpenAtOnceAndCloseIndependently)
{
    // Opening the second dialog must not close the first one, and clearing one flag below must
    // leave the other dialog up.
    requestCopyrightDialog();
    requestSavePresetDialog();
    EXPECT_TRUE (isOpen (copyrightDialog()));

    processor().isCopyrightDialogRequested = false;
    ASSERT_TRUE (waitFor ([this] { return copyrightDialog() == nullptr; }));
    EXPECT_TRUE (isOpen (savePresetDialog()));
}

TEST_F (DialogsSectionTest, ARequestSetAndClearedBetweenTwoPollsOpensNothing)
{
    const auto counter = processor().stateChangeCounter.load();
    processor().isSavePresetDialogRequested = true;
    processor().isSavePresetDialogRequested = false;
    processor().stateChangeCounter = counter + 1;   // a poll that sees a change still opens nothing

    // Calling timerCallback directly gives exactly one poll after both writes, so no poll can run
    // between the set and the clear.
    section().timerCallback();
    EXPECT_EQ (savePresetDialog(), nullptr);
    EXPECT_EQ (copyrightDialog(), nullptr);
}

TEST_F (DialogsSectionTest, ADialogOpenWhenTheEditorClosesOpensAgainInTheNextEditor)
{
    auto& first = requestSavePresetDialog();
    typeName (first, "Half typed");
    EXPECT_EQ (first.presetName, "Half typed");
    const juce::Component::SafePointer<juce::Component> firstWindow (&first);

    // Deleting the editor takes its section and the dialog with it and ends the modal state, while
    // the flag stays set in the processor.
    closeEditor();
    EXPECT_EQ (firstWindow, nullptr) << "the dialog goes with the editor";
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
    EXPECT_TRUE (processor().isSavePresetDialogRequested.load()) << "the request outlives the editor";

    openEditor (1.0f);
    ASSERT_TRUE (waitFor ([this] { return isOpen (savePresetDialog()); })) << "open again at the first poll";
    // The text typed into the first window is not carried over; the reopened dialog is a new
    // window.
    EXPECT_EQ (savePresetDialog()->presetName, juce::String());
    EXPECT_EQ (nameInputOf (*savePresetDialog()).getText(), juce::String()) << "a new dialog starts with an empty name";
}

TEST_F (DialogsSectionTest, DialogsAreCentredOnTheEditorAtTheEditorsScale)
{
    for (const float scale : { 1.0f, 1.5f })
    {
        SCOPED_TRACE (scale);
        closeEditor();
        openEditor (scale);
        // With scale 1.5 the editor is (int) (742 × 1.5) = 1113 pixels wide.
        ASSERT_EQ (editor().getWidth(), (int) (742.0f * scale));

        for (const auto& kind : dialogKinds)
        {
            SCOPED_TRACE (kind.name);
            processor().*kind.flag = true;
            ASSERT_TRUE (waitFor ([&] { return isOpen (kind.find (section())); }));
            auto& dialog = *kind.find (section());

            EXPECT_FLOAT_EQ (dialog.getDesktopScaleFactor(), scale);
            const auto onScreen = dialog.getScreenBounds();
            // At scale 1.5 a dialog 500 units wide covers lround (750.0) = 750 screen pixels; the
            // centre checks allow 2 pixels for rounding.
            EXPECT_EQ (onScreen.getWidth(), (int) std::lround (500.0f * scale)) << "drawn at the editor's scale";
            EXPECT_NEAR (onScreen.getCentreX(), editor().getScreenBounds().getCentreX(), 2.0);
            EXPECT_NEAR (onScreen.getCentreY(), editor().getScreenBounds().getCentreY(), 2.0);

            processor().*kind.flag = false;
            // Each dialog is closed before the next kind is opened, so only one window is up while
            // its position is measured.
            ASSERT_TRUE (waitFor ([&] { return kind.find (section()) == nullptr; }));
        }
    }
}

TEST_F (DialogsSectionTest, EscapeClosesNeitherDialog)
{
    auto& savePreset = requestSavePresetDialog();
    type (savePreset, juce::KeyPress (juce::KeyPress::escapeKey));
    auto& licence = requestCopyrightDialog();
    type (licence, juce::KeyPress (juce::KeyPress::escapeKey));

    // The poll after Escape shows that the key neither dismissed a window nor cleared its request
    // flag.
    section().timerCallback();
    EXPECT_TRUE (isOpen (savePresetDialog()));
    EXPECT_TRUE (isOpen (copyrightDialog()));
    EXPECT_TRUE (processor().isSavePresetDialogRequested.load());
    EXPECT_TRUE (processor().isCopyrightDialogRequested.load());
}

// The section owns its dialogs. A dialog window that stops showing (a
// window manager may minimise it) ends its modal state, but must not be
// deleted behind the section's back.
TEST_F (DialogsSectionTest, ADialogThatStopsShowingStaysTheSectionsToDelete)
{
    auto& dialog = requestCopyrightDialog();
    const juce::Component::SafePointer<juce::Component> watch (&dialog);

    dialog.setVisible (false);
    EXPECT_TRUE (waitFor ([&] { return ! dialog.isCurrentlyModal (false); }));
    drainMessages();   // the modal manager's deferred clean-up
    ASSERT_NE (watch, nullptr);
    // The section still reports the same window, so clearing the flag afterwards can find that
    // window and delete it.
    EXPECT_EQ (copyrightDialog(), watch.getComponent());

    processor().isCopyrightDialogRequested = false;
    EXPECT_TRUE (waitFor ([&] { return watch == nullptr; }));
}

TEST_F (DialogsSectionTest, ASectionOutsideAnEditorStillOpensItsDialogAtTheEditorsScale)
{
    closeEditor();
    // The editor built on the next line reads this stored scale, since it is created by hand here
    // instead of through openEditor.
    EditorTest::storeScale (1.5f);
    open->editor = std::make_unique<PluginProcessorEditor> (*open->processor, EditorTest::largeDisplay);
    // The dialog goes on the desktop, so this test must hold the display lock while its window may
    // be there.
    EditorTest::DisplayLock displayLock;

    {
        // This section is built on the editor but is not placed in the editor's page. The block
        // ends its life before the editor is reset below.
        DialogsSection loose (editor());
        processor().isCopyrightDialogRequested = true;
        ASSERT_TRUE (waitFor ([&] { return isOpen (loose.getCopyrightDialog()); }));
        EXPECT_FLOAT_EQ (loose.getCopyrightDialog()->scale, 1.5f);
        EXPECT_EQ (loose.getCopyrightDialog()->getDesktopScaleFactor(), 1.5f);

        processor().isCopyrightDialogRequested = false;
        EXPECT_TRUE (waitFor ([&] { return loose.getCopyrightDialog() == nullptr; }));
    }
    open->editor.reset();
}

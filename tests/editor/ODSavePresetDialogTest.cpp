/*
 * Exercises the save-preset dialog inside the real editor through the dialog fixture: its layout,
 * the name field's keystroke handling and length limit, and what Save, Return and Cancel do. Most
 * tests seed the processor with a known name, a dirty flag and an undoable edit, and record the
 * state change counter and the user folder's files. They then drive the dialog by typing or
 * clicking, wait for it to close or show an error, and compare. A successful save must clean and
 * uniquify the name, write the file, adopt the name, clear the dirty flag and undo history, and
 * bump the counter by two. A refused one must leave all of these unchanged.
 */
#include "DialogsFixture.h"

#include "processor/UndoableStateCommand.h"

#include <vector>

// The save-preset dialog in the real editor: its layout, the name field, and
// what Save and Cancel do to the preset state and the preset folder.
class ODSavePresetDialogTest : public DialogsFixture
{
protected:
    // An undoable edit, so there is history for a save to clear (or keep).
    void makeAnEdit()
    {
        // The assert requires that disabling fade-out left something to undo; on failure it
        // returns from this helper, not from the calling test.
        editor().setFadeOutEnabled (false);
        ASSERT_TRUE (editor().undoManager.canUndo());
    }

    void clickSave (ODSavePresetDialog& dialog)
    {
        EditorTest::Mouse mouse (dialog);
        auto& save = buttonOf (dialog, "savePresetSaveButton");
        mouse.click (save, save.getLocalBounds().getCentre().toFloat());
    }

    bool dialogClosed() const
    {
        return savePresetDialog() == nullptr;
    }

    // Reads the preset file back and returns the presetName stored under InternalState/PresetTree,
    // with " *" appended if its stored dirty flag is set. A clean save therefore compares equal to
    // the bare name, and a missing or unparsable file yields "(no file)".
    juce::String savedPresetNameOnFile (const juce::String& name) const
    {
        const auto file = presets().getPresetFile (name, PresetLibrary::user);
        const auto xml = juce::XmlDocument::parse (file);
        if (xml == nullptr)
            return "(no file)";
        const auto tree = juce::ValueTree::fromXml (*xml);
        return tree.getChildWithName ("InternalState").getChildWithName ("PresetTree")["presetName"].toString()
             + (tree.getChildWithName ("InternalState").getChildWithName ("PresetTree")["isPresetDirty"] ? " *" : "");
    }
};

TEST_F (ODSavePresetDialogTest, LayoutFromTheBottomUp)
{
    auto& dialog = requestSavePresetDialog();
    const int h = dialog.getHeight();

    EXPECT_EQ (dialog.getWidth(), 500);
    // Buttons are anchored to the bottom, 41 pixels up: Cancel spans 34 to 245 and Save 255 to
    // 466, leaving a 10-pixel gap.
    EXPECT_EQ (buttonOf (dialog, "savePresetCancelButton").getBounds(), juce::Rectangle<int> (34, h - 41, 211, 26));
    EXPECT_EQ (buttonOf (dialog, "savePresetSaveButton").getBounds(), juce::Rectangle<int> (255, h - 41, 211, 26));
    // The field's bottom edge is at h - 70, 29 pixels above the buttons' top; the save error is
    // drawn in that gap.
    EXPECT_EQ (nameInputOf (dialog).getBounds(), juce::Rectangle<int> (35, h - 115, 430, 45));
    EXPECT_EQ (buttonOf (dialog, "savePresetCancelButton").text, "Cancel");
    EXPECT_EQ (buttonOf (dialog, "savePresetSaveButton").text, "Save");
    EXPECT_EQ (nameInputOf (dialog).caption, "Preset Name");

    // Title and message, then 40 + 15 + 55 + 36 + 36 for the frame and the
    // spacer, name field and two buttons (each with its gap of 10).
    const int textHeight = h - 182;
    EXPECT_GT (textHeight, 20 + 16);
    EXPECT_LT (textHeight, 20 + 3 * 16 + 16);
}

TEST_F (ODSavePresetDialogTest, TheNameFollowsEveryKeystroke)
{
    auto& dialog = requestSavePresetDialog();
    std::vector<juce::String> reported;
    auto& input = nameInputOf (dialog);
    // The dialog's own handler is kept and chained after the recorder, so logging each report does
    // not stop the text from reaching presetName.
    const auto storeInDialog = input.onTextChange;
    input.onTextChange = [&] (const juce::String& text) { reported.push_back (text); storeInDialog (text); };

    typeName (dialog, "ab");
    type (dialog, juce::KeyPress (juce::KeyPress::backspaceKey));
    // Each keystroke reports once: "a", then "ab", then "a" again after Backspace.
    EXPECT_EQ (reported, (std::vector<juce::String> { "a", "ab", "a" }));
    EXPECT_EQ (dialog.presetName, "a");

    // Escape reverts to the last committed text: empty in a fresh dialog.
    type (dialog, juce::KeyPress (juce::KeyPress::escapeKey));
    // Escape ends the edit asynchronously, so the test polls until the field's inline text editor
    // is gone.
    ASSERT_TRUE (waitFor ([&] { return input.getCurrentTextEditor() == nullptr; }));
    EXPECT_EQ (reported.back(), juce::String());
    EXPECT_EQ (dialog.presetName, juce::String());
    EXPECT_TRUE (isOpen (&dialog)) << "Escape only ends the edit";
}

TEST_F (ODSavePresetDialogTest, TheFieldTakesFiveHundredCharactersAndNoMore)
{
    auto& dialog = requestSavePresetDialog();
    startEditingName (dialog);
    auto* field = nameInputOf (dialog).getCurrentTextEditor();
    // Inserting 499 characters at once reaches the limit quickly; typing "yz" then adds "y" as the
    // 500th character and drops "z".
    field->insertTextAtCaret (juce::String::repeatedString ("x", 499));
    typeText (dialog, "yz");
    EXPECT_EQ (dialog.presetName.length(), 500);
    EXPECT_TRUE (dialog.presetName.endsWith ("xy"));
}

TEST_F (ODSavePresetDialogTest, SaveCleansTheNameMakesItUniqueAndMakesItTheCurrentPreset)
{
    struct Case
    {
        const char* typed;
        std::vector<juce::String> existingUserPresets;
        const char* savedAs;
    };

    // Each case gives what is typed, the user presets already on disk, and the name the save must
    // produce; "foo" against "Foo" shows duplicates are found regardless of letter case.
    const Case cases[] {
        { "  My/Preset?  ", {}, "MyPreset" },
        { "x <", {}, "x" },                                    // the second pass trims what the removal exposed
        { "Foo", { "Foo", "Foo 2" }, "Foo 3" },
        { "Foo 2", { "Foo 2" }, "Foo 2 2" },                   // the number goes after the whole name
        { "foo", { "Foo" }, "foo 2" },                         // letter case is ignored
        { "FOO", { "foo", "Foo 2" }, "FOO 3" },
        { "Default Preset", {}, "Default Preset" },            // only user presets count
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        // Every case starts from an empty user folder holding only its listed presets.
        presets().getFolder (PresetLibrary::user).deleteRecursively();
        for (const auto& name : c.existingUserPresets)
            addUserPreset (name);

        makeAnEdit();
        processor().preset.presetName = "Before";
        processor().preset.isPresetDirty = true;
        const auto counter = processor().stateChangeCounter.load();
        // Collects host notifications from here on; a successful save must produce exactly one
        // non-parameter change.
        EditorTest::HostNotices notices (processor());

        auto& dialog = requestSavePresetDialog();
        typeName (dialog, c.typed);
        clickSave (dialog);   // commits the edit, then saves: the edit's modal state ends before the click lands
        ASSERT_TRUE (waitFor ([this] { return dialogClosed(); }));

        EXPECT_EQ (savedPresetNameOnFile (c.savedAs), c.savedAs) << "the file carries its own name, not modified";
        EXPECT_EQ (processor().preset.presetName, c.savedAs);
        EXPECT_FALSE (processor().preset.isPresetDirty.load());
        // The serialized session state, not only the live preset field, must already carry the new
        // name as an XML attribute.
        EXPECT_TRUE (processor().serializedInternalState.contains ("presetName=\"" + juce::String (c.savedAs) + "\""));
        EXPECT_EQ (notices.nonParameterChanges, 1);
        EXPECT_FALSE (editor().undoManager.canUndo()) << "a save clears the undo history";
        EXPECT_EQ (processor().stateChangeCounter.load(), counter + 2);
        EXPECT_FALSE (processor().isSavePresetDialogRequested.load());
        // Exactly one file is added per save; existing presets are never overwritten.
        EXPECT_EQ (presets().getPresetNames (PresetLibrary::user).size(), (int) c.existingUserPresets.size() + 1);
    }
}

TEST_F (ODSavePresetDialogTest, ANameWithNothingLeftSavesNothingAndCloses)
{
    // Empty, spaces only, and only characters the cleaning removes: each leaves nothing to save.
    for (const char* typed : { "", "   ", "<>?*" })
    {
        SCOPED_TRACE (typed);
        makeAnEdit();
        processor().preset.presetName = "Before";
        const auto counter = processor().stateChangeCounter.load();
        const auto filesBefore = userPresetFileNames();

        auto& dialog = requestSavePresetDialog();
        // An empty string is not typed at all, so Return reaches a field that was never edited.
        if (*typed != 0)
            typeName (dialog, typed);
        type (dialog, juce::KeyPress (juce::KeyPress::returnKey));
        ASSERT_TRUE (waitFor ([this] { return dialogClosed(); }));

        EXPECT_EQ (processor().preset.presetName, "Before");
        EXPECT_TRUE (processor().preset.isPresetDirty.load());
        EXPECT_TRUE (editor().undoManager.canUndo());
        EXPECT_EQ (processor().stateChangeCounter.load(), counter);
        EXPECT_EQ (userPresetFileNames(), filesBefore);
    }
}

// A save that the library refuses or cannot write leaves the current preset,
// the session state and the preset folder as they were, and keeps the
// dialog open with the reason, so the user can pick another name or cancel.
TEST_F (ODSavePresetDialogTest, AFailedSaveKeepsThePresetStateAndShowsTheReason)
{
    struct Case
    {
        const char* why;
        const char* typed;
        // Prepares the disk failure after the folder is reset; a no-op for cases decided by the
        // name alone.
        std::function<void (PresetLibrary&)> breakFolder;
        const char* errorStart;
    };

    // Replaces a folder with a plain file at the same path, so anything needing it as a directory
    // fails.
    const auto replaceWithFile = [] (const juce::File& folder)
    {
        folder.deleteRecursively();
        ASSERT_TRUE (folder.replaceWithText ("not a folder"));
    };

    // "< >" empties only after the second cleaning pass. "../Secret" loses its slash, and the
    // library then rejects the remaining "..Secret", as the expected message shows.
    const Case cases[] {
        { "empty after the second cleaning", "< >", [] (PresetLibrary&) {}, "Preset name is empty" },
        { "a name the library refuses", "../Secret", [] (PresetLibrary&) {}, "Preset name is not allowed: ..Secret" },
        { "a user folder that is a file", "Good",
          [&] (PresetLibrary& library) { replaceWithFile (library.getFolder (PresetLibrary::user)); },
          "Failed to write preset file: " },
        { "a folder in the way of the preset file", "Good",
          [] (PresetLibrary& library)
          {
              // A directory named like the preset file, made non-empty so it cannot simply be
              // removed and replaced by the file.
              const auto blocker = library.getFolder (PresetLibrary::user).getChildFile ("Good" + library.getExtension());
              ASSERT_TRUE (blocker.createDirectory());
              ASSERT_TRUE (blocker.getChildFile ("inside").replaceWithText ("keeps the folder from being replaced"));
          },
          "Failed to write preset file: " },
        { "a preset root that cannot hold a user folder", "Good",
          [&] (PresetLibrary& library) { replaceWithFile (library.getRootFolder()); },
          "Cannot create preset folder: " },
        { "a name too long for a file", "", [] (PresetLibrary&) {}, "Preset name is too long." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.why);
        const auto root = presets().getRootFolder();
        // Each case rebuilds the root with just a user folder and one "Kept" preset before
        // breaking it, so the breakers work on a known layout.
        root.deleteRecursively();
        root.getChildFile ("User Presets").createDirectory();
        addUserPreset ("Kept");
        c.breakFolder (presets());
        const auto filesBefore = userPresetFileNames();

        makeAnEdit();
        processor().preset.presetName = "Rio Sunset";
        processor().preset.isPresetDirty = true;
        // The serialized state is refreshed before it is captured, so a later mismatch can only
        // come from the failed save.
        processor().refreshSerializedInternalState();
        const auto stateBefore = processor().serializedInternalState;
        const auto counter = processor().stateChangeCounter.load();
        EditorTest::HostNotices notices (processor());

        auto& dialog = requestSavePresetDialog();

        if (*c.typed != 0)
            typeName (dialog, c.typed);
        else
            enterLongName (dialog, presets().getMaxNameBytes() + 1);

        type (dialog, juce::KeyPress (juce::KeyPress::returnKey));
        // A refusal shows up as error text while the dialog stays open, so the test waits for that
        // text instead of a close.
        ASSERT_TRUE (waitFor ([&] { return dialog.getSaveError().isNotEmpty(); }));

        EXPECT_TRUE (dialog.getSaveError().startsWith (c.errorStart)) << dialog.getSaveError();
        EXPECT_TRUE (isOpen (&dialog));
        EXPECT_TRUE (processor().isSavePresetDialogRequested.load());
        EXPECT_EQ (processor().preset.presetName, "Rio Sunset");
        EXPECT_TRUE (processor().preset.isPresetDirty.load());
        EXPECT_EQ (processor().serializedInternalState, stateBefore) << "the session state never saw the new name";
        EXPECT_EQ (notices.nonParameterChanges, 0);
        EXPECT_TRUE (editor().undoManager.canUndo());
        EXPECT_EQ (processor().stateChangeCounter.load(), counter);
        EXPECT_EQ (userPresetFileNames(), filesBefore) << "nothing half-written, no temporary file left";

        // Clearing the request flag closes the still-open dialog before the next case starts.
        processor().isSavePresetDialogRequested = false;
        ASSERT_TRUE (waitFor ([this] { return dialogClosed(); }));
        root.deleteRecursively();
    }
}

TEST_F (ODSavePresetDialogTest, AfterARefusedNameAnotherNameSaves)
{
    auto& dialog = requestSavePresetDialog();
    typeName (dialog, "< >");
    type (dialog, juce::KeyPress (juce::KeyPress::returnKey));
    // "< >" cleans down to nothing, so this is the empty-name refusal, and the dialog stays open
    // for another try.
    ASSERT_TRUE (waitFor ([&] { return dialog.getSaveError() == "Preset name is empty"; }));

    // A new edit must be started because Return ended the previous one.
    startEditingName (dialog);
    typeText (dialog, "Second Try");
    type (dialog, juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (waitFor ([this] { return dialogClosed(); }));
    EXPECT_EQ (processor().preset.presetName, "Second Try");
    EXPECT_TRUE (presets().getPresetFile ("Second Try", PresetLibrary::user).existsAsFile());
}

TEST_F (ODSavePresetDialogTest, ATooLongNameIsRefusedAndTheReasonGoesWithTheFirstEdit)
{
    const int maxBytes = presets().getMaxNameBytes();
    const auto filesBefore = userPresetFileNames();

    auto& dialog = requestSavePresetDialog();
    enterLongName (dialog, maxBytes + 1);
    type (dialog, juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (waitFor ([&] { return dialog.getSaveError() == "Preset name is too long."; }));
    EXPECT_EQ (userPresetFileNames(), filesBefore);

    // Snapshots the 430 by 26 strip starting 69 pixels above the bottom, between the field and the
    // buttons, where the error text appears.
    const auto strip = [&dialog]
    {
        return dialog.createComponentSnapshot ({ 35, dialog.getHeight() - 69, 430, 26 }, true, 1.0f);
    };
    const auto shown = strip();

    startEditingName (dialog);
    nameInputOf (dialog).getCurrentTextEditor()->moveCaretToEnd();
    type (dialog, juce::KeyPress (juce::KeyPress::backspaceKey));
    // Backspace at the end removes one character, leaving a name exactly at the limit.
    EXPECT_EQ (dialog.presetName.length(), maxBytes);
    EXPECT_EQ (dialog.getSaveError(), juce::String()) << "gone with the first keystroke, before any save";
    EXPECT_TRUE (isOpen (&dialog));

    const auto cleared = strip();
    bool stripChanged = false;
    // A single differing pixel is enough to show the strip was redrawn without the error.
    for (int y = 0; y < shown.getHeight() && ! stripChanged; ++y)
        for (int x = 0; x < shown.getWidth() && ! stripChanged; ++x)
            stripChanged = shown.getPixelAt (x, y) != cleared.getPixelAt (x, y);
    EXPECT_TRUE (stripChanged) << "the text between the field and the buttons is no longer drawn";

    // One byte shorter: the longest name saves.
    type (dialog, juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (waitFor ([this] { return dialogClosed(); }));
    // The saved name is the maxBytes-long run of "n" left after the Backspace.
    EXPECT_EQ (processor().preset.presetName, juce::String::repeatedString ("n", maxBytes));
    EXPECT_TRUE (presets().getPresetFile (processor().preset.presetName, PresetLibrary::user).existsAsFile());
}

TEST_F (ODSavePresetDialogTest, TheLongestNameSavedTwiceGetsASecondNameWithinTheLimit)
{
    const int maxBytes = presets().getMaxNameBytes();
    const auto longest = juce::String::repeatedString ("n", maxBytes);
    const int filesBefore = userPresetFileNames().size();

    // The second save of the same name must stay within the limit. With maxBytes = 10, the first
    // save is ten "n"s, and the second drops two characters to append " 2", giving eight "n"s plus
    // " 2", still ten bytes.
    for (const auto& expected : { longest, longest.dropLastCharacters (2) + " 2" })
    {
        SCOPED_TRACE (expected);
        auto& dialog = requestSavePresetDialog();
        enterLongName (dialog, maxBytes);
        type (dialog, juce::KeyPress (juce::KeyPress::returnKey));
        ASSERT_TRUE (waitFor ([this] { return dialogClosed(); })) << dialog.getSaveError();

        EXPECT_EQ (processor().preset.presetName, expected);
        EXPECT_EQ (savedPresetNameOnFile (expected), expected);
    }

    // Both saves wrote separate files.
    EXPECT_EQ (userPresetFileNames().size(), filesBefore + 2);
}

TEST_F (ODSavePresetDialogTest, ReturnSavesWhetherOrNotTheNameIsBeingEdited)
{
    // While editing: the field commits and clicks Save.
    auto& editing = requestSavePresetDialog();
    typeName (editing, "Typed");
    type (editing, juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (waitFor ([this] { return dialogClosed(); }));
    EXPECT_TRUE (presets().getPresetFile ("Typed", PresetLibrary::user).existsAsFile());

    // After the edit was committed by a click elsewhere: the dialog clicks Save.
    auto& committed = requestSavePresetDialog();
    typeName (committed, "Committed");
    EditorTest::Mouse mouse (committed);
    // Clicking near the dialog's top, away from the field, commits the edit without saving.
    mouse.click (committed, { 250.0f, 10.0f });
    ASSERT_TRUE (waitFor ([&] { return nameInputOf (committed).getCurrentTextEditor() == nullptr; }));
    EXPECT_TRUE (isOpen (&committed)) << "the click only committed the name";
    type (committed, juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (waitFor ([this] { return dialogClosed(); }));
    EXPECT_TRUE (presets().getPresetFile ("Committed", PresetLibrary::user).existsAsFile());

    // Return with a modifier is not a Save.
    auto& modified = requestSavePresetDialog();
    type (modified, juce::KeyPress (juce::KeyPress::returnKey, juce::ModifierKeys::shiftModifier, 0));
    // Runs the section's timer once, so any close triggered by the key would have taken effect
    // before the check.
    section().timerCallback();
    EXPECT_TRUE (isOpen (savePresetDialog()));
}

TEST_F (ODSavePresetDialogTest, CancelOnlyClearsTheRequest)
{
    makeAnEdit();
    processor().preset.presetName = "Before";
    processor().refreshSerializedInternalState();
    const auto stateBefore = processor().serializedInternalState;
    const auto counter = processor().stateChangeCounter.load();
    const auto filesBefore = userPresetFileNames();

    auto& dialog = requestSavePresetDialog();
    typeName (dialog, "Never Saved");
    EditorTest::Mouse mouse (dialog);
    auto& cancel = buttonOf (dialog, "savePresetCancelButton");
    mouse.click (cancel, cancel.getLocalBounds().getCentre().toFloat());
    ASSERT_TRUE (waitFor ([this] { return dialogClosed(); }));

    EXPECT_FALSE (processor().isSavePresetDialogRequested.load());
    EXPECT_EQ (processor().preset.presetName, "Before");
    EXPECT_TRUE (processor().preset.isPresetDirty.load());
    // The typed name must not reach the session state, counter, undo history or files; all stay as
    // they were before the dialog opened.
    EXPECT_EQ (processor().serializedInternalState, stateBefore);
    EXPECT_EQ (processor().stateChangeCounter.load(), counter);
    EXPECT_TRUE (editor().undoManager.canUndo());
    EXPECT_EQ (userPresetFileNames(), filesBefore);
}

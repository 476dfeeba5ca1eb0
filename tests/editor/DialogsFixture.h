#pragma once

#include "EditorTestSupport.h"
#include "editor/DialogTextInput.h"
#include "editor/DialogsSection.h"
#include "editor/ODCopyrightDialog.h"
#include "editor/ODSavePresetDialog.h"
#include "editor/PluginProcessorEditor.h"
#include "editor/RealtimeScreen.h"
#include "editor/SvgButton.h"
#include "processor/PluginProcessor.h"
#include "processor/PresetLibrary.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

// A real processor with its real editor in a window on the (virtual) display,
// past the start-up splash. Dialogs are requested the way the settings menu
// requests them, by setting the processor's flag; the dialogs section's own
// 60 Hz poll does the rest. Keys and clicks go through the dialog window's
// peer, as the windowing system delivers them.
class DialogsFixture : public ::testing::Test
{
protected:
    static constexpr int waitLimitMs = 3000;

    void SetUp() override { openEditor (1.0f); }

    void TearDown() override
    {
        closeEditor();
        open.reset();   // the processor goes last, as in a host
    }

    void openEditor (float scale)
    {
        if (open == nullptr)
            open = std::make_unique<EditorTest::OpenEditor> (scale);
        else
        {
            EditorTest::storeScale (scale);
            open->editor = std::make_unique<PluginProcessorEditor> (*open->processor, EditorTest::largeDisplay);
            ASSERT_TRUE (waitFor ([this] { return editor().getPluginInterface()->getScreen()->isVisible(); }));
        }

        window = std::make_unique<EditorTest::DesktopWindow> (editor(), juce::Point<int> (300, 200));
    }

    void closeEditor()
    {
        window.reset();
        if (open != nullptr)
            open->editor.reset();
    }

    static bool waitFor (const std::function<bool()>& condition)
    {
        return EditorTest::runMessageLoopUntil (condition, waitLimitMs);
    }

    // Runs every message already waiting (posted clicks, text-change notices,
    // the modal manager's updates), without waiting for new ones.
    static void drainMessages()
    {
        while (juce::dispatchNextMessageOnSystemQueue (true)) {}
    }

    PluginProcessor& processor() const       { return *open->processor; }
    PluginProcessorEditor& editor() const    { return *open->editor; }
    PresetLibrary& presets() const           { return *editor().presetLibrary; }

    DialogsSection& section() const
    {
        auto* screen = dynamic_cast<RealtimeScreen*> (editor().getPluginInterface()->getScreen());
        if (screen == nullptr || screen->getDialogsSection() == nullptr)
            throw std::runtime_error ("no dialogs section");
        return *screen->getDialogsSection();
    }

    ODSavePresetDialog* savePresetDialog() const { return section().getSavePresetDialog(); }
    ODCopyrightDialog* copyrightDialog() const   { return section().getCopyrightDialog(); }

    static bool isOpen (juce::Component* dialog)
    {
        return dialog != nullptr && dialog->isShowing() && dialog->isCurrentlyModal (false);
    }

    ODSavePresetDialog& requestSavePresetDialog()
    {
        processor().isSavePresetDialogRequested = true;
        if (! waitFor ([this] { return isOpen (savePresetDialog()); }))
            throw std::runtime_error ("the save-preset dialog did not open");
        return *savePresetDialog();
    }

    ODCopyrightDialog& requestCopyrightDialog()
    {
        processor().isCopyrightDialogRequested = true;
        if (! waitFor ([this] { return isOpen (copyrightDialog()); }))
            throw std::runtime_error ("the licence-agreement dialog did not open");
        return *copyrightDialog();
    }

    static SvgButton& buttonOf (juce::Component& dialog, const juce::String& componentId)
    {
        auto* button = dynamic_cast<SvgButton*> (dialog.findChildWithID (componentId));
        if (button == nullptr)
            throw std::runtime_error (("no button " + componentId).toStdString());
        return *button;
    }

    static DialogTextInput& nameInputOf (ODSavePresetDialog& dialog)
    {
        auto* input = dynamic_cast<DialogTextInput*> (dialog.findChildWithID ("savePresetNameInput"));
        if (input == nullptr)
            throw std::runtime_error ("no name input");
        return *input;
    }

    // A key typed into the dialog window once the display has handed it the
    // keyboard focus; it goes wherever the focus is inside the window.
    static void type (juce::Component& dialog, const juce::KeyPress& key)
    {
        ASSERT_TRUE (waitFor ([&dialog]
        {
            if (! dialog.hasKeyboardFocus (true))
                dialog.grabKeyboardFocus();
            return dialog.hasKeyboardFocus (true);
        })) << "the dialog never got the keyboard focus";

        dialog.getPeer()->handleKeyPress (key);
        drainMessages();
    }

    static void typeText (juce::Component& dialog, const juce::String& text)
    {
        for (auto character : text)
            type (dialog, juce::KeyPress ((int) character, juce::ModifierKeys(), character));
    }

    // Opens the name field's editor with a click, as a user does.
    static void startEditingName (ODSavePresetDialog& dialog)
    {
        auto& input = nameInputOf (dialog);
        EditorTest::Mouse mouse (dialog);
        mouse.click (input, { 100.0f, 30.0f });
        ASSERT_TRUE (waitFor ([&input] { return input.getCurrentTextEditor() != nullptr; }));
        ASSERT_TRUE (waitFor ([&input]
        {
            auto* field = input.getCurrentTextEditor();
            if (field != nullptr && ! field->hasKeyboardFocus (false))
                field->grabKeyboardFocus();
            return field != nullptr && field->hasKeyboardFocus (false);
        }));
    }

    // A name of that many letters, pasted into the field, leaving the field open.
    static void enterLongName (ODSavePresetDialog& dialog, int length)
    {
        startEditingName (dialog);
        nameInputOf (dialog).getCurrentTextEditor()->insertTextAtCaret (juce::String::repeatedString ("n", length));
    }

    // Types a name into a fresh dialog's field, leaving the field open.
    static void typeName (ODSavePresetDialog& dialog, const juce::String& name)
    {
        startEditingName (dialog);
        typeText (dialog, name);
    }

    // A user preset file on disk, the way the library writes one.
    void addUserPreset (const juce::String& name) const
    {
        ASSERT_EQ (presets().savePreset (name, processor().createPluginState(), PresetLibrary::user), juce::String());
    }

    juce::StringArray userPresetFileNames() const
    {
        juce::StringArray names;
        for (const auto& file : presets().getFolder (PresetLibrary::user)
                                    .findChildFiles (juce::File::findFilesAndDirectories, true, "*"))
            names.add (file.getFileName());
        names.sort (false);
        return names;
    }

    // Taken before the first editor runs the message loop (its dialogs are
    // windows of their own, opened by its poll) and let go only after the
    // processor and every window are gone.
    EditorTest::DisplayLock displayLock;
    std::unique_ptr<EditorTest::OpenEditor> open;
    std::unique_ptr<EditorTest::DesktopWindow> window;
};

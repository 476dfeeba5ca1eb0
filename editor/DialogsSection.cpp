#include "editor/DialogsSection.h"

#include "editor/ODCopyrightDialog.h"
#include "editor/ODSavePresetDialog.h"
#include "editor/PluginProcessorEditor.h"
#include "processor/PresetLibrary.h"

#include <type_traits>

namespace
{
    constexpr int pollsPerSecond = 60;

    template <typename Value>
    bool copyIfChanged (Value& copy, Value current)
    {
        if (copy == current)
            return false;

        copy = current;
        return true;
    }
}

DialogsSection::DialogsSection (PluginProcessorEditor& editorToUse)
    : editor (editorToUse)
{
    setSize (1, 1);
    updateDialogs();
    startTimerHz (pollsPerSecond);
}

DialogsSection::~DialogsSection()
{
    stopTimer();
    closeDialog (savePresetDialog);
    closeDialog (copyrightDialog);
}

void DialogsSection::paint (juce::Graphics&) {}
void DialogsSection::resized() {}

void DialogsSection::timerCallback()
{
    auto& processor = editor.pluginProcessor;

    // Every copy is taken, whichever of them changed.
    bool changed = copyIfChanged (copyrightDialogRequested, processor.isCopyrightDialogRequested.load());
    changed = copyIfChanged (savePresetDialogRequested, processor.isSavePresetDialogRequested.load()) || changed;
    changed = copyIfChanged (lastChangeCounter, processor.stateChangeCounter.load()) || changed;

    if (changed)
        updateDialogs();
}

void DialogsSection::updateDialogs()
{
    // Brings one dialog in line with its request; true when it closed it.
    // The shown state is stored before the close, so the pass that follows
    // a close only handles the other dialog.
    const auto follow = [] (bool& shown, bool requested, auto&& show, auto&& close)
    {
        if (shown == requested)
            return false;

        shown = requested;

        if (shown)
        {
            show();
            return false;
        }

        close();
        return true;
    };

    const auto followCopyright = [&]
    {
        return follow (copyrightDialogShown, copyrightDialogRequested,
                       [this] { showCopyrightDialog(); }, [this] { closeDialog (copyrightDialog); });
    };
    const auto followSavePreset = [&]
    {
        return follow (savePresetDialogShown, savePresetDialogRequested,
                       [this] { showSavePresetDialog(); }, [this] { closeDialog (savePresetDialog); });
    };

    // After a close the update starts again from the licence agreement.
    while (followCopyright() || followSavePreset()) {}
}

template <typename Dialog>
void DialogsSection::closeDialog (std::unique_ptr<Dialog>& owner)
{
    if (owner != nullptr)
        owner->exitModalState (0);

    owner.reset();
}

template <typename Dialog, typename InstallHandlers>
void DialogsSection::presentDialog (std::unique_ptr<Dialog>& owner, const juce::String& title,
                                    const juce::String& message, InstallHandlers&& installHandlers)
{
    const juce::Component::SafePointer<DialogsSection> section (this);

    owner = std::make_unique<Dialog> (title, message, findParentComponentOfClass<juce::AudioProcessorEditor>());
    auto& dialog = *owner;

    dialog.setOpaque (false);
    installHandlers (dialog, section);
    dialog.scale = editor.scalingManager.currentScale;
    dialog.setEscapeKeyCancels (false);
    dialog.createComponents();
    dialog.createButtons();
    dialog.setAlwaysOnTop (true);
    dialog.setLookAndFeel (&dialog.lookAndFeel);

    if constexpr (std::is_same_v<Dialog, ODCopyrightDialog>)
        dialog.codeEditor.setLookAndFeel (&dialog.codeEditorLookAndFeel);

    if (auto* editorWindow = findParentComponentOfClass<juce::AudioProcessorEditor>())
        dialog.centreAroundComponent (editorWindow, dialog.getWidth(), dialog.getHeight());

    // The section owns the dialog and deletes it itself when the request
    // ends; the modal manager must never delete it as well (it would when the
    // window stopped showing, leaving the section with a dangling pointer).
    dialog.enterModalState (true, nullptr, false);
    dialog.toFront (true);
}

void DialogsSection::showCopyrightDialog()
{
    presentDialog (copyrightDialog, "Licence Agreement", {},
                   [] (ODCopyrightDialog& dialog, juce::Component::SafePointer<DialogsSection> section)
                   {
                       dialog.onOk = [section]
                       {
                           if (section != nullptr)
                               section->editor.pluginProcessor.isCopyrightDialogRequested = false;
                       };
                   });
}

void DialogsSection::showSavePresetDialog()
{
    presentDialog (savePresetDialog, "Save Preset", "Specify the name of the preset.",
                   [] (ODSavePresetDialog& dialog, juce::Component::SafePointer<DialogsSection> section)
                   {
                       dialog.onSave = [section] (const juce::String& typedName)
                       {
                           if (section != nullptr)
                               section->saveUserPreset (typedName);
                       };
                       dialog.onCancel = [section]
                       {
                           if (section != nullptr)
                               section->editor.pluginProcessor.isSavePresetDialogRequested = false;
                       };
                   });
}

void DialogsSection::saveUserPreset (const juce::String& typedName)
{
    auto& processor = editor.pluginProcessor;
    const auto firstPass = PresetLibrary::cleanPresetName (typedName);

    // Nothing typed (or only blanks and removed characters): nothing is
    // saved and the dialog closes.
    if (firstPass.isNotEmpty())
    {
        // A second pass trims blanks that the removal exposed ("x <" is "x").
        const auto base = PresetLibrary::cleanPresetName (firstPass);
        const auto finalName = base.isEmpty() ? base : editor.presetLibrary->makeUniqueUserPresetName (base);
        const auto error = writeUserPreset (finalName);

        if (error.isNotEmpty())
        {
            // The dialog stays open with the reason; the request stays on.
            if (savePresetDialog != nullptr)
                savePresetDialog->showSaveError (error);

            return;
        }
    }

    processor.isSavePresetDialogRequested = false;
}

juce::String DialogsSection::writeUserPreset (const juce::String& finalName)
{
    auto& processor = editor.pluginProcessor;
    auto& preset = processor.preset;

    // The preset file carries the new name, not marked as modified. Should
    // the library refuse the name or fail to write, the current preset stays
    // exactly as it was and the session state is not touched.
    const auto previousName = preset.presetName;
    const bool previousDirty = preset.isPresetDirty.load();

    preset.isPresetDirty = false;
    preset.presetName = finalName;

    const auto error = editor.presetLibrary->savePreset (finalName, processor.createPluginState(),
                                                         PresetLibrary::Folder::user);

    if (error.isNotEmpty())
    {
        preset.presetName = previousName;
        preset.isPresetDirty = previousDirty;
        return error;
    }

    processor.refreshSerializedInternalState();
    processor.updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withNonParameterStateChanged (true));

    editor.undoManager.clearUndoHistory();
    processor.stateChangeCounter = processor.stateChangeCounter.load() + 1;
    processor.stateChangeCounter = processor.stateChangeCounter.load() + 1;
    return {};
}

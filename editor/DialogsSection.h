#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class ODCopyrightDialog;
class ODSavePresetDialog;
class PluginProcessorEditor;

// The invisible 1 x 1 host of the editor's two modal dialogs. It polls the
// processor's request flags at 60 Hz, opens a dialog when its flag turns on
// and closes and deletes it when the flag turns off; only the dialogs' own
// buttons clear the flags. The requests live in the processor, so a dialog
// that was open when the editor closed opens again in the next editor.
class DialogsSection : public juce::Component,
                       private juce::Timer
{
public:
    explicit DialogsSection (PluginProcessorEditor&);
    ~DialogsSection() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // The poll: copies the request flags and the change counter, and opens
    // or closes dialogs when one of them changed.
    void timerCallback() override;
    void updateDialogs();

    ODCopyrightDialog* getCopyrightDialog() const noexcept    { return copyrightDialog.get(); }
    ODSavePresetDialog* getSavePresetDialog() const noexcept  { return savePresetDialog.get(); }

private:
    void showCopyrightDialog();
    void showSavePresetDialog();

    template <typename Dialog, typename InstallHandlers>
    void presentDialog (std::unique_ptr<Dialog>& owner, const juce::String& title, const juce::String& message,
                        InstallHandlers&& installHandlers);
    template <typename Dialog>
    static void closeDialog (std::unique_ptr<Dialog>& owner);

    // The save-preset dialog's Save: stores the state as a user preset under
    // the cleaned, unique name and makes it the current preset.
    void saveUserPreset (const juce::String& typedName);
    juce::String writeUserPreset (const juce::String& finalName);

    PluginProcessorEditor& editor;
    std::unique_ptr<ODCopyrightDialog> copyrightDialog;
    std::unique_ptr<ODSavePresetDialog> savePresetDialog;
    bool copyrightDialogRequested = false;
    bool savePresetDialogRequested = false;
    bool copyrightDialogShown = false;
    bool savePresetDialogShown = false;
    int lastChangeCounter = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DialogsSection)
};

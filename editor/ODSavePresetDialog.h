#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/JuceDialogCustomLookAndFeel.h"

#include <functional>
#include <memory>

class DialogTextInput;
class JuceDialogCustomLookAndFeelWhiteSpacerComponent;
class SvgButton;

// The modal "Save Preset" dialog: a name field and the Cancel and Save
// buttons. It only collects the name; what Save and Cancel do is up to its
// owner (DialogsSection), which also decides when the dialog goes away.
class ODSavePresetDialog : public juce::AlertWindow
{
public:
    static constexpr int dialogWidth = 500;

    ODSavePresetDialog (const juce::String& title, const juce::String& message, juce::Component* componentToCentreAround);
    ~ODSavePresetDialog() override;

    void createComponents();
    void createButtons();

    // A save that failed keeps the dialog open with the reason under the name field.
    void showSaveError (const juce::String& errorText);
    const juce::String& getSaveError() const noexcept { return saveError; }

    void visibilityChanged() override;
    float getDesktopScaleFactor() const override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    void paint (juce::Graphics&) override;

    JuceDialogCustomLookAndFeel lookAndFeel;
    float scale = 1.0f;
    juce::Font buttonFont;
    std::unique_ptr<juce::Drawable> saveFace;
    std::unique_ptr<juce::Drawable> saveHoverFace;
    std::unique_ptr<juce::Drawable> cancelFace;
    std::unique_ptr<juce::Drawable> cancelHoverFace;
    std::unique_ptr<SvgButton> cancelButton;
    std::unique_ptr<SvgButton> saveButton;
    juce::String cancelText { "Cancel" };
    juce::String saveText { "Save" };
    std::function<void (const juce::String&)> onSave;
    std::function<void()> onCancel;
    std::unique_ptr<DialogTextInput> nameInput;
    juce::String presetName;
    std::unique_ptr<JuceDialogCustomLookAndFeelWhiteSpacerComponent> spacer;

private:
    juce::Rectangle<int> saveErrorArea() const;

    juce::String saveError;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ODSavePresetDialog)
};

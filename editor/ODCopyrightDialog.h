#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include "editor/JuceDialogCodeEditorLookAndFeel.h"
#include "editor/JuceDialogCustomLookAndFeel.h"

#include <functional>
#include <memory>

class JuceDialogCustomLookAndFeelWhiteSpacerComponent;
class SvgButton;

// The modal "Licence Agreement" dialog: the embedded end-user licence
// agreement in a read-only, scrollable text view, and an Ok button. What Ok
// does is up to its owner (DialogsSection), which also decides when the
// dialog goes away.
class ODCopyrightDialog : public juce::AlertWindow
{
public:
    static constexpr int dialogWidth = 500;

    // JUCE's code editor makes a new caret, visible, whenever its look-and-feel
    // changes (also when a parent's does), even while it is read-only; this
    // view takes the caret away again, so a read-only view never shows one.
    class ReadOnlyTextView : public juce::CodeEditorComponent
    {
    public:
        using juce::CodeEditorComponent::CodeEditorComponent;
        void lookAndFeelChanged() override;
    };

    ODCopyrightDialog (const juce::String& title, const juce::String& message, juce::Component* componentToCentreAround);
    ~ODCopyrightDialog() override;

    void createComponents();
    void createButtons();

    void visibilityChanged() override;
    float getDesktopScaleFactor() const override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    JuceDialogCustomLookAndFeel lookAndFeel;
    JuceDialogCodeEditorLookAndFeel codeEditorLookAndFeel;
    float scale = 1.0f;
    juce::Font textFont;
    juce::Font buttonFont;
    std::unique_ptr<juce::Drawable> okFace;
    std::unique_ptr<juce::Drawable> okHoverFace;
    std::unique_ptr<SvgButton> okButton;
    juce::String okText { "Ok" };
    std::function<void()> onOk;
    juce::CodeDocument document;
    ReadOnlyTextView codeEditor;
    std::unique_ptr<JuceDialogCustomLookAndFeelWhiteSpacerComponent> topSpacer;
    std::unique_ptr<JuceDialogCustomLookAndFeelWhiteSpacerComponent> bottomSpacer;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ODCopyrightDialog)
};

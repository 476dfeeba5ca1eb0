#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/DialogInputBoxLookAndFeel.h"
#include "editor/TextInputLookAndFeelTextbox.h"

#include <functional>

// A captioned one-line text field for the dialogs: a caption strip above a
// white, black-bordered box whose text is edited in place (a click opens the
// editor). Every change of the text is reported through onTextChange while
// the user types; Return commits and moves on to the next input of the
// dialog, or calls onReturn when there is none.
class DialogTextInput : public juce::Label
{
public:
    static constexpr int defaultMaxLength = 500;

    DialogTextInput (const juce::String& initialText,
                     const juce::String& captionText,
                     std::function<void (const juce::String&)> textChangeCallback);
    ~DialogTextInput() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void inputAttemptWhenModal() override;

    std::function<void (const juce::String&)> onTextChange;

protected:
    juce::TextEditor* createEditorComponent() override;
    void textWasEdited() override;
    void textEditorTextChanged (juce::TextEditor&) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;

private:
    void reportTextIfChanged (const juce::String& newText);
    DialogTextInput* findNextUsableInput() const;

    TextInputLookAndFeelTextbox textboxLookAndFeel;
    DialogInputBoxLookAndFeel inputBoxLookAndFeel;

public:
    juce::String currentText;
    int maxLength = defaultMaxLength;
    juce::String caption;
    float captionHeight = 15.0f;
    juce::Font captionFont;
    juce::Point<float> boxSize { 430.0f, 30.0f };
    std::function<void()> onReturn;

private:
    bool isHandlingModalInputAttempt = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DialogTextInput)
};

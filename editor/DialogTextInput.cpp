/*
 * Implements a captioned label whose in-place editor reports every keystroke through onTextChange.
 * currentText holds the last reported text, so a callback fires only when the text really changed.
 * The constructor installs the input-box look and feel and sizes the component to the caption
 * strip plus the box; paint draws both and then the label text. Return, Escape and a click outside
 * the open editor all run the label's own handling first, guarded by a SafePointer, because that
 * handling may end in callbacks that delete this component.
 */
#include "editor/DialogTextInput.h"

#include "editor/FontOptions.h"

namespace
{
    const juce::Colour black { 0xFF000000 };
    const juce::Colour white { 0xFFFFFFFF };
}

DialogTextInput::DialogTextInput (const juce::String& initialText,
                                  const juce::String& captionText,
                                  std::function<void (const juce::String&)> textChangeCallback)
    : juce::Label ({}, initialText),
      onTextChange (std::move (textChangeCallback)),
      caption (captionText),
      captionFont (FontOptions (14.0f, juce::Font::plain))
{
    setLookAndFeel (&inputBoxLookAndFeel);
    // The look and feel gets its own copy of the caption height; a later change of captionHeight
    // is not passed on to it.
    inputBoxLookAndFeel.captionHeight = captionHeight;

    // With the defaults this is 430 x 45 pixels: the 15-pixel caption strip above the 30-pixel
    // box.
    setBounds (0, 0, static_cast<int> (boxSize.x), static_cast<int> (captionHeight + boxSize.y));

    // A single or double click opens the editor; losing the focus commits.
    setEditable (true, true, false);

    setColour (juce::Label::textColourId, black);
    setColour (juce::TextEditor::textColourId, black);

    // Set before any edit, so the first keystroke is compared with the initial text.
    currentText = initialText;

    // The owner learns the initial text once at construction, even though nothing has changed yet.
    if (onTextChange)
        onTextChange (currentText);
}

DialogTextInput::~DialogTextInput()
{
    // The look and feel is a member, so the label must drop its pointer to it before the member is
    // destroyed.
    setLookAndFeel (nullptr);
}

void DialogTextInput::mouseEnter (const juce::MouseEvent&)
{
    // While the editor is open it shows its own I-beam cursor, so the label's cursor is left
    // alone.
    if (getCurrentTextEditor() == nullptr)
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void DialogTextInput::mouseExit (const juce::MouseEvent&)
{
    if (getCurrentTextEditor() == nullptr)
        setMouseCursor (juce::MouseCursor());
}

void DialogTextInput::paint (juce::Graphics& g)
{
    g.setColour (black);
    g.setFont (captionFont);
    g.drawText (caption, 0, 0, static_cast<int> (boxSize.x), static_cast<int> (captionHeight),
                juce::Justification::left, true);

    g.setColour (white);
    g.fillRoundedRectangle (0.0f, captionHeight, boxSize.x, boxSize.y, 0.0f);

    g.setColour (black);
    g.drawRoundedRectangle (0.5f, captionHeight + 0.5f, boxSize.x - 1.0f, boxSize.y - 1.0f, 0.0f, 1.0f);

    setColour (juce::Label::textColourId, black);
    getLookAndFeel().drawLabel (g, *this);
}

juce::TextEditor* DialogTextInput::createEditorComponent()
{
    auto* newEditor = juce::Label::createEditorComponent();
    // An empty set of allowed characters allows every character, so only the length is limited;
    // maxLength is read each time an editor opens.
    newEditor->setInputFilter (new juce::TextEditor::LengthAndCharacterRestriction (maxLength, {}), true);
    newEditor->setMouseCursor (juce::MouseCursor::IBeamCursor);
    newEditor->setColour (juce::TextEditor::textColourId, black);
    newEditor->applyColourToAllText (black);
    newEditor->setColour (juce::TextEditor::textColourId, black);
    return newEditor;
}

void DialogTextInput::textWasEdited()
{
    setColour (juce::Label::textColourId, black);
}

void DialogTextInput::textEditorTextChanged (juce::TextEditor& openEditor)
{
    // The label's own handling would commit the edit whenever the focus had
    // moved away; here every keystroke is only reported.
    openEditor.applyColourToAllText (black);
    openEditor.setColour (juce::TextEditor::textColourId, black);

    reportTextIfChanged (openEditor.getText());
}

void DialogTextInput::reportTextIfChanged (const juce::String& newText)
{
    // Without an onTextChange, currentText is not updated either and keeps the last text reported
    // before.
    if (newText == currentText || ! onTextChange)
        return;

    currentText = newText;
    onTextChange (currentText);
}

void DialogTextInput::textEditorReturnKeyPressed (juce::TextEditor& openEditor)
{
    // The base class commits the text, which can reach listeners that delete this input; the
    // SafePointer shows whether it still exists.
    const juce::Component::SafePointer<DialogTextInput> safeThis (this);
    juce::Label::textEditorReturnKeyPressed (openEditor);

    // A Return simulated by inputAttemptWhenModal commits only.
    if (safeThis == nullptr || isHandlingModalInputAttempt)
        return;

    if (auto* next = findNextUsableInput())
    {
        next->showEditor();
        return;
    }

    if (onReturn)
    {
        // The copy keeps the callback alive even if calling it replaces onReturn or deletes this
        // input.
        auto callback = onReturn;
        callback();
    }
}

DialogTextInput* DialogTextInput::findNextUsableInput() const
{
    auto* parent = getParentComponent();

    if (parent == nullptr)
        return nullptr;

    const auto& siblings = parent->getChildren();

    // Only siblings after this one in child order are searched, with no wrap-around, so the last
    // usable input ends at onReturn.
    for (int i = parent->getIndexOfChildComponent (this) + 1; i < siblings.size(); ++i)
        if (auto* input = dynamic_cast<DialogTextInput*> (siblings[i]))
            if (input->isVisible() && input->isEnabled())
                return input;

    return nullptr;
}

void DialogTextInput::textEditorEscapeKeyPressed (juce::TextEditor& openEditor)
{
    const juce::Component::SafePointer<DialogTextInput> safeThis (this);
    juce::Label::textEditorEscapeKeyPressed (openEditor);

    // The base handler restores the label's text; when that equals the last reported text, nothing
    // is reported.
    if (safeThis == nullptr || getText() == currentText)
        return;

    // The text falls back to the last committed one: report that as well.
    currentText = getText();

    if (onTextChange)
        onTextChange (currentText);
}

void DialogTextInput::inputAttemptWhenModal()
{
    // A click outside the open editor commits the text, but neither moves on
    // to another input nor calls onReturn.
    const juce::Component::SafePointer<DialogTextInput> safeThis (this);
    isHandlingModalInputAttempt = true;

    if (auto* openEditor = getCurrentTextEditor())
    {
        // The constructor passed false for discarding on focus loss, so this normally takes the
        // Return path.
        if (doesLossOfFocusDiscardChanges())
            textEditorEscapeKeyPressed (*openEditor);
        else
            textEditorReturnKeyPressed (*openEditor);
    }

    // If committing deleted this input, its flag must not be touched.
    if (safeThis != nullptr)
        isHandlingModalInputAttempt = false;
}

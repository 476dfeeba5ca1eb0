/*
 * Provides a LookAndFeel_V4 that draws labels' text itself, inset by horizontalPadding. It
 * outlines a text editor only while that editor is enabled, focused and editable.
 */
#include "editor/TextInputLookAndFeelTextbox.h"

#include "editor/DialogInputBoxLookAndFeel.h"

TextInputLookAndFeelTextbox::TextInputLookAndFeelTextbox()
{
    setColour (juce::Label::textColourId, juce::Colour (0xFF000000));
    setColour (juce::TextEditor::textColourId, juce::Colour (0xFF000000));
}

void TextInputLookAndFeelTextbox::drawTextEditorOutline (juce::Graphics& g, int width, int height,
                                                         juce::TextEditor& editor)
{
    if (editor.isEnabled() && editor.hasKeyboardFocus (true) && ! editor.isReadOnly())
    {
        g.setColour (juce::Colour (0x80808080));
        g.drawRect (0, 0, width, height, 1);
    }
}

void TextInputLookAndFeelTextbox::drawLabel (juce::Graphics& g, juce::Label& label)
{
    // While a label is being edited it paints nothing; only the editor's colours are set.
    if (auto* editor = label.getCurrentTextEditor())
    {
        applyDialogTextEditorColours (*editor);
        return;
    }

    g.setColour (juce::Colour (0xFF000000));
    g.setFont (label.getFont());
    // reduced shrinks all four sides: with padding 5, a 100 x 20 label draws its text in 90 x 10.
    g.drawText (label.getText(),
                label.getLocalBounds().reduced (horizontalPadding),
                juce::Justification::centredLeft, true);
}

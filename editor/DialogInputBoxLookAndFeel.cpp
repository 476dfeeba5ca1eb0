/*
 * Draws a dialog's text input label in one of two ways: as plain black text under a caption strip,
 * or, while it is being edited, by laying its text editor over the box below the caption and
 * recolouring it. drawLabel is where the editor's bounds, font and colours are set, so they are
 * reapplied on every paint of the label while editing.
 */
#include "editor/DialogInputBoxLookAndFeel.h"

#include "editor/FontOptions.h"

namespace
{
    const juce::Colour black { 0xFF000000 };
    const juce::Colour transparent { 0x00000000 };
    const juce::Colour selectionBlue { 0xFFADD8E6 };

    // The editor sits a little below the caption, inside the bordered box.
    constexpr float editorOffsetBelowCaption = 3.75f;
}

void applyDialogTextEditorColours (juce::TextEditor& editor)
{
    // The text already in the editor is recoloured as well as the colour set for new text, because
    // setting textColourId alone leaves text typed earlier in its old colour.
    editor.applyColourToAllText (black);
    editor.setColour (juce::TextEditor::textColourId, black);
    editor.setColour (juce::TextEditor::backgroundColourId, transparent);
    editor.setColour (juce::TextEditor::outlineColourId, transparent);
    editor.setColour (juce::TextEditor::textColourId, black);
    editor.setColour (juce::TextEditor::highlightedTextColourId, black);
    editor.setColour (juce::TextEditor::highlightColourId, selectionBlue);
}

DialogInputBoxLookAndFeel::DialogInputBoxLookAndFeel()
    : font (FontOptions (14.0f, juce::Font::plain))
{
    setColour (juce::Label::textColourId, black);
    setColour (juce::TextEditor::textColourId, black);
}

void DialogInputBoxLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor&)
{
    // The box border belongs to the input itself.
    g.setColour (transparent);
    // A zero-thickness rectangle in a clear colour draws nothing, so the editor keeps no outline
    // of its own.
    g.drawRect (0, 0, width, height, 0);
}

void DialogInputBoxLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    g.setColour (black);
    g.setFont (font.withHeight (14.0f));

    if (auto* editor = label.getCurrentTextEditor())
    {
        // The editor starts captionHeight plus 3.75 px down, truncated: a caption of 20 gives y
        // 23.
        editor->setBounds (0,
                           static_cast<int> (captionHeight + editorOffsetBelowCaption),
                           label.getWidth(),
                           static_cast<int> ((float) label.getHeight() - captionHeight));

        // Applying a font repaints the editor, which repaints this label: only
        // apply it when it differs, or editing would redraw without end.
        const auto editorFont = font.withHeight (14.0f);

        if (editor->getFont() != editorFont)
            editor->applyFontToAllText (editorFont);

        applyDialogTextEditorColours (*editor);
        return;
    }

    const int p = horizontalPadding;
    // The caption height is capped at the label height, and both sizes floor at zero. With padding
    // 5 and a caption of 20, a 60 px tall label draws its text at y 25 with a height of 30.
    const int c = juce::jmin (label.getHeight(), static_cast<int> (captionHeight));
    g.drawText (label.getText(),
                p, c + p,
                juce::jmax (0, label.getWidth() - 2 * p),
                juce::jmax (0, label.getHeight() - (c + 2 * p)),
                juce::Justification::centredLeft, true);
}

juce::Font DialogInputBoxLookAndFeel::getLabelFont (juce::Label&)
{
    return font.withHeight (14.0f);
}

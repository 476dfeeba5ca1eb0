#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The look of a DialogTextInput: its text in black below the caption strip,
// and, while it is being edited, its text editor laid over the white box
// with no background or outline of its own.
class DialogInputBoxLookAndFeel : public juce::LookAndFeel_V4
{
public:
    DialogInputBoxLookAndFeel();

    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawLabel (juce::Graphics&, juce::Label&) override;
    juce::Font getLabelFont (juce::Label&) override;

    int horizontalPadding = 5;
    float captionHeight = 0.0f;   // the owning input copies its own caption height here

private:
    juce::Font font;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DialogInputBoxLookAndFeel)
};

// Black text on a clear background with a light-blue selection: the colours
// of a dialog's text editor while it is open. Recolours the text already in it.
void applyDialogTextEditorColours (juce::TextEditor&);

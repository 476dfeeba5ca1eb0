#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The look of a padded text box: black text inset on all sides, and a grey
// outline around its editor while that has the keyboard focus.
class TextInputLookAndFeelTextbox : public juce::LookAndFeel_V4
{
public:
    TextInputLookAndFeelTextbox();

    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawLabel (juce::Graphics&, juce::Label&) override;

    int horizontalPadding = 5;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TextInputLookAndFeelTextbox)
};

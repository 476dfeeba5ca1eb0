#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The colours of the licence agreement's read-only text view: black text, a
// lilac selection, and thin black scroll bar thumbs on a clear track.
class JuceDialogCodeEditorLookAndFeel : public juce::LookAndFeel_V4
{
public:
    JuceDialogCodeEditorLookAndFeel();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JuceDialogCodeEditorLookAndFeel)
};

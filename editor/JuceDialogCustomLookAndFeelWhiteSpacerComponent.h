#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// An invisible 5 x 5 filler among a dialog's custom components: the dialog
// window counts its height when it works out its own height.
class JuceDialogCustomLookAndFeelWhiteSpacerComponent : public juce::Component
{
public:
    static constexpr int side = 5;

    JuceDialogCustomLookAndFeelWhiteSpacerComponent();

    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JuceDialogCustomLookAndFeelWhiteSpacerComponent)
};

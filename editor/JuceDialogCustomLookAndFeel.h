#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The look of both dialog windows: a plain white box with black text, the
// title at 20 and the message at 16 in the default sans-serif font.
class JuceDialogCustomLookAndFeel : public juce::LookAndFeel_V4
{
public:
    JuceDialogCustomLookAndFeel();

    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea,
                       juce::TextLayout&) override;
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;

private:
    juce::Font titleFont;
    juce::Font messageFont;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JuceDialogCustomLookAndFeel)
};

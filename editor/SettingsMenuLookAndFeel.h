#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// JUCE's default look with the settings menu's dark pop-up colours.
class SettingsMenuLookAndFeel : public juce::LookAndFeel_V4
{
public:
    SettingsMenuLookAndFeel();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsMenuLookAndFeel)
};

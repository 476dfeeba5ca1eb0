/*
 * Sets the five PopupMenu colour IDs once, in the constructor. Everything else keeps
 * LookAndFeel_V4's default look.
 */
#include "editor/SettingsMenuLookAndFeel.h"

SettingsMenuLookAndFeel::SettingsMenuLookAndFeel()
{
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xFF292A2D));
    setColour (juce::PopupMenu::textColourId, juce::Colour (0xFFFFFFFF));
    setColour (juce::PopupMenu::headerTextColourId, juce::Colour (0xFF555555));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xFF4B4C4F));
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (0xFFFFFFFF));
}

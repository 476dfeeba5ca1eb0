/*
 * Sets only colours on a LookAndFeel_V4; the text view using this look reads them through
 * findColour.
 */
#include "editor/JuceDialogCodeEditorLookAndFeel.h"

#include <juce_gui_extra/juce_gui_extra.h>

JuceDialogCodeEditorLookAndFeel::JuceDialogCodeEditorLookAndFeel()
{
    setColour (juce::CodeEditorComponent::highlightColourId, juce::Colour::fromString ("FFCEC9FF"));
    setColour (juce::CodeEditorComponent::defaultTextColourId, juce::Colour (0xFF000000));
    setColour (juce::ScrollBar::thumbColourId, juce::Colour (0xFF000000));
    setColour (juce::ScrollBar::backgroundColourId, juce::Colour (0x00000000));
}

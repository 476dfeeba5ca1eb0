/*
 * Sizes itself square in the constructor; its paint draws nothing, so it only takes up room.
 */
#include "editor/JuceDialogCustomLookAndFeelWhiteSpacerComponent.h"

JuceDialogCustomLookAndFeelWhiteSpacerComponent::JuceDialogCustomLookAndFeelWhiteSpacerComponent()
{
    setSize (side, side);
}

void JuceDialogCustomLookAndFeelWhiteSpacerComponent::paint (juce::Graphics&)
{
}

/*
 * Sets alert and button colours in the constructor and overrides the alert drawing: a rounded box
 * inset by one pixel, text at a fixed top, and the stored plain fonts at fixed heights.
 */
#include "editor/JuceDialogCustomLookAndFeel.h"

#include "editor/FontOptions.h"

namespace
{
    constexpr float boxCornerSize = 3.0f;
    constexpr float boxOutlineThickness = 2.0f;
    constexpr int textTop = 30;
}

JuceDialogCustomLookAndFeel::JuceDialogCustomLookAndFeel()
    : titleFont (FontOptions (14.0f, juce::Font::plain)),
      messageFont (FontOptions (14.0f, juce::Font::plain))
{
    setColour (juce::AlertWindow::backgroundColourId, juce::Colour (0xFFFFFFFF));
    setColour (juce::AlertWindow::textColourId, juce::Colour (0xFF000000));
    setColour (juce::AlertWindow::outlineColourId, juce::Colour (0xFFFFFFFF));
    setColour (juce::TextButton::buttonColourId, juce::Colour (0xFF000000));
    setColour (juce::TextButton::textColourOnId, juce::Colour (0xFFFFFFFF));
    setColour (juce::TextButton::textColourOffId, juce::Colour (0xFFFFFFFF));
}

void JuceDialogCustomLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& window,
                                                const juce::Rectangle<int>&, juce::TextLayout& textLayout)
{
    const auto bounds = window.getLocalBounds().toFloat();
    // Inset by 1 pixel so the 2-pixel outline is not cut at the window's edge; jmax keeps a window
    // under 2 pixels from giving negative sizes.
    const juce::Rectangle<float> box (1.0f, 1.0f,
                                      juce::jmax (bounds.getWidth() - 2.0f, 0.0f),
                                      juce::jmax (bounds.getHeight() - 2.0f, 0.0f));

    g.setColour (window.findColour (juce::AlertWindow::backgroundColourId));
    g.fillRoundedRectangle (box, boxCornerSize);

    g.setColour (window.findColour (juce::AlertWindow::outlineColourId));
    g.drawRoundedRectangle (box, boxCornerSize, boxOutlineThickness);

    // The alert window's own text area is ignored: title and message always
    // start 30 pixels down, above the dialog's own controls.
    g.setColour (window.findColour (juce::AlertWindow::textColourId));
    // The qualified call uses LookAndFeel_V2's own value, bypassing any override; a 300-high
    // window gives a 298 box and, with a button height of 28, a 250-pixel text area.
    const auto buttonHeight = juce::LookAndFeel_V2::getAlertWindowButtonHeight();
    textLayout.draw (g, juce::Rectangle<int> (1, textTop,
                                              static_cast<int> (box.getWidth()),
                                              static_cast<int> (box.getHeight() - (float) buttonHeight - 20.0f))
                            .toFloat());
}

juce::Font JuceDialogCustomLookAndFeel::getAlertWindowTitleFont()
{
    // withHeight returns a copy, so titleFont itself keeps its height.
    return titleFont.withHeight (20.0f);
}

juce::Font JuceDialogCustomLookAndFeel::getAlertWindowMessageFont()
{
    return messageFont.withHeight (16.0f);
}

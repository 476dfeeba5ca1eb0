/*
 * Animates the look-and-feel's wait spinner by repainting 50 times a second. The timer starts when
 * the spinner is shown and stops when it is hidden or destroyed.
 */
#include "editor/SvgButtonSpinner.h"

namespace
{
    constexpr int spinnerFramesPerSecond = 50;
}

SvgButtonSpinner::SvgButtonSpinner() = default;

SvgButtonSpinner::~SvgButtonSpinner()
{
    stopTimer();
}

void SvgButtonSpinner::paint (juce::Graphics& g)
{
    getLookAndFeel().drawSpinningWaitAnimation (g, colour, 0, 0, getWidth(), getHeight());
}

void SvgButtonSpinner::visibilityChanged()
{
    if (isVisible())
        startTimerHz (spinnerFramesPerSecond);
    else
        stopTimer();
}

void SvgButtonSpinner::timerCallback()
{
    repaint();
}

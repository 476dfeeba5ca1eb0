#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The busy indicator of an SvgButton: the look-and-feel's spinning-wait
// animation. It animates only while it is showing, so an idle button costs
// no timer and no repaints.
class SvgButtonSpinner : public juce::Component,
                         private juce::Timer
{
public:
    SvgButtonSpinner();
    ~SvgButtonSpinner() override;

    void paint (juce::Graphics&) override;
    void visibilityChanged() override;

    bool isAnimating() const noexcept { return isTimerRunning(); }

    juce::Colour colour { 0xFFFFFFFF };

private:
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SvgButtonSpinner)
};

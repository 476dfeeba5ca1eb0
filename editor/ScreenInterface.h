#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A page of the editor. A page builds itself through the two construction
// hooks, in this order, and redraws itself after a model change.
class ScreenInterface : public juce::Component
{
public:
    ~ScreenInterface() override = default;

    void paint (juce::Graphics&) override = 0;
    void resized() override = 0;

    virtual void createComponents() = 0;
    virtual void createButtons() = 0;
    virtual void refresh() = 0;
};

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class PluginProcessorEditor;

// The bottom layer of the main page: black, the background artwork flush
// with the bottom-left corner and a faint picture in the centre. It is drawn
// through the component image cache, so repaints of the sections above it
// do not redraw the artwork.
class BackgroundSection : public juce::Component,
                          private juce::Timer
{
public:
    explicit BackgroundSection (PluginProcessorEditor&);
    ~BackgroundSection() override;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void timerCallback() override;

    PluginProcessorEditor& editor;
    std::unique_ptr<juce::Drawable> backgroundDrawable;
    std::unique_ptr<juce::Drawable> centreDrawable;
    int lastChangeCounter = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BackgroundSection)
};

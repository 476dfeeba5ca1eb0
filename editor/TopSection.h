#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class PluginProcessorEditor;
class SvgButton;

// The bar across the top of the main page: logo, the preset name between the
// previous/next arrows, and at the right the fade-out, mode and trigger/cancel
// buttons. It polls the processor at 60 Hz and follows it; the buttons' visibility
// is settled whenever a poll sees a change or the bar is laid out, so it never
// waits for a paint.
class TopSection : public juce::Component,
                   private juce::Timer
{
public:
    static constexpr int barHeight = 31;

    explicit TopSection (PluginProcessorEditor&);
    ~TopSection() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // The poll: copies the processor's values and repaints when one changed.
    void syncWithProcessor();

private:
    void timerCallback() override;

    void createHaltdriftButtons();
    void createPresetSelectorButtons();
    using Action = void (TopSection::*)();
    std::unique_ptr<SvgButton> makeButton (const juce::String& name,
                                           const juce::String& componentId,
                                           const juce::Drawable* picture,
                                           Action clickAction,
                                           const juce::String& hint);

    // Click actions of the nine buttons.
    void startRun();
    void cancelRun();
    void selectSpinupMode();
    void selectHaltdriftMode();
    void disableFade();
    void enableFade();
    void loadPreviousPreset();
    void loadNextPreset();

    void stepPreset (int direction);
    void updateButtonVisibility();
    juce::Rectangle<int> presetNameArea() const;

    PluginProcessorEditor& editor;
    juce::Font font;
    juce::Font presetNameFont;   // `font` at 13 with a little extra kerning, made once

    std::unique_ptr<juce::Drawable> logoDrawable, haltdriftDrawable, cancelDrawable,
        spinupDrawable, modeSpinupDrawable, modeHaltdriftDrawable, fadeDrawable,
        noFadeDrawable, arrowLeftDrawable, arrowRightDrawable;

    std::unique_ptr<SvgButton> haltdriftButton, cancelButton, spinupButton,
        modeSpinupButton, modeHaltdriftButton, fadeButton, noFadeButton,
        presetLeftButton, presetRightButton;

    bool isTriggered = false;
    int mode = 1;
    bool hideTriggerButtons = false;
    int lastChangeCounter = 0;
    bool fadeOutEnabled = false;
    bool presetModified = false;
    juce::String shownPresetName { "Unknown Preset" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TopSection)
};

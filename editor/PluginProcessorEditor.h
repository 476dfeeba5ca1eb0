#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "editor/XEventQueueDrain.h"
#include "processor/PluginProcessor.h"
#include "processor/ScalingManager.h"

#include <functional>
#include <memory>
#include <vector>

class PluginInterface;
class PresetLibrary;

// The editor window of one effect instance. It owns what lives only as long
// as the window (scale state, undo history, preset library, the component
// tree under PluginInterface) and offers the operations that several
// sections share. Every component is laid out for 742 x 446; the scale (1.0
// or 1.5) is applied as a transform by PluginInterface.
class PluginProcessorEditor : public juce::AudioProcessorEditor,
                              private juce::Timer
{
public:
    static constexpr int baseWidth = 742;
    static constexpr int baseHeight = 446;

    // Where the displays come from: JUCE's desktop by default; tests pass
    // displays of their own.
    using DisplaySource = std::function<std::vector<juce::Displays::Display>()>;

    explicit PluginProcessorEditor (PluginProcessor&, DisplaySource displaySource = {});
    ~PluginProcessorEditor() override;

    void parentHierarchyChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    // The scale rule: the saved scale when it is above 1 and fits the
    // display, else 1; resizes the window to match.
    void applyStoredScale();
    bool scaleFitsDisplay (float scale) const;

    // Writes the run time for a curve end point (in percent) into infoText.
    void showSpinDurationInfo (float endPointPercent);

    // Undoable edits; each one adds one undo step, even when nothing changes.
    void setSpinMode (int mode);
    void setFadeOutEnabled (bool enabled);

    // Loads a preset by name (user folder first, then the factory folder);
    // the host parameters stay as they are.
    void loadPreset (const juce::String& presetName);

    bool hasFoundScreenForScale() const noexcept { return initialScaleApplied; }
    PluginInterface* getPluginInterface() const noexcept { return pluginInterface.get(); }

    PluginProcessor& pluginProcessor;
    ScalingManager scalingManager;

private:
    bool initialScaleApplied = false;
    std::unique_ptr<PluginInterface> pluginInterface;

public:
    juce::UndoManager undoManager;
    std::unique_ptr<PresetLibrary> presetLibrary;
    juce::String infoText;

private:
    // Runs the delayed scale step once the editor has been placed.
    void timerCallback() override;
    void runDelayedScaleStep();
    float chooseScale() const;
    void finishUndoableEdit();
    std::vector<juce::Displays::Display> getDisplays() const;

    DisplaySource displaySource;

    // Keeps a close or a key from waiting in Xlib's queue while the window is open.
    juce::SharedResourcePointer<XEventQueueDrain> xEventQueueDrain;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginProcessorEditor)
};

/*
 * Declares the editor's main page: a ScreenInterface that also takes file drags and key presses
 * and polls on a private timer. It owns its sections through unique_ptrs and hands out raw
 * pointers to three of them.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/ScreenInterface.h"

#include <memory>

class BackgroundSection;
class CurveComponent;
class DialogsSection;
class PluginProcessorEditor;
class SettingsManager;
class TopSection;

// The main page above the information bar: background, top bar, curve
// editor and the host of the modal dialogs. It repaints when the model
// changes and handles the undo and redo keys.
class RealtimeScreen : public ScreenInterface,
                       private juce::Timer,
                       public juce::FileDragAndDropTarget,
                       public juce::KeyListener
{
public:
    // These are the page's fixed size and the top bar's height, in editor pixels.
    static constexpr int pageWidth = 742;
    static constexpr int pageHeight = 417;
    static constexpr int topBarHeight = 31;

    // The editor is held by reference, so the screen must never outlive it.
    explicit RealtimeScreen (PluginProcessorEditor&);
    ~RealtimeScreen() override;

    void mouseMove (const juce::MouseEvent&) override;
    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void createComponents() override;
    void createButtons() override;
    void refresh() override;

    void filesDropped (const juce::StringArray& files, int x, int y) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    bool isInterestedInFileDrag (const juce::StringArray& files) override;

    using juce::Component::keyPressed;
    // The using declaration above keeps Component's one-argument keyPressed visible, which this
    // two-argument KeyListener override would otherwise hide.
    bool keyPressed (const juce::KeyPress&, juce::Component* originatingComponent) override;

    // The screen keeps ownership; callers must not delete or keep these pointers past the screen's
    // life.
    BackgroundSection* getBackgroundSection() const noexcept { return backgroundSection.get(); }
    CurveComponent* getCurveComponent() const noexcept { return curveComponent.get(); }
    DialogsSection* getDialogsSection() const noexcept { return dialogsSection.get(); }

private:
    void timerCallback() override;
    void undoOrRedo (bool undo);
    juce::Rectangle<int> curveArea() const;

    // Members are destroyed in reverse order, so backgroundSection goes first and settingsManager
    // last; reordering these lines changes which section outlives which.
    PluginProcessorEditor& editor;
    std::unique_ptr<SettingsManager> settingsManager;
    std::unique_ptr<CurveComponent> curveComponent;
    std::unique_ptr<DialogsSection> dialogsSection;
    std::unique_ptr<TopSection> topSection;
    std::unique_ptr<BackgroundSection> backgroundSection;
    int lastChangeCounter = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RealtimeScreen)
};

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/SettingsMenuLookAndFeel.h"

class PluginProcessorEditor;

// The pop-up menu behind the information bar's logo: licence agreement,
// manual, fade-out, presets and the editor's size. The menu is built anew on
// every click from the state of that moment. This component is never shown:
// it holds the menu's look-and-feel, and the items reach the editor through a
// safe pointer to it, so an item chosen after the editor closed does nothing.
class SettingsMenu : public juce::Component
{
public:
    explicit SettingsMenu (PluginProcessorEditor&);
    ~SettingsMenu() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::PopupMenu buildPopupMenu();

    // Opens the manual's web address in the user's browser; nothing happens
    // when the address makes no URL.
    static void openManual();

private:
    void addFadeOutItem (juce::PopupMenu&);
    juce::PopupMenu buildLoadPresetMenu();
    void addScaleItem (juce::PopupMenu&);

    // An item action that runs only while this menu's owner still exists.
    std::function<void()> whileAlive (std::function<void (SettingsMenu&)> action);

    void changeScale (float scale);
    static void showPresetFolder();

    PluginProcessorEditor& editor;
    SettingsMenuLookAndFeel lookAndFeel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsMenu)
};

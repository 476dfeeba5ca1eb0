/*
 * Builds the settings pop-up anew on each call to buildPopupMenu. It adds fixed items, a fade-out
 * toggle only in SpinMode::Down, a Load Preset submenu listed from the preset library at that
 * moment, and a scale toggle. Every item action is wrapped by whileAlive, so it runs only while
 * this component exists. The actions either raise request flags on the processor or call editor
 * methods.
 */
#include "editor/SettingsMenu.h"

#include "editor/ExternalLauncher.h"
#include "editor/PluginProcessorEditor.h"
#include "processor/HiddenText.h"
#include "processor/Model.h"
#include "processor/PresetLibrary.h"

namespace
{
    // These are the two scales the toggle switches between. addScaleItem compares the stored scale
    // to normalScale exactly, so any other stored value offers scale-down.
    constexpr float largeScale = 1.5f;
    constexpr float normalScale = 1.0f;
}

SettingsMenu::SettingsMenu (PluginProcessorEditor& owner)
    : editor (owner)
{
}

SettingsMenu::~SettingsMenu() = default;

void SettingsMenu::paint (juce::Graphics&)
{
}

void SettingsMenu::resized()
{
}

std::function<void()> SettingsMenu::whileAlive (std::function<void (SettingsMenu&)> action)
{
    // The action is moved into the closure with a SafePointer to this. If the menu component is
    // deleted before the item fires, the pointer reads null and the action is skipped.
    return [safeThis = juce::Component::SafePointer<SettingsMenu> (this), action = std::move (action)]
    {
        if (safeThis != nullptr)
            action (*safeThis);
    };
}

juce::PopupMenu SettingsMenu::buildPopupMenu()
{
    juce::PopupMenu menu;
    // The menu keeps a pointer to the member lookAndFeel, which lives only as long as this
    // component.
    menu.setLookAndFeel (&lookAndFeel);

    menu.addItem ("View Licence Agreement", whileAlive ([] (SettingsMenu& m)
    {
        // This only raises the processor's request flag; no dialog is opened here.
        m.editor.pluginProcessor.isCopyrightDialogRequested = true;
    }));
    menu.addItem ("View Manual", whileAlive ([] (SettingsMenu&) { openManual(); }));
    menu.addSeparator();

    addFadeOutItem (menu);

    // The submenu itself is always enabled; buildLoadPresetMenu greys out only an empty inner
    // list.
    menu.addSubMenu ("Load Preset", buildLoadPresetMenu(), true);
    menu.addItem ("Save Preset", whileAlive ([] (SettingsMenu& m)
    {
        m.editor.pluginProcessor.isSavePresetDialogRequested = true;
    }));
    menu.addItem ("View Preset Folder", whileAlive ([] (SettingsMenu&) { showPresetFolder(); }));
    menu.addSeparator();

    addScaleItem (menu);
    return menu;
}

void SettingsMenu::addFadeOutItem (juce::PopupMenu& menu)
{
    auto& processor = editor.pluginProcessor;

    // Fading applies to a haltdrift only; a spin-up always blends into the live signal.
    if (juce::roundToInt (processor.spinModeParameter->get()) != static_cast<int> (SpinMode::Down))
        return;

    // The label and the captured value are fixed when the menu is built. With fade-out on, the
    // item reads Disable and passes false.
    const bool fadeOutOn = processor.fadeout.shouldFadeOut.load();
    menu.addItem (fadeOutOn ? "Disable Fade-out" : "Enable Fade-out",
                  whileAlive ([enable = ! fadeOutOn] (SettingsMenu& m) { m.editor.setFadeOutEnabled (enable); }));
    menu.addSeparator();
}

juce::PopupMenu SettingsMenu::buildLoadPresetMenu()
{
    // Each name is copied into its own item's closure, so a chosen item loads that name even if
    // the list on disk changed since.
    auto presetsMenu = [this] (const juce::StringArray& names)
    {
        juce::PopupMenu presets;
        for (const auto& name : names)
            presets.addItem (name, whileAlive ([name] (SettingsMenu& m) { m.editor.loadPreset (name); }));
        return presets;
    };

    // presetLibrary must be non-null whenever the menu is built.
    const auto& library = *editor.presetLibrary;
    const auto factory = presetsMenu (library.getDefaultPresetNames());
    const auto user = presetsMenu (library.getPresetNames (PresetLibrary::user));

    juce::PopupMenu loadMenu;
    // An empty list still adds its submenu, disabled; for example, zero user presets gives a
    // greyed User Presets entry.
    loadMenu.addSubMenu ("Default Presets", factory, factory.getNumItems() > 0);
    loadMenu.addSubMenu ("User Presets", user, user.getNumItems() > 0);
    return loadMenu;
}

void SettingsMenu::addScaleItem (juce::PopupMenu& menu)
{
    // The scale-up item is enabled only if scaleFitsDisplay(1.5) reports that the larger window
    // fits.
    if (editor.scalingManager.currentScale == normalScale)
        menu.addItem ("Scale-up Plugin Dimensions", editor.scaleFitsDisplay (largeScale), false,
                      whileAlive ([] (SettingsMenu& m) { m.changeScale (largeScale); }));
    else
        menu.addItem ("Scale-down Plugin Dimensions",
                      whileAlive ([] (SettingsMenu& m) { m.changeScale (normalScale); }));
}

void SettingsMenu::changeScale (float scale)
{
    // The stored scale is what the user chose; the window takes it only when it fits.
    editor.scalingManager.setScale (scale);
    editor.applyStoredScale();
}

void SettingsMenu::openManual()
{
    const juce::URL manual (HiddenTexts::manualAddress());
    const auto address = manual.toString (true);

    // An address that comes out empty is not launched.
    if (address.isNotEmpty())
        ExternalLauncher::openAddress (address);
}

void SettingsMenu::showPresetFolder()
{
    const juce::File folder (getPresetRootFolder().getFullPathName());

    // A missing folder is neither created nor opened.
    if (folder.exists())
        ExternalLauncher::openFolder (folder);
}

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class AdComponent;
class Infobar;
class PluginProcessorEditor;
class ScreenInterface;
class SplashComponent;

// The root of the editor's component tree. It scales the whole tree to the
// editor's scale and decides what is visible: the main page with the
// information bar, or the splash overlay (with the advertisement panel on it
// while one shows). It polls the processor at 60 Hz instead of listening to it.
class PluginInterface : public juce::Component,
                        private juce::Timer
{
public:
    explicit PluginInterface (PluginProcessorEditor&);
    ~PluginInterface() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    void syncWithProcessor();

    ScreenInterface* getScreen() const noexcept      { return screen.get(); }
    Infobar* getInfobar() const noexcept             { return infobar.get(); }
    SplashComponent* getSplash() const noexcept      { return splash.get(); }
    AdComponent* getAdComponent() const noexcept     { return adComponent.get(); }
    float getUiScale() const noexcept                { return uiScale; }

private:
    void timerCallback() override;
    void createAdComponent();

    PluginProcessorEditor& editor;
    std::unique_ptr<ScreenInterface> screen;
    std::unique_ptr<AdComponent> adComponent;
    std::unique_ptr<Infobar> infobar;
    std::unique_ptr<SplashComponent> splash;
    float uiScale = 1.0f;
    bool splashRequested = true;
    bool adPanelShown = false;
    bool isInitialised = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginInterface)
};

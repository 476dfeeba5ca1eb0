#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

class PluginProcessorEditor;
class SettingsMenu;
class SvgButton;

// The strip along the bottom of the editor (742 x 28). In the middle it shows
// the editor's hint text, or while there is none a default text that works as
// a link to the manual; at the left the version label, whose hover tells the
// next of twelve jokes; at the right the logo, which opens the settings menu,
// or with Shift copies the diagnostics text and with Alt (Option) saves a
// screenshot of the editor to the Desktop. It polls the hint text at 60 Hz.
class Infobar : public juce::Component,
                private juce::Timer
{
public:
    explicit Infobar (PluginProcessorEditor&);
    ~Infobar() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    // One poll: the logo's Shift hint, the shown text, the version label.
    void syncWithEditor();
    void refreshVersionLabel();

    void copyDebugInfoToClipboard();
    void saveScreenshot();

    const juce::String& getDisplayedText() const noexcept { return displayedText; }
    bool isHoveringDefaultText() const noexcept           { return isHoveringLink; }
    SettingsMenu& getSettingsMenu() const noexcept        { return *settingsMenu; }

    static constexpr int barHeight = 28;
    static constexpr int numJokes = 12;
    static const std::array<const char*, numJokes> jokeTexts;

private:
    void timerCallback() override;

    void createButtons();
    void onLogoClicked();
    void showSettingsMenu();
    void updateSettingsHint();
    void updateDisplayedText();
    void endLinkHover();
    void repaintClipped (juce::Rectangle<int> area);
    juce::Rectangle<int> getTextBounds (const juce::String& text) const;
    bool isShowingDefaultText() const;
    static juce::String getVersionText();
    void layoutVersionLabel (const juce::String& text);

    PluginProcessorEditor& editor;
    bool shiftWasDown = false;
    juce::String lastInfoText;
    juce::String displayedText;
    juce::String versionText;
    bool isHoveringLink = false;
    std::unique_ptr<juce::Drawable> logoDrawable;
    std::unique_ptr<juce::Drawable> logoHoverDrawable;
    std::unique_ptr<juce::DrawableText> versionDrawable;
    std::unique_ptr<SvgButton> logoButton;
    std::unique_ptr<SvgButton> versionButton;
    juce::Font textFont { 14.0f };
    juce::Font versionFont { 14.0f };
    std::unique_ptr<SettingsMenu> settingsMenu;
    std::array<const char*, numJokes> jokes = jokeTexts;
    int jokeIndex = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Infobar)
};

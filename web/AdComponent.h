#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "web/AdManager.h"

#include <functional>
#include <memory>

class SvgButton;

// The advertisement panel: a 522 x 443 picture-backed panel centred in a
// component that covers the whole editor, with the "new" badge, the logo, the
// advertisement's picture, its text line with one part in bold, and either a
// wide close button or a close button and a link button side by side.
//
// It stays blank until its manager reports the advertisement complete, and
// never changes its own visibility: the owner shows it (onAdReady) and hides
// it (onClose).
class AdComponent : public juce::Component
{
public:
    explicit AdComponent (AdService service = {});
    ~AdComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // Places and shows the buttons that the advertisement needs.
    void layoutButtons();

    bool isLoaded() const noexcept { return isAdLoaded; }

    // Reached by the owner to start the request.
    std::unique_ptr<AdManager> adManager;

    std::function<void()> onClose;
    std::function<void()> onAdReady;

    static constexpr juce::uint32 linkColour = 0xFFF2B708;

private:
    void createButtons();
    std::unique_ptr<SvgButton> makeButton (const juce::String& name, const juce::String& componentId,
                                           const juce::String& text, const juce::Drawable& face,
                                           const juce::Drawable& hoverFace, std::function<void()> onClick);
    void dismiss();
    void openLink();
    juce::Point<float> panelOrigin() const;
    void paintTextLine (juce::Graphics&, juce::Point<float> origin);

    std::unique_ptr<juce::Drawable> closeButtonFace;
    std::unique_ptr<juce::Drawable> closeButtonHoverFace;
    std::unique_ptr<juce::Drawable> newIcon;
    std::unique_ptr<juce::Drawable> largeLogoName;
    juce::Image adBackground;
    std::unique_ptr<juce::Drawable> smallCloseButtonFace;
    std::unique_ptr<juce::Drawable> smallCloseButtonHoverFace;
    std::unique_ptr<juce::Drawable> linkButtonFace;
    std::unique_ptr<juce::Drawable> linkButtonHoverFace;
    std::unique_ptr<SvgButton> closeButton;
    std::unique_ptr<SvgButton> smallCloseButton;
    std::unique_ptr<SvgButton> linkButton;
    bool isAdLoaded = false;
    juce::Font highlightFont { 14.0f };
    juce::Font copyFont { 14.0f };
    juce::Font buttonFont { 14.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AdComponent)
};

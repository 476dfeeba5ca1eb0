#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/SvgButtonSpinner.h"

#include <functional>
#include <memory>

// The one button class of the editor: a vector drawable as its face (another
// one while the mouse is over it, when set), optional centred text over it,
// owner callbacks for click, mouse enter and mouse exit, and a busy state in
// which a spinner shows and the button does not react.
class SvgButton : public juce::Button
{
public:
    SvgButton (const juce::String& name,
               const juce::String& text,
               const juce::Drawable& image,
               const juce::Font& font,
               const juce::Colour& textColour,
               float fontHeight,
               float x,
               float y,
               float margin,
               bool disabled,
               std::function<void()> onClick);
    ~SvgButton() override;

    void setDisabled (bool shouldBeDisabled);
    void setBusy (bool shouldBeBusy);

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void resized() override;

    std::unique_ptr<juce::Drawable> normalDrawable;
    std::unique_ptr<juce::Drawable> hoverDrawable;
    SvgButtonSpinner spinner;
    juce::Font font;
    juce::String text;
    std::function<void()> onClick;
    std::function<void()> onMouseEnter;
    std::function<void()> onMouseExit;
    juce::Colour textColour;
    bool isBusy = false;
    bool isDisabled = false;
    bool usesHandCursor = true;
    bool drawsAtTripleResolution = true;
    float margin = 0.0f;

protected:
    using juce::Button::clicked;
    void clicked() override;
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    // The face rendered at three times the button's size, kept until the face
    // or the size changes; painting only scales it down.
    struct RenderedFace
    {
        juce::Component::SafePointer<juce::Drawable> source;
        int width = 0;
        int height = 0;
        juce::Image image;
    };

    void updateMouseCursor();
    const juce::Drawable* chooseFace (bool highlighted) const;
    void paintFaceAtTripleResolution (juce::Graphics&, const juce::Drawable& face);
    const juce::Image& getRenderedFace (const juce::Drawable& face);

    RenderedFace renderedFaces[2];

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SvgButton)
};

// A face for text buttons: a 26-pixel-high rounded rectangle of the given
// width and fill, with an outline when outlineThickness > 0 and an optional
// icon on top (centred, or with its y coordinate iconAnchorY placed on the
// face's iconTargetY when iconTargetY > 0).
std::unique_ptr<juce::Drawable> createButtonFace (juce::Colour fill,
                                                  juce::Colour outline,
                                                  const juce::Drawable* icon,
                                                  float width,
                                                  float outlineThickness,
                                                  float iconAnchorY,
                                                  float iconTargetY);

// The light-grey 211 x 26 face with a 1-pixel black outline.
std::unique_ptr<juce::Drawable> createLightGreyButtonFace();

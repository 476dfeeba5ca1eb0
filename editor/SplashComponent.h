#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The full-window start-up picture. The picture is large and slow to draw,
// so it is rendered once per physical pixel scale into an image, and that
// image is released whenever the splash is hidden.
class SplashComponent : public juce::Component
{
public:
    SplashComponent();
    ~SplashComponent() override;

    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    const juce::Image& getCachedImage() const noexcept { return cachedImage; }
    float getCachedScale() const noexcept              { return cachedScale; }

private:
    void renderPicture (float scale, int width, int height);

    std::unique_ptr<juce::Drawable> backgroundDrawable;
    juce::Point<float> drawOffset { -16.0f, -5.0f };
    juce::Image cachedImage;
    float cachedScale = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SplashComponent)
};

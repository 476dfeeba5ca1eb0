/*
 * Paints the splash picture from an ARGB image cache sized in physical pixels. paint re-renders
 * the drawable only when the scale or size changed, then draws the cache scaled back by
 * 1/cachedScale. Hiding the component frees the cache.
 */
#include "editor/SplashComponent.h"

#include "editor/EmbeddedPicture.h"

#include <BinaryData.h>

#include <cmath>

namespace
{
    // Scales that differ by less than this count as equal, so float noise never forces a
    // re-render.
    constexpr float scaleTolerance = 0.001f;
}

SplashComponent::SplashComponent()
    : backgroundDrawable (loadEmbeddedPicture (BinaryData::splash_kelto_bg_svg, BinaryData::splash_kelto_bg_svgSize))
{
}

SplashComponent::~SplashComponent() = default;

void SplashComponent::visibilityChanged()
{
    if (isVisible())
        return;

    // With the image invalid, the next visible paint re-renders.
    cachedImage = {};
    cachedScale = 0.0f;
}

void SplashComponent::paint (juce::Graphics& g)
{
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // For example, a 100 x 50 component at scale 1.5 needs a 150 x 75 image.
    const int width = juce::roundToInt ((float) getWidth() * scale);
    const int height = juce::roundToInt ((float) getHeight() * scale);

    const bool needsRender = std::abs (scale - cachedScale) >= scaleTolerance
                          || ! cachedImage.isValid()
                          || cachedImage.getWidth() != width
                          || cachedImage.getHeight() != height;

    // A zero-sized component skips rendering, but an older cache is still drawn below.
    if (width >= 1 && height >= 1 && needsRender)
        renderPicture (scale, width, height);

    if (cachedImage.isValid())
        g.drawImageTransformed (cachedImage, juce::AffineTransform::scale (1.0f / cachedScale));
}

void SplashComponent::resized()
{
}

void SplashComponent::renderPicture (float scale, int width, int height)
{
    cachedScale = scale;
    // The image is not cleared on creation; fillAll covers every pixel.
    cachedImage = juce::Image (juce::Image::ARGB, width, height, false);

    juce::Graphics imageGraphics (cachedImage);
    imageGraphics.addTransform (juce::AffineTransform::scale (scale));
    imageGraphics.fillAll (juce::Colour (0xFFFFFFFF));

    if (backgroundDrawable != nullptr)
        backgroundDrawable->draw (imageGraphics, 1.0f,
                                  juce::AffineTransform::translation (drawOffset.x, drawOffset.y));
}

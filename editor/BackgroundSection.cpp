/*
 * Paints the main page's bottom layer from two embedded SVG pictures and polls the processor's
 * state change counter 60 times a second. The constructor loads both pictures, then turns on the
 * image cache, so the cached image is redrawn when the timer sees the counter change and calls
 * repaint.
 */
#include "editor/BackgroundSection.h"

#include "editor/EmbeddedPicture.h"
#include "editor/PluginProcessorEditor.h"

#include <BinaryData.h>

namespace
{
    constexpr int pollsPerSecond = 60;

    int roundedHeight (const juce::Drawable& drawable)
    {
        return juce::roundToInt (transformedBounds (drawable).getHeight());
    }

    int roundedWidth (const juce::Drawable& drawable)
    {
        return juce::roundToInt (transformedBounds (drawable).getWidth());
    }
}

BackgroundSection::BackgroundSection (PluginProcessorEditor& editorToUse)
    : editor (editorToUse)
{
    setOpaque (false);

    backgroundDrawable = loadEmbeddedPicture (BinaryData::plugin_background_svg, BinaryData::plugin_background_svgSize);
    centreDrawable = loadEmbeddedPicture (BinaryData::large_haltdrift_svg, BinaryData::large_haltdrift_svgSize);

    resized();
    repaint();
    setBufferedToImage (true);
    startTimerHz (pollsPerSecond);
}

BackgroundSection::~BackgroundSection()
{
    stopTimer();
}

void BackgroundSection::paint (juce::Graphics& g)
{
    const int width = getWidth();
    const int height = getHeight();

    g.fillAll (juce::Colour (0xFF000000));

    // The background's bottom edge meets the component's bottom, and its left edge stays at x 0. A
    // 300 px tall picture in a 400 px tall component is shifted down by 100. A picture that failed
    // to load is skipped.
    if (backgroundDrawable != nullptr)
        backgroundDrawable->draw (g, 1.0f,
                                  juce::AffineTransform::translation (0.0f, (float) (height - roundedHeight (*backgroundDrawable))));

    // The picture is centred with integer halving. A width of 401 and a 100 px wide picture give
    // an x offset of 150, since 301 / 2 truncates.
    if (centreDrawable != nullptr)
        centreDrawable->draw (g, 1.0f,
                              juce::AffineTransform::translation ((float) ((width - roundedWidth (*centreDrawable)) / 2),
                                                                  (float) ((height - roundedHeight (*centreDrawable)) / 2)));
}

void BackgroundSection::resized()
{
}

void BackgroundSection::timerCallback()
{
    const int count = editor.pluginProcessor.stateChangeCounter.load();

    // Only a changed counter repaints, so an idle editor does not redraw the cached image on every
    // tick.
    if (count != lastChangeCounter)
    {
        lastChangeCounter = count;
        repaint();
    }
}

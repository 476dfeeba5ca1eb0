#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// A vector picture from the embedded resources; null when the data does not decode.
inline std::unique_ptr<juce::Drawable> loadEmbeddedPicture (const char* data, int size)
{
    return juce::Drawable::createFromImageData (data, static_cast<size_t> (size));
}

// The box around a drawable after its own transform: what a button face measures.
inline juce::Rectangle<float> transformedBounds (const juce::Drawable& drawable)
{
    return drawable.getDrawableBounds().transformedBy (drawable.getTransform());
}

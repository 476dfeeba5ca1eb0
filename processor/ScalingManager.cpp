/*
 * Keeps the editor scale in step with the settings file: the constructor reads the stored text
 * once, and setScale writes the new value before setting both fields, so the file and the object
 * agree after each set.
 */
#include "processor/ScalingManager.h"

#include "processor/HiddenText.h"

#include <cmath>

ScalingManager::ScalingManager()
{
    const auto stored = settingsManager.getValue (HiddenTexts::settingsKeyScale());

    if (stored.isEmpty())
    {
        // With nothing stored, 1.0 is written to the file, so the next instance finds a value.
        setScale (1.0f);
        return;
    }

    // The snapped value is used but not written back.
    savedScale = currentScale = snapStoredScale (stored);
}

ScalingManager::~ScalingManager() = default;

void ScalingManager::setScale (float newScale)
{
    settingsManager.setValue (HiddenTexts::settingsKeyScale(), juce::String (newScale));
    savedScale = currentScale = newScale;
}

float ScalingManager::snapStoredScale (const juce::String& storedText)
{
    const auto value = storedText.getFloatValue();

    if (! std::isfinite (value))
        return 1.0f;
    if (std::abs (value - 1.0f) <= 0.001f)
        return 1.0f;
    if (std::abs (value - 1.5f) <= 0.001f)
        return 1.5f;
    return 1.0f;
}

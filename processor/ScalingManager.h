#pragma once

#include "processor/SettingsManager.h"

// The editor's scale (1.0 or 1.5), kept in the settings file.
class ScalingManager : public juce::Component
{
public:
    // Reads the stored scale and snaps it to 1.0 or 1.5; stores 1.0 when none is stored.
    ScalingManager();
    ~ScalingManager() override;

    // Stores the scale and makes it both the saved and the current one.
    void setScale (float newScale);

    // A stored scale text as 1.0 or 1.5: 1.5 only within 0.001 of it, else 1.0.
    static float snapStoredScale (const juce::String& storedText);

    SettingsManager settingsManager;
    float savedScale = 1.0f;   // the scale the user chose
    float currentScale = 1.0f; // the scale the window uses (1.0 when the chosen one does not fit)

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScalingManager)
};

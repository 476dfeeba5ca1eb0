#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

// The haltdrift mode carried by the "Haltdrift_haltdriftMode" parameter.
enum class SpinMode : int
{
    Down = 1, // a haltdrift: the curve from its start point to its end point
    Up = 2    // a spin-up: the curve from its end point back to its start point
};

// The user-editable state that is not a host parameter.
namespace Model
{
    // The speed curve in percent of the curve area: x is time (100 = the full
    // 10 s run), y is depth (100 = the full drop of 36 semitones).
    struct Curve
    {
        float startPointX = 0.0f;
        float startPointY = 0.0f;
        float control1X = 33.0f;
        float control1Y = 20.0f;
        float control2X = 66.0f;
        float control2Y = 80.0f;
        float endPointX = 100.0f;
        float endPointY = 100.0f;
    };

    struct Fadeout
    {
        Fadeout() = default;
        Fadeout (const Fadeout& other) noexcept : shouldFadeOut (other.shouldFadeOut.load()) {}
        Fadeout& operator= (const Fadeout& other) noexcept
        {
            shouldFadeOut.store (other.shouldFadeOut.load());
            return *this;
        }

        // On: a haltdrift fades over its whole length; off: over its last 0.3 s.
        std::atomic<bool> shouldFadeOut { true };
    };

    struct Preset
    {
        Preset() = default;
        Preset (const Preset& other) : isPresetDirty (other.isPresetDirty.load()), presetName (other.presetName) {}
        Preset& operator= (const Preset& other)
        {
            isPresetDirty.store (other.isPresetDirty.load());
            presetName = other.presetName;
            return *this;
        }

        std::atomic<bool> isPresetDirty { false };
        juce::String presetName { "Unnamed Preset" }; // message thread only
    };
}

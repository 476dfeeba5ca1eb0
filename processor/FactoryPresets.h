#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include "processor/Model.h"

#include <vector>

class PresetLibrary;

// The presets that come with the plug-in. They live in code and are written
// into the library's factory folder, marked with the version text.
namespace FactoryPresets
{
    struct Preset
    {
        juce::String name;
        Model::Curve curve;
        bool shouldFadeOut;
    };

    const std::vector<Preset>& getAll();

    juce::ValueTree createState (const Preset& preset);

    // Writes each factory preset whose file does not carry the current version
    // text, and deletes files of an older version for presets that are gone.
    // Files without a version mark (the user's own) are never touched.
    void install (const PresetLibrary& library);
}

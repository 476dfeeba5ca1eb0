#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "processor/Model.h"

class PluginProcessor;

// The types and properties of the trees that carry the session state and the
// preset files. Every tree has an int "version" 1, set first.
namespace StateIds
{
    inline const juce::Identifier pluginState { "PLUGINSTATE" };
    inline const juce::Identifier parameterState { "ParameterState" };
    inline const juce::Identifier haltdriftModeTree { "HaltdriftModeTree" };
    inline const juce::Identifier haltdriftTree { "HaltdriftTree" };
    inline const juce::Identifier internalState { "InternalState" };
    inline const juce::Identifier curveTree { "CurveTree" };
    inline const juce::Identifier fadeoutTree { "FadeoutTree" };
    inline const juce::Identifier presetTree { "PresetTree" };

    inline const juce::Identifier version { "version" };
    inline const juce::Identifier pluginVersion { "pluginVersion" };
    inline const juce::Identifier haltdriftMode { "haltdriftMode" };
    inline const juce::Identifier isSpinningDown { "isSpinningDown" };
    inline const juce::Identifier startPointX { "startPointX" };
    inline const juce::Identifier startPointY { "startPointY" };
    inline const juce::Identifier control1X { "control1X" };
    inline const juce::Identifier control1Y { "control1Y" };
    inline const juce::Identifier control2X { "control2X" };
    inline const juce::Identifier control2Y { "control2Y" };
    inline const juce::Identifier endPointX { "endPointX" };
    inline const juce::Identifier endPointY { "endPointY" };
    inline const juce::Identifier shouldFadeOut { "shouldFadeOut" };
    inline const juce::Identifier isPresetDirty { "isPresetDirty" };
    inline const juce::Identifier presetName { "presetName" };
}

// Parsers of state text from outside (host blobs, preset files). JUCE's XML
// parser trusts its text: invalid UTF-8 makes it read past the end of its
// buffer, a processing instruction inside an element makes it loop forever,
// DTD entities expand without limit, and it recurses once per nesting level.
// Texts with any of these, or with more tags than any state holds, are refused
// before parsing.
std::unique_ptr<juce::XmlElement> parseStateXml (const char* utf8, int numBytes);

// A preset file, read through UserFileReader: null as well when it is not a
// regular file within that reader's limit.
std::unique_ptr<juce::XmlElement> parseStateXml (const juce::File& file);

// The check alone, for text that is parsed elsewhere (the settings file).
// Empty text passes: there is nothing to parse.
bool isSafeToParseXml (const char* utf8, int numBytes);

// The "PLUGINSTATE" tree inside a host blob (JUCE's binary wrapper around the
// XML text), or an invalid tree when the blob cannot be read.
juce::ValueTree readStateBlob (const void* data, int sizeInBytes);

// A parameter's value in 0 to 1 (JUCE's parameter classes hide getValue).
inline float normalisedValueOf (const juce::AudioProcessorParameter& parameter)
{
    return parameter.getValue();
}

// A tree of the given type holding only "version" 1.
juce::ValueTree createVersionedTree (const juce::Identifier& type);

juce::ValueTree createHaltdriftModeTree (const juce::AudioParameterInt* spinModeParameter);
juce::ValueTree createCurveTree (const Model::Curve& curve);
juce::ValueTree createFadeoutTree (const Model::Fadeout& fadeout);
juce::ValueTree createPresetTree (const Model::Preset& preset);
juce::ValueTree createFactoryPresetState (const juce::String& name, const Model::Curve& curve, const Model::Fadeout& fadeout);

Model::Preset takePresetSnapshot (const PluginProcessor& processor);

void applyHaltdriftModeTree (const juce::ValueTree& tree, juce::AudioParameterInt* spinModeParameter);

// Reads a curve from a "CurveTree": the defaults stand in for what is missing
// or not a finite float (the first missing property ends the reading).
Model::Curve readCurveTree (const juce::ValueTree& curveTree);

// False when the property is missing. A value that is not a finite float
// leaves `value` unchanged but still counts as present.
bool readFloatProperty (const juce::ValueTree& tree, const juce::Identifier& property, float& value);

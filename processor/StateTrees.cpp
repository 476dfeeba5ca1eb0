#include "processor/StateTrees.h"

#include "processor/PluginProcessor.h"

#include <cmath>
#include <limits>

namespace
{
    struct CurveField
    {
        const juce::Identifier& property;
        float Model::Curve::* field;
    };

    // In the order they are written and read.
    const CurveField curveFields[] = {
        { StateIds::startPointX, &Model::Curve::startPointX },
        { StateIds::startPointY, &Model::Curve::startPointY },
        { StateIds::control1X, &Model::Curve::control1X },
        { StateIds::control1Y, &Model::Curve::control1Y },
        { StateIds::control2X, &Model::Curve::control2X },
        { StateIds::control2Y, &Model::Curve::control2Y },
        { StateIds::endPointX, &Model::Curve::endPointX },
        { StateIds::endPointY, &Model::Curve::endPointY },
    };
}

juce::ValueTree createVersionedTree (const juce::Identifier& type)
{
    juce::ValueTree tree (type);
    tree.setProperty (StateIds::version, 1, nullptr);
    return tree;
}

juce::ValueTree createHaltdriftModeTree (const juce::AudioParameterInt* spinModeParameter)
{
    auto tree = createVersionedTree (StateIds::haltdriftModeTree);
    const int mode = spinModeParameter != nullptr ? juce::roundToInt (spinModeParameter->get()) : 0;
    tree.setProperty (StateIds::haltdriftMode, mode, nullptr);
    return tree;
}

juce::ValueTree createCurveTree (const Model::Curve& curve)
{
    auto tree = createVersionedTree (StateIds::curveTree);

    for (const auto& entry : curveFields)
        tree.setProperty (entry.property, static_cast<double> (curve.*(entry.field)), nullptr);

    return tree;
}

juce::ValueTree createFadeoutTree (const Model::Fadeout& fadeout)
{
    auto tree = createVersionedTree (StateIds::fadeoutTree);
    tree.setProperty (StateIds::shouldFadeOut, fadeout.shouldFadeOut.load(), nullptr);
    return tree;
}

juce::ValueTree createPresetTree (const Model::Preset& preset)
{
    auto tree = createVersionedTree (StateIds::presetTree);
    tree.setProperty (StateIds::isPresetDirty, preset.isPresetDirty.load(), nullptr);
    tree.setProperty (StateIds::presetName, preset.presetName, nullptr);
    return tree;
}

juce::ValueTree createFactoryPresetState (const juce::String& name, const Model::Curve& curve, const Model::Fadeout& fadeout)
{
    Model::Preset preset;
    preset.isPresetDirty = false;
    preset.presetName = name;

    auto internal = createVersionedTree (StateIds::internalState);
    internal.appendChild (createCurveTree (curve), nullptr);
    internal.appendChild (createFadeoutTree (fadeout), nullptr);
    internal.appendChild (createPresetTree (preset), nullptr);

    auto state = createVersionedTree (StateIds::pluginState);
    state.appendChild (internal, nullptr);
    state.appendChild (createVersionedTree (StateIds::parameterState), nullptr);
    return state;
}

Model::Preset takePresetSnapshot (const PluginProcessor& processor)
{
    return processor.preset;
}

void applyHaltdriftModeTree (const juce::ValueTree& tree, juce::AudioParameterInt* spinModeParameter)
{
    if (! tree.isValid() || ! tree.hasType (StateIds::haltdriftModeTree) || ! tree.hasProperty (StateIds::version))
        return;

    if (spinModeParameter == nullptr)
        return;

    // Read as int; the parameter's range snaps it to Down (1) or Up (2).
    const int mode = tree.getProperty (StateIds::haltdriftMode);
    spinModeParameter->setValueNotifyingHost (spinModeParameter->convertTo0to1 (static_cast<float> (mode)));
}

bool readFloatProperty (const juce::ValueTree& tree, const juce::Identifier& property, float& value)
{
    if (! tree.hasProperty (property))
        return false;

    const auto asDouble = static_cast<double> (tree.getProperty (property));

    // Checked in double first: converting a double beyond the float range is undefined.
    if (std::isfinite (asDouble) && std::abs (asDouble) <= static_cast<double> (std::numeric_limits<float>::max()))
        value = static_cast<float> (asDouble);

    return true;
}

Model::Curve readCurveTree (const juce::ValueTree& curveTree)
{
    Model::Curve curve;

    if (! curveTree.hasProperty (StateIds::version))
        return curve;

    for (const auto& entry : curveFields)
        if (! readFloatProperty (curveTree, entry.property, curve.*(entry.field)))
            break;

    return curve;
}

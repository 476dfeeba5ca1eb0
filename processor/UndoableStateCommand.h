#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include "processor/Model.h"

#include <functional>
#include <memory>

class PluginProcessor;

// The undoable model edits of the editor. The actions only write the model;
// the change counter, the cached state text and the host notice are the
// caller's. They keep a plain pointer to the processor, so the undo manager
// that holds them must not outlive it.
namespace UndoableStateCommand
{
    class SimpleAction : public juce::UndoableAction
    {
    public:
        SimpleAction (std::function<void()> doAction, std::function<void()> undoAction);

        bool perform() override;
        bool undo() override;
        int getSizeInUnits() override { return 1; }

    private:
        std::function<void()> doAction;
        std::function<void()> undoAction;
    };

    // Doing marks the current preset as changed under its name; undoing puts
    // back the preset's flag and name from when the action was made.
    std::unique_ptr<SimpleAction> makeCurveAction (PluginProcessor& processor,
                                                   const Model::Curve& before,
                                                   const Model::Curve& after);

    std::unique_ptr<SimpleAction> makeFadeoutAction (PluginProcessor& processor, const Model::Fadeout& after);

    // `modeTree` is a "HaltdriftModeTree" with the new mode; undo restores the
    // mode the parameter had when the action was made. The preset is left alone.
    std::unique_ptr<SimpleAction> makeHaltdriftModeAction (PluginProcessor& processor, const juce::ValueTree& modeTree);
}

/*
 * Builds undo-manager actions that move the processor's curve, fadeout flag or spin mode between a
 * before value and an after value. The curve and fadeout factories take the preset as it is when
 * the action is made, plus a copy marked as changed. Doing installs the changed copy, and undoing
 * brings back the original flag and name. Each lambda captures its values by copy and only the
 * processor by pointer, so later changes to the arguments do not alter what an action does.
 */
#include "processor/UndoableStateCommand.h"

#include "processor/PluginProcessor.h"
#include "processor/StateTrees.h"

namespace UndoableStateCommand
{
    namespace
    {
        // Takes the snapshot by value, so the caller's snapshot stays unmarked.
        Model::Preset markedAsChanged (Model::Preset snapshot)
        {
            snapshot.isPresetDirty = true;
            return snapshot;
        }
    }

    SimpleAction::SimpleAction (std::function<void()> doActionToUse, std::function<void()> undoActionToUse)
        : doAction (std::move (doActionToUse)),
          undoAction (std::move (undoActionToUse))
    {
    }

    bool SimpleAction::perform()
    {
        doAction();
        // Always reports success, so the undo manager counts every perform as done.
        return true;
    }

    bool SimpleAction::undo()
    {
        undoAction();
        return true;
    }

    std::unique_ptr<SimpleAction> makeCurveAction (PluginProcessor& processor,
                                                   const Model::Curve& before,
                                                   const Model::Curve& after)
    {
        const auto presetBefore = takePresetSnapshot (processor);
        const auto presetAfter = markedAsChanged (presetBefore);
        auto* target = &processor;

        // Writes the curve, publishes it, then sets the preset; doing and undoing both go through
        // this one path.
        auto setCurve = [target] (const Model::Curve& curve, const Model::Preset& presetSnapshot)
        {
            target->curve = curve;
            target->publishCurve (target->curve);
            target->preset = presetSnapshot;
        };

        // Doing applies `after` with the changed preset; undoing applies `before` with the preset
        // as it was when the action was made, whatever later actions set.
        return std::make_unique<SimpleAction> ([=] { setCurve (after, presetAfter); },
                                               [=] { setCurve (before, presetBefore); });
    }

    std::unique_ptr<SimpleAction> makeFadeoutAction (PluginProcessor& processor, const Model::Fadeout& after)
    {
        const auto presetBefore = takePresetSnapshot (processor);
        const auto presetAfter = markedAsChanged (presetBefore);
        // The before flag is read from the processor now, not taken from the caller.
        const bool fadeBefore = processor.fadeout.shouldFadeOut.load();
        const bool fadeAfter = after.shouldFadeOut.load();
        auto* target = &processor;

        auto setFadeout = [target] (bool shouldFadeOut, const Model::Preset& presetSnapshot)
        {
            target->fadeout.shouldFadeOut = shouldFadeOut;
            target->preset = presetSnapshot;
        };

        return std::make_unique<SimpleAction> ([=] { setFadeout (fadeAfter, presetAfter); },
                                               [=] { setFadeout (fadeBefore, presetBefore); });
    }

    std::unique_ptr<SimpleAction> makeHaltdriftModeAction (PluginProcessor& processor, const juce::ValueTree& modeTree)
    {
        // The mode is captured now as a mode tree, so undoing goes through the same apply path as
        // doing.
        const auto modeBefore = createHaltdriftModeTree (processor.spinModeParameter);
        auto* target = &processor;

        return std::make_unique<SimpleAction> ([target, modeTree] { applyHaltdriftModeTree (modeTree, target->spinModeParameter); },
                                               [target, modeBefore] { applyHaltdriftModeTree (modeBefore, target->spinModeParameter); });
    }
}

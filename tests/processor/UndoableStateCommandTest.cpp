/*
 * Checks the undo steps that UndoableStateCommand builds on the processor. Each test hands an
 * action to a juce::UndoManager in a transaction of its own, then walks undo and redo and inspects
 * the processor. Curve and fade-out steps mark the preset dirty, and undo restores the preset
 * fields as they were when the step was made. The mode step goes through a parameter, notifies the
 * host and leaves the preset alone.
 */
#include <gtest/gtest.h>

#include "processor/PluginProcessor.h"
#include "processor/StateTrees.h"
#include "processor/UndoableStateCommand.h"
#include "support/StateTestHelpers.h"

using namespace TestSupport;

namespace
{
    struct UndoableStateCommandTest : ::testing::Test
    {
        // A named, clean preset, so a step that dirties it or restores it can be seen.
        void SetUp() override
        {
            processor.preset.presetName = "Mine";
            processor.preset.isPresetDirty = false;
        }

        void perform (const juce::String& name, std::unique_ptr<UndoableStateCommand::SimpleAction> action)
        {
            // A transaction per step makes one undo take back exactly one step; release passes
            // ownership of the action to the manager.
            undoManager.beginNewTransaction (name);
            ASSERT_TRUE (undoManager.perform (action.release()));
        }

        // Takes the curve the processor published, to check that it follows the model field.
        juce::String publishedCurve() { return curveText (processor.takePublishedCurve()); }

        PluginProcessor processor;
        juce::UndoManager undoManager;
    };
}

TEST_F (UndoableStateCommandTest, CurveStepMovesCurveAndPresetFlagBothWays)
{
    const auto before = processor.curve;
    const auto after = makeCurve (5, 0, 40, 10, 60, 90, 80, 100);

    // The step both sets and publishes the curve and marks the preset dirty, but leaves the name
    // as it was.
    perform ("Curve Change", UndoableStateCommand::makeCurveAction (processor, before, after));
    EXPECT_EQ (curveText (processor.curve), "5 0 40 10 60 90 80 100");
    EXPECT_EQ (publishedCurve(), "5 0 40 10 60 90 80 100");
    EXPECT_TRUE (processor.preset.isPresetDirty);
    EXPECT_EQ (processor.preset.presetName, "Mine");
    EXPECT_EQ (undoManager.getUndoDescription(), "Curve Change");

    // The name changes after the step; undo puts back the one from when it was made.
    processor.preset.presetName = "Renamed";

    ASSERT_TRUE (undoManager.undo());
    EXPECT_EQ (curveText (processor.curve), defaultCurveText);
    EXPECT_EQ (publishedCurve(), defaultCurveText);
    EXPECT_FALSE (processor.preset.isPresetDirty);
    EXPECT_EQ (processor.preset.presetName, "Mine");

    // Redo applies the after curve and the dirty flag again and, like undo, brings back the name
    // saved with the step.
    ASSERT_TRUE (undoManager.redo());
    EXPECT_EQ (curveText (processor.curve), "5 0 40 10 60 90 80 100");
    EXPECT_EQ (publishedCurve(), "5 0 40 10 60 90 80 100");
    EXPECT_TRUE (processor.preset.isPresetDirty);
    EXPECT_EQ (processor.preset.presetName, "Mine");
}

TEST_F (UndoableStateCommandTest, StepsUndoInOrderBackToTheFirstState)
{
    const auto first = makeCurve (1, 1, 1, 1, 1, 1, 1, 1);
    const auto second = makeCurve (2, 2, 2, 2, 2, 2, 2, 2);

    // The first step starts from the processor's current default curve, which the last undo must
    // reach again.
    perform ("Curve Change", UndoableStateCommand::makeCurveAction (processor, processor.curve, first));
    perform ("Curve Change", UndoableStateCommand::makeCurveAction (processor, first, second));

    Model::Fadeout off;
    off.shouldFadeOut = false;
    perform ("Fadeout Change", UndoableStateCommand::makeFadeoutAction (processor, off));

    // Steps come back last first: fade-out, then the second curve, then the first, after which the
    // stack is empty.
    ASSERT_TRUE (undoManager.undo());
    EXPECT_TRUE (processor.fadeout.shouldFadeOut);
    EXPECT_TRUE (processor.preset.isPresetDirty); // dirty since the first curve step
    ASSERT_TRUE (undoManager.undo());
    EXPECT_EQ (curveText (processor.curve), "1 1 1 1 1 1 1 1");
    ASSERT_TRUE (undoManager.undo());
    EXPECT_EQ (curveText (processor.curve), defaultCurveText);
    EXPECT_FALSE (processor.preset.isPresetDirty);
    EXPECT_FALSE (undoManager.canUndo());
}

TEST_F (UndoableStateCommandTest, FadeoutStepToTheSameValueStillMarksThePresetChanged)
{
    Model::Fadeout on;
    on.shouldFadeOut = true;

    // The fade-out step marks the preset dirty even when the value does not change. Undo clears
    // the flag again because the preset was clean when the step was made.
    perform ("Fadeout Change", UndoableStateCommand::makeFadeoutAction (processor, on));
    EXPECT_TRUE (processor.fadeout.shouldFadeOut);
    EXPECT_TRUE (processor.preset.isPresetDirty);

    ASSERT_TRUE (undoManager.undo());
    EXPECT_TRUE (processor.fadeout.shouldFadeOut);
    EXPECT_FALSE (processor.preset.isPresetDirty);
}

TEST_F (UndoableStateCommandTest, FadeoutStepSwitchesAndUndoesTheFlag)
{
    Model::Fadeout off;
    off.shouldFadeOut = false;

    perform ("Fadeout Change", UndoableStateCommand::makeFadeoutAction (processor, off));
    EXPECT_FALSE (processor.fadeout.shouldFadeOut);

    ASSERT_TRUE (undoManager.undo());
    EXPECT_TRUE (processor.fadeout.shouldFadeOut);

    ASSERT_TRUE (undoManager.redo());
    EXPECT_FALSE (processor.fadeout.shouldFadeOut);
    EXPECT_TRUE (processor.preset.isPresetDirty);
}

TEST_F (UndoableStateCommandTest, ModeStepUndoesToTheModeOfWhenItWasMadeAndTellsTheHost)
{
    HostNotices notices { processor };
    // The tree is built from the current parameter and then set to 2, so the step's target differs
    // from the 1 that undo returns to.
    auto upTree = createHaltdriftModeTree (processor.spinModeParameter);
    upTree.setProperty ("haltdriftMode", 2, nullptr);

    // Unlike curve and fade-out steps, a mode step leaves the preset clean.
    perform ("Haltdrift Mode Change", UndoableStateCommand::makeHaltdriftModeAction (processor, upTree));
    EXPECT_EQ (processor.spinModeParameter->get(), 2);
    EXPECT_FALSE (processor.preset.isPresetDirty);

    // The host moves the parameter back in between; undo still goes to Down.
    processor.spinModeParameter->setValueNotifyingHost (1.0f);
    const auto noticesBeforeUndo = notices.parameterChanges.load();

    ASSERT_TRUE (undoManager.undo());
    EXPECT_EQ (processor.spinModeParameter->get(), 1);
    // Undo moves the parameter by the host path, which the rising parameter notice count shows.
    EXPECT_GT (notices.parameterChanges.load(), noticesBeforeUndo);

    ASSERT_TRUE (undoManager.redo());
    EXPECT_EQ (processor.spinModeParameter->get(), 2);
    EXPECT_EQ (processor.preset.presetName, "Mine");
}

TEST_F (UndoableStateCommandTest, EveryStepCountsAsOneUnit)
{
    // Every SimpleAction reports one unit and refuses to merge, even with itself, so the manager
    // keeps each step apart.
    UndoableStateCommand::SimpleAction action ([] {}, [] {});
    EXPECT_EQ (action.getSizeInUnits(), 1);
    EXPECT_EQ (action.createCoalescedAction (&action), nullptr);
}

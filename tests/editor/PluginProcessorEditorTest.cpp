/*
 * Tests the plugin editor: its creation by the processor at the base size of 742x446, which saved
 * scale it applies against the displays handed in through EditorTest::OpenEditor, the delayed
 * scale step run once the window is on the desktop, the spin-duration read-out, and the undo steps
 * made by mode, fade-out and preset-load changes. Displays come from a lambda, so tests choose
 * what the editor sees and can count how often it asks. Each change is checked through the undo
 * manager, processor.stateChangeCounter and the HostNotices count of non-parameter changes.
 */
#include <gtest/gtest.h>

#include "EditorTestSupport.h"
#include "editor/PluginProcessorEditor.h"
#include "processor/PresetLibrary.h"
#include "processor/SettingsManager.h"
#include "support/OddUserFiles.h"

using EditorTest::makeDisplay;

namespace
{
    using Displays = std::vector<juce::Displays::Display>;
}

TEST (PluginProcessorEditor, ProcessorCreatesTheEditor)
{
    // Written before the processor exists, so the editor opens at the base size whatever an
    // earlier test stored.
    EditorTest::storeScale (1.0f);
    PluginProcessor processor;
    EXPECT_TRUE (processor.hasEditor());

    // createEditor hands over a raw pointer; the unique_ptr, declared after the processor,
    // destroys the editor first at the end of the scope.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    ASSERT_NE (dynamic_cast<PluginProcessorEditor*> (editor.get()), nullptr);
    EXPECT_EQ (editor->getWidth(), 742);
    EXPECT_EQ (editor->getHeight(), 446);
}

// The processor reads the settings, the editor's factory install reads every
// preset file in Default Presets: odd files there are skipped at once.
TEST (PluginProcessorEditor, OpensWithOddFilesAmongTheFactoryPresetsAndAsTheSettings)
{
    const auto settings = SettingsManager::makeOptions().getDefaultFile();
    // The loop below overwrites this file, so it must lie under the test home.
    ASSERT_TRUE (settings.getFullPathName().contains ("kh-test-home")) << "tests must not touch the real home";
    const PresetLibrary library;
    // Two factory preset paths, one with the default preset's name, plus the settings file; each
    // row turns all three into its kind of odd file.
    const auto odd = { library.getPresetFile ("Odd", PresetLibrary::defaults),
                       library.getPresetFile ("Default Preset", PresetLibrary::defaults),
                       settings };

    // The lambda runs once per odd-file row; row.what names the row in failures and in the timing
    // label.
    TestSupport::forEachOddUserFile ([&] (const TestSupport::OddUserFile& row)
    {
        SCOPED_TRACE (row.what);

        for (const auto& file : odd)
        {
            TestSupport::removeOddUserFile (file);
            // A fresh test home may lack the preset folder, so the parent is created before the
            // odd file is made.
            ASSERT_TRUE (file.getParentDirectory().createDirectory());
            // row.make builds that row's kind of odd file at the path, given a small plugin-state
            // text as content.
            ASSERT_TRUE (row.make (file, "<PLUGINSTATE version=\"1\"/>"));
        }

        // The whole opening, processor and editor, runs inside endsInTime, labelled with the row's
        // description.
        TestSupport::endsInTime (std::string ("opening the editor beside ") + row.what, [&]
        {
            PluginProcessor processor;
            std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
            ASSERT_NE (dynamic_cast<PluginProcessorEditor*> (editor.get()), nullptr);
            EXPECT_EQ (editor->getWidth(), 742);
        });

        // Removed after every row, so the next row starts with the paths cleared and later tests
        // find none of them.
        for (const auto& file : odd)
            TestSupport::removeOddUserFile (file);
    });
}

TEST (PluginProcessorEditor, SavedScaleIsUsedOnlyWhenItFitsTheMainDisplay)
{
    // A saved scale, the displays the editor is given, and the editor size expected from them.
    struct Case { const char* what; float saved; Displays displays; int width; int height; };
    // At 1.5 the editor needs 1113x669; the first user area of 1193x749 is accepted, and one pixel
    // less in either direction falls back to 742x446, so each side must leave 80 pixels spare
    // (1193 - 1113, 749 - 669). The user area decides, not the total area; only the main display
    // counts, even beside a larger one; with no main display or no displays at all the saved scale
    // is used as it is.
    const Case cases[] = {
        { "user area just large enough", 1.5f, { makeDisplay ({ 0, 0, 1193, 749 }, true) }, 1113, 669 },
        { "one pixel too narrow", 1.5f, { makeDisplay ({ 0, 0, 1192, 749 }, true) }, 742, 446 },
        { "one pixel too low", 1.5f, { makeDisplay ({ 0, 0, 1193, 748 }, true) }, 742, 446 },
        { "the user area counts, not the whole display", 1.5f,
          { makeDisplay ({ 0, 25, 1193, 700 }, true, { 0, 0, 1920, 1080 }) }, 742, 446 },
        { "the main display is found among others", 1.5f,
          { makeDisplay ({ 0, 0, 3000, 2000 }, false), makeDisplay ({ 3000, 0, 800, 600 }, true) }, 742, 446 },
        { "no main display", 1.5f, { makeDisplay ({ 0, 0, 800, 600 }, false) }, 1113, 669 },
        { "no displays at all", 1.5f, {}, 1113, 669 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case opens its own editor with that case's saved scale and a lambda returning that
        // case's displays.
        EditorTest::OpenEditor open (c.saved, [&] { return c.displays; });
        EXPECT_EQ (open.editor->getWidth(), c.width);
        EXPECT_EQ (open.editor->getHeight(), c.height);
        // currentScale is what is applied and drops to 1 when the saved scale does not fit;
        // savedScale keeps the stored value in every case.
        EXPECT_FLOAT_EQ (open.editor->scalingManager.currentScale, c.width == 742 ? 1.0f : 1.5f);
        EXPECT_FLOAT_EQ (open.editor->scalingManager.savedScale, c.saved);
    }
}

TEST (PluginProcessorEditor, SavedScaleOfOneNeedsNoDisplay)
{
    int displayQueries = 0;
    // With a saved scale of 1 the lambda is never called, shown by the counter staying at 0.
    EditorTest::OpenEditor open (1.0f, [&] { ++displayQueries; return Displays {}; });

    EXPECT_EQ (open.editor->getWidth(), 742);
    EXPECT_EQ (open.editor->getHeight(), 446);
    EXPECT_EQ (displayQueries, 0);
}

TEST (PluginProcessorEditor, DelayedScaleStepGrowsTheEditorOnTheDisplayThatHoldsIt)
{
    // A small main display and a large one to its right.
    const Displays displays { makeDisplay ({ 0, 0, 1000, 700 }, true),
                              makeDisplay ({ 1000, 0, 1400, 1100 }, false) };
    // The 1000x700 main display is smaller than the 1193x749 that 1.5 needs, so the editor opens
    // at base size.
    EditorTest::OpenEditor open (1.5f, [&] { return displays; });
    auto& editor = *open.editor;
    ASSERT_EQ (editor.getWidth(), 742) << "first sized against the main display";

    const auto placed = juce::Time::getMillisecondCounter();
    // At (1100, 100) the window lies on the right-hand display (x from 1000 to 2400), whose
    // 1400x1100 is large enough for 1.5.
    EditorTest::DesktopWindow window (editor, { 1100, 100 });

    EXPECT_TRUE (EditorTest::runMessageLoopUntil ([&] { return editor.getWidth() == 1113; }, 3000));
    // The step must not run before its delay has passed since the window was placed.
    EXPECT_GE (juce::Time::getMillisecondCounter() - placed, 290u) << "only after the delay";
    EXPECT_EQ (editor.getHeight(), 669);
    // hasFoundScreenForScale reports that the delayed step has run.
    EXPECT_TRUE (editor.hasFoundScreenForScale());

    // The interface follows the new scale at its next tick.
    EXPECT_TRUE (EditorTest::runMessageLoopUntil ([&] { return editor.getPluginInterface()->getUiScale() == 1.5f; }, 1000));
    EXPECT_EQ (editor.getPluginInterface()->getBounds(), juce::Rectangle<int> (0, 0, 1113, 669));
}

TEST (PluginProcessorEditor, DelayedScaleStepKeepsTheSizeOnADisplayTooSmall)
{
    const Displays displays { makeDisplay ({ 0, 0, 1000, 700 }, true),
                              makeDisplay ({ 1000, 0, 1400, 1100 }, false) };
    EditorTest::OpenEditor open (1.5f, [&] { return displays; });
    auto& editor = *open.editor;

    // At (100, 100) the window lies on the 1000x700 main display, too small for 1.5, so the step
    // finishes without resizing.
    EditorTest::DesktopWindow window (editor, { 100, 100 });
    EXPECT_TRUE (EditorTest::runMessageLoopUntil ([&] { return editor.hasFoundScreenForScale(); }, 2000));
    EXPECT_EQ (editor.getWidth(), 742);
}

TEST (PluginProcessorEditor, DelayedScaleStepRunsOncePerOpening)
{
    // A display too small for the saved scale: each step asks for the displays
    // once and changes nothing, so the questions count the steps.
    int displayQueries = 0;
    const Displays displays { makeDisplay ({ 0, 0, 1000, 700 }, true) };
    EditorTest::OpenEditor open (1.5f, [&] { ++displayQueries; return displays; });
    auto& editor = *open.editor;
    // Excludes the query made while the editor opened, so only the delayed steps are counted.
    const auto queriesBeforeOpening = displayQueries;

    EditorTest::DesktopWindow window (editor, { 100, 100 });
    ASSERT_TRUE (EditorTest::runMessageLoopUntil ([&] { return editor.hasFoundScreenForScale(); }, 3000));

    // Any other step posted while the window was placed would be due before this one.
    auto laterStepRan = std::make_shared<bool> (false);
    // The lambda holds a copy of the shared_ptr, so the flag lives as long as the callback and the
    // test need it.
    juce::Timer::callAfterDelay (300, [laterStepRan] { *laterStepRan = true; });
    ASSERT_TRUE (EditorTest::runMessageLoopUntil ([laterStepRan] { return *laterStepRan; }, 5000));

    // Exactly one further query means exactly one delayed step ran for this opening.
    EXPECT_EQ (displayQueries - queriesBeforeOpening, 1);
}

TEST (PluginProcessorEditor, DelayedScaleStepOfAClosedEditorDoesNothing)
{
    // Held on the heap so the editor can be destroyed while its delayed step is still pending.
    auto open = std::make_unique<EditorTest::OpenEditor> (1.5f);
    {
        // The window exists only for this scope: placing it posts the delayed step, then it is
        // removed.
        EditorTest::DesktopWindow window (*open->editor, { 100, 100 });
    }
    // Destroys the editor before its delayed step comes due.
    open.reset();

    // A step posted now with the editor's 300 ms comes due no earlier than
    // the one the closed editor posted, and timers due together run in the
    // order they were started: once it has run, the editor's step has found
    // no editor and done nothing.
    auto laterStepRan = std::make_shared<bool> (false);
    juce::Timer::callAfterDelay (300, [laterStepRan] { *laterStepRan = true; });
    // Passing means the loop reached the later callback after the closed editor's step had already
    // run.
    EXPECT_TRUE (EditorTest::runMessageLoopUntil ([laterStepRan] { return *laterStepRan; }, 5000));
}

TEST (PluginProcessorEditor, SpinDurationReadOut)
{
    // Percent given to the read-out, the processor's sample rate, the spin mode, and the expected
    // info text.
    struct Case { float percent; float sampleRate; int mode; const char* expected; };
    // In these rows the duration in ms is percent * 100 whatever the rate (50 gives 5000.0 at
    // 44100, 100 gives 10000.0 at 96000), printed with one decimal, and seconds with two (1234.5
    // ms gives 1.23). Mode 1 reads "haltdrift", mode 2 "spinup"; a sample rate of 0 leaves the
    // text untouched.
    const Case cases[] = {
        { 50.0f, 44100.0f, 1, "Time taken to haltdrift will be 5000.0 ms (5.00 seconds)." },
        { 50.0f, 44100.0f, 2, "Time taken to spinup will be 5000.0 ms (5.00 seconds)." },
        { 0.0f, 48000.0f, 1, "Time taken to haltdrift will be 0.0 ms (0.00 seconds)." },
        { 100.0f, 96000.0f, 1, "Time taken to haltdrift will be 10000.0 ms (10.00 seconds)." },
        { 12.345f, 44100.0f, 1, "Time taken to haltdrift will be 1234.5 ms (1.23 seconds)." },
        { 50.0f, 0.0f, 1, "unchanged" },
    };

    EditorTest::OpenEditor open;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.percent);
        // Reset before each call so a call that writes nothing shows as "unchanged".
        open.editor->infoText = "unchanged";
        open.processor->sampleRate = c.sampleRate;
        // convertTo0to1 maps the mode to the normalized value that setValueNotifyingHost expects.
        open.processor->spinModeParameter->setValueNotifyingHost (open.processor->spinModeParameter->convertTo0to1 ((float) c.mode));

        open.editor->showSpinDurationInfo (c.percent);
        EXPECT_EQ (open.editor->infoText, c.expected);
    }
}

TEST (PluginProcessorEditor, ModeChangeIsOneUndoStepEvenWithoutAChange)
{
    EditorTest::OpenEditor open;
    auto& processor = *open.processor;
    auto& editor = *open.editor;
    EditorTest::HostNotices notices (processor);

    const int counter = processor.stateChangeCounter;
    // From the default mode 1, as the later undo back to 1 shows.
    editor.setSpinMode (2);
    EXPECT_EQ (processor.spinModeParameter->get(), 2);
    EXPECT_EQ (editor.undoManager.getUndoDescription(), "Haltdrift Mode Change");
    EXPECT_EQ (processor.stateChangeCounter, counter + 1);
    EXPECT_EQ (notices.nonParameterChanges, 1);

    // Setting the same value again still adds an undo step, moves the counter and notifies the
    // host.
    editor.setSpinMode (2);
    EXPECT_EQ (processor.stateChangeCounter, counter + 2);
    EXPECT_EQ (notices.nonParameterChanges, 2);

    // The first undo reverses the step that changed nothing, so the mode stays 2; only the second
    // goes back to 1.
    ASSERT_TRUE (editor.undoManager.undo());
    EXPECT_EQ (processor.spinModeParameter->get(), 2) << "undoing a step that changed nothing";
    ASSERT_TRUE (editor.undoManager.undo());
    EXPECT_EQ (processor.spinModeParameter->get(), 1);
    ASSERT_TRUE (editor.undoManager.redo());
    EXPECT_EQ (processor.spinModeParameter->get(), 2);
}

TEST (PluginProcessorEditor, FadeChangeIsOneUndoStepAndMarksThePresetModified)
{
    EditorTest::OpenEditor open;
    auto& processor = *open.processor;
    auto& editor = *open.editor;
    EditorTest::HostNotices notices (processor);
    ASSERT_TRUE (processor.fadeout.shouldFadeOut.load());
    ASSERT_FALSE (processor.preset.isPresetDirty.load());

    const int counter = processor.stateChangeCounter;
    // Setting the value already set still makes a step, marks the preset modified and keeps its
    // name.
    editor.setFadeOutEnabled (true);
    EXPECT_EQ (editor.undoManager.getUndoDescription(), "Fadeout Change");
    EXPECT_TRUE (processor.fadeout.shouldFadeOut.load());
    EXPECT_TRUE (processor.preset.isPresetDirty.load()) << "even a change to the value already set";
    EXPECT_EQ (processor.preset.presetName, "Default Preset");
    EXPECT_EQ (processor.stateChangeCounter, counter + 1);
    EXPECT_EQ (notices.nonParameterChanges, 1);

    editor.setFadeOutEnabled (false);
    EXPECT_FALSE (processor.fadeout.shouldFadeOut.load());

    // Two undos reverse both steps, restoring the value and the clean preset state.
    ASSERT_TRUE (editor.undoManager.undo());
    ASSERT_TRUE (editor.undoManager.undo());
    EXPECT_TRUE (processor.fadeout.shouldFadeOut.load());
    EXPECT_FALSE (processor.preset.isPresetDirty.load());
}

TEST (PluginProcessorEditor, LoadPresetPrefersTheUserFileAndKeepsTheHostParameters)
{
    EditorTest::OpenEditor open;
    auto& processor = *open.processor;
    auto& editor = *open.editor;
    auto& library = *editor.presetLibrary;

    // A user preset that shares a factory preset's name, with parameter
    // subtrees that a load must ignore.
    auto state = processor.createPluginState();
    auto curveTree = state.getChildWithName ("InternalState").getChildWithName ("CurveTree");
    curveTree.setProperty ("endPointX", 42.0, nullptr);
    state.getChildWithName ("InternalState").getChildWithName ("PresetTree").setProperty ("presetName", "Rio Sunset", nullptr);
    state.getChildWithName ("ParameterState").getChildWithName ("HaltdriftModeTree").setProperty ("haltdriftMode", 2, nullptr);
    state.getChildWithName ("ParameterState").getChildWithName ("HaltdriftTree").setProperty ("isSpinningDown", true, nullptr);
    // savePreset returns an empty string on success.
    ASSERT_TRUE (library.savePreset ("Rio Sunset", state, PresetLibrary::Folder::user).isEmpty());

    editor.setFadeOutEnabled (false);
    const int counter = processor.stateChangeCounter;

    // The load takes the internal state (curve end point 42, preset name) but not the parameter
    // subtrees: the mode stays 1 and the trigger stays false.
    editor.loadPreset ("Rio Sunset");
    EXPECT_FLOAT_EQ (processor.curve.endPointX, 42.0f) << "the user's file, not the factory one";
    EXPECT_EQ (processor.preset.presetName, "Rio Sunset");
    EXPECT_EQ (processor.spinModeParameter->get(), 1);
    EXPECT_FALSE (processor.spinTriggerParameter->get());
    EXPECT_FALSE (editor.undoManager.canUndo()) << "a load clears the undo history";
    EXPECT_EQ (processor.stateChangeCounter, counter + 2);

    editor.loadPreset ("Toronto Outro");
    EXPECT_EQ (processor.preset.presetName, "Toronto Outro") << "a factory preset";
    // The value stored in the factory file for this preset.
    EXPECT_FLOAT_EQ (processor.curve.endPointX, 49.73045f);

    const int before = processor.stateChangeCounter;
    editor.loadPreset ("No Such Preset");
    EXPECT_EQ (processor.stateChangeCounter, before) << "a missing preset changes nothing";
    EXPECT_EQ (processor.preset.presetName, "Toronto Outro");
}

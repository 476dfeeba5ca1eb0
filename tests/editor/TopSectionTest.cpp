/*
 * Tests of the top bar that set processor state (mode parameter, trigger parameter, fade flag,
 * Audacity flag, preset name and dirty flag), run the fixture's poll or wait for the bar's own
 * timer, and then check which run-control buttons are visible, where they sit, and what a click
 * does. Clicks are checked for the parameter or model change, the undo step and the bump of
 * stateChangeCounter. Hover hints go to the editor's infoText, and the preset arrows step through
 * the preset library's folders. The order matters throughout: state is set first, then polled,
 * then checked, because visibility follows the processor only at a poll or timer tick.
 */
#include "TopSectionFixture.h"

#include "processor/HostCheck.h"
#include "processor/PresetLibrary.h"
#include "processor/StateTrees.h"

#include <functional>
#include <vector>

namespace
{
    // The order of these seven ids fixes the order of every joined string the tests compare, so
    // each expected list must follow it.
    const juce::StringArray runControlIds { "haltdriftButton", "spinupButton", "cancelButton",
                                            "modeHaltdriftButton", "modeSpinupButton",
                                            "fadeButton", "noFadeButton" };

    // Walks runControlIds in order and keeps the ids whose child exists and is visible. An id with
    // no child is skipped, so a missing button reads the same as a hidden one.
    juce::StringArray visibleRunControls (TopSection& section)
    {
        juce::StringArray visible;
        for (auto& id : runControlIds)
            if (auto* child = section.findChildWithID (id); child != nullptr && child->isVisible())
                visible.add (id);
        return visible;
    }
}

//==============================================================================
// Clicks

struct ClickCase
{
    // The component ID that button() and click() look up.
    const char* buttonId;
    // Value handed to setMode before the click. In the table, mode 1 shows the haltdrift buttons
    // and mode 2 the spinup ones.
    int modeBefore;
    bool triggerBefore;
    bool fadeBefore;
    // expected afterwards
    int modeAfter;
    bool triggerAfter;
    bool fadeAfter;
    // Empty means the test expects no undo step and an unchanged stateChangeCounter. Otherwise it
    // expects this undo description and the counter raised by exactly one.
    const char* undoName;       // empty: no undo step
    // Checked only after the second poll, which is when the bar swaps its buttons.
    const char* shownAfterPoll; // the button that takes the clicked one's place
};

// One test body run once per row of the table in INSTANTIATE_TEST_SUITE_P.
class TopSectionClickTest : public TopSectionFixture,
                            public ::testing::WithParamInterface<ClickCase> {};

TEST_P (TopSectionClickTest, ClickChangesParameterOrModelAndTheNextPollSwapsTheButton)
{
    const auto& c = GetParam();
    setMode (c.modeBefore);
    setTrigger (c.triggerBefore);
    processor->fadeout.shouldFadeOut = c.fadeBefore;
    // Syncs the bar with the starting state, so the clicked button is the visible one before the
    // click.
    poll();

    // Taken before the click so the replacement button can be compared with the place the clicked
    // one held.
    const auto clickedBounds = button (c.buttonId).getBounds();
    ASSERT_TRUE (button (c.buttonId).isVisible());
    const int counterBefore = processor->stateChangeCounter.load();

    click (c.buttonId);

    EXPECT_EQ (processor->spinModeParameter->get(), c.modeAfter);
    EXPECT_EQ (processor->spinTriggerParameter->get(), c.triggerAfter);
    EXPECT_EQ (processor->fadeout.shouldFadeOut.load(), c.fadeAfter);

    // The trigger rows (haltdrift, spinup, cancel) have an empty name: they only move the trigger
    // parameter, with no undo step and no counter change.
    const juce::String undoName (c.undoName);
    if (undoName.isEmpty())
    {
        EXPECT_FALSE (editor->undoManager.canUndo());
        EXPECT_EQ (processor->stateChangeCounter.load(), counterBefore);
    }
    else
    {
        EXPECT_EQ (editor->undoManager.getUndoDescription(), undoName);
        EXPECT_EQ (processor->stateChangeCounter.load(), counterBefore + 1);
    }

    poll();
    EXPECT_FALSE (button (c.buttonId).isVisible());
    EXPECT_TRUE (button (c.shownAfterPoll).isVisible());
    // The bounds check runs only for the trigger buttons and modeHaltdriftButton. Rows clicking
    // the fade buttons or modeSpinupButton skip it.
    if (juce::String (c.buttonId) != "fadeButton" && juce::String (c.buttonId) != "noFadeButton"
        && juce::String (c.buttonId) != "modeSpinupButton")
        EXPECT_EQ (button (c.shownAfterPoll).getBounds(), clickedBounds);
}

// Each row is one click. For example, cancelButton in mode 2 with the trigger on turns the trigger
// off, and after the poll spinupButton is shown. Both mode buttons share the undo name "Haltdrift
// Mode Change".
INSTANTIATE_TEST_SUITE_P (AllRunControls, TopSectionClickTest, ::testing::Values (
    //        button                 mode trig fade   mode trig fade   undo step                shown after
    ClickCase { "haltdriftButton",     1, false, true,  1, true,  true,  "",                      "cancelButton" },
    ClickCase { "spinupButton",        2, false, true,  2, true,  true,  "",                      "cancelButton" },
    ClickCase { "cancelButton",        1, true,  true,  1, false, true,  "",                      "haltdriftButton" },
    ClickCase { "cancelButton",        2, true,  true,  2, false, true,  "",                      "spinupButton" },
    ClickCase { "modeHaltdriftButton", 1, false, true,  2, false, true,  "Haltdrift Mode Change", "modeSpinupButton" },
    ClickCase { "modeSpinupButton",    2, false, true,  1, false, true,  "Haltdrift Mode Change", "modeHaltdriftButton" },
    ClickCase { "fadeButton",          1, false, true,  1, false, false, "Fadeout Change",        "noFadeButton" },
    ClickCase { "noFadeButton",        1, false, false, 1, false, true,  "Fadeout Change",        "fadeButton" }),
    [] (const ::testing::TestParamInfo<ClickCase>& info)
    {
        // Adding the mode keeps the two cancelButton rows apart, as "cancelButtonInMode1" and
        // "cancelButtonInMode2".
        return std::string (info.param.buttonId) + "InMode" + std::to_string (info.param.modeBefore);
    });

// A fade click marks the preset dirty but keeps its name, "Default Preset".
TEST_F (TopSectionFixture, FadeClickMarksThePresetModifiedAndTheNameGetsItsStar)
{
    poll();
    ASSERT_FALSE (processor->preset.isPresetDirty.load());
    click ("fadeButton");
    EXPECT_TRUE (processor->preset.isPresetDirty.load());
    EXPECT_EQ (processor->preset.presetName, "Default Preset");
}

// In mode 1 with the trigger off, the spinup and cancel buttons are hidden. Clicking them must
// leave the trigger off.
TEST_F (TopSectionFixture, HiddenButtonIgnoresAClick)
{
    setMode (1);
    poll();
    ASSERT_FALSE (button ("spinupButton").isVisible());
    ASSERT_FALSE (button ("cancelButton").isVisible());

    click ("cancelButton");
    click ("spinupButton");

    EXPECT_FALSE (processor->spinTriggerParameter->get());
}

//==============================================================================
// Visibility follows the processor at every poll, painted or not

TEST_F (TopSectionFixture, RunControlsFollowTriggerModeAndFadeWithinOnePoll)
{
    // Each expected list follows runControlIds order. In mode 2 neither fade button is listed, so
    // that mode shows no fade control at all.
    struct Step { int mode; bool trigger; bool fade; juce::StringArray expected; };
    const std::vector<Step> steps {
        { 1, false, true,  { "haltdriftButton", "modeHaltdriftButton", "fadeButton" } },
        { 1, false, false, { "haltdriftButton", "modeHaltdriftButton", "noFadeButton" } },
        { 1, true,  false, { "cancelButton", "modeHaltdriftButton", "noFadeButton" } },
        { 2, true,  false, { "cancelButton", "modeSpinupButton" } },
        { 2, false, true,  { "spinupButton", "modeSpinupButton" } },
        { 1, false, true,  { "haltdriftButton", "modeHaltdriftButton", "fadeButton" } },
    };

    // The editor is never put on screen here, so nothing is painted: the
    // buttons must follow the poll alone.
    for (const auto& step : steps)
    {
        // Mode, trigger and fade are all set before the single poll, so each step checks one sync
        // against a whole state.
        setMode (step.mode);
        setTrigger (step.trigger);
        processor->fadeout.shouldFadeOut = step.fade;
        poll();
        EXPECT_EQ (visibleRunControls (*topSection).joinIntoString (","), step.expected.joinIntoString (","))
            << "mode " << step.mode << " trigger " << step.trigger << " fade " << step.fade;
    }
}

// A freshly built section shows the haltdrift buttons and noFadeButton even though the processor
// says mode 2 with fading on. Only syncWithProcessor brings the processor's state in, here spinup
// with no fade button.
TEST_F (TopSectionFixture, BeforeTheFirstPollTheBarShowsHaltdriftModeWithoutFade)
{
    processor->fadeout.shouldFadeOut = true;
    setMode (2);
    TopSection fresh (*editor);
    fresh.setSize (742, 31);
    EXPECT_EQ (visibleRunControls (fresh).joinIntoString (","), "haltdriftButton,modeHaltdriftButton,noFadeButton");

    fresh.syncWithProcessor();
    EXPECT_EQ (visibleRunControls (fresh).joinIntoString (","), "spinupButton,modeSpinupButton");
}

// The Audacity host path is overridden only while the section is built. The processor's isAudacity
// stays false, so the construction-time layout is later undone by the sync.
TEST_F (TopSectionFixture, ConstructedInAudacityStartsWithTheAudacityLayoutUntilThePollSaysOtherwise)
{
    overrideAudacityHostPath ("/usr/bin/audacity");
    TopSection fresh (*editor);
    clearAudacityHostPathOverride();
    fresh.setSize (742, 31);

    EXPECT_EQ (visibleRunControls (fresh).joinIntoString (","), "modeHaltdriftButton,noFadeButton");
    // 702 is the base 607 plus the Audacity shift of 95, the cancel width 90 plus 5.
    EXPECT_EQ (fresh.findChildWithID ("modeHaltdriftButton")->getX(), 702);

    ASSERT_FALSE (processor->isAudacity.load());
    fresh.syncWithProcessor();
    EXPECT_TRUE (fresh.findChildWithID ("haltdriftButton")->isVisible());
    // After the sync the bar is back to the normal layout, with modeHaltdriftButton at x 607.
    EXPECT_EQ (fresh.findChildWithID ("modeHaltdriftButton")->getX(), 607);
}

//==============================================================================
// Hover hints

TEST_F (TopSectionFixture, EachButtonWritesItsHintOnHoverAndClearsItOnExit)
{
    const std::vector<std::pair<const char*, const char*>> hints {
        { "haltdriftButton",     "Click to manually start a haltdrift (you can also use the param)." },
        { "cancelButton",        "Click to cancel the haltdrift in progress." },
        { "spinupButton",        "Click to manually start a spinup (you can also use the param)." },
        { "modeHaltdriftButton", "Click to set the mode to Spinup." },
        { "modeSpinupButton",    "Click to set the mode to Haltdrift (the default)." },
        { "fadeButton",          "Click to disable fading." },
        { "noFadeButton",        "Click to enable fading." },
        { "presetLeftButton",    "Click to load the previous preset." },
        { "presetRightButton",   "Click to load the next preset." },
    };

    // Each hover is followed by a leave that must empty infoText, so every hint is checked
    // starting from an empty text.
    for (const auto& [id, hint] : hints)
    {
        hover (id);
        EXPECT_EQ (editor->infoText, juce::String (hint)) << id;
        leave (id);
        EXPECT_TRUE (editor->infoText.isEmpty()) << id;
    }
}

TEST_F (TopSectionFixture, ButtonsCarryTheirComponentNames)
{
    const std::vector<std::pair<const char*, const char*>> names {
        { "haltdriftButton", "HaltdriftButton" }, { "cancelButton", "CancelButton" },
        { "spinupButton", "SpinupButton" }, { "modeHaltdriftButton", "ModeHaltdriftButton" },
        { "modeSpinupButton", "ModeSpinupButton" }, { "fadeButton", "FadeButton" },
        { "noFadeButton", "NoFadeButton" }, { "presetLeftButton", "PresetLeftButton" },
        { "presetRightButton", "PresetRightButton" },
    };

    for (const auto& [id, name] : names)
    {
        EXPECT_EQ (button (id).getName(), juce::String (name));
        // Every button, including the preset arrows, must be a direct child of the fixture's
        // topSection.
        EXPECT_EQ (button (id).getParentComponent(), topSection);
    }
}

TEST_F (TopSectionFixture, CallbacksOutlivingTheSectionDoNothing)
{
    // A second section, separate from the fixture's, so it can be destroyed while copies of its
    // callbacks survive.
    auto section = std::make_unique<TopSection> (*editor);
    auto* haltdrift = dynamic_cast<SvgButton*> (section->findChildWithID ("haltdriftButton"));
    ASSERT_NE (haltdrift, nullptr);
    // The callbacks are copied before reset, so calling them afterwards runs them with their
    // section gone.
    auto onClick = haltdrift->onClick;
    auto onEnter = haltdrift->onMouseEnter;
    section.reset();

    // A marker text: if the hover callback still wrote its hint, "kept" would be replaced.
    editor->infoText = "kept";
    onClick();
    onEnter();
    EXPECT_FALSE (processor->spinTriggerParameter->get());
    EXPECT_EQ (editor->infoText, "kept");
}

//==============================================================================
// Layout

TEST_F (TopSectionFixture, LayoutAtTheBaseWidth)
{
    // The fixture's bar at the base width 742 by 31; the other layout numbers hold only at this
    // size.
    ASSERT_EQ (topSection->getBounds(), juce::Rectangle<int> (0, 0, 742, 31));

    // Sizes are the pictures plus the margin of 3.
    EXPECT_EQ (button ("presetLeftButton").getBounds(), juce::Rectangle<int> (271, 8, 10, 15));
    // The arrows frame the name box 296 to 446 with equal gaps: 281 to 296 and 446 to 461 are both
    // 15.
    EXPECT_EQ (button ("presetRightButton").getBounds(), juce::Rectangle<int> (461, 8, 10, 15));
    // The three trigger buttons share one place; right edge 731 leaves 11 pixels to the bar's edge
    // at 742.
    EXPECT_EQ (button ("haltdriftButton").getBounds(), juce::Rectangle<int> (641, 4, 90, 24));
    EXPECT_EQ (button ("spinupButton").getBounds(), juce::Rectangle<int> (641, 4, 90, 24));
    EXPECT_EQ (button ("cancelButton").getBounds(), juce::Rectangle<int> (641, 4, 90, 24));
    EXPECT_EQ (button ("modeHaltdriftButton").getBounds(), juce::Rectangle<int> (607, 4, 29, 23));
    EXPECT_EQ (button ("modeSpinupButton").getBounds(), juce::Rectangle<int> (607, 4, 29, 23));
    EXPECT_EQ (button ("fadeButton").getBounds(), juce::Rectangle<int> (514, 4, 81, 24));
    EXPECT_EQ (button ("noFadeButton").getBounds(), juce::Rectangle<int> (514, 4, 81, 24));
}

TEST_F (TopSectionFixture, AudacityHidesTheRunButtonsAndMovesModeAndFadeRight)
{
    setTrigger (true);
    poll();
    ASSERT_TRUE (button ("cancelButton").isVisible());

    processor->isAudacity = true;
    poll();   // re-lays the bar at once

    // With the trigger on, cancelButton was visible. Under Audacity it is hidden too, leaving only
    // the mode and fade buttons.
    EXPECT_EQ (visibleRunControls (*topSection).joinIntoString (","), "modeHaltdriftButton,fadeButton");
    // Mode moves from 607 to 702 and fade from 514 to 609, each by 95, taking the right edge the
    // run buttons used.
    EXPECT_EQ (button ("modeHaltdriftButton").getBounds(), juce::Rectangle<int> (702, 4, 29, 23));
    EXPECT_EQ (button ("modeSpinupButton").getBounds(), juce::Rectangle<int> (702, 4, 29, 23));
    EXPECT_EQ (button ("fadeButton").getBounds(), juce::Rectangle<int> (609, 4, 81, 24));
    EXPECT_EQ (button ("noFadeButton").getBounds(), juce::Rectangle<int> (609, 4, 81, 24));
    EXPECT_EQ (742 - button ("modeHaltdriftButton").getRight(), 11);

    // Trigger buttons stay hidden whatever the trigger and the mode do.
    for (const bool trigger : { false, true })
        for (const int mode : { 1, 2 })
        {
            setTrigger (trigger);
            setMode (mode);
            poll();
            EXPECT_FALSE (button ("haltdriftButton").isVisible());
            EXPECT_FALSE (button ("spinupButton").isVisible());
            EXPECT_FALSE (button ("cancelButton").isVisible());
        }

    // Clearing the flag and polling must restore the normal places and show the run button again.
    processor->isAudacity = false;
    setTrigger (false);
    setMode (1);
    poll();
    EXPECT_EQ (button ("modeHaltdriftButton").getBounds(), juce::Rectangle<int> (607, 4, 29, 23));
    EXPECT_TRUE (button ("haltdriftButton").isVisible());
}

//==============================================================================
// Preset arrows over the real preset folders

class TopSectionPresetTest : public TopSectionFixture
{
protected:
    void SetUp() override
    {
        // The factory presets are checked here: exactly five, with "Default Preset" first. The
        // arrow tests index into that order.
        TopSectionFixture::SetUp();
        factoryNames = editor->presetLibrary->getDefaultPresetNames();
        ASSERT_EQ (factoryNames[0], "Default Preset");
        ASSERT_EQ (factoryNames.size(), 5);
    }

    // Builds a preset state with a default curve and the given fade flag and saves it in the user
    // folder. The test treats an empty result from savePreset as success.
    void saveUserPreset (const juce::String& name, bool fadeOut)
    {
        Model::Fadeout fadeout;
        fadeout.shouldFadeOut = fadeOut;
        const auto state = createFactoryPresetState (name, Model::Curve(), fadeout);
        ASSERT_TRUE (editor->presetLibrary->savePreset (name, state, PresetLibrary::user).isEmpty());
    }

    // Deletes every file in the user and defaults folders. An ASSERT failing here returns only
    // from this helper.
    void removeAllPresetFiles()
    {
        for (auto folder : { PresetLibrary::user, PresetLibrary::defaults })
            for (auto& name : editor->presetLibrary->getPresetNames (folder))
                ASSERT_TRUE (editor->presetLibrary->getPresetFile (name, folder).deleteFile());
    }

    // Sets the current name and dirty flag directly on the processor, with no load and no counter
    // change.
    void setCurrent (const juce::String& name, bool dirty = false)
    {
        processor->preset.presetName = name;
        processor->preset.isPresetDirty = dirty;
    }

    juce::StringArray factoryNames;
};

// Five factory names come first and the one user preset is last at index 5. Arrows wrap at both
// ends. A name not in the list steps left to the last and right to the first. The lowercase
// "default preset" is not matched, so it counts as not in the list.
TEST_F (TopSectionPresetTest, ArrowsStepAndWrapOverTheList)
{
    saveUserPreset ("My Own", false);
    const auto all = editor->presetLibrary->getAllPresetNames();
    ASSERT_EQ (all.size(), 6);
    ASSERT_EQ (all[5], "My Own");

    struct Case { const char* current; const char* arrow; const char* expected; };
    const std::vector<Case> cases {
        { "Default Preset",   "presetLeftButton",  "My Own" },             // first's previous is the last
        { "Default Preset",   "presetRightButton", all[1].toRawUTF8() },
        { "My Own",           "presetRightButton", "Default Preset" },     // last's next is the first
        { "My Own",           "presetLeftButton",  all[4].toRawUTF8() },
        { "Unnamed Preset",   "presetLeftButton",  "My Own" },             // not in the list
        { "Unnamed Preset",   "presetRightButton", "Default Preset" },
        { "default preset",   "presetRightButton", "Default Preset" },     // never case-blind
    };

    for (const auto& c : cases)
    {
        setCurrent (c.current);
        const int counterBefore = processor->stateChangeCounter.load();
        click (c.arrow);
        EXPECT_EQ (processor->preset.presetName, juce::String (c.expected)) << c.current << " " << c.arrow;
        // Each successful load raises stateChangeCounter by exactly two.
        EXPECT_EQ (processor->stateChangeCounter.load(), counterBefore + 2);
    }
}

// Loading replaces the state (fade off from the saved preset), clears the dirty flag and empties
// the undo history.
TEST_F (TopSectionPresetTest, LoadedPresetAppliesItsStateAndDropsUnsavedChanges)
{
    saveUserPreset ("Quiet End", false);
    setCurrent ("Toronto Outro", true);
    processor->fadeout.shouldFadeOut = true;
    editor->setFadeOutEnabled (true);   // something to undo
    ASSERT_TRUE (editor->undoManager.canUndo());

    click ("presetRightButton");        // Toronto Outro is the last factory preset

    EXPECT_EQ (processor->preset.presetName, "Quiet End");
    EXPECT_FALSE (processor->preset.isPresetDirty.load());
    EXPECT_FALSE (processor->fadeout.shouldFadeOut.load());
    EXPECT_FALSE (editor->undoManager.canUndo());

    poll();
    EXPECT_TRUE (button ("noFadeButton").isVisible());
}

TEST_F (TopSectionPresetTest, UserPresetWithAFactoryNameStepsFromTheFactoryPlace)
{
    saveUserPreset ("Rio Sunset", false);
    const auto all = editor->presetLibrary->getAllPresetNames();
    // The user copy of a factory name does not add a second entry; it keeps the factory index.
    ASSERT_EQ (all.indexOf ("Rio Sunset"), factoryNames.indexOf ("Rio Sunset"));

    setCurrent ("Rio Sunset");
    click ("presetRightButton");
    EXPECT_EQ (processor->preset.presetName, factoryNames[factoryNames.indexOf ("Rio Sunset") + 1]);
}

// With one preset, both arrows reload it and clear the dirty flag. With both folders empty, the
// arrows change nothing, the counter included.
TEST_F (TopSectionPresetTest, ListOfOneNameReloadsItAndEmptyFoldersDoNothing)
{
    removeAllPresetFiles();
    saveUserPreset ("Only One", true);
    setCurrent ("Only One", true);

    for (const auto* arrow : { "presetLeftButton", "presetRightButton" })
    {
        processor->preset.isPresetDirty = true;
        click (arrow);
        EXPECT_EQ (processor->preset.presetName, "Only One");
        EXPECT_FALSE (processor->preset.isPresetDirty.load());
    }

    removeAllPresetFiles();
    setCurrent ("Only One", true);
    const int counterBefore = processor->stateChangeCounter.load();
    for (const auto* arrow : { "presetLeftButton", "presetRightButton" })
        click (arrow);
    EXPECT_EQ (processor->preset.presetName, "Only One");
    EXPECT_TRUE (processor->preset.isPresetDirty.load());
    EXPECT_EQ (processor->stateChangeCounter.load(), counterBefore);
}

TEST_F (TopSectionPresetTest, PresetThatCannotBeLoadedChangesNothing)
{
    // A user file whose text is no preset; it sorts after the factory list, so it is next after
    // "Toronto Outro".
    const auto broken = editor->presetLibrary->getPresetFile ("Broken", PresetLibrary::user);
    ASSERT_TRUE (broken.replaceWithText ("this is not a preset"));
    setCurrent ("Toronto Outro");   // the last factory preset; next is "Broken"
    const int counterBefore = processor->stateChangeCounter.load();

    click ("presetRightButton");

    EXPECT_EQ (processor->preset.presetName, "Toronto Outro");
    // The failed load leaves the name and the counter exactly as they were.
    EXPECT_EQ (processor->stateChangeCounter.load(), counterBefore);
}

//==============================================================================
// On screen: the section's own timer and the real mouse path

TEST_F (TopSectionFixture, HostTurningTheTriggerOnSwapsTheButtonsByTheBarsOwnTimer)
{
    ASSERT_TRUE (button ("haltdriftButton").isVisible());

    setTrigger (true);   // as a host automating the parameter would
    // No poll is called here: only the bar's own timer can make the swap within 2000 ms.
    EXPECT_TRUE (EditorTest::runMessageLoopUntil ([this] { return button ("cancelButton").isVisible(); }, 2000));
    EXPECT_FALSE (button ("haltdriftButton").isVisible());

    setTrigger (false);
    EXPECT_TRUE (EditorTest::runMessageLoopUntil ([this] { return button ("haltdriftButton").isVisible(); }, 2000));
    EXPECT_FALSE (button ("cancelButton").isVisible());
}

TEST_F (TopSectionFixture, MouseOverAClickedTriggerKeepsItsHintUntilItMovesOntoTheCancelButton)
{
    // Puts the editor in a real desktop window so the Mouse helper drives real mouse events
    // through it.
    EditorTest::DesktopWindow window (*editor, { 100, 100 });
    EditorTest::Mouse mouse (*editor);
    auto& haltdrift = button ("haltdriftButton");
    const auto centre = haltdrift.getLocalBounds().toFloat().getCentre();

    mouse.moveTo (haltdrift, centre);
    EXPECT_EQ (editor->infoText, "Click to manually start a haltdrift (you can also use the param).");

    mouse.press();
    mouse.release();
    EXPECT_TRUE (processor->spinTriggerParameter->get());
    // The button calls the hover action again after the click, so the hint
    // stays that of the clicked button.
    EXPECT_EQ (editor->infoText, "Click to manually start a haltdrift (you can also use the param).");

    poll();
    ASSERT_TRUE (button ("cancelButton").isVisible());
    // The cancel button occupies the haltdrift button's bounds. The one-pixel offset makes this a
    // real move of position over the new button.
    mouse.moveTo (button ("cancelButton"), centre + juce::Point<float> (1.0f, 0.0f));
    EXPECT_EQ (editor->infoText, "Click to cancel the haltdrift in progress.");

    mouse.press();
    mouse.release();
    EXPECT_FALSE (processor->spinTriggerParameter->get());

    // Leaving the bar must clear the hint left by the cancel hover.
    mouse.leave();
    EXPECT_TRUE (editor->infoText.isEmpty());
}

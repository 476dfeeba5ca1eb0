/*
 * Tests the settings menu built by buildPopupMenu: which entries it holds in each processor state,
 * and what each entry's action does. describe turns a built menu into indented text lines to
 * compare with expectedMenu, and findItem walks a path of entry texts to one item so a test can
 * call its action. MenuFixture opens an editor whose displays can be swapped after a menu is
 * built; a menu built earlier keeps its own actions, which lets tests choose an entry after the
 * state, the files or the editor have changed. RecordingLauncher captures what the manual and
 * preset-folder entries launch.
 */
#include "EditorTestSupport.h"
#include "RecordingLauncher.h"

#include "editor/Infobar.h"
#include "editor/SettingsMenu.h"
#include "processor/HiddenText.h"
#include "processor/PresetLibrary.h"
#include "processor/StateTrees.h"

#include <gtest/gtest.h>

#include <memory>

using EditorTest::makeDisplay;

namespace
{
    using Displays = std::vector<juce::Displays::Display>;

    // The menu as text, one line per entry: "---" for a separator, sub-menu
    // entries indented under their parent, and marks for a disabled, ticked
    // or numbered entry.
    void describe (const juce::PopupMenu& menu, const juce::String& indent, juce::StringArray& lines)
    {
        // The iterator walks only this level by default; sub-menus are reached through the
        // recursion below.
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();

            if (item.isSeparator)
            {
                lines.add (indent + "---");
                // A separator gets no marks and cannot hold a sub-menu.
                continue;
            }

            auto line = indent + item.text;
            if (! item.isEnabled)   line << " (disabled)";
            if (item.isTicked)      line << " (ticked)";
            if (item.itemID > 0)    line << " #" << item.itemID;   // a result id; actions carry -1
            lines.add (line);

            // Sub-menu entries follow their parent's line, two spaces deeper per level.
            if (item.subMenu != nullptr)
                describe (*item.subMenu, indent + "  ", lines);
        }
    }

    juce::StringArray describe (const juce::PopupMenu& menu)
    {
        juce::StringArray lines;
        describe (menu, {}, lines);
        return lines;
    }

    // The entry at a path of texts ("Load Preset", "User Presets", "Alpha").
    const juce::PopupMenu::Item* findItem (const juce::PopupMenu& menu, juce::StringArray path)
    {
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            if (item.text != path[0])
                continue;

            // The first entry with a matching text is taken; if it has no sub-menu while path
            // entries remain, the search ends with nullptr without trying later matches.
            if (path.size() == 1)
                return &item;

            path.remove (0);
            return item.subMenu != nullptr ? findItem (*item.subMenu, path) : nullptr;
        }
        return nullptr;
    }

    // Default Preset leads; the others follow in alphabetical order.
    const juce::StringArray factoryNamesInMenuOrder { "Default Preset", "Classic Vinyl Haltdrift", "LA Stopover",
                                                      "Rio Sunset", "Toronto Outro" };

    // An empty fadeItem leaves out both the fade-out entry and the separator after it; an empty
    // name list shows its heading disabled with no entries under it.
    juce::StringArray expectedMenu (const juce::String& fadeItem,
                                    const juce::StringArray& factoryNames,
                                    const juce::StringArray& userNames,
                                    const juce::String& scaleItem)
    {
        juce::StringArray lines { "View Licence Agreement", "View Manual", "---" };
        if (fadeItem.isNotEmpty())
            lines.addArray (juce::StringArray { fadeItem, "---" });

        lines.add ("Load Preset");
        lines.add (factoryNames.isEmpty() ? "  Default Presets (disabled)" : "  Default Presets");
        for (const auto& name : factoryNames)
            lines.add ("    " + name);
        lines.add (userNames.isEmpty() ? "  User Presets (disabled)" : "  User Presets");
        for (const auto& name : userNames)
            lines.add ("    " + name);

        lines.addArray (juce::StringArray { "Save Preset", "View Preset Folder", "---", scaleItem });
        return lines;
    }

    struct MenuFixture
    {
        // displays is declared before open, so it is built first; the lambda reads it through this
        // at every query, so changing displays later changes what the editor sees.
        explicit MenuFixture (float savedScale = 1.0f, Displays displaysToUse = EditorTest::largeDisplay())
            : displays (std::move (displaysToUse)),
              open (savedScale, [this] { return displays; })
        {
        }

        PluginProcessor& processor() { return *open.processor; }
        PluginProcessorEditor& editor() { return *open.editor; }

        SettingsMenu& menu() { return open.editor->getPluginInterface()->getInfobar()->getSettingsMenu(); }

        void setMode (int mode)
        {
            // Sets the mode through the parameter, notifying the host as a user change would.
            processor().spinModeParameter->setValueNotifyingHost (processor().spinModeParameter->convertTo0to1 ((float) mode));
        }

        void saveUserPreset (const juce::String& name)
        {
            // Every user preset saved here has fade-out on, so loading one turns it on.
            Model::Fadeout fadeout;
            fadeout.shouldFadeOut = true;
            const auto state = createFactoryPresetState (name, Model::Curve(), fadeout);
            // savePreset returns an empty string on success.
            ASSERT_EQ (editor().presetLibrary->savePreset (name, state, PresetLibrary::user), "");
        }

        void choose (const juce::StringArray& path)
        {
            // Built anew on each choice, so the entry reflects the state at that moment.
            const auto built = menu().buildPopupMenu();
            const auto* item = findItem (built, path);
            ASSERT_NE (item, nullptr) << path.joinIntoString (" > ");
            // These entries act through their action, not through a result id.
            ASSERT_TRUE (item->action != nullptr) << path.joinIntoString (" > ");
            item->action();
        }

        Displays displays;
        EditorTest::OpenEditor open;
    };
}

//==============================================================================
// Items for each state

TEST (SettingsMenu, ItemsFollowModeFadeOutScaleAndPresets)
{
    // One pixel narrower than the 1193 that 1113 pixels at 1.5 need.
    const Displays tooSmallForLarge { makeDisplay ({ 0, 0, 1192, 749 }, true) };

    struct Case
    {
        const char* what;
        int mode;
        bool fadeOut;
        float savedScale;
        Displays displays;
        juce::StringArray userPresetsToSave;
        bool removeFactoryPresets;
        juce::StringArray expected;
    };

    // User presets are sorted ignoring case (Alpha, beta, zeta); spin-up mode drops the fade-out
    // entry; at scale 1.5 the scale entry becomes Scale-down.
    const Case cases[] = {
        { "haltdrift, fade-out on, factory presets only", 1, true, 1.0f, EditorTest::largeDisplay(), {}, false,
          expectedMenu ("Disable Fade-out", factoryNamesInMenuOrder, {}, "Scale-up Plugin Dimensions") },
        { "haltdrift, fade-out off, user presets sorted ignoring case", 1, false, 1.0f, EditorTest::largeDisplay(),
          { "zeta", "Alpha", "beta" }, false,
          expectedMenu ("Enable Fade-out", factoryNamesInMenuOrder, { "Alpha", "beta", "zeta" }, "Scale-up Plugin Dimensions") },
        { "spin-up: no fade-out item and no separator after it", 2, true, 1.0f, EditorTest::largeDisplay(), {}, false,
          expectedMenu ({}, factoryNamesInMenuOrder, {}, "Scale-up Plugin Dimensions") },
        { "scale 1 on a display too small for 1.5", 1, true, 1.0f, tooSmallForLarge, {}, false,
          expectedMenu ("Disable Fade-out", factoryNamesInMenuOrder, {}, "Scale-up Plugin Dimensions (disabled)") },
        { "scale 1.5", 2, false, 1.5f, EditorTest::largeDisplay(), {}, false,
          expectedMenu ({}, factoryNamesInMenuOrder, {}, "Scale-down Plugin Dimensions") },
        { "no presets at all: both lists disabled, Load Preset still enabled", 1, true, 1.0f,
          EditorTest::largeDisplay(), {}, true,
          expectedMenu ("Disable Fade-out", {}, {}, "Scale-up Plugin Dimensions") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Also removes user presets saved by earlier cases, so each case sees only its own.
        getPresetRootFolder().deleteRecursively();   // the editor installs the factory presets again
        MenuFixture fixture (c.savedScale, c.displays);
        fixture.setMode (c.mode);
        fixture.processor().fadeout.shouldFadeOut = c.fadeOut;

        for (const auto& name : c.userPresetsToSave)
            fixture.saveUserPreset (name);

        if (c.removeFactoryPresets)
            fixture.editor().presetLibrary->getFolder (PresetLibrary::defaults).deleteRecursively();

        // Compared as joined text, so a failure shows the whole menu.
        EXPECT_EQ (describe (fixture.menu().buildPopupMenu()).joinIntoString ("\n"), c.expected.joinIntoString ("\n"));
    }
}

TEST (SettingsMenu, EachOpeningShowsTheStateOfThatMoment)
{
    MenuFixture fixture;
    // Built before the changes below and never rebuilt.
    const auto before = fixture.menu().buildPopupMenu();

    fixture.saveUserPreset ("Saved Later");
    fixture.processor().fadeout.shouldFadeOut = false;

    // The menu built earlier knows neither the later preset nor the fade-out change.
    EXPECT_EQ (findItem (before, { "Load Preset", "User Presets", "Saved Later" }), nullptr);
    EXPECT_NE (findItem (before, { "Disable Fade-out" }), nullptr);

    const auto after = fixture.menu().buildPopupMenu();
    EXPECT_NE (findItem (after, { "Load Preset", "User Presets", "Saved Later" }), nullptr);
    EXPECT_NE (findItem (after, { "Enable Fade-out" }), nullptr);
}

//==============================================================================
// Actions

TEST (SettingsMenu, LicenceAndSaveItemsOnlyRaiseTheirDialogRequests)
{
    MenuFixture fixture;
    auto& processor = fixture.processor();
    // The whole state as XML, to show later that neither dialog entry changed anything.
    const auto stateBefore = processor.createPluginState().toXmlString();

    fixture.choose ({ "View Licence Agreement" });
    EXPECT_TRUE (processor.isCopyrightDialogRequested.load());
    EXPECT_FALSE (processor.isSavePresetDialogRequested.load());

    // Cleared so the second choice is seen alone.
    processor.isCopyrightDialogRequested = false;
    fixture.choose ({ "Save Preset" });
    EXPECT_TRUE (processor.isSavePresetDialogRequested.load());
    EXPECT_FALSE (processor.isCopyrightDialogRequested.load());

    EXPECT_EQ (processor.createPluginState().toXmlString(), stateBefore);
    EXPECT_FALSE (fixture.editor().undoManager.canUndo());
}

TEST (SettingsMenu, ManualAndPresetFolderOpenInTheUsersApplications)
{
    MenuFixture fixture;

    {
        RecordingLauncher launcher;
        fixture.choose ({ "View Manual" });
        // One finished launch given the manual address, then the closing "end" line.
        EXPECT_EQ (launcher.waitForArguments(), (juce::StringArray { HiddenTexts::manualAddress(), "end" }));
    }
    {
        RecordingLauncher launcher;
        fixture.choose ({ "View Preset Folder" });
        EXPECT_EQ (launcher.waitForArguments(), (juce::StringArray { getPresetRootFolder().getFullPathName(), "end" }));
    }
    {
        // Without the folder nothing is opened: the manual is the only launch.
        RecordingLauncher launcher;
        // Without the folder the preset-folder entry launches nothing, so the single run waited
        // for is the manual's.
        ASSERT_TRUE (getPresetRootFolder().deleteRecursively());
        fixture.choose ({ "View Preset Folder" });
        fixture.choose ({ "View Manual" });
        EXPECT_EQ (launcher.waitForArguments(), (juce::StringArray { HiddenTexts::manualAddress(), "end" }));
    }
}

TEST (SettingsMenu, FadeOutItemsMakeAnUndoableChange)
{
    MenuFixture fixture;
    auto& processor = fixture.processor();
    processor.fadeout.shouldFadeOut = true;
    const int counterBefore = processor.stateChangeCounter.load();

    fixture.choose ({ "Disable Fade-out" });
    EXPECT_FALSE (processor.fadeout.shouldFadeOut.load());
    EXPECT_EQ (fixture.editor().undoManager.getUndoDescription(), "Fadeout Change");
    EXPECT_EQ (processor.stateChangeCounter.load(), counterBefore + 1);
    EXPECT_TRUE (processor.preset.isPresetDirty.load());

    fixture.choose ({ "Enable Fade-out" });
    EXPECT_TRUE (processor.fadeout.shouldFadeOut.load());

    // One undo reverses only the Enable step, leaving fade-out off.
    fixture.editor().undoManager.undo();
    EXPECT_FALSE (processor.fadeout.shouldFadeOut.load());
}

TEST (SettingsMenu, PresetItemsLoadTheirPreset)
{
    MenuFixture fixture;
    auto& processor = fixture.processor();
    processor.fadeout.shouldFadeOut = true;
    fixture.saveUserPreset ("Alpha");

    // The factory preset's own fade-out setting (off) replaces the current one.
    fixture.choose ({ "Load Preset", "Default Presets", "LA Stopover" });
    EXPECT_EQ (processor.preset.presetName, "LA Stopover");
    EXPECT_FALSE (processor.fadeout.shouldFadeOut.load()) << "the factory preset's fade-out setting";

    fixture.choose ({ "Load Preset", "User Presets", "Alpha" });
    EXPECT_EQ (processor.preset.presetName, "Alpha");
    EXPECT_TRUE (processor.fadeout.shouldFadeOut.load());

    // A preset that is gone by the time it is chosen changes nothing.
    const auto built = fixture.menu().buildPopupMenu();
    ASSERT_TRUE (fixture.editor().presetLibrary->getPresetFile ("Alpha", PresetLibrary::user).deleteFile());
    // A marker name that any load would replace.
    processor.preset.presetName = "Still Here";
    findItem (built, { "Load Preset", "User Presets", "Alpha" })->action();
    EXPECT_EQ (processor.preset.presetName, "Still Here");
}

TEST (SettingsMenu, ScaleItemsStoreTheScaleAndResizeTheWindowInPlace)
{
    MenuFixture fixture;
    auto& editor = fixture.editor();
    // The scale entries keep this top-left corner while resizing.
    editor.setTopLeftPosition (30, 40);

    fixture.choose ({ "Scale-up Plugin Dimensions" });
    EXPECT_EQ (editor.getBounds(), juce::Rectangle<int> (30, 40, 1113, 669));
    EXPECT_FLOAT_EQ (editor.scalingManager.currentScale, 1.5f);
    // A fresh ScalingManager reads the settings file, so its savedScale shows what was stored.
    EXPECT_FLOAT_EQ (ScalingManager().savedScale, 1.5f) << "stored in the settings file";

    fixture.choose ({ "Scale-down Plugin Dimensions" });
    EXPECT_EQ (editor.getBounds(), juce::Rectangle<int> (30, 40, 742, 446));
    EXPECT_FLOAT_EQ (editor.scalingManager.currentScale, 1.0f);
    EXPECT_FLOAT_EQ (ScalingManager().savedScale, 1.0f);
}

TEST (SettingsMenu, ScaleUpChosenAfterTheDisplayShrankStoresTheScaleButKeepsTheWindow)
{
    MenuFixture fixture;
    // Built while the large display is in use, so scale-up is enabled.
    const auto built = fixture.menu().buildPopupMenu();
    const auto* scaleUp = findItem (built, { "Scale-up Plugin Dimensions" });
    ASSERT_NE (scaleUp, nullptr);
    ASSERT_TRUE (scaleUp->isEnabled);

    // Swapped after building: at the time of the action the fit check sees a 1000x700 main
    // display, too small for 1.5.
    fixture.displays = { makeDisplay ({ 0, 0, 1000, 700 }, true) };
    scaleUp->action();

    EXPECT_EQ (fixture.editor().getWidth(), 742);
    EXPECT_FLOAT_EQ (fixture.editor().scalingManager.currentScale, 1.0f);
    // The scale is stored but not applied.
    EXPECT_FLOAT_EQ (fixture.editor().scalingManager.savedScale, 1.5f);
    EXPECT_FLOAT_EQ (ScalingManager().savedScale, 1.5f);
}

TEST (SettingsMenu, ItemChosenAfterTheEditorClosedDoesNothing)
{
    auto fixture = std::make_unique<MenuFixture>();
    // Taken out of the fixture so the processor outlives the editor.
    auto processor = std::move (fixture->open.processor);
    // Built while the editor is still open.
    const auto built = fixture->menu().buildPopupMenu();
    processor->fadeout.shouldFadeOut = true;

    fixture.reset();   // closes the editor; the processor stays

    for (const auto& path : { juce::StringArray { "View Licence Agreement" }, juce::StringArray { "Save Preset" },
                              juce::StringArray { "Disable Fade-out" },
                              juce::StringArray { "Load Preset", "Default Presets", "LA Stopover" },
                              juce::StringArray { "Scale-up Plugin Dimensions" } })
    {
        const auto* item = findItem (built, path);
        ASSERT_NE (item, nullptr) << path.joinIntoString (" > ");
        // Each action runs after its editor has been destroyed.
        item->action();
    }

    // Nothing changed: no dialog request, fade-out still on, the default preset still loaded, and
    // the stored scale still 1.
    EXPECT_FALSE (processor->isCopyrightDialogRequested.load());
    EXPECT_FALSE (processor->isSavePresetDialogRequested.load());
    EXPECT_TRUE (processor->fadeout.shouldFadeOut.load());
    EXPECT_EQ (processor->preset.presetName, "Default Preset");
    EXPECT_FLOAT_EQ (ScalingManager().savedScale, 1.0f);
}

/*
 * Tests FactoryPresets::install on a PresetLibrary, and loading one of its presets into a
 * PluginProcessor. Install writes the five table presets into the defaults folder with the build's
 * version text as pluginVersion, keeps a file that already carries that mark, and rewrites one
 * with another mark, no mark or no readable XML. Files of the preset extension in the defaults
 * folder marked with another version but not in the table are removed; unmarked, unreadable and
 * other-extension files stay, and the user folder is not touched. Loading sets the model from
 * InternalState and leaves host parameters as they were.
 */
#include <gtest/gtest.h>

#include "processor/FactoryPresets.h"
#include "processor/PluginProcessor.h"
#include "processor/PresetLibrary.h"

namespace
{
    // The version mark install writes and checks, taken from the build definition.
    const juce::String versionText { KH_HIDDEN_VERSION_TEXT };

    struct FactoryPresetsTest : ::testing::Test
    {
        juce::File defaultsFile (const juce::String& name) const
        {
            return library.getFolder (PresetLibrary::defaults).getChildFile (name + library.getExtension());
        }

        juce::File userFile (const juce::String& name) const
        {
            return library.getFolder (PresetLibrary::user).getChildFile (name + library.getExtension());
        }

        static void write (const juce::File& file, const juce::String& text)
        {
            // A failed assertion here fails the test but returns only from this helper.
            ASSERT_TRUE (file.replaceWithText (text));
        }

        static juce::ValueTree readTree (const juce::File& file)
        {
            const auto xml = juce::XmlDocument::parse (file);
            // An unreadable file gives an invalid tree, so the checks below fail instead of
            // dereferencing null.
            return xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();
        }

        PresetLibrary library;
    };

    struct Expected
    {
        const char* name;
        // Curve values in the order of curveProperties below.
        float values[8];
        bool fade;
    };

    // The factory table as shipped.
    const Expected factoryTable[] = {
        { "Default Preset",          { 0, 0, 33, 20, 66, 80, 100, 100 }, true },
        { "Classic Vinyl Haltdrift", { 0, 0, 59.83828f, 19.94819f, 26.54986f, 59.32642f, 71.15903f, 100 }, true },
        { "LA Stopover",             { 0, 0, 5.66038f, 28.23834f, 2.42588f, 89.89638f, 5.66038f, 100 }, false },
        { "Rio Sunset",              { 0, 0, 100, 0, 100, 0, 100, 100 }, true },
        { "Toronto Outro",           { 0, 0, 20.3504f, 50.51814f, 0, 32.12435f, 49.73045f, 100 }, true },
    };

    const char* curveProperties[] = { "startPointX", "startPointY", "control1X", "control1Y",
                                      "control2X", "control2Y", "endPointX", "endPointY" };
}

TEST_F (FactoryPresetsTest, FirstInstallWritesTheFiveTablePresetsMarkedWithTheVersion)
{
    FactoryPresets::install (library);

    // Names come back in this order, the table's order.
    EXPECT_EQ (library.getDefaultPresetNames().joinIntoString ("|"),
               "Default Preset|Classic Vinyl Haltdrift|LA Stopover|Rio Sunset|Toronto Outro");

    for (const auto& expected : factoryTable)
    {
        SCOPED_TRACE (expected.name);
        const auto file = defaultsFile (expected.name);
        const auto state = readTree (file);

        EXPECT_EQ (PresetLibrary::getPresetPluginVersion (file), versionText);
        EXPECT_EQ (state.getChild (0).getType().toString(), "InternalState");
        EXPECT_EQ (state.getChild (1).getType().toString(), "ParameterState");
        // Factory presets carry an empty ParameterState, which is why loading one leaves the
        // parameters alone.
        EXPECT_EQ (state.getChild (1).getNumChildren(), 0);

        const auto internal = state.getChild (0);
        const auto curve = internal.getChildWithName ("CurveTree");

        for (int i = 0; i < 8; ++i)
            EXPECT_EQ (static_cast<float> (static_cast<double> (curve.getProperty (curveProperties[i]))), expected.values[i])
                << curveProperties[i];

        EXPECT_EQ (static_cast<bool> (internal.getChildWithName ("FadeoutTree").getProperty ("shouldFadeOut")), expected.fade);
        EXPECT_EQ (internal.getChildWithName ("PresetTree").getProperty ("presetName").toString(), expected.name);
        EXPECT_FALSE (static_cast<bool> (internal.getChildWithName ("PresetTree").getProperty ("isPresetDirty")));
    }
}

TEST_F (FactoryPresetsTest, SecondInstallLeavesCurrentFilesAlone)
{
    FactoryPresets::install (library);

    // A current file edited by hand keeps the edit: only its version mark is checked.
    const auto file = defaultsFile ("Rio Sunset");
    // Current mark but hand-made contents; only the mark decides whether install rewrites the
    // file.
    write (file, "<PLUGINSTATE version=\"1\" pluginVersion=\"" + versionText + "\"><Edited/></PLUGINSTATE>");

    FactoryPresets::install (library);

    EXPECT_TRUE (file.loadFileAsString().contains ("<Edited/>"));
}

TEST_F (FactoryPresetsTest, FilesOfAnotherVersionOrWithoutAMarkAreRewritten)
{
    // Another version, no mark and non-XML: each must be replaced with the table preset.
    write (defaultsFile ("LA Stopover"), "<PLUGINSTATE version=\"1\" pluginVersion=\"0.9\"><Edited/></PLUGINSTATE>");
    write (defaultsFile ("Toronto Outro"), "<PLUGINSTATE version=\"1\"><Edited/></PLUGINSTATE>");
    write (defaultsFile ("Default Preset"), "not xml");

    FactoryPresets::install (library);

    for (auto* name : { "LA Stopover", "Toronto Outro", "Default Preset" })
    {
        SCOPED_TRACE (name);
        EXPECT_EQ (PresetLibrary::getPresetPluginVersion (defaultsFile (name)), versionText);
        EXPECT_FALSE (defaultsFile (name).loadFileAsString().contains ("Edited"));
    }
}

TEST_F (FactoryPresetsTest, StaleFactoryFilesGoAndEveryOtherFileStays)
{
    // Marked with another version and not in the table, so install removes it.
    write (defaultsFile ("Retired Factory"), "<PLUGINSTATE pluginVersion=\"2.0\"/>");
    // Unmarked, unreadable, of another extension, or in the user folder: none of these may be
    // removed or changed.
    write (defaultsFile ("My Own"), "<PLUGINSTATE version=\"1\"/>");
    write (defaultsFile ("Unreadable"), "not xml");
    write (library.getFolder (PresetLibrary::defaults).getChildFile ("Retired.txt"), "<PLUGINSTATE pluginVersion=\"2.0\"/>");
    write (userFile ("Rio Sunset"), "<PLUGINSTATE version=\"1\"><Mine/></PLUGINSTATE>");
    write (userFile ("Old Factory Copy"), "<PLUGINSTATE pluginVersion=\"2.0\"/>");

    FactoryPresets::install (library);

    EXPECT_FALSE (defaultsFile ("Retired Factory").exists());
    EXPECT_TRUE (defaultsFile ("My Own").existsAsFile());
    EXPECT_TRUE (defaultsFile ("Unreadable").existsAsFile());
    EXPECT_TRUE (library.getFolder (PresetLibrary::defaults).getChildFile ("Retired.txt").existsAsFile());
    EXPECT_EQ (userFile ("Rio Sunset").loadFileAsString(), "<PLUGINSTATE version=\"1\"><Mine/></PLUGINSTATE>");
    EXPECT_TRUE (userFile ("Old Factory Copy").existsAsFile());
}

TEST_F (FactoryPresetsTest, LoadingAFactoryPresetSetsTheModelAndNeverTheParameters)
{
    FactoryPresets::install (library);
    PluginProcessor processor;
    juce::UndoManager undoManager;
    // Parameters set before the load; the checks below require they keep these values.
    processor.spinModeParameter->setValueNotifyingHost (1.0f);
    processor.spinTriggerParameter->setValueNotifyingHost (1.0f);

    ASSERT_TRUE (library.loadPreset ("LA Stopover", processor, undoManager));

    EXPECT_EQ (processor.preset.presetName, "LA Stopover");
    EXPECT_FALSE (processor.fadeout.shouldFadeOut);
    // The LA Stopover table entry's control2Y, so the curve came from the file.
    EXPECT_EQ (processor.curve.control2Y, 89.89638f);
    EXPECT_EQ (processor.spinModeParameter->get(), 2);
    EXPECT_TRUE (processor.spinTriggerParameter->get());
}

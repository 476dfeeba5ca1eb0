/*
 * Checks how the processor reads and writes its saved state trees. applyState finds the
 * ParameterState and InternalState children by type, and each known subtree inside them sets its
 * own part of the processor. The fixture first moves every value off its default, so a test can
 * tell what an apply reset, what it read and what it left alone. It also counts both the
 * processor's state-change counter and the notices the host receives. Table tests call SetUp again
 * for each row so every row starts from that same state, and the free functions are checked on
 * their own at the end.
 */
#include <gtest/gtest.h>

#include "processor/PluginProcessor.h"
#include "processor/StateTrees.h"
#include "support/StateTestHelpers.h"

using namespace TestSupport;

namespace
{
    // A processor moved away from every default, so that an apply shows what it touched.
    struct StateTreesTest : ::testing::Test
    {
        // Normalized 1.0 leaves the mode parameter reading 2 and the trigger on, both unlike what
        // fullParameters sets; the counter is taken last so the setup's own changes are not
        // counted.
        void SetUp() override
        {
            processor.curve = makeCurve (1, 2, 3, 4, 5, 6, 7, 8);
            processor.publishCurve (processor.curve);
            processor.fadeout.shouldFadeOut = false;
            processor.preset.isPresetDirty = true;
            processor.preset.presetName = "Before";
            processor.spinModeParameter->setValueNotifyingHost (1.0f);   // Up
            processor.spinTriggerParameter->setValueNotifyingHost (1.0f);
            counterBefore = processor.stateChangeCounter.load();
        }

        // When the XML does not parse, this marks the test failed and returns without applying, so
        // a malformed row cannot pass as a tree that changed nothing.
        void apply (const juce::String& xml)
        {
            const auto tree = treeFromXml (xml);
            ASSERT_TRUE (tree.isValid()) << xml;
            processor.applyState (tree);
        }

        int mode() const { return processor.spinModeParameter->get(); }
        bool trigger() const { return processor.spinTriggerParameter->get(); }
        // How far the state counter moved since SetUp; 0 means the apply was dropped as a whole.
        int counterChange() const { return processor.stateChangeCounter.load() - counterBefore; }

        // True only while the curve, the fade-out flag and both preset fields still hold exactly
        // what SetUp put there.
        bool modelUntouched() const
        {
            return curveText (processor.curve) == "1 2 3 4 5 6 7 8" && ! processor.fadeout.shouldFadeOut
                && processor.preset.isPresetDirty && processor.preset.presetName == "Before";
        }

        PluginProcessor processor;
        HostNotices notices { processor };
        int counterBefore = 0;
    };

    // A complete parameter half that sets the mode to 1 and the trigger to false, both unlike the
    // fixture's values.
    const juce::String fullParameters = "<ParameterState version='1'><HaltdriftModeTree version='1' haltdriftMode='1'/>"
                                        "<HaltdriftTree version='1' isSpinningDown='0'/></ParameterState>";
}

TEST_F (StateTreesTest, StateWithoutEitherHalfChangesNothingAtAll)
{
    // A state holding only one of the two halves is dropped entirely: neither half is applied, the
    // counter does not move and the host is not told.
    for (auto xml : { "<PLUGINSTATE version='1'>" + fullParameters + "</PLUGINSTATE>",
                      juce::String ("<PLUGINSTATE version='1'><InternalState version='1'><FadeoutTree version='1' shouldFadeOut='1'/></InternalState></PLUGINSTATE>") })
    {
        apply (xml);
        EXPECT_EQ (mode(), 2);
        EXPECT_TRUE (trigger());
        EXPECT_TRUE (modelUntouched());
        EXPECT_EQ (counterChange(), 0);
        EXPECT_EQ (notices.changes.load(), 0);
    }
}

TEST_F (StateTreesTest, EmptyInternalStateChangesOnlyTheParametersAndStillCloses)
{
    // With both halves present the apply goes through even when InternalState is empty. The
    // parameters change, the model keeps its values because no model subtree is there, and a
    // single host notice reports that both parameter info and other state changed.
    apply ("<PLUGINSTATE version='1'>" + fullParameters + "<InternalState version='1'/></PLUGINSTATE>");

    EXPECT_EQ (mode(), 1);
    EXPECT_FALSE (trigger());
    EXPECT_TRUE (modelUntouched());
    EXPECT_EQ (counterChange(), 1);
    EXPECT_EQ (notices.changes.load(), 1);
    EXPECT_TRUE (notices.lastDetails.parameterInfoChanged);
    EXPECT_TRUE (notices.lastDetails.nonParameterStateChanged);
}

TEST_F (StateTreesTest, InvalidTreeChangesNoValueButStillCloses)
{
    // An invalid tree is treated unlike a half-missing one: nothing is read, yet the counter moves
    // and the host is notified once.
    processor.applyState (juce::ValueTree());

    EXPECT_TRUE (modelUntouched());
    EXPECT_EQ (mode(), 2);
    EXPECT_EQ (counterChange(), 1);
    EXPECT_EQ (notices.changes.load(), 1);
}

TEST_F (StateTreesTest, ChildrenAreFoundByTypeInAnyOrderUnderAnyRoot)
{
    // The root's type is not checked, and InternalState may come before ParameterState.
    apply ("<SOMETHINGELSE><InternalState><FadeoutTree version='1' shouldFadeOut='1'/></InternalState>"
           + fullParameters + "</SOMETHINGELSE>");

    EXPECT_TRUE (processor.fadeout.shouldFadeOut);
    EXPECT_EQ (mode(), 1);
}

// Each row: the CurveTree's attributes and the curve that results.
TEST_F (StateTreesTest, CurveTreeReadsUntilTheFirstMissingValueAndSkipsNonFiniteOnes)
{
    // A CurveTree first resets the curve to the default 0 0 33 20 66 80 100 100, not the fixture's
    // 1..8. It then reads the eight values in order and stops at the first missing one, so row one
    // stops at control1X. A value that is present but not a finite float (1e300, nan, inf, 4e38)
    // is skipped and reading goes on. Without version nothing is read. Values beyond 0..100, and
    // 3e38, which fits in a float, are kept as given.
    const struct { const char* attributes; const char* expected; } rows[] = {
        { "version='1' startPointX='10' startPointY='20'", "10 20 33 20 66 80 100 100" },
        { "version='1' startPointY='5' control1X='5' control1Y='5' control2X='5' control2Y='5' endPointX='5' endPointY='5'",
          "0 0 33 20 66 80 100 100" },
        { "version='1' startPointX='1' startPointY='2' control1X='1e300' control1Y='4' control2X='5' control2Y='6' endPointX='7' endPointY='8'",
          "1 2 33 4 5 6 7 8" },
        { "version='1' startPointX='nan' startPointY='inf' control1X='-inf' control1Y='4e38' control2X='5' control2Y='6' endPointX='7' endPointY='8'",
          "0 0 33 20 5 6 7 8" },
        { "startPointX='1' startPointY='2' control1X='3' control1Y='4' control2X='5' control2Y='6' endPointX='7' endPointY='8'",
          "0 0 33 20 66 80 100 100" },
        { "version='1' startPointX='12.5' startPointY='-3' control1X='250' control1Y='0.25' control2X='3e38' control2Y='6' endPointX='7' endPointY='8'",
          "12.5 -3 250 0.25 3e+38 6 7 8" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.attributes);
        // SetUp runs again so each row starts from the fixture's curve and parameters, not from
        // the previous row's result.
        SetUp();
        apply ("<PLUGINSTATE>" + fullParameters + "<InternalState><CurveTree " + row.attributes + "/></InternalState></PLUGINSTATE>");

        EXPECT_EQ (curveText (processor.curve), row.expected);
        // The published copy must match too, not only the model field.
        EXPECT_EQ (curveText (processor.takePublishedCurve()), row.expected);
    }
}

TEST_F (StateTreesTest, FadeoutAndPresetDefaultsStandInForMissingValues)
{
    // A FadeoutTree or PresetTree resets its part to the defaults (fade-out on, not dirty, name
    // Unnamed Preset). It then reads values in order up to the first missing one, so a name after
    // a missing isPresetDirty is never read. Without version, only the reset happens. A part whose
    // subtree is absent keeps the fixture's value, as the fade-out false in the preset rows shows.
    // Entities in the name come back decoded.
    const struct { const char* internal; bool fade; bool dirty; const char* name; } rows[] = {
        { "<FadeoutTree version='1'/>", true, true, "Before" },
        { "<FadeoutTree shouldFadeOut='0'/>", true, true, "Before" },
        { "<FadeoutTree version='1' shouldFadeOut='0'/>", false, true, "Before" },
        { "<PresetTree version='1' presetName='Named'/>", false, false, "Unnamed Preset" },
        { "<PresetTree version='1' isPresetDirty='1'/>", false, true, "Unnamed Preset" },
        { "<PresetTree isPresetDirty='1' presetName='Named'/>", false, false, "Unnamed Preset" },
        { "<PresetTree version='1' isPresetDirty='0' presetName='Named &amp; &lt;kept&gt;'/>", false, false, "Named & <kept>" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.internal);
        SetUp();
        apply ("<PLUGINSTATE>" + fullParameters + "<InternalState>" + row.internal + "</InternalState></PLUGINSTATE>");

        EXPECT_EQ (processor.fadeout.shouldFadeOut.load(), row.fade);
        EXPECT_EQ (processor.preset.isPresetDirty.load(), row.dirty);
        EXPECT_EQ (processor.preset.presetName, row.name);
        // No CurveTree appears in these rows, so the curve stays at the fixture's 1..8.
        EXPECT_EQ (curveText (processor.curve), "1 2 3 4 5 6 7 8");
    }
}

TEST_F (StateTreesTest, ParameterSubtreesFollowTheirOwnRules)
{
    // A parameter subtree with version but no value sets the mode to 1 or the trigger to false.
    // Without version, the parameter keeps the fixture's value. haltdriftMode 7 ends at 2 and -5
    // at 1, and the string true reads as on. An absent subtree leaves its parameter alone.
    const struct { const char* parameters; int mode; bool trigger; } rows[] = {
        { "<HaltdriftModeTree version='1' haltdriftMode='7'/>", 2, true },
        { "<HaltdriftModeTree version='1'/>", 1, true },
        { "<HaltdriftModeTree haltdriftMode='1'/>", 2, true },
        { "<HaltdriftModeTree version='1' haltdriftMode='-5'/>", 1, true },
        { "<HaltdriftTree version='1'/>", 2, false },
        { "<HaltdriftTree isSpinningDown='0'/>", 2, true },
        { "<HaltdriftTree version='1' isSpinningDown='true'/>", 2, true },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.parameters);
        SetUp();
        // The empty InternalState gives the state both halves, so the apply is not dropped.
        apply (juce::String ("<PLUGINSTATE><ParameterState>") + row.parameters + "</ParameterState><InternalState/></PLUGINSTATE>");

        EXPECT_EQ (mode(), row.mode);
        EXPECT_EQ (trigger(), row.trigger);
    }
}

TEST_F (StateTreesTest, ParameterStateWritesTheTriggerFromHalfWayUp)
{
    // The trigger is saved as on from normalized 0.5 upward: 0.5 writes true, 0.49 writes false.
    processor.spinTriggerParameter->setValueNotifyingHost (0.5f);
    EXPECT_TRUE (static_cast<bool> (processor.createParameterState().getChildWithName ("HaltdriftTree").getProperty ("isSpinningDown")));

    processor.spinTriggerParameter->setValueNotifyingHost (0.49f);
    EXPECT_FALSE (static_cast<bool> (processor.createParameterState().getChildWithName ("HaltdriftTree").getProperty ("isSpinningDown")));
}

TEST (StateTrees, ModeTreeOfNoParameterHoldsZero)
{
    // With no parameter the mode tree still carries version 1 and a mode of 0, and applying a tree
    // to no parameter is allowed.
    const auto tree = createHaltdriftModeTree (nullptr);
    EXPECT_EQ (static_cast<int> (tree.getProperty ("version")), 1);
    EXPECT_EQ (static_cast<int> (tree.getProperty ("haltdriftMode")), 0);

    applyHaltdriftModeTree (tree, nullptr); // nothing to set, nothing happens
}

TEST (StateTrees, FactoryStateListsTheModelFirstAndNoParameters)
{
    Model::Fadeout fadeout;
    fadeout.shouldFadeOut = false;
    // The factory state puts InternalState before an empty ParameterState, writes each curve value
    // with a decimal point, and saves the preset as not dirty under the given name.
    const auto state = createFactoryPresetState ("Name", makeCurve (1, 2, 3, 4, 5, 6, 7, 8), fadeout);

    EXPECT_EQ (state.createXml()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()),
               "<PLUGINSTATE version=\"1\"><InternalState version=\"1\">"
               "<CurveTree version=\"1\" startPointX=\"1.0\" startPointY=\"2.0\" control1X=\"3.0\" control1Y=\"4.0\" "
               "control2X=\"5.0\" control2Y=\"6.0\" endPointX=\"7.0\" endPointY=\"8.0\"/>"
               "<FadeoutTree version=\"1\" shouldFadeOut=\"0\"/>"
               "<PresetTree version=\"1\" isPresetDirty=\"0\" presetName=\"Name\"/>"
               "</InternalState><ParameterState version=\"1\"/></PLUGINSTATE>");
}

// readFloatProperty returns true for any property that is present, but copies it into value only
// when it is a finite float. 1e39 overflows float and nan is not finite, so value stays 2.5 for
// both. False means the property is missing, and value is not touched.
TEST (StateTrees, ReadFloatPropertyTellsMissingFromUnusable)
{
    const auto tree = treeFromXml ("<T a='2.5' b='1e39' c='nan'/>");
    float value = 7.0f;

    EXPECT_TRUE (readFloatProperty (tree, "a", value));
    EXPECT_EQ (value, 2.5f);
    EXPECT_TRUE (readFloatProperty (tree, "b", value));
    EXPECT_EQ (value, 2.5f);
    EXPECT_TRUE (readFloatProperty (tree, "c", value));
    EXPECT_EQ (value, 2.5f);
    EXPECT_FALSE (readFloatProperty (tree, "d", value));
    EXPECT_EQ (value, 2.5f);
}

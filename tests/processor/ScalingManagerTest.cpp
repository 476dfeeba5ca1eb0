/*
 * Tests how ScalingManager reads the stored editor scale from the SettingsManager file and snaps
 * it to 1 or 1.5, and how setScale writes it back for the next instance.
 */
#include <gtest/gtest.h>

#include "processor/HiddenText.h"
#include "processor/ScalingManager.h"

namespace
{
    class ScalingManagerTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // Every test deletes the settings file, so SetUp first checks that the home directory
            // is the test home and not a real user's.
            ASSERT_TRUE (juce::File ("~").getFullPathName().contains ("kh-test-home"));
            SettingsManager::makeOptions().getDefaultFile().deleteFile();
        }

        void TearDown() override { SettingsManager::makeOptions().getDefaultFile().deleteFile(); }

        static juce::String storedScale() { return SettingsManager().getValue (HiddenTexts::settingsKeyScale()); }
        static void storeScale (const juce::String& text) { SettingsManager().setValue (HiddenTexts::settingsKeyScale(), text); }
    };
}

TEST_F (ScalingManagerTest, StoredScalesSnapToOneOrOneAndAHalfWithoutBeingRewritten)
{
    struct Case
    {
        const char* stored;
        float expected;
    };

    // Values close to 1.5 read as 1.5: 1.4995 and 1.5004 do, 1.502 does not. Every other text,
    // including 2, NaN, inf and negatives, reads as 1.
    const Case cases[] = {
        { "1.5", 1.5f }, { "1.5004", 1.5f }, { "1.4995", 1.5f }, { "1.502", 1.0f },
        { "1", 1.0f },   { "1.0009", 1.0f }, { "2", 1.0f },      { "0.5", 1.0f },
        { "NaN", 1.0f }, { "inf", 1.0f },    { "large", 1.0f },  { "-1.5", 1.0f },
    };

    for (const auto& c : cases)
    {
        storeScale (c.stored);
        const ScalingManager scaling;

        EXPECT_EQ (scaling.savedScale, c.expected) << "stored " << c.stored;
        EXPECT_EQ (scaling.currentScale, c.expected) << "stored " << c.stored;
        // Snapping changes only the values in memory. The stored text must stay exactly as it was
        // written.
        EXPECT_EQ (storedScale(), juce::String (c.stored)) << "the stored text is left as it was";
    }
}

TEST_F (ScalingManagerTest, AMissingOrEmptyScaleIsStoredAsOne)
{
    {
        const ScalingManager scaling;
        EXPECT_EQ (scaling.savedScale, 1.0f);
    }
    EXPECT_EQ (storedScale().getFloatValue(), 1.0f);
    EXPECT_TRUE (storedScale().isNotEmpty());

    // An empty stored text is treated like a missing one and replaced by 1.
    storeScale ({});
    const ScalingManager scaling;
    EXPECT_EQ (scaling.currentScale, 1.0f);
    EXPECT_EQ (storedScale().getFloatValue(), 1.0f);
}

TEST_F (ScalingManagerTest, SetScaleStoresItForTheNextEditor)
{
    {
        ScalingManager scaling;
        scaling.currentScale = 1.0f;
        scaling.setScale (1.5f);
        EXPECT_EQ (scaling.savedScale, 1.5f);
        EXPECT_EQ (scaling.currentScale, 1.5f);
    }

    // The stored text is what juce::String makes of 1.5f, and a new manager reads it back as 1.5.
    EXPECT_EQ (storedScale(), juce::String (1.5f));
    const ScalingManager next;
    EXPECT_EQ (next.savedScale, 1.5f);
}

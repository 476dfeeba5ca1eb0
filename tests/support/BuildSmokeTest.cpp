/*
 * Checks that HiddenTexts yields the configured version text and preset extension, and an address
 * starting with http.
 */
#include <gtest/gtest.h>
#include "processor/HiddenText.h"

TEST (HiddenText, DecodesToTheConfiguredText)
{
    EXPECT_EQ (HiddenTexts::versionText(), juce::String (KH_HIDDEN_VERSION_TEXT));
    EXPECT_EQ (HiddenTexts::presetExtension(), juce::String (KH_HIDDEN_PRESET_EXTENSION));
    EXPECT_TRUE (HiddenTexts::adRequestAddress().startsWith ("http"));
}

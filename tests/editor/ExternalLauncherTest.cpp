#include "RecordingLauncher.h"

#include <gtest/gtest.h>

TEST (ExternalLauncher, HandsTheTextOverAsOneArgumentWithoutAShell)
{
    const auto marker = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("kh-launcher-marker-" + juce::String (juce::Random().nextInt64()));

    struct Case { const char* name; juce::String text; };
    const Case cases[] = {
        { "plain address",          "https://www.example.com/manual?a=1&b=2" },
        { "command substitution",   "https://example.com/$(touch " + marker.getFullPathName() + ")" },
        { "backquotes and quotes",  "https://example.com/`touch " + marker.getFullPathName() + "`\"; touch " + marker.getFullPathName() + "; \"" },
        { "blanks in a folder",     "/tmp/Orvane DSP/Kelto Haltdrift/User Presets" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RecordingLauncher launcher;
        ASSERT_TRUE (ExternalLauncher::openAddress (c.text));
        EXPECT_EQ (launcher.waitForArguments(), (juce::StringArray { c.text, "end" }));
    }

    EXPECT_FALSE (marker.exists()) << "text given to the launcher was run as a command";
}

TEST (ExternalLauncher, OpensAFolderByItsFullPath)
{
    RecordingLauncher launcher;
    const auto folder = launcher.folder.getChildFile ("User Presets");
    ASSERT_TRUE (ExternalLauncher::openFolder (folder));
    EXPECT_EQ (launcher.waitForArguments(), (juce::StringArray { folder.getFullPathName(), "end" }));
}

TEST (ExternalLauncher, RefusesEmptyTextAndTextReadAsAnOption)
{
    RecordingLauncher launcher;
    EXPECT_FALSE (ExternalLauncher::openAddress ({}));
    EXPECT_FALSE (ExternalLauncher::openAddress ("--help"));
}

TEST (ExternalLauncher, ReportsAMissingLauncherProgram)
{
    ExternalLauncher::setLauncherProgramForTesting ("/nonexistent/kh-launcher");
    EXPECT_FALSE (ExternalLauncher::openAddress ("https://example.com"));
    ExternalLauncher::setLauncherProgramForTesting ("xdg-open");
}

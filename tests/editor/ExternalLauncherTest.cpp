#include "editor/ExternalLauncher.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

namespace
{
    // A stand-in for xdg-open that writes each argument it was given on a
    // line of its own, then a last line "end" so the test knows it finished.
    struct RecordingLauncher
    {
        RecordingLauncher()
        {
            folder.createDirectory();
            script.replaceWithText ("#!/bin/sh\n"
                                    "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + record.getFullPathName() + ".tmp\"\n"
                                    "echo end >> \"" + record.getFullPathName() + ".tmp\"\n"
                                    "mv \"" + record.getFullPathName() + ".tmp\" \"" + record.getFullPathName() + "\"\n",
                                    false, false, "\n");
            script.setExecutePermission (true);
            ExternalLauncher::setLauncherProgramForTesting (script.getFullPathName());
        }

        ~RecordingLauncher()
        {
            ExternalLauncher::setLauncherProgramForTesting ("xdg-open");
            folder.deleteRecursively();
        }

        juce::StringArray waitForArguments()
        {
            if (! runMessageLoopUntil ([this] { return record.existsAsFile(); }, 10000))
                return { "launcher never ran" };

            juce::StringArray lines;
            record.readLines (lines);
            lines.removeEmptyStrings();
            return lines;
        }

        juce::File folder { juce::File::createTempFile ("launcher") };
        juce::File script { folder.getChildFile ("launch") };
        juce::File record { folder.getChildFile ("arguments") };
    };
}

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

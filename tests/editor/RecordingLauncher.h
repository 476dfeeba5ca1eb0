#pragma once

#include "editor/ExternalLauncher.h"
#include "support/ProcessorHarness.h"

// A stand-in for xdg-open that writes each argument it was given on a
// line of its own, then a last line "end" so the test knows it finished.
// ExternalLauncher starts it instead of xdg-open while this object lives.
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

    // Forgets the last launch, so that the next one can be waited for.
    void clear() { record.deleteFile(); }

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

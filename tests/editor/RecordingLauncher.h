#pragma once

#include "editor/ExternalLauncher.h"
#include "support/ProcessorHarness.h"

// A stand-in for xdg-open, installed for the life of this object: each run
// appends the arguments it was given to a record, one per line, then a line
// "end", so a test can tell how many runs have finished and what each got.
struct RecordingLauncher
{
    RecordingLauncher()
    {
        folder.createDirectory();
        script.replaceWithText ("#!/bin/sh\n"
                                "{ for a in \"$@\"; do printf '%s\\n' \"$a\"; done; echo end; } >> \""
                                    + record.getFullPathName() + "\"\n",
                                false, false, "\n");
        script.setExecutePermission (true);
        ExternalLauncher::setLauncherProgramForTesting (script.getFullPathName());
    }

    ~RecordingLauncher()
    {
        ExternalLauncher::setLauncherProgramForTesting ("xdg-open");
        folder.deleteRecursively();
    }

    // Forgets the launches so far, so that the next one can be waited for alone.
    void clear() { record.deleteFile(); }

    // The lines of the record once `runs` launches have finished.
    juce::StringArray waitForArguments (int runs = 1)
    {
        if (! runMessageLoopUntil ([this, runs] { return finishedRuns() >= runs; }, 10000))
            return { "launcher never ran" };

        return readLines();
    }

    int finishedRuns() const
    {
        int runs = 0;
        for (const auto& line : readLines())
            if (line == "end")
                ++runs;
        return runs;
    }

    juce::StringArray readLines() const
    {
        juce::StringArray lines;
        record.readLines (lines);
        lines.removeEmptyStrings();
        return lines;
    }

    juce::File folder { juce::File::createTempFile ("launcher") };
    juce::File script { folder.getChildFile ("launch") };
    juce::File record { folder.getChildFile ("arguments") };
};

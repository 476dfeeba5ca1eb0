#include "editor/ExternalLauncher.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace
{
    juce::CriticalSection launcherLock;
    juce::String launcherProgram { "xdg-open" };

    // Started launchers are kept until they have ended, so that they are
    // reaped (ChildProcess::isRunning waits for a finished child without
    // blocking) instead of staying behind as zombies.
    std::vector<std::unique_ptr<juce::ChildProcess>>& startedLaunchers()
    {
        static std::vector<std::unique_ptr<juce::ChildProcess>> launchers;
        return launchers;
    }

    // ChildProcess reports a start even when the program cannot be run (the
    // child only fails after the fork), so the program is looked up first.
    bool canRun (const juce::String& program)
    {
        if (program.containsChar ('/'))
            return juce::File (program).existsAsFile();

        for (auto folder : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {}))
            if (folder.isNotEmpty() && juce::File (folder).getChildFile (program).existsAsFile())
                return true;

        return false;
    }

    void forgetFinishedLaunchers()
    {
        auto& launchers = startedLaunchers();
        launchers.erase (std::remove_if (launchers.begin(), launchers.end(),
                                         [] (const auto& process) { return ! process->isRunning(); }),
                         launchers.end());
    }
}

bool ExternalLauncher::openAddress (const juce::String& address)
{
   #if JUCE_MAC || JUCE_WINDOWS
    return juce::URL (address).launchInDefaultBrowser();
   #else
    return launch (address);
   #endif
}

bool ExternalLauncher::openFolder (const juce::File& folder)
{
   #if JUCE_MAC
    // The Finder shows the folder selected in its parent, through NSWorkspace.
    folder.revealToUser();
    return folder.exists();
   #elif JUCE_WINDOWS
    return folder.startAsProcess();
   #else
    return launch (folder.getFullPathName());
   #endif
}

void ExternalLauncher::setLauncherProgramForTesting (const juce::String& programPath)
{
    const juce::ScopedLock lock (launcherLock);
    launcherProgram = programPath;
}

bool ExternalLauncher::launch (const juce::String& singleArgument)
{
    // An argument that starts with a dash would be read as an option.
    if (singleArgument.isEmpty() || singleArgument.startsWithChar ('-'))
        return false;

    const juce::ScopedLock lock (launcherLock);
    forgetFinishedLaunchers();

    if (! canRun (launcherProgram))
        return false;

    auto process = std::make_unique<juce::ChildProcess>();
    if (! process->start (juce::StringArray { launcherProgram, singleArgument }, 0))
        return false;

    startedLaunchers().push_back (std::move (process));
    return true;
}

#pragma once

// Starts this test program again as a child process that runs only the tests
// a filter names: the way a test sets another process to work beside it
// (one that is killed, or whose clock is ahead).

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <spawn.h>
#include <sys/types.h>

#include <string>
#include <vector>

extern char** environ;

namespace TestSupport
{
    // The child gets this process's environment with the given "NAME=value"
    // entries in place of any variable of the same name, and the descriptor
    // moves of actions. Its process id, or -1 when it could not be started.
    inline pid_t startThisTestProgram (const std::string& testFilter, const std::vector<std::string>& variables,
                                       const posix_spawn_file_actions_t& actions)
    {
        auto isReplaced = [&variables] (const std::string& entry)
        {
            for (const auto& variable : variables)
                if (entry.compare (0, variable.find ('=') + 1, variable, 0, variable.find ('=') + 1) == 0)
                    return true;

            return false;
        };

        std::vector<std::string> environment;
        for (auto** entry = environ; *entry != nullptr; ++entry)
            if (! isReplaced (*entry))
                environment.emplace_back (*entry);

        environment.insert (environment.end(), variables.begin(), variables.end());

        std::vector<char*> envp;
        for (auto& entry : environment)
            envp.push_back (entry.data());
        envp.push_back (nullptr);

        std::string program = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();
        std::string filter = "--gtest_filter=" + testFilter;
        char* argv[] = { program.data(), filter.data(), nullptr };

        pid_t pid = -1;
        if (posix_spawn (&pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0)
            return -1;

        return pid;
    }

    // In the child: makes the folder the parent named in the variable its
    // HOME. False when the variable is missing, i.e. outside such a child.
    inline bool takeHomeFrom (const char* variable)
    {
        const auto* home = std::getenv (variable);
        return home != nullptr && ::setenv ("HOME", home, 1) == 0;
    }
}

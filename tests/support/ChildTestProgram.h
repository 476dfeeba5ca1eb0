#pragma once

// Starts this test program again as a child process that runs only the tests
// a filter names: the way a test sets another process to work beside it
// (one that is killed, or whose clock is ahead).

#include <juce_core/juce_core.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

extern char** environ;

namespace TestSupport
{
    class ChildTestProgram
    {
    public:
        // Where the first descriptor passed to start() lands in the child;
        // the next ones follow it.
        static constexpr int firstDescriptor = 3;

        ChildTestProgram() = default;
        ~ChildTestProgram()
        {
            kill();
            if (output >= 0)
                ::close (output);
        }

        ChildTestProgram (const ChildTestProgram&) = delete;
        ChildTestProgram& operator= (const ChildTestProgram&) = delete;

        // Starts the child with this process's environment less what Google
        // Test reads from it, with the given "NAME=value" entries in place
        // of any variable of the same name. Of this process's descriptors it
        // gets only 0 and the given ones (as firstDescriptor onwards); its
        // stdout and stderr go to a file of its own, see printed().
        bool start (const std::string& testFilter, const std::vector<std::string>& variables,
                    const std::vector<int>& descriptors)
        {
            jassert (pid < 0);

            // This process's sharding, repeats, shuffling or report file
            // would change what the child runs or overwrite this one's report.
            auto isLeftOut = [&variables] (const std::string& entry)
            {
                const auto name = entry.substr (0, entry.find ('=') + 1);
                for (const auto* prefix : { "GTEST_", "TESTBRIDGE_", "XML_OUTPUT_FILE=", "TEST_PREMATURE_EXIT_FILE=" })
                    if (name.rfind (prefix, 0) == 0)
                        return true;

                for (const auto& variable : variables)
                    if (variable.compare (0, variable.find ('=') + 1, name) == 0)
                        return true;

                return false;
            };

            std::vector<std::string> environment;
            for (auto** entry = environ; *entry != nullptr; ++entry)
                if (! isLeftOut (*entry))
                    environment.emplace_back (*entry);

            environment.insert (environment.end(), variables.begin(), variables.end());

            std::vector<char*> envp;
            for (auto& entry : environment)
                envp.push_back (entry.data());
            envp.push_back (nullptr);

            // An unlinked file: a child that prints a lot never blocks on it,
            // and nothing is left behind whatever happens to either process.
            auto outputPath = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getChildFile ("kh-child-output-XXXXXX").getFullPathName().toStdString();
            output = ::mkostemp (outputPath.data(), O_CLOEXEC);
            if (output < 0)
                return false;
            ::unlink (outputPath.c_str());

            // Copies above every place a descriptor moves to, so that no move
            // overwrites a descriptor still to be moved.
            const auto end = firstDescriptor + (int) descriptors.size();
            std::vector<int> copies;
            for (const auto descriptor : descriptors)
                copies.push_back (::fcntl (descriptor, F_DUPFD_CLOEXEC, end));

            // stdout and stderr first: the output file may sit where a passed
            // descriptor goes. What stays open from end on would be inherited.
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init (&actions);
            posix_spawn_file_actions_adddup2 (&actions, output, STDOUT_FILENO);
            posix_spawn_file_actions_adddup2 (&actions, output, STDERR_FILENO);
            for (size_t i = 0; i < copies.size(); ++i)
                posix_spawn_file_actions_adddup2 (&actions, copies[i], firstDescriptor + (int) i);
            posix_spawn_file_actions_addclosefrom_np (&actions, end);

            // Not argv[0]: started through PATH or from another folder, it
            // names no file from here.
            std::string program = program_invocation_name;
            std::string filter = "--gtest_filter=" + testFilter;
            char* argv[] = { program.data(), filter.data(), nullptr };

            const bool copied = std::find (copies.begin(), copies.end(), -1) == copies.end();
            if (! copied || posix_spawn (&pid, "/proc/self/exe", &actions, nullptr, argv, envp.data()) != 0)
                pid = -1;

            posix_spawn_file_actions_destroy (&actions);
            for (const auto copy : copies)
                if (copy >= 0)
                    ::close (copy);

            return pid > 0;
        }

        bool isRunning() const { return pid > 0; }

        void kill()
        {
            if (pid <= 0)
                return;
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
            pid = -1;
        }

        // Waits for the child to end; true when it exited with 0.
        bool endsWell()
        {
            if (pid <= 0)
                return false;

            int status = 0;
            const auto ended = ::waitpid (pid, &status, 0) == pid;
            pid = -1;
            return ended && WIFEXITED (status) && WEXITSTATUS (status) == 0;
        }

        // The end of what the child printed so far, for a failure message.
        std::string printed() const
        {
            constexpr off_t limit = 16384;
            struct stat file {};
            if (output < 0 || ::fstat (output, &file) != 0)
                return "(no output from the child)";

            const auto from = file.st_size > limit ? file.st_size - limit : 0;
            std::string text ((size_t) (file.st_size - from), '\0');
            const auto got = ::pread (output, text.data(), text.size(), from);
            text.resize (got > 0 ? (size_t) got : 0);

            if (text.empty())
                return "the child printed nothing";

            return "the child printed" + std::string (from > 0 ? " (the end only)" : "") + ":\n" + text;
        }

    private:
        pid_t pid = -1;
        int output = -1;
    };

    // In the child: makes the folder the parent named in the variable its
    // HOME. False when the variable is missing, i.e. outside such a child.
    inline bool takeHomeFrom (const char* variable)
    {
        const auto* home = std::getenv (variable);
        return home != nullptr && ::setenv ("HOME", home, 1) == 0;
    }
}

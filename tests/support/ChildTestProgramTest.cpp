#include <gtest/gtest.h>

#include "processor/ScopedFileDescriptor.h"
#include "support/ChildTestProgram.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

// A child started by ChildTestProgram runs its own test whatever Google
// Test settings this process was given and from whatever folder it works
// in, holds none of this process's descriptors but the ones passed, and what
// it prints is kept for the parent's failure messages.

namespace
{
    const char* const reportVariable = "KH_CHILD_PROGRAM_REPORT";
    constexpr int reportFd = TestSupport::ChildTestProgram::firstDescriptor;

    // What a descriptor of this process refers to, e.g. "pipe:[1234]".
    std::string describe (int fd)
    {
        char target[256] {};
        const auto length = ::readlink (("/proc/self/fd/" + std::to_string (fd)).c_str(), target, sizeof (target) - 1);
        return length > 0 ? std::string (target, (size_t) length) : std::string();
    }

    // Sets an environment variable of this process while it lives.
    struct ScopedVariable
    {
        ScopedVariable (const char* variableName, const char* value) : name (variableName)
        {
            if (const auto* old = std::getenv (name))
                previous = old;
            ::setenv (name, value, 1);
        }

        ~ScopedVariable()
        {
            if (previous)
                ::setenv (name, previous->c_str(), 1);
            else
                ::unsetenv (name);
        }

        const char* const name;
        std::optional<std::string> previous;
    };
}

// The child: runs only when started by the test below.
TEST (ChildTestProgramChild, ReportsWhatItHolds)
{
    if (std::getenv (reportVariable) == nullptr)
        GTEST_SKIP() << "runs only when started by ChildTestProgram";

    std::string report;
    if (auto* folder = ::opendir ("/proc/self/fd"))
    {
        while (const auto* entry = ::readdir (folder))
        {
            const auto fd = std::atoi (entry->d_name);
            if (entry->d_name[0] != '.' && fd != ::dirfd (folder))
                report += "fd " + std::to_string (fd) + ": " + describe (fd) + "\n";
        }
        ::closedir (folder);
    }

    for (auto** entry = environ; *entry != nullptr; ++entry)
        if (std::string (*entry).rfind ("GTEST_", 0) == 0)
            report += std::string (*entry) + "\n";

    std::cout << "said on stdout" << std::endl;
    std::cerr << "said on stderr" << std::endl;
    ASSERT_EQ (::write (reportFd, report.data(), report.size()), (ssize_t) report.size());
}

TEST (ChildTestProgram, GivesTheChildItsOwnTestsAndDescriptorsAndKeepsItsOutput)
{
    // A descriptor that is not close-on-exec, as a library or another test
    // may hold; sharding that would leave the child no test to run; a
    // working folder where this program is not.
    int fds[2];
    ASSERT_EQ (::pipe (fds), 0);
    const ScopedFileDescriptor held (fds[0]), heldToo (fds[1]);
    const ScopedVariable shards ("GTEST_TOTAL_SHARDS", "2");
    const ScopedVariable shard ("GTEST_SHARD_INDEX", "1");

    ASSERT_EQ (::pipe2 (fds, O_CLOEXEC), 0);
    const ScopedFileDescriptor reports (fds[0]);
    const auto reportPipe = describe (reports.fd);

    TestSupport::ChildTestProgram child;
    const auto workingFolder = juce::File::getCurrentWorkingDirectory();
    juce::File ("~").setAsCurrentWorkingDirectory();
    const auto started = child.start ("ChildTestProgramChild.*", { std::string (reportVariable) + "=1" }, { fds[1] });
    workingFolder.setAsCurrentWorkingDirectory();
    ::close (fds[1]);
    ASSERT_TRUE (started);

    std::string report;
    for (;;)
    {
        pollfd readable { reports.fd, POLLIN, 0 };
        char bytes[4096];
        ASSERT_EQ (::poll (&readable, 1, 60000), 1) << "the child neither reports nor ends; " << child.printed();
        const auto got = ::read (reports.fd, bytes, sizeof (bytes));
        if (got <= 0)
            break;
        report.append (bytes, (size_t) got);
    }

    ASSERT_TRUE (child.endsWell()) << child.printed();
    ASSERT_NE (report.find ("fd " + std::to_string (reportFd) + ": " + reportPipe), std::string::npos)
        << "the child did not run its test or lacks the descriptor passed; " << child.printed();
    EXPECT_EQ (report.find (describe (held.fd)), std::string::npos) << report;
    EXPECT_EQ (report.find ("GTEST_"), std::string::npos) << report;

    const auto printed = child.printed();
    EXPECT_NE (printed.find ("said on stdout"), std::string::npos) << printed;
    EXPECT_NE (printed.find ("said on stderr"), std::string::npos) << printed;
}

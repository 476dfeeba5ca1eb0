/*
 * Tests ExternalLauncher, which hands an address or folder to an outside program, xdg-open unless
 * setLauncherProgramForTesting names another. The recording launcher checks which arguments
 * arrive; an "end" entry follows each set. HoldingLauncher swaps in a script that leaves a cat
 * process blocked on a pipe. This lets the tests read through /proc what the started program
 * inherited: descriptors, parent, process group, session and signal masks. Each test that swaps
 * the program sets "xdg-open" back at its end, so later tests see the default.
 */
#include "RecordingLauncher.h"

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

TEST (ExternalLauncher, HandsTheTextOverAsOneArgumentWithoutAShell)
{
    // A random suffix keeps the marker name unique per run. The file can only appear if a shell
    // ran one of the touch commands hidden in the texts.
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
        // The whole text, with its spaces, quotes and $( ), arrives as exactly one argument.
        EXPECT_EQ (launcher.waitForArguments(), (juce::StringArray { c.text, "end" }));
    }

    // Checked after every case has run, so any one of them that reached a shell would leave the
    // marker.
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
    // A leading dash would let the launched program read the text as an option, so such text is
    // refused before anything starts.
    EXPECT_FALSE (ExternalLauncher::openAddress ("--help"));
}

namespace
{
    // A stand-in for xdg-open that writes down how many arguments it got and
    // the first one, then tells its process id and stays running as `cat`,
    // so a test can look at what it was started with. It is killed at the end.
    struct HoldingLauncher
    {
        HoldingLauncher()
        {
            // Opening a FIFO for reading blocks until a writer opens it. Nobody writes to "hold",
            // so the cat started by the script stays blocked and alive.
            folder.createDirectory();
            ::mkfifo (folder.getChildFile ("hold").getFullPathName().toRawUTF8(), 0600);
            // printf '%s' writes no newline, so "count" and "argument" hold the exact values
            // compared later. The pid is written to a side file and renamed, so a reader never
            // sees half a number. exec keeps the same pid for cat.
            script.replaceWithText ("#!/bin/sh\n"
                                    "cd \"" + folder.getFullPathName() + "\" || exit 1\n"
                                    "printf '%s' \"$#\" > count\n"
                                    "printf '%s' \"$1\" > argument\n"
                                    "echo $$ > pid.part && mv pid.part pid\n"
                                    "exec cat hold\n",
                                    false, false, "\n");
            script.setExecutePermission (true);
            ExternalLauncher::setLauncherProgramForTesting (script.getFullPathName());
        }

        ~HoldingLauncher()
        {
            // The blocked cat would never exit on its own, so it is killed.
            if (pid > 0)
                ::kill (pid, SIGKILL);

            ExternalLauncher::setLauncherProgramForTesting ("xdg-open");
            folder.deleteRecursively();
        }

        // True once the launched program runs as `cat` and is blocked opening
        // the pipe that nobody writes to: past its start-up, which briefly
        // opens the loader's and the locale's files.
        bool waitUntilHolding()
        {
            // The pid is read again on each pass because the file exists only once the script has
            // run. A comm of "cat" shows exec has happened, and wait_for_partner in wchan is where
            // the kernel holds a FIFO open that waits for a writer.
            return runMessageLoopUntil ([this]
            {
                pid = folder.getChildFile ("pid").loadFileAsString().trim().getIntValue();

                if (pid <= 0 || procFile ("comm").loadFileAsString().trim() != "cat")
                    return false;

                return procFile ("wchan").loadFileAsString().trim() == "wait_for_partner";
            }, 10000);
        }

        juce::File procFile (const juce::String& name) const { return juce::File ("/proc/" + juce::String (pid)).getChildFile (name); }

        // Descriptor number -> what it points at.
        std::map<int, juce::String> openDescriptors() const
        {
            std::map<int, juce::String> descriptors;
            // Each entry in /proc/<pid>/fd is a link named by its descriptor number, so the file
            // name gives the key and the link target gives the value.
            for (const auto& entry : juce::RangedDirectoryIterator (procFile ("fd"), false, "*", juce::File::findFilesAndDirectories))
                descriptors[entry.getFile().getFileName().getIntValue()] = entry.getFile().getLinkedTarget().getFullPathName();
            return descriptors;
        }

        // The fields of /proc/<pid>/stat after the command name, from the state on.
        juce::StringArray statFields() const
        {
            const auto stat = procFile ("stat").loadFileAsString();
            // Splitting only after the last ")" keeps spaces or brackets in the command name from
            // shifting the fields. Index 0 is then the state, 1 the parent, 2 the process group
            // and 3 the session.
            return juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", {});
        }

        juce::String statusLine (const juce::String& key) const
        {
            // Lines look like "SigBlk:\t0000000000000000"; the value is the trimmed text after the
            // first colon.
            for (const auto& line : juce::StringArray::fromLines (procFile ("status").loadFileAsString()))
                if (line.startsWith (key + ":"))
                    return line.fromFirstOccurrenceOf (":", false, false).trim();
            return {};
        }

        // createTempFile gives a fresh unused name, which the constructor turns into a folder.
        juce::File folder { juce::File::createTempFile ("holding-launcher") };
        juce::File script { folder.getChildFile ("launch") };
        pid_t pid = 0;
    };

    // Descriptors a host typically holds, none of them close-on-exec.
    struct HostDescriptors
    {
        // None of these calls asks for close-on-exec, so every descriptor would pass into a
        // started program unless the launcher closes it. A failed call leaves -1, which the test
        // asserts against.
        HostDescriptors()
        {
            ::socketpair (AF_UNIX, SOCK_STREAM, 0, unixSockets);
            ::pipe (pipeEnds);
            tcpListener = ::socket (AF_INET, SOCK_STREAM, 0);
        }

        ~HostDescriptors()
        {
            for (auto fd : { unixSockets[0], unixSockets[1], pipeEnds[0], pipeEnds[1], tcpListener })
                if (fd >= 0)
                    ::close (fd);
        }

        int unixSockets[2] { -1, -1 };
        int pipeEnds[2] { -1, -1 };
        int tcpListener = -1;
    };

    std::set<pid_t> zombieChildrenOfThisProcess()
    {
        std::set<pid_t> zombies;
        // Only numeric names under /proc are processes. A process counts when its state is Z and
        // its parent field is this test process.
        for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "[0-9]*", juce::File::findDirectories))
        {
            const auto stat = entry.getFile().getChildFile ("stat").loadFileAsString();
            const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", {});
            if (fields.size() > 1 && fields[0] == "Z" && fields[1].getIntValue() == (int) ::getpid())
                zombies.insert ((pid_t) entry.getFile().getFileName().getIntValue());
        }
        return zombies;
    }

    // The zombies that were not there before: a zombie's number is never
    // given to a new process, so those are the ones made since.
    std::string describeNewZombies (const std::set<pid_t>& before)
    {
        std::string text;
        for (auto pid : zombieChildrenOfThisProcess())
            if (before.count (pid) == 0)
                text += " " + std::to_string (pid) + " "
                      + juce::File ("/proc/" + juce::String (pid) + "/comm").loadFileAsString().trim().toStdString();
        return text;
    }
}

TEST (ExternalLauncher, StartsTheProgramWithNothingOfTheHost)
{
    HostDescriptors host;
    ASSERT_GE (host.unixSockets[1], 0);
    ASSERT_GE (host.pipeEnds[1], 0);
    ASSERT_GE (host.tcpListener, 0);

    // A host may ignore SIGPIPE and block signals on its message thread.
    const auto previousPipeHandler = std::signal (SIGPIPE, SIG_IGN);
    sigset_t blocked, previousMask;
    ::sigemptyset (&blocked);
    ::sigaddset (&blocked, SIGUSR1);
    ::pthread_sigmask (SIG_BLOCK, &blocked, &previousMask);

    HoldingLauncher launcher;
    const bool started = ExternalLauncher::openAddress ("https://example.com/");

    ::pthread_sigmask (SIG_SETMASK, &previousMask, nullptr);
    std::signal (SIGPIPE, previousPipeHandler);

    ASSERT_TRUE (started);
    ASSERT_TRUE (launcher.waitUntilHolding());

    // While `cat` starts, the loader and the locale briefly hold a file open;
    // a descriptor handed down from the host would stay.
    const std::map<int, juce::String> onlyStandard { { 0, "/dev/null" }, { 1, "/dev/null" }, { 2, "/dev/null" } };
    // The descriptors are polled for up to 3 s while cat's start-up files close, then compared
    // once more so a failure prints the actual map.
    runMessageLoopUntil ([&] { return launcher.openDescriptors() == onlyStandard; }, 3000);
    EXPECT_EQ (launcher.openDescriptors(), onlyStandard);

    const auto fields = launcher.statFields();   // state, parent, process group, session, ...
    ASSERT_GE (fields.size(), 4);
    EXPECT_NE (fields[1].getIntValue(), (int) ::getpid()) << "not left a child of the host, to be reaped later";
    // A session id and a process group equal to its own pid mean the program leads a new session,
    // apart from the host's terminal and group.
    EXPECT_EQ (fields[3].getIntValue(), (int) launcher.pid) << "in a session of its own";
    EXPECT_EQ (fields[2].getIntValue(), (int) launcher.pid) << "in a process group of its own";

    // All-zero masks: nothing blocked or ignored, unlike the host set up above.
    EXPECT_EQ (launcher.statusLine ("SigBlk"), "0000000000000000");
    EXPECT_EQ (launcher.statusLine ("SigIgn"), "0000000000000000");
}

TEST (ExternalLauncher, LeavesNoZombieBehind)
{
    // Other tests of this process may have left children of their own.
    const auto before = zombieChildrenOfThisProcess();

    RecordingLauncher launcher;
    for (int run = 1; run <= 3; ++run)
        ASSERT_TRUE (ExternalLauncher::openAddress ("https://example.com/" + juce::String (run)));

    // Three launches of an address plus "end" each give 6 recorded arguments.
    ASSERT_EQ (launcher.waitForArguments (3).size(), 6);
    // Launchers that finished may take a moment to be reaped, so new zombies are polled for up to
    // 5 s.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return describeNewZombies (before).empty(); }, 5000))
        << "finished launcher(s) left as zombies:" << describeNewZombies (before);
}

TEST (ExternalLauncher, ControlCharactersStayInsideTheOneArgument)
{
    for (const juce::String address : { "https://example.com/a\nb", "https://example.com/a\tb c", "https://example.com/\r\n--help" })
    {
        // Control characters are escaped for the trace only, so the trace stays on one readable
        // line.
        SCOPED_TRACE (address.replace ("\n", "\\n").replace ("\t", "\\t").replace ("\r", "\\r"));
        HoldingLauncher launcher;
        ASSERT_TRUE (ExternalLauncher::openAddress (address));
        ASSERT_TRUE (launcher.waitUntilHolding());
        // A count of "1" shows that a newline, tab or carriage return did not split the text into
        // more arguments.
        EXPECT_EQ (launcher.folder.getChildFile ("count").loadFileAsString(), "1");
        EXPECT_EQ (launcher.folder.getChildFile ("argument").loadFileAsString(), address);
    }
}

TEST (ExternalLauncher, ReportsAProgramThatCannotRun)
{
    const auto folder = juce::File::createTempFile ("unrunnable-launchers");
    folder.createDirectory();

    // Writes a program file with or without execute permission and returns its full path, so each
    // case names a file on disk.
    auto writeProgram = [&folder] (const char* name, const juce::String& text, bool executable)
    {
        const auto file = folder.getChildFile (name);
        file.replaceWithText (text, false, false, "\n");
        file.setExecutePermission (executable);
        return file.getFullPathName();
    };

    struct Case { const char* what; juce::String program; };
    const Case cases[] = {
        { "no such file",             "/nonexistent/kh-launcher" },
        { "not on PATH",              "kh-launcher-that-is-on-no-path" },
        { "a folder",                 folder.getFullPathName() },
        { "not executable",           writeProgram ("plain", "#!/bin/sh\nexit 0\n", false) },
        { "missing interpreter",      writeProgram ("orphan", "#!/nonexistent/interpreter\n", true) },
        { "neither script nor binary", writeProgram ("garbage", "\x01\x02 not a program\n", true) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ExternalLauncher::setLauncherProgramForTesting (c.program);
        // Every case must be reported as a failure by openAddress itself, whether the program is
        // missing, not executable, a folder, or cannot be run by the system.
        EXPECT_FALSE (ExternalLauncher::openAddress ("https://example.com"));
    }

    ExternalLauncher::setLauncherProgramForTesting ("xdg-open");
    folder.deleteRecursively();
}

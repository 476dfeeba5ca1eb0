#include <gtest/gtest.h>

#include "processor/AtomicFileWriter.h"
#include "processor/PresetLibrary.h"
#include "support/ChildTestProgram.h"

#include <fcntl.h>
#include <glob.h>
#include <poll.h>
#include <unistd.h>

#include <iostream>
#include <string>

// Two processes save presets into one folder at the same time, one of them
// with its clock two minutes ahead of the disk's (a clock stepped forward, a
// home folder on a server whose clock lags). The clean-up that comes with
// each save must never take the other process's temporary file.

namespace
{
    const char* const homeVariable = "KH_CLOCK_AHEAD_HOME";
    constexpr int clockAheadSeconds = 120;
    constexpr int reportFd = TestSupport::ChildTestProgram::firstDescriptor;  // the child's side: one byte per save, '+' or '-'
    constexpr int stopFd = reportFd + 1;  // the child's side: closed by the parent to stop it
    constexpr int savesBeside = 200;
    constexpr int deadlineMs = 60000;

    juce::ValueTree makeState (int round)
    {
        juce::ValueTree preset ("PresetTree");
        preset.setProperty ("presetName", "Round " + juce::String (round), nullptr);
        juce::ValueTree internal ("InternalState");
        internal.appendChild (preset, nullptr);
        juce::ValueTree root ("PLUGINSTATE");
        root.setProperty ("version", 1, nullptr);
        // Big enough that a save takes a while and the two sides overlap.
        root.setProperty ("padding", juce::String::repeatedString ("x", 200000), nullptr);
        root.appendChild (internal, nullptr);
        return root;
    }

    // Where Debian and others put the library, looked up at run time.
    juce::String findFakeTimeLibrary()
    {
        for (const auto* pattern : { "/usr/lib/*/faketime/libfaketime.so.1",
                                     "/usr/lib/faketime/libfaketime.so.1",
                                     "/usr/local/lib/faketime/libfaketime.so.1" })
        {
            glob_t found {};
            const bool matched = ::glob (pattern, 0, nullptr, &found) == 0 && found.gl_pathc > 0;
            const juce::String path = matched ? juce::String (found.gl_pathv[0]) : juce::String();
            ::globfree (&found);

            if (path.isNotEmpty())
                return path;
        }

        return {};
    }

    // This test program started again as the saver, with its clock ahead
    // through libfaketime (file times left as the disk gives them).
    struct ClockAheadSaver
    {
        ClockAheadSaver (const juce::File& home, const juce::String& fakeTimeLibrary)
        {
            int reports[2];
            int stop[2];
            if (::pipe2 (reports, O_CLOEXEC) != 0)
                return;
            if (::pipe2 (stop, O_CLOEXEC) != 0)
            {
                ::close (reports[0]);
                ::close (reports[1]);
                return;
            }

            child.start ("ClockAheadSaverChild.*",
                         { "TMPDIR=" + temporaryFolder (home).getFullPathName().toStdString(),
                           std::string (homeVariable) + "=" + home.getFullPathName().toStdString(),
                           "LD_PRELOAD=" + fakeTimeLibrary.toStdString(),
                           "FAKETIME=+" + std::to_string (clockAheadSeconds),
                           "NO_FAKE_STAT=1" },
                         { reports[1], stop[0] });

            ::close (reports[1]);
            ::close (stop[0]);
            reportsFromChild = reports[0];
            stopChild = stop[1];
        }

        ~ClockAheadSaver()
        {
            if (stopChild >= 0)
                ::close (stopChild);
            child.kill();
            if (reportsFromChild >= 0)
                ::close (reportsFromChild);
        }

        // The saver's own private HOME goes under the test's.
        static juce::File temporaryFolder (const juce::File& home)
        {
            return home.getChildFile ("clock-ahead-saver-tmp");
        }

        // The outcome of the child's next save; 0 when none came in time or
        // the child has ended.
        char nextReport (int timeoutMs = deadlineMs)
        {
            pollfd readable { reportsFromChild, POLLIN, 0 };
            char report = 0;
            if (::poll (&readable, 1, timeoutMs) != 1)
                return 0;
            const auto got = ::read (reportsFromChild, &report, 1);
            ended = got == 0;
            return got == 1 ? report : 0;
        }

        // Stops the child; true once it has ended well. The reports it sent
        // meanwhile are counted.
        bool stop()
        {
            ::close (stopChild);
            stopChild = -1;

            for (char report; (report = nextReport()) != 0;)
                count (report);

            return ended && child.endsWell();
        }

        // Counts the reports already there, and the next one too when asked
        // to wait for it; false when that one never came.
        bool countReports (bool waitForOne)
        {
            if (waitForOne)
            {
                const auto report = nextReport();
                if (report == 0)
                    return false;
                count (report);
            }

            for (char report; (report = nextReport (0)) != 0;)
                count (report);

            return true;
        }

        void count (char report)
        {
            ++saves;
            failures += report == '+' ? 0 : 1;
        }

        TestSupport::ChildTestProgram child;
        int reportsFromChild = -1;
        int stopChild = -1;
        bool ended = false;
        int saves = 0;
        int failures = 0;
    };

    bool stopRequested()
    {
        pollfd stop { stopFd, POLLIN, 0 };
        return ::poll (&stop, 1, 0) != 0;
    }
}

// The saver itself: runs only as the child of the test below.
TEST (ClockAheadSaverChild, SavesUntilStopped)
{
    if (! TestSupport::takeHomeFrom (homeVariable))
        GTEST_SKIP() << "runs only when started by ClockAheadSaves";

    const PresetLibrary library;

    for (int round = 0; ! stopRequested(); ++round)
    {
        const auto error = library.savePreset ("Ahead " + juce::String (round % 4), makeState (round), PresetLibrary::user);
        if (error.isNotEmpty())
            std::cerr << "save " << round << " failed: " << error << std::endl;

        const char report = error.isEmpty() ? '+' : '-';
        if (::write (reportFd, &report, 1) != 1)
            return;
    }
}

TEST (ClockAheadSaves, NeitherSideLosesASave)
{
    const auto fakeTimeLibrary = findFakeTimeLibrary();
    if (fakeTimeLibrary.isEmpty())
        GTEST_SKIP() << "libfaketime is not installed (Debian: faketime, libfaketime); it sets the other process's clock ahead";

    const auto home = juce::File ("~");
    ASSERT_TRUE (home.getFullPathName().contains ("kh-test-home"));

    const PresetLibrary library;
    const auto folder = library.getFolder (PresetLibrary::user);
    const auto extension = library.getExtension();

    // A leftover without a lock, 30 s old by the disk: this side keeps it,
    // a side whose clock is two minutes ahead takes it as over a minute old.
    const auto probe = folder.getChildFile (".Probe" + extension + ".0123abcd.tmp");
    ASSERT_TRUE (ClockAheadSaver::temporaryFolder (home).createDirectory().wasOk());
    ASSERT_TRUE (probe.replaceWithText ("cut"));
    ASSERT_TRUE (probe.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::seconds (30)));
    library.getPresetNames (PresetLibrary::user);
    ASSERT_TRUE (probe.existsAsFile());

    ClockAheadSaver saver (home, fakeTimeLibrary);
    ASSERT_TRUE (saver.child.isRunning());

    const auto first = saver.nextReport();
    ASSERT_NE (first, 0) << "the saver does not save; " << saver.child.printed();
    saver.count (first);
    ASSERT_FALSE (probe.exists()) << "the saver's clock is not ahead: its clean-up kept a leftover 30 s old";

    // Every tenth save here waits for one more of the saver's, so the two go
    // on together; the others start wherever the saver has got to.
    int failures = 0;
    juce::String firstError;

    for (int round = 0; round < savesBeside; ++round)
    {
        ASSERT_TRUE (saver.countReports (round % 10 == 0)) << "the saver stopped saving; " << saver.child.printed();

        const auto error = library.savePreset ("Beside " + juce::String (round % 4), makeState (round), PresetLibrary::user);
        if (error.isNotEmpty() && failures++ == 0)
            firstError = error;
    }

    ASSERT_TRUE (saver.stop()) << "the saver did not end well; " << saver.child.printed();
    std::cout << "saves failed: " << failures << " of " << savesBeside << " beside the saver, "
              << saver.failures << " of " << saver.saves << " with the clock ahead\n";

    EXPECT_EQ (failures, 0) << firstError;
    EXPECT_EQ (saver.failures, 0) << saver.child.printed();

    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*"))
        EXPECT_FALSE (AtomicFileWriter::isTemporaryFileFor (file.getFileName(), "*" + extension)) << file.getFileName();
}

#include "web/ThreadRetirement.h"
#include "web/FetchHarness.h"
#include "web/WebTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
    // What became of one worker, kept apart from the worker so that it can
    // be read after the worker was deleted.
    struct Fate
    {
        juce::WaitableEvent released { true };   // stays signalled once set
        std::atomic<bool> runEnded { false };
        std::atomic<bool> deleted { false };
        std::atomic<bool> deletedAfterItsRunEnded { false };
        std::atomic<bool> deletedOnTheMessageThread { false };
    };

    // A worker that ignores exit requests until it is released or its time
    // is up, like one stuck in a call that a cancel does not reach.
    class StubbornWorker : public juce::Thread
    {
    public:
        StubbornWorker (std::shared_ptr<Fate> fateToRecord, int lingerMilliseconds = 60000)
            : juce::Thread ("Stubborn"), fate (std::move (fateToRecord)), linger (lingerMilliseconds)
        {
        }

        ~StubbornWorker() override
        {
            stopThread (-1);
            fate->deletedAfterItsRunEnded = fate->runEnded.load();
            fate->deletedOnTheMessageThread = juce::MessageManager::existsAndIsCurrentThread();
            fate->deleted = true;
        }

        void run() override
        {
            fate->released.wait (linger);
            fate->runEnded = true;
        }

    private:
        std::shared_ptr<Fate> fate;
        int linger;
    };

    // A started worker that has been asked to exit, as an owner hands it over.
    std::unique_ptr<StubbornWorker> startedAndAskedToExit (const std::shared_ptr<Fate>& fate, int lingerMilliseconds = 60000)
    {
        auto worker = std::make_unique<StubbornWorker> (fate, lingerMilliseconds);
        worker->startThread();
        worker->signalThreadShouldExit();
        return worker;
    }

    bool waitUntilNothingHeld (int timeoutMilliseconds = 10000)
    {
        return runMessageLoopUntil ([] { return ThreadRetirement::numberHeld() == 0; }, timeoutMilliseconds);
    }

    const char* const exitLogVariable = "KH_RETIREMENT_EXIT_LOG";
    const char* const exitLingersVariable = "KH_RETIREMENT_EXIT_LINGERS";
    constexpr int forever = -1;

    void appendToExitLog (const juce::String& line)
    {
        if (auto* file = std::fopen (std::getenv (exitLogVariable), "a"))
        {
            std::fputs ((line + "\n").toRawUTF8(), file);
            std::fclose (file);
        }
    }

    // Stays deaf to the exit request for its linger time, or for ever, and
    // writes to the log when its run ends and when it is deleted.
    class WorkerLoggingItsEnd : public juce::Thread
    {
    public:
        WorkerLoggingItsEnd (int workerIndex, int lingerMilliseconds)
            : juce::Thread ("Logging"), index (workerIndex), linger (lingerMilliseconds)
        {
        }

        ~WorkerLoggingItsEnd() override
        {
            stopThread (-1);
            appendToExitLog ("deleted " + juce::String (index));
        }

        void run() override
        {
            juce::WaitableEvent nobodySignalsThis;
            nobodySignalsThis.wait (linger);
            appendToExitLog ("run ended " + juce::String (index));
        }

    private:
        int index;
        int linger;
    };

    struct ExitCase
    {
        const char* name;
        std::vector<int> lingers;          // of each worker, in milliseconds
        std::vector<int> deletedWorkers;   // the others are left behind, never deleted
    };

    struct ExitRun
    {
        bool ended = false;
        juce::String output;
        juce::StringArray log;
        juce::int64 millisecondsFromTheRetireToTheEnd = -1;
    };

    // Runs the test binary again for the ThreadRetirementAtExit test alone,
    // with the workers of the case; through a shell, which tells an exit
    // from a crash, and ends a process whose exit hangs.
    ExitRun runToItsExit (const ExitCase& exitCase)
    {
        const juce::TemporaryFile log;
        juce::StringArray lingers;

        for (int linger : exitCase.lingers)
            lingers.add (juce::String (linger));

        juce::ChildProcess child;
        const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
        ExitRun run;

        if (! child.start (juce::StringArray { "/bin/sh", "-c", "timeout -s KILL 20 \"$@\"; echo \"exit status $?\"", "sh", "/usr/bin/env",
                                               juce::String (exitLogVariable) + "=" + log.getFile().getFullPathName(),
                                               juce::String (exitLingersVariable) + "=" + lingers.joinIntoString (" "),
                                               self, "--gtest_filter=ThreadRetirementAtExit.*" },
                           juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return run;

        run.output = child.readAllProcessOutput();

        // Reaps the shell: JUCE's ChildProcess leaves a finished child as a
        // zombie of this process otherwise.
        child.waitForProcessToFinish (30000);
        const auto end = juce::Time::currentTimeMillis();
        run.ended = ! run.output.trimEnd().endsWith ("exit status 137");
        run.log = juce::StringArray::fromLines (log.getFile().loadFileAsString().trimEnd());

        for (const auto& line : run.log)
            if (line.startsWith ("retired at "))
                run.millisecondsFromTheRetireToTheEnd = end - line.fromFirstOccurrenceOf ("at ", false, false).getLargeIntValue();

        return run;
    }
}

TEST (ThreadRetirement, TakesARunningWorkerAtOnceAndDeletesItOffThisThreadOnceItEnds)
{
    const WebTest::ThreadCensus threads;
    const auto fate = std::make_shared<Fate>();
    auto worker = startedAndAskedToExit (fate);

    EXPECT_LT (WebTest::millisecondsFor ([&] { ThreadRetirement::retire (std::move (worker)); }), 200u)
        << "the caller never waits for the worker";
    EXPECT_FALSE (runMessageLoopUntil ([&] { return fate->deleted.load(); }, 300)) << "deleted while its thread ran";
    EXPECT_EQ (ThreadRetirement::numberHeld(), 1);

    fate->released.signal();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return fate->deleted.load(); }, 10000)) << "never deleted";
    EXPECT_TRUE (fate->deletedAfterItsRunEnded.load());
    EXPECT_FALSE (fate->deletedOnTheMessageThread.load());
    EXPECT_TRUE (waitUntilNothingHeld());
    EXPECT_TRUE (threads.waitUntilNoExtraThreads()) << threads.extraThreads() << " threads left running";
}

TEST (ThreadRetirement, AWorkerWhoseThreadHasEndedIsDeletedAtOnceByTheCaller)
{
    const auto fate = std::make_shared<Fate>();
    fate->released.signal();
    auto worker = startedAndAskedToExit (fate);
    ASSERT_TRUE (worker->waitForThreadToExit (10000));

    ThreadRetirement::retire (std::move (worker));
    EXPECT_TRUE (fate->deleted.load());
    EXPECT_TRUE (fate->deletedOnTheMessageThread.load());
    EXPECT_EQ (ThreadRetirement::numberHeld(), 0);

    ThreadRetirement::retire (std::unique_ptr<StubbornWorker>());   // nothing to take
    EXPECT_EQ (ThreadRetirement::numberHeld(), 0);
}

// Workers ending in every order, in two rounds: the second comes after the
// retirement's own thread has gone off duty and must start it again.
TEST (ThreadRetirement, ManyWorkersAreEachDeletedOnceTheirThreadEnds)
{
    const WebTest::ThreadCensus threads;

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE ("round " + juce::String (round));
        constexpr int numWorkers = 40;
        std::vector<std::shared_ptr<Fate>> fates;
        juce::uint32 longestRetire = 0;

        for (int i = 0; i < numWorkers; ++i)
        {
            fates.push_back (std::make_shared<Fate>());
            auto worker = startedAndAskedToExit (fates.back(), 50 + (i * 37) % 400);
            longestRetire = juce::jmax (longestRetire,
                                        WebTest::millisecondsFor ([&] { ThreadRetirement::retire (std::move (worker)); }));
        }

        EXPECT_LT (longestRetire, 200u);
        ASSERT_TRUE (waitUntilNothingHeld()) << ThreadRetirement::numberHeld() << " still held";

        for (const auto& fate : fates)
        {
            EXPECT_TRUE (fate->deleted.load());
            EXPECT_TRUE (fate->deletedAfterItsRunEnded.load());
        }

        EXPECT_TRUE (threads.waitUntilNoExtraThreads())
            << threads.extraThreads() << " threads left running: the retirement's own thread must end too";
    }
}

TEST (ThreadRetirement, TheTimeLeftBeforeTheExitDeadlineHoldsAcrossTheCountersWrap)
{
    // JUCE's millisecond counter is 32 bits wide and wraps after about 49.7 days.
    constexpr juce::uint32 top = 0xffffffffu;
    struct Case { juce::uint32 deadline, now; int left; };
    const Case cases[] {
        { 5000, 4000, 1000 },
        { 4000, 5000, -1000 },
        { 499, top - 500, 1000 },        // deadline past the wrap, now before it
        { top - 500, 499, -1000 },       // now past the wrap, deadline before it
        { 0, top, 1 },
        { 7, 7, 0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ThreadRetirement::millisecondsLeft (c.deadline, c.now), c.left)
            << "deadline " << c.deadline << ", now " << c.now;
}

// The teardown at exit runs after every test, so it is seen from outside: the
// test binary is run again for the ThreadRetirementAtExit test alone, which
// leaves workers with the retirement. The teardown waits at most a second in
// all: a worker that ends within it is deleted as it ends, one that does not is
// left to the process's end, and the process still ends well.
TEST (ThreadRetirement, ItsTeardownAtExitDeletesWhatEndsWithinASecondAndLeavesTheRest)
{
    const ExitCase cases[] = {
        { "workers that end within the bound", { 150, 600 }, { 0, 1 } },
        { "a worker that never ends",          { forever },  {} },
        { "one of each",                       { forever, 300 }, { 1 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto run = runToItsExit (c);
        ASSERT_TRUE (run.ended) << "the process did not end: its teardown waited for a worker\n" << run.output;
        EXPECT_TRUE (run.output.trimEnd().endsWith ("exit status 0")) << run.output;
        ASSERT_GE (run.millisecondsFromTheRetireToTheEnd, 0) << "the workers were not retired\n" << run.output;
        EXPECT_LT (run.millisecondsFromTheRetireToTheEnd, 2500) << "the teardown waited more than about a second";

        for (int i = 0; i < (int) c.lingers.size(); ++i)
        {
            const bool deleted = std::find (c.deletedWorkers.begin(), c.deletedWorkers.end(), i) != c.deletedWorkers.end();
            const auto runEnded = "run ended " + juce::String (i);
            const auto deletion = "deleted " + juce::String (i);

            EXPECT_EQ (run.log.contains (runEnded), deleted) << "worker " << i << "\n" << run.log.joinIntoString ("\n");
            EXPECT_EQ (run.log.contains (deletion), deleted) << "worker " << i << "\n" << run.log.joinIntoString ("\n");

            if (deleted)
                EXPECT_LT (run.log.indexOf (runEnded), run.log.indexOf (deletion)) << "worker " << i << " deleted while it ran";
        }
    }
}

TEST (ThreadRetirementAtExit, LeavesItsWorkersWithTheRetirement)
{
    if (std::getenv (exitLogVariable) == nullptr || std::getenv (exitLingersVariable) == nullptr)
        GTEST_SKIP() << "run only by ThreadRetirement.ItsTeardownAtExitDeletesWhatEndsWithinASecondAndLeavesTheRest";

    const auto lingers = juce::StringArray::fromTokens (std::getenv (exitLingersVariable), false);

    for (int i = 0; i < lingers.size(); ++i)
    {
        auto worker = std::make_unique<WorkerLoggingItsEnd> (i, lingers[i].getIntValue());
        worker->startThread();
        worker->signalThreadShouldExit();
        ThreadRetirement::retire (std::move (worker));
    }

    appendToExitLog ("retired at " + juce::String (juce::Time::currentTimeMillis()));
}

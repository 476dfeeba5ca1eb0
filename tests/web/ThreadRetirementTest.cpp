#include "web/ThreadRetirement.h"
#include "web/FetchHarness.h"
#include "web/WebTestSupport.h"

#include <gtest/gtest.h>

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

    void appendToExitLog (const char* line)
    {
        if (auto* file = std::fopen (std::getenv (exitLogVariable), "a"))
        {
            std::fputs (line, file);
            std::fclose (file);
        }
    }

    // Writes to the log when its run ends and when it is deleted.
    class WorkerLoggingItsEnd : public juce::Thread
    {
    public:
        WorkerLoggingItsEnd() : juce::Thread ("Logging") {}

        ~WorkerLoggingItsEnd() override
        {
            stopThread (-1);
            appendToExitLog ("deleted\n");
        }

        void run() override
        {
            // What is under test: a worker that stays deaf to the exit
            // request for a second, however the process is ending.
            juce::Thread::sleep (1000);
            appendToExitLog ("run ended\n");
        }
    };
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

// The teardown at exit runs after every test, so it is seen from outside: the
// test binary is run again for the test below alone, which leaves a worker
// that ignores its exit request for a second with the retirement.
TEST (ThreadRetirement, ItsTeardownAtExitWaitsForWhatItHoldsAndDeletesIt)
{
    const juce::TemporaryFile log;
    juce::ChildProcess child;
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();

    // Through a shell, which tells an exit from a crash.
    ASSERT_TRUE (child.start (juce::StringArray { "/bin/sh", "-c", "\"$@\"; echo \"exit status $?\"", "sh", "/usr/bin/env",
                                                  juce::String (exitLogVariable) + "=" + log.getFile().getFullPathName(),
                                                  self, "--gtest_filter=ThreadRetirementAtExit.*" },
                              juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));

    const auto output = child.readAllProcessOutput();
    ASSERT_TRUE (child.waitForProcessToFinish (30000)) << output;
    EXPECT_TRUE (output.trimEnd().endsWith ("exit status 0")) << output;
    EXPECT_EQ (log.getFile().loadFileAsString(), juce::String ("retired\nrun ended\ndeleted\n"))
        << "the process ended with the worker's thread still running, or without deleting it\n" << output;
}

TEST (ThreadRetirementAtExit, LeavesALingeringWorkerWithTheRetirement)
{
    if (std::getenv (exitLogVariable) == nullptr)
        GTEST_SKIP() << "run only by ThreadRetirement.ItsTeardownAtExitWaitsForWhatItHoldsAndDeletesIt";

    auto worker = std::make_unique<WorkerLoggingItsEnd>();
    worker->startThread();
    worker->signalThreadShouldExit();
    ThreadRetirement::retire (std::move (worker));
    appendToExitLog ("retired\n");
}

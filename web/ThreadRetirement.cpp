#include "web/ThreadRetirement.h"

#include "web/SharedObjectPin.h"

#include <algorithm>
#include <iterator>

namespace
{
    // JUCE tells no one when a thread ends: the undertaker looks this often.
    constexpr int lookIntervalMilliseconds = 10;

    // A worker taken over may still run our code when the host unloads the
    // plug-in. The pin must be made before that: one made by our own static
    // destructors, while the unloading runs them, comes too late.
    void keepThisCodeLoaded()
    {
        static const bool pinned = SharedObjectPin::keepLoaded (reinterpret_cast<const void*> (&keepThisCodeLoaded));
        juce::ignoreUnused (pinned);
    }

    bool endsBefore (juce::Thread& worker, juce::uint32 deadline)
    {
        if (! worker.isThreadRunning())
            return true;

        const auto left = ThreadRetirement::millisecondsLeft (deadline, juce::Time::getMillisecondCounter());
        return left > 0 && worker.waitForThreadToExit (left);
    }
}

// Deletes the held workers whose threads have ended, and ends itself once
// nothing is held.
class ThreadRetirement::Undertaker : public juce::Thread
{
public:
    explicit Undertaker (ThreadRetirement& retirementToServe)
        : juce::Thread ("Thread Retirement"), retirement (retirementToServe)
    {
    }

    // Reached only once its thread has ended (an undertaker that went off
    // duty is deleted by the next one, like any worker, and the last one by
    // the teardown).
    ~Undertaker() override { stopThread (-1); }

    void run() override
    {
        while (! threadShouldExit() && retirement.deleteEndedWorkers())
            wait (lookIntervalMilliseconds);
    }

private:
    ThreadRetirement& retirement;
};

ThreadRetirement::ThreadRetirement()
{
    // Every juce::Thread looks itself up in a holder that JUCE keeps in a
    // function-local static, made by the first thread that asks. Asking now
    // makes it before the teardown guard, so it is destroyed after it: a
    // worker whose thread only starts while the teardown waits for it must
    // not find the holder gone (it crashed so in about 2 % of exits).
    juce::Thread::getCurrentThread();
}

// Never destroyed: a worker left behind, or the last undertaker, may still
// reach it after the teardown.
ThreadRetirement& ThreadRetirement::instance()
{
    static auto* const retirement = new ThreadRetirement();
    return *retirement;
}

int ThreadRetirement::millisecondsLeft (juce::uint32 deadline, juce::uint32 now) noexcept
{
    // The counter wraps about every 49.7 days: the signed difference stays
    // right across the wrap, where comparing the two values would not.
    return static_cast<int> (static_cast<juce::int32> (deadline - now));
}

int ThreadRetirement::numberHeld()
{
    auto& retirement = instance();
    const std::lock_guard<std::mutex> guard (retirement.lock);
    return static_cast<int> (retirement.held.size());
}

void ThreadRetirement::take (std::unique_ptr<juce::Thread> worker)
{
    if (worker == nullptr || ! worker->isThreadRunning())
        return;   // deleted here and now: nothing to wait for

    keepThisCodeLoaded();

    std::unique_lock<std::mutex> guard (lock);

    // Past the teardown the caller waits, but no longer than the teardown did.
    if (isClosed)
    {
        guard.unlock();
        Workers one;
        one.push_back (std::move (worker));
        deleteOrLeaveBehind (std::move (one), juce::Time::getMillisecondCounter() + teardownMilliseconds);
        return;
    }

    held.push_back (std::move (worker));

    if (undertakerIsOnDuty)
        return;

    // One that went off duty may still be returning from run(): instead of
    // waiting for it here, a new one takes over and deletes it with the rest.
    if (undertaker != nullptr)
        held.push_back (std::move (undertaker));

    undertaker = std::make_unique<Undertaker> (*this);
    undertakerIsOnDuty = undertaker->startThread (juce::Thread::Priority::low);
}

// False once nothing is held: the undertaker then goes off duty.
bool ThreadRetirement::deleteEndedWorkers()
{
    Workers ended;

    {
        const std::lock_guard<std::mutex> guard (lock);
        const auto stillRunning = std::stable_partition (held.begin(), held.end(),
                                                         [] (const auto& worker) { return worker->isThreadRunning(); });
        std::move (stillRunning, held.end(), std::back_inserter (ended));
        held.erase (stillRunning, held.end());
    }

    ended.clear();   // outside the lock, and before going off duty

    const std::lock_guard<std::mutex> guard (lock);
    undertakerIsOnDuty = ! held.empty();
    return undertakerIsOnDuty;
}

// Every worker was asked to exit and cancelled when it was handed over, so
// most end within the bound; the process's exit must not wait on the rest.
void ThreadRetirement::tearDown()
{
    const auto deadline = juce::Time::getMillisecondCounter() + teardownMilliseconds;
    Workers remaining;

    {
        const std::lock_guard<std::mutex> guard (lock);
        isClosed = true;

        if (undertaker != nullptr)
        {
            undertaker->signalThreadShouldExit();
            undertaker->notify();
            remaining.push_back (std::move (undertaker));
        }

        std::move (held.begin(), held.end(), std::back_inserter (remaining));
        held.clear();
        undertakerIsOnDuty = false;
    }

    deleteOrLeaveBehind (std::move (remaining), deadline);
}

void ThreadRetirement::deleteOrLeaveBehind (Workers workers, juce::uint32 deadline)
{
    for (auto& worker : workers)
    {
        if (endsBefore (*worker, deadline))
        {
            worker.reset();
            continue;
        }

        const std::lock_guard<std::mutex> guard (lock);
        leftBehind.push_back (std::move (worker));
    }
}

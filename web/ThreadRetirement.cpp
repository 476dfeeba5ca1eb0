#include "web/ThreadRetirement.h"

#include <algorithm>

namespace
{
    // JUCE tells no one when a thread ends: the undertaker looks this often.
    constexpr int lookIntervalMilliseconds = 10;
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
    // duty is deleted by the next one, like any worker) or at the teardown,
    // where it ends within a look.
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
    // makes it before this object, so it is destroyed after it: a worker
    // whose thread only starts while the teardown waits for it must not find
    // the holder gone (it crashed so in about 2 % of exits).
    juce::Thread::getCurrentThread();
}

ThreadRetirement::~ThreadRetirement()
{
    deleteEverythingHeld();
}

ThreadRetirement& ThreadRetirement::instance()
{
    static ThreadRetirement retirement;
    return retirement;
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

    std::unique_lock<std::mutex> guard (lock);

    // Past the teardown nothing may outlive its owner: the caller waits.
    if (isClosed)
    {
        guard.unlock();
        worker.reset();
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
    std::vector<std::unique_ptr<juce::Thread>> ended;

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
// each of these waits ends with its thread.
void ThreadRetirement::deleteEverythingHeld()
{
    std::unique_ptr<Undertaker> lastUndertaker;

    {
        const std::lock_guard<std::mutex> guard (lock);
        isClosed = true;
        lastUndertaker = std::move (undertaker);
    }

    lastUndertaker.reset();

    std::vector<std::unique_ptr<juce::Thread>> remaining;

    {
        const std::lock_guard<std::mutex> guard (lock);
        remaining.swap (held);
        undertakerIsOnDuty = false;
    }

    remaining.clear();
}

#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

// Takes over worker threads whose owner is going but whose thread has not
// ended yet, so that the owner (usually on the message thread) never waits for
// them. Each worker must already have been asked to exit and had its transfer
// cancelled; its object is deleted, off the caller's thread, once its thread
// has ended. A worker whose thread has already ended is deleted at once.
//
// One per process. Its own thread runs only while it holds something. At
// static destruction (the process exiting, or the host unloading the plug-in)
// it waits at most teardownMilliseconds in all for what it still holds and
// deletes each worker whose thread has ended. A worker still running then is
// left to the process's end, never deleted under it: its object stays, and so
// does this code, which is kept loaded from the first worker taken on.
class ThreadRetirement
{
public:
    static constexpr int teardownMilliseconds = 1000;

    template <typename Worker>
    static void retire (std::unique_ptr<Worker> worker)
    {
        static_assert (std::is_base_of_v<juce::Thread, Worker>);

        if (worker == nullptr)
            return;

        // JUCE's leak counter of Worker's class was made with its first
        // object, so before this guard: the guard goes first at static
        // destruction, and what is held is deleted while the counters of all
        // its classes are still there (in debug builds they report what
        // outlives them).
        static const TeardownAtExit teardownBeforeTheLeakCounters;
        instance().take (std::unique_ptr<juce::Thread> (std::move (worker)));
    }

    // Workers handed over and not yet deleted (those left behind at the
    // teardown not counted).
    static int numberHeld();

    // Milliseconds from now until the deadline on JUCE's 32-bit millisecond
    // counter, negative once it has passed.
    static int millisecondsLeft (juce::uint32 deadline, juce::uint32 now) noexcept;

private:
    class Undertaker;
    using Workers = std::vector<std::unique_ptr<juce::Thread>>;

    struct TeardownAtExit
    {
        TeardownAtExit() { instance(); }
        ~TeardownAtExit() { instance().tearDown(); }
    };

    ThreadRetirement();
    ~ThreadRetirement() = delete;   // a worker left behind may still reach it

    static ThreadRetirement& instance();

    void take (std::unique_ptr<juce::Thread> worker);
    bool deleteEndedWorkers();
    void tearDown();
    void deleteOrLeaveBehind (Workers workers, juce::uint32 deadline);

    std::mutex lock;
    Workers held;
    Workers leftBehind;                // still running at their deadline: never deleted
    std::unique_ptr<Undertaker> undertaker;
    bool undertakerIsOnDuty = false;   // its thread is meant to run
    bool isClosed = false;             // torn down: nothing is held any more

    JUCE_DECLARE_NON_COPYABLE (ThreadRetirement)
};

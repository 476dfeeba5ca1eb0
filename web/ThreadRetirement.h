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
// it stops that thread and deletes what it still holds, waiting for each of
// their threads, so that no thread of ours runs on once the code is gone.
class ThreadRetirement
{
public:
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

    // Workers handed over and not yet deleted.
    static int numberHeld();

    ~ThreadRetirement();

private:
    class Undertaker;

    struct TeardownAtExit
    {
        TeardownAtExit() { instance(); }
        ~TeardownAtExit() { instance().deleteEverythingHeld(); }
    };

    ThreadRetirement();

    static ThreadRetirement& instance();

    void take (std::unique_ptr<juce::Thread> worker);
    bool deleteEndedWorkers();
    void deleteEverythingHeld();

    std::mutex lock;
    std::vector<std::unique_ptr<juce::Thread>> held;
    std::unique_ptr<Undertaker> undertaker;
    bool undertakerIsOnDuty = false;   // its thread is meant to run
    bool isClosed = false;             // torn down: nothing is held any more

    JUCE_DECLARE_NON_COPYABLE (ThreadRetirement)
};

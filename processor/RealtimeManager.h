#pragma once

#include <juce_events/juce_events.h>

#include "processor/Model.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

class EngineHost;
class PluginProcessor;

// Carries the processor's parameters, curve, fade-out flag, transport and audio
// format to the engines: once per block (and once in prepareToPlay) it compares
// them with what it saw last time and turns the differences into EngineHost
// commands, then reports the run's progress back to the processor.
//
// It also owns a small queue of calls for the message thread and the timer
// that drains it.
class RealtimeManager
{
public:
    // The values seen by the previous update. Atomics, because the diagnostics
    // text reads them from the message thread.
    struct ParameterSnapshot
    {
        std::atomic<float> sampleRate { 0.0f };
        std::atomic<int> numChannels { 0 };
        std::atomic<int> preparedBlockSize { 0 };
        std::atomic<int> currentBlockSize { 0 };
        std::atomic<int> maxBlockSize { 0 };
        std::atomic<float> startPointX { 0.0f };
        std::atomic<float> startPointY { 0.0f };
        std::atomic<float> control1X { 0.0f };
        std::atomic<float> control1Y { 0.0f };
        std::atomic<float> control2X { 0.0f };
        std::atomic<float> control2Y { 0.0f };
        std::atomic<float> endPointX { 0.0f };
        std::atomic<float> endPointY { 0.0f };
        std::atomic<bool> isSpinning { false };
        std::atomic<int> mode { 1 };
        std::atomic<bool> shouldFadeOut { false };
        std::atomic<bool> isHostPlaying { false };
    };

    // One slot of the message-thread queue: a callable stored in place and run
    // and destroyed through the two function pointers.
    struct QueuedCall
    {
        static constexpr std::size_t storageSize = 128;

        alignas (std::max_align_t) unsigned char storage[storageSize];
        void (*invoke) (void*) = nullptr;
        void (*destroy) (void*) = nullptr;
    };

    // Single producer, single consumer (the drainer on the message thread).
    struct MessageThreadQueue
    {
        MessageThreadQueue() = default;
        ~MessageThreadQueue(); // destroys the calls still pending without running them

        int getPendingCount() const noexcept;

        // Stores the call; false when the queue is full.
        template <typename Callable>
        bool push (Callable&& callable) noexcept;

        // Runs every pending call in order (exceptions are swallowed).
        void drain();

        std::array<QueuedCall, 128> slots;
        int capacity = 128;
        std::atomic<int> readIndex { 0 };
        std::atomic<int> writeIndex { 0 };

    private:
        void finishSlot (QueuedCall& call) noexcept;
        void advanceReadIndex() noexcept;

        JUCE_DECLARE_NON_COPYABLE (MessageThreadQueue)
    };

    class MessageThreadQueueDrainer : public juce::Timer
    {
    public:
        explicit MessageThreadQueueDrainer (RealtimeManager& ownerToDrain) : owner (ownerToDrain) {}
        void timerCallback() override;

    private:
        RealtimeManager& owner;
    };

    explicit RealtimeManager (PluginProcessor& processorToFollow);
    ~RealtimeManager();

    // The update: audio thread (or the thread calling prepareToPlay).
    void syncFromProcessor();

    // Calls waiting in the message-thread queue.
    int getPendingCount() const noexcept;

    // spinPosition / spinLength of the current engine while it spins, else 0.
    float runProgress() const noexcept;

    MessageThreadQueue messageThreadQueue;
    MessageThreadQueueDrainer drainer { *this };
    PluginProcessor& processor;
    std::unique_ptr<EngineHost> engineHost;
    std::atomic<bool> needsInitialisation { true };
    ParameterSnapshot lastSnapshot;
    juce::String debugLog;

private:
    struct ChangeFlags
    {
        bool curveChanged = false;
        bool fadeChanged = false;
        bool modeChanged = false;
        bool formatChanged = false;
        bool blockChanged = false;
        bool triggerPressed = false;
        bool triggerReleased = false;
        bool transportStarted = false;
        bool transportStopped = false;
        bool recordedOnlyChanged = false; // the block sizes that are recorded but not forwarded

        // | rather than ||: asked on every block, where a branch for each flag costs more than
        // looking at all ten.
        bool any() const noexcept
        {
            return curveChanged | fadeChanged | modeChanged | formatChanged | blockChanged | triggerPressed
                 | triggerReleased | transportStarted | transportStopped | recordedOnlyChanged;
        }
    };

    struct ProcessorReading;

    // The curve of lastSnapshot, as the update stored it: compared on every block.
    Model::Curve lastCurve { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };

    ProcessorReading readProcessor();
    void compareWithSnapshot (const ProcessorReading& reading, ChangeFlags& changes) const;
    void storeSnapshot (const ProcessorReading& reading);
    void createEngineHost (bool audacity);
    void forwardFormatChange (const ChangeFlags& changes);
    void forwardTrigger (const ChangeFlags& changes, bool audacity);
    void forwardTransport (const ChangeFlags& changes);
    void forwardModelChanges (const ChangeFlags& changes);
    void sendSnapshotCurve();
    void publishRunProgress();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RealtimeManager)
};

template <typename Callable>
bool RealtimeManager::MessageThreadQueue::push (Callable&& callable) noexcept
{
    using Stored = std::decay_t<Callable>;
    static_assert (sizeof (Stored) <= QueuedCall::storageSize, "the call does not fit its slot");
    static_assert (alignof (Stored) <= alignof (std::max_align_t), "the call needs a stricter alignment");
    static_assert (std::is_nothrow_move_constructible_v<Stored> || std::is_nothrow_copy_constructible_v<Stored>,
                   "the call must be stored without throwing");

    // Acquire: the consumer has finished with the slot before it moved readIndex past it.
    const auto write = writeIndex.load (std::memory_order_relaxed);
    const auto next = write + 1 >= capacity ? 0 : write + 1;
    if (next == readIndex.load (std::memory_order_acquire))
        return false;

    auto& slot = slots[static_cast<std::size_t> (write)];
    new (slot.storage) Stored (std::forward<Callable> (callable));
    slot.invoke = [] (void* storage) { (*static_cast<Stored*> (storage))(); };
    slot.destroy = std::is_trivially_destructible_v<Stored>
                       ? nullptr
                       : +[] (void* storage) { static_cast<Stored*> (storage)->~Stored(); };
    // Release: the call is in its slot before the consumer can see it.
    writeIndex.store (next, std::memory_order_release);
    return true;
}

#pragma once

#include <juce_core/juce_core.h>

#include <functional>

class LoopbackHttpServer;

// A LoopbackHttpServer in a child process of its own, so that what the server
// holds and sends never counts in the measuring process's memory. The child
// serves until this object is destroyed.
class ForkedServer
{
public:
    using Setup = std::function<void (LoopbackHttpServer&)>;

    // Forks before the caller starts any thread; `setup` sets the replies in
    // the child.
    explicit ForkedServer (const Setup& setup);
    ~ForkedServer();

    bool isRunning() const { return child > 0 && port > 0; }

    juce::String addressOf (const juce::String& path) const;

private:
    [[noreturn]] static void serveInChild (const Setup& setup, int portPipe, int stayPipe);

    int child = -1;
    int port = 0;
    int stayOpen = -1;   // the child serves while this pipe end stays open

    JUCE_DECLARE_NON_COPYABLE (ForkedServer)
};

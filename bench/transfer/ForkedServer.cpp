/*
 * Runs a LoopbackHttpServer in a forked child process, configured by the caller's setup function.
 * The child reports its port back through one pipe. It then serves until the parent closes the
 * other pipe, which the destructor does before waiting for the child to end.
 */
#include "ForkedServer.h"

#include "web/LoopbackHttpServer.h"

#include <sys/wait.h>
#include <unistd.h>

ForkedServer::ForkedServer (const Setup& setup)
{
    int portPipe[2];
    int stayPipe[2];

    // If either pipe cannot be made, the constructor returns without forking.
    if (::pipe (portPipe) != 0 || ::pipe (stayPipe) != 0)
        return;

    child = ::fork();

    if (child == 0)
    {
        ::close (portPipe[0]);
        ::close (stayPipe[1]);
        // serveInChild ends in _exit, so the child never runs the parent's code below.
        serveInChild (setup, portPipe[1], stayPipe[0]);
    }

    ::close (portPipe[1]);
    ::close (stayPipe[0]);
    // The parent keeps this write end open, which keeps the child's read blocked and its server
    // running.
    stayOpen = stayPipe[1];

    // A failed fork or a short read leaves the port at 0.
    if (child > 0 && ::read (portPipe[0], &port, sizeof (port)) != (ssize_t) sizeof (port))
        port = 0;

    ::close (portPipe[0]);
}

ForkedServer::~ForkedServer()
{
    // Closing first gives the child end-of-file; waiting before closing would block forever.
    if (stayOpen >= 0)
        ::close (stayOpen);

    if (child > 0)
        ::waitpid (child, nullptr, 0);
}

juce::String ForkedServer::addressOf (const juce::String& path) const
{
    return "http://127.0.0.1:" + juce::String (port) + path;
}

void ForkedServer::serveInChild (const Setup& setup, int portPipe, int stayPipe)
{
    {
        LoopbackHttpServer server;
        setup (server);

        // The port is parsed from the text after the last ':' of the server's base address.
        const int port = server.baseAddress().fromLastOccurrenceOf (":", false, false).getIntValue();
        [[maybe_unused]] const auto written = ::write (portPipe, &port, sizeof (port));
        ::close (portPipe);

        char ignored;
        // read returns 0 once the parent closes its end, or -1 on error, and either ends the loop.
        while (::read (stayPipe, &ignored, 1) > 0) {}
    }

    ::_exit (0);
}

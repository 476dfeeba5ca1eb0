/*
 * Runs a loopback DNS responder that binds UDP and TCP on port 53, keeps every UDP query without
 * replying, and accepts TCP connections only to hold them open. The constructor starts one
 * background thread that polls both sockets. Received queries go into heldQueries under the mutex,
 * and accepted connections go into heldConnections. answerNoSuchName sets answering, so the
 * serving thread replies to later queries itself, and flushes what is held. The destructor stops
 * and joins the thread before answering what is left and closing every socket.
 */
#include "web/SilentNameServer.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
    // Bounds each poll so the loop checks stopping at least every 20 ms; the destructor's join
    // therefore waits about that long at most.
    constexpr int pollMilliseconds = 20;
    // Shorter datagrams are dropped, which also keeps answer's writes to bytes 2 and 3 inside the
    // buffer.
    constexpr size_t dnsHeaderBytes = 12;

    int boundToPort53 (int type)
    {
        const int socket = ::socket (AF_INET, type, 0);
        const int yes = 1;
        ::setsockopt (socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof (yes));

        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        address.sin_port = htons (53);

        if (socket < 0 || ::bind (socket, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0
            || (type == SOCK_STREAM && ::listen (socket, 16) != 0))
        {
            if (socket >= 0)
                ::close (socket);

            return -1;
        }

        return socket;
    }
}

SilentNameServer::SilentNameServer()
    : udpSocket (boundToPort53 (SOCK_DGRAM)),
      tcpSocket (boundToPort53 (SOCK_STREAM))
{
    // The thread starts only when both sockets bound; otherwise isListening is false and the
    // destructor just closes whatever was opened.
    if (isListening())
        thread = std::thread ([this] { serve(); });
}

SilentNameServer::~SilentNameServer()
{
    // Set before the join so the serve loop leaves within one poll period.
    stopping = true;

    if (thread.joinable())
        thread.join();

    // Done after the join, so the serving thread can no longer append; clients still waiting get
    // no such name instead of their own timeout.
    answerHeldQueries();

    for (const int socket : heldConnections)
        ::close (socket);

    for (const int socket : { udpSocket, tcpSocket })
        if (socket >= 0)
            ::close (socket);
}

void SilentNameServer::answerNoSuchName()
{
    // Set before the flush so that queries arriving from now on are answered by the serving thread
    // directly.
    answering = true;
    answerHeldQueries();
}

void SilentNameServer::serve()
{
    while (! stopping)
    {
        pollfd entries[] { { udpSocket, POLLIN, 0 }, { tcpSocket, POLLIN, 0 } };

        // A timeout and a poll error both just loop back to the stopping check.
        if (::poll (entries, 2, pollMilliseconds) <= 0)
            continue;

        if ((entries[0].revents & POLLIN) != 0)
            receiveQuery();

        // Held open and never read: a lookup over TCP waits as long.
        if ((entries[1].revents & POLLIN) != 0)
        {
            const int connection = ::accept (tcpSocket, nullptr, nullptr);
            const std::lock_guard<std::mutex> guard (lock);

            if (connection >= 0)
                heldConnections.push_back (connection);
        }
    }
}

void SilentNameServer::receiveQuery()
{
    // recvfrom truncates any datagram longer than these 4096 bytes.
    Query query { {}, std::vector<unsigned char> (4096) };
    socklen_t senderLength = sizeof (query.sender);
    const auto got = ::recvfrom (udpSocket, query.bytes.data(), query.bytes.size(), 0,
                                 reinterpret_cast<sockaddr*> (&query.sender), &senderLength);

    // Also drops receive errors, where got is -1.
    if (got < (ssize_t) dnsHeaderBytes)
        return;

    query.bytes.resize ((size_t) got);
    // Counted whether answered or held; tests poll this to learn that a lookup has reached the
    // server.
    ++numQueries;

    if (answering)
    {
        answer (query);
        return;
    }

    const std::lock_guard<std::mutex> guard (lock);
    heldQueries.push_back (std::move (query));
}

// The query sent back as a response with the code "no such name".
void SilentNameServer::answer (const Query& query) const
{
    // Copied so the id and question come back unchanged; only the flag bytes are rewritten.
    auto response = query.bytes;
    response[2] = static_cast<unsigned char> (response[2] | 0x80);   // a response
    response[3] = 0x83;                                               // recursion available, NXDOMAIN
    ::sendto (udpSocket, response.data(), response.size(), 0,
              reinterpret_cast<const sockaddr*> (&query.sender), sizeof (query.sender));
}

void SilentNameServer::answerHeldQueries()
{
    // Swapped out under the lock and sent after it is released, so sending never holds up
    // receiveQuery's push.
    std::vector<Query> queries;
    {
        const std::lock_guard<std::mutex> guard (lock);
        queries.swap (heldQueries);
    }

    if (udpSocket >= 0)
        for (const auto& query : queries)
            answer (query);
}

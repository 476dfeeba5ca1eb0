#pragma once

// A DNS server on 127.0.0.1:53 (UDP and TCP) that reads every query and
// answers none, as a resolver that has gone silent does. It needs port 53:
// the tests run it inside a private network namespace (SilentResolverCheck.sh).
// When it goes, it answers what it holds with "no such name", so that lookups
// libcurl left running end soon after a test.

#include <netinet/in.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

class SilentNameServer
{
public:
    SilentNameServer();
    ~SilentNameServer();

    bool isListening() const { return udpSocket >= 0 && tcpSocket >= 0; }

    int queriesReceived() const { return numQueries.load(); }

    // Answers every query held, and every later one, with "no such name".
    void answerNoSuchName();

private:
    struct Query
    {
        sockaddr_in sender;
        std::vector<unsigned char> bytes;
    };

    void serve();
    void receiveQuery();
    void answer (const Query& query) const;
    void answerHeldQueries();

    int udpSocket = -1;
    int tcpSocket = -1;
    std::atomic<bool> stopping { false };
    std::atomic<bool> answering { false };
    std::atomic<int> numQueries { 0 };

    std::mutex lock;
    std::vector<Query> heldQueries;
    std::vector<int> heldConnections;
    std::thread thread;
};

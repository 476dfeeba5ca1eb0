#pragma once

// A small HTTP/1.1 server on 127.0.0.1, on a free port, for the web tests:
// it records every request it receives (method, path, query, headers, body)
// and answers each path the way the test says, including the bad ways a
// server can behave (never answering, trickling a byte a second, closing in
// the middle of the body).

#include <juce_core/juce_core.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class LoopbackHttpServer
{
public:
    enum class Behaviour
    {
        answer,         // status line, headers and the whole body
        neverAnswer,    // reads the request, then sends nothing at all
        trickle,        // status 200 and headers, then one body byte a second
        closeMidBody    // announces more body than it sends, then closes
    };

    struct Reply
    {
        int status = 200;
        juce::MemoryBlock body;
        juce::String contentType = "application/json";
        Behaviour behaviour = Behaviour::answer;
    };

    struct Request
    {
        juce::String method;
        juce::String path;   // without the query
        juce::String query;  // without the '?'
        juce::StringPairArray headers;
        juce::String body;
    };

    static Reply json (const juce::String& text, int status = 200);
    static Reply bytes (const juce::MemoryBlock& data, const juce::String& contentType, int status = 200);
    static Reply behaving (Behaviour behaviour);

    LoopbackHttpServer();
    ~LoopbackHttpServer();

    // "http://127.0.0.1:<port>"
    juce::String baseAddress() const;
    juce::String addressOf (const juce::String& path) const { return baseAddress() + path; }

    // Paths without a reply get 404.
    void setReply (const juce::String& path, Reply reply);

    std::vector<Request> requests() const;
    std::vector<Request> requestsTo (const juce::String& path) const;

    // Connections that are still open (the client has not closed them).
    int openConnections() const { return numOpenConnections.load(); }

private:
    void acceptConnections();
    void serve (int socket);
    bool readRequest (int socket, Request& request);
    Reply replyFor (const juce::String& path) const;
    void waitWhileClientStaysConnected (int socket);
    void trickleBody (int socket);

    int listener = -1;
    int port = 0;
    std::atomic<bool> stopping { false };
    std::atomic<int> numOpenConnections { 0 };

    mutable std::mutex lock;
    std::map<juce::String, Reply> replies;
    std::vector<Request> received;
    std::vector<std::thread> connectionThreads;
    std::thread acceptThread;
};

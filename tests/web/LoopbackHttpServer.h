#pragma once

// A small HTTP/1.1 server on 127.0.0.1, on a free port, for the web tests:
// it records every request it receives (method, path, query, headers, body)
// and how much of its answer went out, and answers each path the way the test
// says, including the bad ways a server can behave (never answering,
// trickling a byte a second, closing in the middle of the body, redirecting
// anywhere, streaming a small gzip transfer encoding of a huge body, sending
// header lines, trailer lines or a chunk extension that never end). It can
// also hold the last byte of each answer until the test lets them all go.

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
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
        closeMidBody,   // announces more body than it sends, then closes
        gzipChunked,    // "Transfer-Encoding: gzip, chunked": the body, then zeroBytes zeros
        gzipChunkedThenStall, // the same, but holds the connection instead of sending the last chunk
        endlessHeaders,       // status 200, then header lines until the client closes
        endlessTrailers,      // a chunked body, its last chunk, then trailer lines until the client closes
        endlessChunkExtension, // a chunked head, then a chunk size whose extension never ends
        holdLastByte    // as answer, but the body's last byte waits for releaseHeldBytes()
    };

    struct Reply
    {
        int status = 200;
        juce::MemoryBlock body;
        juce::String contentType = "application/json";
        Behaviour behaviour = Behaviour::answer;
        juce::String extraHead;      // more header lines, each ending in CRLF
        juce::int64 zeroBytes = 0;   // zeros after the body of a gzip reply
    };

    struct Request
    {
        juce::String method;
        juce::String path;   // without the query
        juce::String query;  // without the '?'
        juce::StringPairArray headers;
        juce::String body;
        juce::int64 bodyBytesSent = 0;   // of the answer's body, as it went on the wire
        bool wholeBodySent = false;
        bool lastByteHeld = false;       // all of the body but its last byte went out; that one waits
        juce::int64 bytesSent = 0;       // of an endless answer: every byte, head included
    };

    static Reply json (const juce::String& text, int status = 200);
    static Reply bytes (const juce::MemoryBlock& data, const juce::String& contentType, int status = 200);
    static Reply behaving (Behaviour behaviour);
    static Reply redirect (int status, const juce::String& location);
    static Reply gzipped (const juce::MemoryBlock& body, const juce::String& contentType, juce::int64 zeroBytes = 0,
                          Behaviour behaviour = Behaviour::gzipChunked);

    LoopbackHttpServer();
    ~LoopbackHttpServer();

    // "http://127.0.0.1:<port>"
    juce::String baseAddress() const;
    juce::String addressOf (const juce::String& path) const { return baseAddress() + path; }

    // Paths without a reply get 404.
    void setReply (const juce::String& path, Reply reply);

    std::vector<Request> requests() const;
    std::vector<Request> requestsTo (const juce::String& path) const;

    // Blocks, without running the message loop, until at least count requests
    // to the path have arrived. False when the time is up first.
    bool waitForRequestsTo (const juce::String& path, size_t count, int timeoutMilliseconds) const;

    // Lets every answer that holds its last byte send it, and each one
    // still to come send it without holding it.
    void releaseHeldBytes();

    // Connections that are still open (the client has not closed them).
    int openConnections() const { return numOpenConnections.load(); }

    // Every connection accepted so far, whether or not a request came on it.
    int acceptedConnections() const { return numAcceptedConnections.load(); }

private:
    void acceptConnections();
    void serve (int socket);
    void answer (int socket, size_t requestIndex, const Reply& reply);
    bool readRequest (int socket, Request& request);
    Reply replyFor (const juce::String& path) const;
    void waitWhileClientStaysConnected (int socket);
    void trickleBody (int socket);
    void sendGzipped (int socket, size_t requestIndex, const Reply& reply);
    void sendEndlessly (int socket, size_t requestIndex, const Reply& reply);
    bool sendBodyPart (int socket, size_t requestIndex, const void* data, size_t size);
    bool waitForRelease (size_t requestIndex);

    int listener = -1;
    int port = 0;
    std::atomic<bool> stopping { false };
    std::atomic<int> numOpenConnections { 0 };
    std::atomic<int> numAcceptedConnections { 0 };

    mutable std::mutex lock;
    mutable std::condition_variable requestArrived;
    std::condition_variable heldBytesReleased;
    bool isReleased = false;
    std::map<juce::String, Reply> replies;
    std::vector<Request> received;
    std::vector<std::thread> connectionThreads;
    std::thread acceptThread;
};

#pragma once

// A TLS server on 127.0.0.1, on a free port, that misbehaves below HTTP in one
// of the ways a hostile service can, for the web tests:
//  - renegotiation: TLS 1.2; the reply's headers and 10 of its announced body
//    bytes, then a HelloRequest, after which the client's new ClientHello is
//    never answered;
//  - windowUpdateFlood: when the client offers h2 by ALPN, HTTP/2 SETTINGS and
//    then WINDOW_UPDATE frames without end; otherwise (http/1.1) the reply's
//    headers and 10 body bytes, then silence;
//  - oversizedCertificate: a ServerHello, then a Certificate message that
//    claims 16 MiB, streamed in full records for as long as the client reads.
// It serves any path and records what the clients offered and asked for.

#include <juce_core/juce_core.h>

#include "web/TestCertificateAuthority.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class LoopbackTlsServer
{
public:
    enum class Behaviour { renegotiation, windowUpdateFlood, oversizedCertificate };

    LoopbackTlsServer (Behaviour, const TestCertificateAuthority&);
    ~LoopbackTlsServer();

    bool isListening() const { return listener >= 0 && context != nullptr; }

    // "https://127.0.0.1:<port><path>"
    juce::String addressOf (const juce::String& path) const;

    // Connections on which the client is caught in the misbehaviour: its new
    // ClientHello after the HelloRequest came, 8 MiB of WINDOW_UPDATE frames
    // went out, the Certificate's first bytes went out, or the 10 body bytes
    // of a stalled HTTP/1.1 reply did.
    int misbehaviours() const { return numMisbehaviours.load(); }

    // Every byte the server handed to TLS, or without TLS to the socket.
    juce::int64 bytesSent() const { return numBytesSent.load(); }

    // Connections the client has not closed yet.
    int openConnections() const;

    // The ALPN protocols each client offered, comma-separated per connection,
    // and the first line of each HTTP/1.1 request.
    juce::StringArray offeredProtocols() const;
    juce::StringArray requestLines() const;

    // Blocks until something of the above has changed since the call that
    // returned changesSeen, or the time is up; returns the changes so far.
    int waitForChange (int changesSeen, int timeoutMilliseconds) const;

private:
    void acceptConnections();
    void serve (int socket);
    void serveOverTls (int socket);
    void serveOversizedCertificate (int socket);
    void floodWithWindowUpdates (SSL* ssl);
    void waitUntilClientCloses (int socket, const std::function<void()>& onFirstBytes = nullptr);
    bool sendRaw (int socket, const void* bytes, size_t size);
    bool sendTls (SSL* ssl, const void* bytes, size_t size);
    void noteOffer (const juce::String& protocols);
    void noteMisbehaviour();
    void noteChange();

    static int selectProtocol (SSL*, const unsigned char** out, unsigned char* outLength,
                               const unsigned char* in, unsigned int inLength, void* server);

    const Behaviour behaviour;
    SSL_CTX* context = nullptr;
    int listener = -1;
    int port = 0;
    std::atomic<bool> stopping { false };
    std::atomic<int> numMisbehaviours { 0 };
    std::atomic<juce::int64> numBytesSent { 0 };

    mutable std::mutex lock;
    mutable std::condition_variable changed;
    int numChanges = 0;
    juce::StringArray offers;
    juce::StringArray lines;
    std::vector<int> connections;
    std::vector<std::thread> connectionThreads;
    std::thread acceptThread;
};

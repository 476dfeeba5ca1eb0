/*
 * Runs a loopback TLS test server: one thread accepts connections and each connection is served on
 * a thread of its own, steered into the misbehaviour chosen at construction. Most connections go
 * through OpenSSL, where the ALPN callback records the client's offer and picks h2 or http/1.1;
 * the connection then either floods HTTP/2 frames or sends a stalled HTTP/1.1 reply and, for
 * renegotiation, starts a new handshake. The oversized-certificate case skips OpenSSL and writes
 * hand-built handshake records straight to the socket. Open sockets, offers, request lines and a
 * change counter share one mutex, and each change wakes waitForChange.
 */
#include "web/LoopbackTlsServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <initializer_list>

namespace
{
    // The poll timeout of every wait loop, so a loop sees stopping within about this many
    // milliseconds of the destructor setting it.
    constexpr int stopCheckMilliseconds = 50;
    // Far fewer than announcedBodyBytes, so a client reading by Content-Length keeps waiting for a
    // body that never completes.
    constexpr size_t bodyBytesBeforeMisbehaving = 10;
    constexpr int announcedBodyBytes = 100000;

    // What the Certificate message claims: the most a handshake length holds.
    constexpr size_t certificateMessageBytes = 0xffffff;
    // Filler per certificate record: from the 3 list-length bytes up to the claimed 16777215, the
    // send loop makes 1024 records.
    constexpr size_t tlsRecordBytes = 16384;

    // Each flood batch is 1000 frames of 13 bytes, 13000 bytes, so 8388608 bytes are first reached
    // on batch 646, and that is the one batch counted.
    constexpr juce::int64 floodBytesBeforeCounting = 8 * 1024 * 1024;

    juce::String stalledReplyHead()
    {
        return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
             + juce::String (announcedBodyBytes) + "\r\n\r\n";
    }

    // The ALPN list of a ClientHello as "h2,http/1.1".
    juce::StringArray protocolsIn (const unsigned char* list, unsigned int length)
    {
        juce::StringArray protocols;

        // Entries are a length byte and that many bytes; the min clips an entry whose length
        // overstates what is left. Example: a 12-byte list "\x02h2\x08http/1.1" gives "h2" at i =
        // 0, "http/1.1" at i = 3, and ends at i = 12.
        for (unsigned int i = 0; i < length; i += 1u + list[i])
            protocols.add (juce::String (reinterpret_cast<const char*> (list + i + 1), std::min<size_t> (list[i], length - i - 1)));

        return protocols;
    }

    // Byte by byte: GCC 12 takes an insert of a list after a growth for an
    // overflow (-Wstringop-overflow) that is not there.
    void appendBytes (std::vector<unsigned char>& bytes, std::initializer_list<unsigned char> more)
    {
        for (const auto byte : more)
            bytes.push_back (byte);
    }

    // Big-endian, low 24 bits only: 1000 becomes 00 03 e8.
    void appendLength24 (std::vector<unsigned char>& bytes, size_t length)
    {
        appendBytes (bytes, { (unsigned char) (length >> 16), (unsigned char) (length >> 8), (unsigned char) length });
    }

    void appendHandshakeHeader (std::vector<unsigned char>& bytes, unsigned char type, size_t length)
    {
        bytes.push_back (type);
        appendLength24 (bytes, length);
    }

    // Only the low 16 bits of length survive; callers pass at most 4 + serverHello.size() or
    // 16384.
    void appendRecordHeader (std::vector<unsigned char>& bytes, size_t length)
    {
        appendBytes (bytes, { 0x16, 0x03, 0x03, (unsigned char) (length >> 8), (unsigned char) length });
    }

    // The first TLS 1.2 cipher suite a ClientHello offers (not a TLS 1.3 one,
    // not a signalling value), or 0 when it cannot be read.
    unsigned int cipherSuiteOffered (const std::vector<unsigned char>& hello)
    {
        // handshake header 4, version 2, random 32, then the session id
        size_t at = 4 + 2 + 32;

        if (hello.size() < at + 1)
            return 0;

        // Skips the session id by its own length byte.
        at += 1 + hello[at];

        if (hello.size() < at + 2)
            return 0;

        const size_t suitesLength = (size_t (hello[at]) << 8) | hello[at + 1];
        at += 2;

        // Stops at the end of the announced suites or of the received bytes, whichever comes
        // first, so an overstated suitesLength reads nothing past the vector.
        for (size_t i = at; i + 1 < at + suitesLength && i + 1 < hello.size(); i += 2)
        {
            const auto suite = (static_cast<unsigned int> (hello[i]) << 8) | hello[i + 1];

            if ((suite >> 8) != 0x13 && suite != 0x00ff && suite != 0x5600)
                return suite;
        }

        return 0;
    }

    // Loops because recv may return fewer bytes than asked; false on close or error, leaving the
    // buffer partly filled.
    bool receiveExactly (int socket, unsigned char* bytes, size_t size)
    {
        while (size > 0)
        {
            const auto received = ::recv (socket, bytes, size, 0);

            if (received <= 0)
                return false;

            bytes += received;
            size -= static_cast<size_t> (received);
        }

        return true;
    }
}

LoopbackTlsServer::LoopbackTlsServer (Behaviour behaviourToShow, const TestCertificateAuthority& authority)
    : behaviour (behaviourToShow)
{
    context = SSL_CTX_new (TLS_server_method());

    // A context without a usable identity is dropped, so isListening stays false and no thread
    // starts.
    if (context != nullptr && ! authority.useServerIdentity (context))
    {
        SSL_CTX_free (context);
        context = nullptr;
    }

    if (context == nullptr)
        return;

    // Renegotiation exists up to TLS 1.2 only.
    if (behaviour == Behaviour::renegotiation)
        SSL_CTX_set_max_proto_version (context, TLS1_2_VERSION);

    // The callback gets this server as its argument, so the server must outlive every SSL made
    // from the context.
    SSL_CTX_set_alpn_select_cb (context, &LoopbackTlsServer::selectProtocol, this);

    // The zeroed address has port 0, so bind takes a free port and getsockname reads it back.
    listener = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    socklen_t length = sizeof (address);

    if (listener < 0
        || ::bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0
        || ::listen (listener, 16) != 0
        || ::getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length) != 0)
    {
        if (listener >= 0)
            ::close (listener);

        listener = -1;
        return;
    }

    port = ntohs (address.sin_port);
    // Started last, once port is known.
    acceptThread = std::thread ([this] { acceptConnections(); });
}

LoopbackTlsServer::~LoopbackTlsServer()
{
    // The accept thread is joined first so no socket or thread is added while the rest are torn
    // down.
    stopping = true;

    if (acceptThread.joinable())
        acceptThread.join();

    {
        const std::lock_guard<std::mutex> scopedLock (lock);

        // shutdown rather than close wakes each blocked read or write while serve still owns the
        // descriptor and closes it itself.
        for (const int socket : connections)
            ::shutdown (socket, SHUT_RDWR);
    }

    for (auto& thread : connectionThreads)
        thread.join();

    if (listener >= 0)
        ::close (listener);

    // Freed only after every connection thread, and so every SSL, is gone.
    SSL_CTX_free (context);
}

juce::String LoopbackTlsServer::addressOf (const juce::String& path) const
{
    return "https://127.0.0.1:" + juce::String (port) + path;
}

int LoopbackTlsServer::openConnections() const
{
    const std::lock_guard<std::mutex> scopedLock (lock);
    return static_cast<int> (connections.size());
}

juce::StringArray LoopbackTlsServer::offeredProtocols() const
{
    const std::lock_guard<std::mutex> scopedLock (lock);
    return offers;
}

juce::StringArray LoopbackTlsServer::requestLines() const
{
    const std::lock_guard<std::mutex> scopedLock (lock);
    return lines;
}

void LoopbackTlsServer::acceptConnections()
{
    while (! stopping)
    {
        pollfd waiting { listener, POLLIN, 0 };

        // Timeouts and errors both just loop back to the stopping check; a failed accept is
        // ignored the same way.
        if (::poll (&waiting, 1, stopCheckMilliseconds) <= 0)
            continue;

        const int socket = ::accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC);

        if (socket < 0)
            continue;

        {
            const std::lock_guard<std::mutex> scopedLock (lock);
            connections.push_back (socket);
            // The socket and its thread are added under one lock, so every thread the destructor
            // joins had its socket shut down.
            connectionThreads.emplace_back ([this, socket] { serve (socket); });
        }

        // Outside the lock: noteChange takes the same non-recursive mutex.
        noteChange();
    }
}

void LoopbackTlsServer::serve (int socket)
{
    if (behaviour == Behaviour::oversizedCertificate)
        serveOversizedCertificate (socket);
    else
        serveOverTls (socket);

    {
        const std::lock_guard<std::mutex> scopedLock (lock);
        // Removed before close, so the destructor never shuts down a descriptor number the kernel
        // may already have handed out again.
        connections.erase (std::remove (connections.begin(), connections.end(), socket), connections.end());
    }

    ::close (socket);
    noteChange();
}

void LoopbackTlsServer::serveOverTls (int socket)
{
    SSL* ssl = SSL_new (context);
    SSL_set_fd (ssl, socket);

    if (SSL_accept (ssl) == 1)
    {
        juce::MemoryBlock head;
        char buffer[4096];

        // Reading ends at the blank line, at 64 KiB, or on a failed read; what was read is used
        // only for the request line.
        while (! head.toString().contains ("\r\n\r\n") && head.getSize() < 65536)
        {
            const int received = SSL_read (ssl, buffer, sizeof (buffer));

            if (received <= 0)
                break;

            head.append (buffer, static_cast<size_t> (received));
        }

        const unsigned char* protocol = nullptr;
        unsigned int protocolLength = 0;
        SSL_get0_alpn_selected (ssl, &protocol, &protocolLength);

        // h2 is negotiated only under windowUpdateFlood, see selectProtocol; no ALPN at all takes
        // the HTTP/1.1 branch.
        if (protocolLength == 2 && std::memcmp (protocol, "h2", 2) == 0)
        {
            floodWithWindowUpdates (ssl);
        }
        else
        {
            {
                const std::lock_guard<std::mutex> scopedLock (lock);
                lines.add (head.toString().upToFirstOccurrenceOf ("\r\n", false, false));
            }

            noteChange();

            const auto replyHead = stalledReplyHead();
            const std::string body (bodyBytesBeforeMisbehaving, '{');

            if (sendTls (ssl, replyHead.toRawUTF8(), replyHead.getNumBytesAsUTF8())
                && sendTls (ssl, body.data(), body.size()))
            {
                // The http/1.1 side of windowUpdateFlood counts as soon as the 10 body bytes went
                // out; renegotiation counts only when the client sends something after the new
                // handshake starts, and ends the connection if either call fails.
                if (behaviour != Behaviour::renegotiation)
                {
                    noteMisbehaviour();
                    waitUntilClientCloses (socket);
                }
                else if (SSL_renegotiate (ssl) == 1 && SSL_do_handshake (ssl) == 1)
                {
                    // The client's new ClientHello is read as raw bytes, never answered.
                    waitUntilClientCloses (socket, [this] { noteMisbehaviour(); });
                }
            }
        }
    }

    // serve closes the socket after this returns.
    SSL_free (ssl);
}

void LoopbackTlsServer::floodWithWindowUpdates (SSL* ssl)
{
    static const unsigned char settings[] = { 0, 0, 0, 0x4, 0, 0, 0, 0, 0 };
    static const unsigned char windowUpdate[] = { 0, 0, 4, 0x8, 0, 0, 0, 0, 0, 0, 0, 0, 1 };

    std::vector<unsigned char> frames;

    // Batched so each SSL_write carries 13000 bytes.
    for (int i = 0; i < 1000; ++i)
        frames.insert (frames.end(), std::begin (windowUpdate), std::end (windowUpdate));

    if (! sendTls (ssl, settings, sizeof (settings)))
        return;

    // More than the socket buffers hold: the client is busy with the frames.
    juce::int64 sent = 0;

    // Ends when stopping is set or a write fails, as after the destructor's shutdown or the
    // client's close.
    while (! stopping && sendTls (ssl, frames.data(), frames.size()))
        if ((sent += (juce::int64) frames.size()) >= floodBytesBeforeCounting && sent - (juce::int64) frames.size() < floodBytesBeforeCounting)
            noteMisbehaviour();
}

void LoopbackTlsServer::serveOversizedCertificate (int socket)
{
    unsigned char recordHeader[5];

    if (! receiveExactly (socket, recordHeader, sizeof (recordHeader)) || recordHeader[0] != 0x16)
        return;

    // The size comes from the record header's last two bytes: 0x01 0x00 gives a 256-byte hello.
    std::vector<unsigned char> hello ((size_t (recordHeader[3]) << 8) | recordHeader[4]);

    if (! receiveExactly (socket, hello.data(), hello.size()))
        return;

    const unsigned int suite = cipherSuiteOffered (hello);

    // No usable suite: the connection just ends and serve closes it.
    if (suite == 0)
        return;

    // TLS 1.2 with secure renegotiation (an empty renegotiation_info), which
    // OpenSSL's client requires.
    std::vector<unsigned char> serverHello { 0x03, 0x03 };
    serverHello.insert (serverHello.end(), 32, 0x42);
    serverHello.insert (serverHello.end(), { 0, (unsigned char) (suite >> 8), (unsigned char) suite, 0,
                                             0, 5, 0xff, 0x01, 0, 1, 0 });

    std::vector<unsigned char> start;
    // The record holds the 4-byte handshake header plus the ServerHello body.
    appendRecordHeader (start, 4 + serverHello.size());
    appendHandshakeHeader (start, 2, serverHello.size());
    start.insert (start.end(), serverHello.begin(), serverHello.end());

    // The Certificate's header and the length of its list, in a record of their own.
    appendRecordHeader (start, 7);
    appendHandshakeHeader (start, 11, certificateMessageBytes);
    // The list length is the claim less its own 3 bytes: 16777212.
    appendLength24 (start, certificateMessageBytes - 3);

    if (! sendRaw (socket, start.data(), start.size()))
        return;

    // Counted once the head is out, before any filler.
    noteMisbehaviour();

    std::vector<unsigned char> record;
    appendRecordHeader (record, tlsRecordBytes);
    record.resize (record.size() + tlsRecordBytes, 0x30);

    // sent begins at 3 for the list-length bytes already out; sendRaw blocks once the client stops
    // reading, so this runs only as fast as the client takes it.
    for (size_t sent = 3; sent < certificateMessageBytes && ! stopping; sent += tlsRecordBytes)
        if (! sendRaw (socket, record.data(), record.size()))
            return;

    waitUntilClientCloses (socket);
}

void LoopbackTlsServer::waitUntilClientCloses (int socket, const std::function<void()>& onFirstBytes)
{
    bool bytesCame = false;

    char buffer[4096];

    while (! stopping)
    {
        pollfd waiting { socket, POLLIN, 0 };

        if (::poll (&waiting, 1, stopCheckMilliseconds) <= 0)
            continue;

        // Non-blocking, and what arrives is discarded; EAGAIN or EINTR keeps waiting, a close (0)
        // or any other error returns.
        const auto received = ::recv (socket, buffer, sizeof (buffer), MSG_DONTWAIT);

        if (received == 0 || (received < 0 && errno != EAGAIN && errno != EINTR))
            return;

        // onFirstBytes runs once, on the first read that brings data.
        if (received > 0 && ! bytesCame && onFirstBytes != nullptr)
            onFirstBytes();

        bytesCame = bytesCame || received > 0;
    }
}

bool LoopbackTlsServer::sendRaw (int socket, const void* bytes, size_t size)
{
    const auto* next = static_cast<const char*> (bytes);

    while (size > 0)
    {
        // MSG_NOSIGNAL makes a closed peer an error return instead of SIGPIPE; partial sends are
        // counted and the rest retried.
        const auto sent = ::send (socket, next, size, MSG_NOSIGNAL);

        if (sent <= 0)
            return false;

        numBytesSent += sent;
        next += sent;
        size -= static_cast<size_t> (sent);
    }

    return true;
}

bool LoopbackTlsServer::sendTls (SSL* ssl, const void* bytes, size_t size)
{
    // One call; the count is whatever SSL_write reports, and zero or less is failure.
    const int sent = SSL_write (ssl, bytes, static_cast<int> (size));

    if (sent <= 0)
        return false;

    numBytesSent += sent;
    return true;
}

void LoopbackTlsServer::noteOffer (const juce::String& protocols)
{
    {
        const std::lock_guard<std::mutex> scopedLock (lock);
        offers.add (protocols);
    }

    noteChange();
}

void LoopbackTlsServer::noteMisbehaviour()
{
    ++numMisbehaviours;
    noteChange();
}

void LoopbackTlsServer::noteChange()
{
    {
        const std::lock_guard<std::mutex> scopedLock (lock);
        // Counted under the lock so a waiter's predicate cannot miss it; notify_all runs after the
        // lock is released.
        ++numChanges;
    }

    changed.notify_all();
}

int LoopbackTlsServer::waitForChange (int changesSeen, int timeoutMilliseconds) const
{
    std::unique_lock<std::mutex> scopedLock (lock);
    // Returns at once if the count already differs; on timeout it returns changesSeen unchanged,
    // so the caller can pass the result straight back.
    changed.wait_for (scopedLock, std::chrono::milliseconds (timeoutMilliseconds), [&] { return numChanges != changesSeen; });
    return numChanges;
}

// h2 when offered and the server floods with it, else http/1.1, else none.
int LoopbackTlsServer::selectProtocol (SSL*, const unsigned char** out, unsigned char* outLength,
                                       const unsigned char* in, unsigned int inLength, void* serverPointer)
{
    // Runs on the connection thread during the handshake and records each offer, even when nothing
    // is selected.
    auto& server = *static_cast<LoopbackTlsServer*> (serverPointer);
    const auto protocols = protocolsIn (in, inLength);
    server.noteOffer (protocols.joinIntoString (","));

    const char* wanted = server.behaviour == Behaviour::windowUpdateFlood && protocols.contains ("h2") ? "h2" : "http/1.1";

    // Walks the same length-prefixed list as protocolsIn and points out into the client's own
    // list.
    for (unsigned int i = 0; i < inLength; i += 1u + in[i])
    {
        if (in[i] == std::strlen (wanted) && std::memcmp (in + i + 1, wanted, in[i]) == 0)
        {
            *out = in + i + 1;
            *outLength = in[i];
            return SSL_TLSEXT_ERR_OK;
        }
    }

    // With no match the handshake goes on without ALPN, and serveOverTls then takes the HTTP/1.1
    // branch.
    return SSL_TLSEXT_ERR_NOACK;
}

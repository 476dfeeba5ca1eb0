#include "web/LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace
{
    // Every wait is cut into polls of this length, so a set stopping is noticed within about 20 ms
    // by any thread.
    constexpr int pollMilliseconds = 20;

    // True when the socket has data (or the peer closed it) within the wait.
    bool waitReadable (int socket, int milliseconds)
    {
        pollfd entry { socket, POLLIN, 0 };
        // Zero (a timeout) and -1 (an error) both give false. A peer that closed also wakes
        // POLLIN, and the recv that follows returns 0.
        return ::poll (&entry, 1, milliseconds) > 0;
    }

    bool sendAll (int socket, const void* data, size_t size)
    {
        auto* bytes = static_cast<const char*> (data);

        while (size > 0)
        {
            // MSG_NOSIGNAL makes a send to a client that has already gone fail with an error
            // instead of raising SIGPIPE, which would end the test process.
            const auto sent = ::send (socket, bytes, size, MSG_NOSIGNAL);

            // A partial send continues from where it stopped. Zero or an error gives false, so
            // callers stop writing to that connection.
            if (sent <= 0)
                return false;

            bytes += sent;
            size -= static_cast<size_t> (sent);
        }

        return true;
    }

    bool sendText (int socket, const juce::String& text)
    {
        return sendAll (socket, text.toRawUTF8(), text.getNumBytesAsUTF8());
    }

    const char* reasonFor (int status)
    {
        // A status not listed gets the generic reason "Status"; clients go by the number.
        switch (status)
        {
            case 200: return "OK";
            case 204: return "No Content";
            case 301: return "Moved Permanently";
            case 302: return "Found";
            case 303: return "See Other";
            case 404: return "Not Found";
            case 500: return "Internal Server Error";
            default:  return "Status";
        }
    }

    juce::String headFor (int status, const juce::String& contentType, juce::int64 contentLength,
                          const juce::String& extraHead = {})
    {
        juce::String head;
        head << "HTTP/1.1 " << status << " " << reasonFor (status) << "\r\n";

        // A 204 carries no body, so it gets neither Content-Type nor Content-Length.
        if (status != 204)
            head << "Content-Type: " << contentType << "\r\n"
                 << "Content-Length: " << juce::String (contentLength) << "\r\n";

        // extraHead must end in CRLF itself, as redirect's Location line does. Connection: close
        // lets the end of the stream close the exchange.
        head << extraHead << "Connection: close\r\n\r\n";
        return head;
    }

    juce::String chunkedGzipHeadFor (const juce::String& contentType)
    {
        // No Content-Length: the chunks delimit the body, and gzip is listed as a transfer coding
        // applied before chunked.
        return "HTTP/1.1 200 OK\r\nContent-Type: " + contentType
             + "\r\nTransfer-Encoding: gzip, chunked\r\nConnection: close\r\n\r\n";
    }

    // A small send buffer, so that the server notices a client that stopped
    // reading long before the kernel has taken in the whole stream.
    void shrinkSendBuffer (int socket)
    {
        // The result of setsockopt is not checked, so a refused size just leaves the default
        // buffer.
        const int bytes = 16 * 1024;
        ::setsockopt (socket, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof (bytes));
    }
}

LoopbackHttpServer::Reply LoopbackHttpServer::json (const juce::String& text, int status)
{
    // contentType is left at the Reply's default, so any text goes out as that type.
    Reply reply;
    reply.status = status;
    reply.body.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
    return reply;
}

LoopbackHttpServer::Reply LoopbackHttpServer::bytes (const juce::MemoryBlock& data, const juce::String& contentType, int status)
{
    Reply reply;
    reply.status = status;
    reply.body = juce::MemoryBlock (data);   // JUCE's copy assignment hands memcpy null for an empty block
    reply.contentType = contentType;
    return reply;
}

LoopbackHttpServer::Reply LoopbackHttpServer::behaving (Behaviour behaviour)
{
    // The body is a fixed small object, so only the behaviour distinguishes these replies.
    Reply reply = json ("{\"ad_public_id\":\"slow\",\"ad_copy\":\"never complete\"}");
    reply.behaviour = behaviour;
    return reply;
}

LoopbackHttpServer::Reply LoopbackHttpServer::redirect (int status, const juce::String& location)
{
    // The body is empty, so the head says Content-Length: 0. headFor places the Location line
    // ahead of Connection.
    Reply reply = json ({}, status);
    reply.extraHead = "Location: " + location + "\r\n";
    return reply;
}

LoopbackHttpServer::Reply LoopbackHttpServer::gzipped (const juce::MemoryBlock& body, const juce::String& contentType,
                                                       juce::int64 zeroBytes, Behaviour behaviour)
{
    // The given body is compressed first, then zeroBytes zeros are appended to the same gzip
    // stream by sendGzipped.
    Reply reply = bytes (body, contentType);
    reply.behaviour = behaviour;
    reply.zeroBytes = zeroBytes;
    return reply;
}

LoopbackHttpServer::LoopbackHttpServer()
{
    listener = ::socket (AF_INET, SOCK_STREAM, 0);

    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port; getsockname then reads back which one it chose.
    address.sin_port = 0;
    socklen_t length = sizeof (address);

    if (listener < 0
        || ::bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0
        || ::listen (listener, 16) != 0
        || ::getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length) != 0)
        throw std::runtime_error ("the loopback server cannot listen");

    port = ntohs (address.sin_port);
    // The thread starts only after listener and port are set, because acceptConnections reads
    // listener at once.
    acceptThread = std::thread ([this] { acceptConnections(); });
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    // Setting stopping first is what lets both joins return. The accept loop and every connection
    // loop see it within one poll.
    stopping = true;
    acceptThread.join();

    // With the accept thread joined, no new connection threads can be added. The list is swapped
    // out under the lock and then joined without it, because serving threads take the same lock
    // and would otherwise wait on the destructor forever.
    std::vector<std::thread> threads;
    {
        const std::lock_guard<std::mutex> guard (lock);
        threads.swap (connectionThreads);
    }

    for (auto& thread : threads)
        thread.join();

    ::close (listener);
}

juce::String LoopbackHttpServer::baseAddress() const
{
    return "http://127.0.0.1:" + juce::String (port);
}

void LoopbackHttpServer::setReply (const juce::String& path, Reply reply)
{
    const std::lock_guard<std::mutex> guard (lock);
    // Replaces any earlier reply for the path. A connection that has already fetched its reply
    // keeps that copy, since replyFor returns by value.
    replies[path] = std::move (reply);
}

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::requests() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return received;
}

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::requestsTo (const juce::String& path) const
{
    std::vector<Request> matching;

    // requests() copies under the lock once; the filtering then runs on that copy, without the
    // lock.
    for (auto& request : requests())
        if (request.path == path)
            matching.push_back (request);

    return matching;
}

bool LoopbackHttpServer::waitForRequestsTo (const juce::String& path, size_t count, int timeoutMilliseconds) const
{
    std::unique_lock<std::mutex> guard (lock);

    // The predicate is checked again on each notify from serve and on spurious wakeups. It is
    // false if count requests to the path have not arrived before the timeout.
    return requestArrived.wait_for (guard, std::chrono::milliseconds (timeoutMilliseconds), [&]
    {
        return static_cast<size_t> (std::count_if (received.begin(), received.end(),
                                                   [&] (const Request& r) { return r.path == path; })) >= count;
    });
}

LoopbackHttpServer::Reply LoopbackHttpServer::replyFor (const juce::String& path) const
{
    const std::lock_guard<std::mutex> guard (lock);
    const auto found = replies.find (path);
    // An unknown path gets a 404 with the plain body "not found".
    return found != replies.end() ? found->second : json ("not found", 404);
}

void LoopbackHttpServer::acceptConnections()
{
    while (! stopping)
    {
        // Polling before accept keeps accept from blocking when no client comes, so stopping is
        // still seen.
        if (! waitReadable (listener, pollMilliseconds))
            continue;

        const int socket = ::accept (listener, nullptr, nullptr);

        if (socket < 0)
            continue;

        // Both counters rise before the thread exists. serve lowers numOpenConnections only after
        // the socket is closed.
        ++numOpenConnections;
        ++numAcceptedConnections;
        const std::lock_guard<std::mutex> guard (lock);
        connectionThreads.emplace_back ([this, socket] { serve (socket); });
    }
}

void LoopbackHttpServer::serve (int socket)
{
    Request request;

    // A request that never completes, because the client closed or the server is stopping, is not
    // recorded, but its socket is still shut down and closed below.
    if (readRequest (socket, request))
    {
        size_t requestIndex = 0;
        {
            const std::lock_guard<std::mutex> guard (lock);
            // The index lets answer and its helpers update this request's entry later. They read
            // it under the lock, since other connections may grow received in the meantime.
            requestIndex = received.size();
            received.push_back (request);
        }

        requestArrived.notify_all();

        // replyFor takes the lock itself, so it is called only after the guard above has been
        // released.
        answer (socket, requestIndex, replyFor (request.path));
    }

    ::shutdown (socket, SHUT_WR);
    // SHUT_WR sends the client end-of-stream while the socket stays readable. Waiting then keeps
    // the connection counted as open until the client itself closes.
    waitWhileClientStaysConnected (socket);
    ::close (socket);
    --numOpenConnections;
}

void LoopbackHttpServer::answer (int socket, size_t requestIndex, const Reply& reply)
{
    switch (reply.behaviour)
    {
        case Behaviour::answer:
        case Behaviour::holdLastByte:
        {
            const auto* body = static_cast<const char*> (reply.body.getData());
            const auto size = reply.body.getSize();
            // For a 10-byte body with holdLastByte, the head says 10 and 9 bytes go out. After
            // releaseHeldBytes, byte 10 follows. An empty body holds nothing.
            const size_t held = reply.behaviour == Behaviour::holdLastByte && size > 0 ? 1 : 0;

            // The chain stops at the first failed step, so wholeBodySent is set only when every
            // byte, the held one included, went out.
            if (sendText (socket, headFor (reply.status, reply.contentType, (juce::int64) size, reply.extraHead))
                && sendBodyPart (socket, requestIndex, body, size - held)
                && (held == 0 || (waitForRelease (requestIndex) && sendBodyPart (socket, requestIndex, body + size - held, held))))
            {
                const std::lock_guard<std::mutex> guard (lock);
                received[requestIndex].wholeBodySent = true;
            }
            break;
        }

        case Behaviour::neverAnswer:
            waitWhileClientStaysConnected (socket);
            break;

        case Behaviour::trickle:
            trickleBody (socket);
            break;

        case Behaviour::closeMidBody:
            // The head claims 100 bytes more than the body holds. serve then shuts the connection
            // down, so the client sees the stream end 100 bytes short.
            if (sendText (socket, headFor (200, reply.contentType, (juce::int64) reply.body.getSize() + 100)))
                sendBodyPart (socket, requestIndex, reply.body.getData(), reply.body.getSize());
            break;

        case Behaviour::gzipChunked:
        case Behaviour::gzipChunkedThenStall:
            sendGzipped (socket, requestIndex, reply);
            break;

        case Behaviour::endlessHeaders:
        case Behaviour::endlessTrailers:
        case Behaviour::endlessChunkExtension:
            sendEndlessly (socket, requestIndex, reply);
            break;
    }
}

bool LoopbackHttpServer::readRequest (int socket, Request& request)
{
    std::vector<char> data;
    char buffer[4096];
    // headEnd is the offset of the first body byte, and stays -1 until the blank line after the
    // headers has arrived.
    int headEnd = -1;
    int contentLength = 0;

    while (! stopping)
    {
        // Reading stops once the head and the declared body are in. Bytes beyond them stay in data
        // and end up in request.body.
        if (headEnd >= 0 && (int) data.size() >= headEnd + contentLength)
            break;

        if (! waitReadable (socket, pollMilliseconds))
            continue;

        const auto got = ::recv (socket, buffer, sizeof (buffer), 0);

        if (got <= 0)
            return false;

        data.insert (data.end(), buffer, buffer + got);

        if (headEnd < 0)
        {
            // Only the new bytes (and three before them) are searched: a
            // long request line arrives in many pieces.
            const auto* bytes = data.data();
            // With 100 bytes held, 20 of them new, the search starts at offset 77. A blank line
            // split across two reads, three bytes in the old data and one in the new, is still
            // found.
            const auto searchFrom = std::max (0, (int) data.size() - (int) got - 3);
            const auto* end = bytes + data.size();
            const char blank[] = "\r\n\r\n";
            const auto* found = std::search (bytes + searchFrom, end, blank, blank + 4);

            if (found != end)
            {
                const int blankLine = (int) (found - bytes);
                headEnd = blankLine + 4;
                auto lines = juce::StringArray::fromLines (juce::String::fromUTF8 (bytes, blankLine));
                // Split on spaces into method, target and version. The target is split at its
                // first "?" into path and query, and the query is empty when there is none.
                const auto requestLine = juce::StringArray::fromTokens (lines[0], " ", {});
                request.method = requestLine[0];
                request.path = requestLine[1].upToFirstOccurrenceOf ("?", false, false);
                request.query = requestLine[1].fromFirstOccurrenceOf ("?", false, false);

                for (int i = 1; i < lines.size(); ++i)
                    request.headers.set (lines[i].upToFirstOccurrenceOf (":", false, false).trim().toLowerCase(),
                                         lines[i].fromFirstOccurrenceOf (":", false, false).trim());

                // A missing, negative or non-numeric Content-Length counts as no body.
                contentLength = juce::jmax (0, request.headers["content-length"].getIntValue());

                // The body's length is known now: one allocation for it, not
                // one per piece, which is quadratic for a body of megabytes
                // under a sanitizer's realloc.
                data.reserve ((size_t) headEnd + (size_t) contentLength);
            }
        }
    }

    // No blank line arrived before the server began stopping, so there is no request to record.
    if (headEnd < 0)
        return false;

    request.body = juce::String::fromUTF8 (data.data() + headEnd, (int) data.size() - headEnd);
    return true;
}

// Holds the connection until the client closes it or the server stops.
void LoopbackHttpServer::waitWhileClientStaysConnected (int socket)
{
    char buffer[256];

    // Returns when the client closes or recv fails. Anything the client sends meanwhile is read
    // and dropped.
    while (! stopping)
        if (waitReadable (socket, pollMilliseconds) && ::recv (socket, buffer, sizeof (buffer), 0) <= 0)
            return;
}

void LoopbackHttpServer::trickleBody (int socket)
{
    // Promises 100000 bytes and then sends one "[" per second, so the body cannot complete within
    // any test's time.
    if (! sendText (socket, headFor (200, "application/json", 100000)))
        return;

    char buffer[256];
    auto nextByte = juce::Time::getMillisecondCounter();

    while (! stopping)
    {
        if (juce::Time::getMillisecondCounter() >= nextByte)
        {
            if (! sendAll (socket, "[", 1))
                return;

            // The next time is counted from the schedule, not from now, so a late poll does not
            // push later bytes back.
            nextByte += 1000;
        }

        // Reading while waiting lets a client that closes end the loop at once, instead of at the
        // next failed send.
        if (waitReadable (socket, pollMilliseconds) && ::recv (socket, buffer, sizeof (buffer), 0) <= 0)
            return;
    }
}

bool LoopbackHttpServer::sendBodyPart (int socket, size_t requestIndex, const void* data, size_t size)
{
    auto* bytes = static_cast<const char*> (data);
    // Pieces of 16 KiB make stopping checked between them and make bodyBytesSent grow as the data
    // leaves, so a test can watch progress.
    constexpr size_t pieceBytes = 16 * 1024;

    for (size_t offset = 0; offset < size; offset += pieceBytes)
    {
        const auto piece = std::min (pieceBytes, size - offset);

        if (stopping || ! sendAll (socket, bytes + offset, piece))
            return false;

        const std::lock_guard<std::mutex> guard (lock);
        received[requestIndex].bodyBytesSent += (juce::int64) piece;
    }

    return true;
}

void LoopbackHttpServer::releaseHeldBytes()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        // The flag is shared by all requests, so one call releases every connection waiting in
        // waitForRelease.
        isReleased = true;
    }

    heldBytesReleased.notify_all();
}

// False when the server stops first.
bool LoopbackHttpServer::waitForRelease (size_t requestIndex)
{
    std::unique_lock<std::mutex> guard (lock);
    // lastByteHeld is visible through requests() for as long as the byte is being held, so a test
    // can wait for that moment before releasing it.
    received[requestIndex].lastByteHeld = true;

    // Stopping is not announced through the lock: it is looked at now and then.
    while (! isReleased && ! stopping)
        heldBytesReleased.wait_for (guard, std::chrono::milliseconds (pollMilliseconds));

    received[requestIndex].lastByteHeld = false;
    // False when stopping ended the wait, even if a release came too; answer then sends nothing
    // more.
    return isReleased && ! stopping;
}

// Deflates while sending, one chunk per 64 KiB of zeros that yielded
// output, so the server never holds the decoded body.
void LoopbackHttpServer::sendGzipped (int socket, size_t requestIndex, const Reply& reply)
{
    // A small buffer makes send block soon after a client stops reading, so the zeros are not all
    // compressed in advance.
    shrinkSendBuffer (socket);

    if (! sendText (socket, chunkedGzipHeadFor (reply.contentType)))
        return;

    juce::MemoryOutputStream compressed;
    // windowBits of 15 + 16 selects a gzip header and trailer instead of a zlib one, at
    // compression level 9.
    juce::GZIPCompressorOutputStream gzip (compressed, 9, 15 + 16);
    const std::vector<char> zeros (64 * 1024, 0);
    // The real body goes into the stream first, so the zeros decode after it.
    gzip.write (reply.body.getData(), reply.body.getSize());

    // Frames whatever the compressor has output as one chunk: hex size, CRLF, data, CRLF. Nothing
    // is sent when there is no output, since a zero-size chunk would end the body.
    const auto sendPendingChunk = [&]
    {
        if (compressed.getDataSize() == 0)
            return true;

        juce::MemoryOutputStream chunk;
        chunk << juce::String::toHexString ((juce::int64) compressed.getDataSize()) << "\r\n";
        chunk.write (compressed.getData(), compressed.getDataSize());
        chunk << "\r\n";
        // Cleared so that the next chunk carries only output produced after this one.
        compressed.reset();
        return sendBodyPart (socket, requestIndex, chunk.getData(), chunk.getDataSize());
    };

    // zeroBytes of 200 KiB become writes of 64, 64, 64 and 8 KiB, with a chunk sent after each
    // write that produced output. The loop also ends early when stopping is set.
    for (auto remaining = reply.zeroBytes; remaining > 0 && ! stopping;)
    {
        const auto piece = std::min ((juce::int64) zeros.size(), remaining);
        gzip.write (zeros.data(), (size_t) piece);
        remaining -= piece;

        if (! sendPendingChunk())
            return;
    }

    // flush pushes out the compressed data still held in the stream, so the last chunk completes
    // the gzip data.
    gzip.flush();

    if (! sendPendingChunk())
        return;

    // For the stall variant the whole gzip stream is sent, but the final zero chunk never is. The
    // connection is held until the client gives up.
    if (reply.behaviour == Behaviour::gzipChunkedThenStall)
    {
        waitWhileClientStaysConnected (socket);
        return;
    }

    // The zero-size last chunk with an empty trailer section ends the chunked body.
    if (sendBodyPart (socket, requestIndex, "0\r\n\r\n", 5))
    {
        const std::lock_guard<std::mutex> guard (lock);
        received[requestIndex].wholeBodySent = true;
    }
}

namespace
{
    // What comes before the endless part, and the piece repeated after it.
    std::pair<juce::String, juce::String> endlessAnswerFor (const LoopbackHttpServer::Reply& reply)
    {
        using Behaviour = LoopbackHttpServer::Behaviour;
        // The head shared by the trailer and extension variants; the header variant never sends a
        // blank line to end its head.
        const juce::String chunkedHead ("HTTP/1.1 200 OK\r\nContent-Type: " + reply.contentType
                                        + "\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
        const auto filler = juce::String::repeatedString ("x", 1000);

        // The status line and one real header are followed by filler headers forever, so the head
        // never ends.
        if (reply.behaviour == Behaviour::endlessHeaders)
            return { "HTTP/1.1 200 OK\r\nContent-Type: " + reply.contentType + "\r\n", "X-Filler: " + filler + "\r\n" };

        if (reply.behaviour == Behaviour::endlessTrailers)
        {
            const auto body = reply.body.toString();
            // A single chunk carries the whole body, with its size in hex, before the last chunk
            // and the trailer filler that follows it.
            const auto chunk = juce::String::toHexString ((juce::int64) reply.body.getSize()) + "\r\n" + body + "\r\n";
            return { chunkedHead + chunk + "0\r\n", "X-Trailer: " + filler + "\r\n" };
        }

        // A chunk size of 10 in hex (16 bytes), followed by an extension whose value is 1000 x's,
        // repeated without end. No line break ever ends the chunk-size line.
        return { chunkedHead + "10;name=", filler };
    }
}

// Sends until the client closes the connection (or the server stops), and
// records every byte that went out.
void LoopbackHttpServer::sendEndlessly (int socket, size_t requestIndex, const Reply& reply)
{
    shrinkSendBuffer (socket);
    const auto [start, piece] = endlessAnswerFor (reply);
    // 16 copies per send: about 16 KB per call for the 1000-byte fillers, matching the shrunken
    // send buffer.
    const auto pieces = juce::String::repeatedString (piece, 16);

    // The first pass sends the opening part; every later pass sends the repeated pieces until a
    // send fails or stopping is set.
    for (auto text = start; ! stopping; text = pieces)
    {
        if (! sendText (socket, text))
            return;

        const std::lock_guard<std::mutex> guard (lock);
        // Only sends that went through completely are counted, so bytesSent is the number of bytes
        // that left the server.
        received[requestIndex].bytesSent += (juce::int64) text.getNumBytesAsUTF8();
    }
}

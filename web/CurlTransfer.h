#pragma once

#include <juce_core/juce_core.h>

#if JUCE_LINUX

#include "web/CurlRequest.h"

#include <atomic>
#include <cstddef>
#include <mutex>
#include <vector>

struct curl_slist;

// One HTTP request on libcurl, run to its end on the calling thread. It
// reaches http and https only, for the first request and for each of at most
// 5 redirects. A POST answered with 301, 302 or 303 goes on as a plain GET,
// without a body or body headers.
//
// The body is counted as libcurl hands it over, after any transfer decoding,
// and the transfer stops as soon as it would pass maxBodyBytes: a small
// compressed reply cannot grow into a large one in memory. Every byte taken
// in counts too (status lines, headers, trailers, chunk framing, body): the
// transfer stops once they pass maxBodyBytes + headerAllowanceBytes, so that
// endless headers, trailers or chunk extensions cannot swell memory either.
// Bytes of the TLS handshake count as well, and OpenSSL takes in at most
// headerAllowanceBytes of a server's certificate list.
// cancel() may come from any thread and ends a connect, a name lookup or a
// read within a poll round; a lookup that is still waiting is left to end on
// its own instead of being waited for. It also shuts down the transfer's
// sockets, so that a read blocked inside libcurl or its TLS library ends at
// once. Only HTTP/1.1 is spoken: HTTP/2 control frames would keep libcurl
// busy without ever reaching the byte count.
class CurlTransfer
{
public:
    enum class Result
    {
        complete,   // the whole body arrived
        noReply,    // no HTTP answer at all (refused, unreachable, not http)
        failed,     // an answer came, but the transfer ended in an error
        tooLarge,   // the body, or all bytes taken in, passed its limit
        cancelled
    };

    // Beyond the body, what headers, trailers and framing may add.
    static constexpr size_t headerAllowanceBytes = 64 * 1024;

    CurlTransfer (const CurlRequest& request, size_t maxBodyBytes);
    ~CurlTransfer();

    // Blocks until the transfer has ended. Called once, by one thread.
    Result perform();

    // Any thread, any number of times, before, during or after perform().
    void cancel();

    // The status of the last answer (after redirects); 0 when none came.
    int getStatusCode() const noexcept { return statusCode; }

    // The body received; exactly its size once perform() has returned.
    juce::MemoryBlock& getBody() noexcept { return body; }

private:
    bool configure (const CurlRequest& request);
    bool configureCounting();
    bool configureSockets();
    int openSocket (int family, int type, int protocol);
    void closeSocket (int socket);
    void shutDownSockets();
    bool addHeaderLines (const juce::String& lines);
    bool runUntilDone();
    int finalTransferCode();
    bool appendToBody (const char* bytes, size_t numBytes);
    size_t receive (const char* bytes, size_t numBytes);
    void countReceived (size_t numBytes);

    static size_t writeCallback (char* bytes, size_t size, size_t count, void* transfer);
    static size_t headerCallback (char* bytes, size_t size, size_t count, void* transfer);

    // Hold the callbacks whose signatures name libcurl's types.
    friend struct CurlDebugCallback;
    friend struct CurlSocketCallbacks;

    // CURL* and CURLM*, which libcurl declares as void.
    void* easy = nullptr;
    void* multi = nullptr;
    curl_slist* headerLines = nullptr;
    bool configured = false;

    const size_t maxBodyBytes;
    const size_t maxReceivedBytes;
    size_t receivedBytes = 0;
    bool receivedTooMuch = false;
    juce::MemoryBlock body;
    size_t bodySize = 0;
    bool bodyTooLarge = false;
    int statusCode = 0;
    std::atomic<bool> cancelled { false };

    // The sockets libcurl has open for this transfer. The lock is never held
    // across a call that can block.
    std::mutex socketsLock;
    std::vector<int> openSockets;

    JUCE_DECLARE_NON_COPYABLE (CurlTransfer)
};

#endif

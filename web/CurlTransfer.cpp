#include "web/CurlTransfer.h"

#if JUCE_LINUX

#include "web/SharedObjectPin.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace
{
    constexpr long maxRedirects = 5;
    constexpr const char* webProtocols = "http,https";

    // A cancel wakes the poll at once; this only bounds a round in which
    // libcurl has nothing to wait for.
    constexpr int pollRoundMilliseconds = 1000;

    // A name lookup that a cancel leaves behind goes on running libcurl's
    // code until getaddrinfo gives up, maybe after the host has unloaded the
    // plug-in: libcurl stays loaded for the rest of the process.
    void keepLibcurlLoaded()
    {
        SharedObjectPin::keepLoaded (reinterpret_cast<const void*> (&curl_easy_init));
    }

    // libcurl's global set-up must not run twice at the same time; a
    // function-local static runs it exactly once per process.
    bool libcurlIsReady()
    {
        static const bool ready = []
        {
            keepLibcurlLoaded();
            return curl_global_init (CURL_GLOBAL_DEFAULT) == CURLE_OK;
        }();

        return ready;
    }

    // JUCE's User-Agent on Linux.
    juce::String userAgent()
    {
        return "curl/" + juce::String (curl_version_info (CURLVERSION_NOW)->version);
    }
}

// Every byte libcurl reads reaches this callback before any decoding: the
// headers as HEADER_IN, all that follows them (chunk framing, extensions and
// trailers included) as DATA_IN, and each TLS handshake message and record
// header as SSL_DATA_IN. It cannot end the transfer; the next callback that
// can, or the poll loop, does.
struct CurlDebugCallback
{
    static int count (CURL*, curl_infotype type, char*, size_t numBytes, void* transfer)
    {
        if (type == CURLINFO_HEADER_IN || type == CURLINFO_DATA_IN || type == CURLINFO_SSL_DATA_IN)
            static_cast<CurlTransfer*> (transfer)->countReceived (numBytes);

        return 0;
    }
};

// The transfer opens and closes its sockets itself, so that a cancel can shut
// them down; and it caps what OpenSSL keeps of a server's certificates.
struct CurlSocketCallbacks
{
    static curl_socket_t open (void* transfer, curlsocktype, curl_sockaddr* address)
    {
        return static_cast<CurlTransfer*> (transfer)->openSocket (address->family, address->socktype, address->protocol);
    }

    static int close (void* transfer, curl_socket_t socket)
    {
        static_cast<CurlTransfer*> (transfer)->closeSocket (socket);
        return 0;
    }

    static CURLcode limitCertificates (CURL*, void* context, void*)
    {
        SSL_CTX_set_max_cert_list (static_cast<SSL_CTX*> (context), static_cast<long> (CurlTransfer::headerAllowanceBytes));
        return CURLE_OK;
    }
};

CurlTransfer::CurlTransfer (const CurlRequest& request, size_t maxBodyBytesToAccept)
    : maxBodyBytes (maxBodyBytesToAccept),
      maxReceivedBytes (maxBodyBytesToAccept + headerAllowanceBytes)
{
    if (! libcurlIsReady())
        return;

    multi = curl_multi_init();
    easy = curl_easy_init();
    configured = multi != nullptr && easy != nullptr && configure (request) && configureCounting() && configureSockets();
}

CurlTransfer::~CurlTransfer()
{
    if (easy != nullptr)
        curl_easy_cleanup (easy);

    if (multi != nullptr)
        curl_multi_cleanup (multi);

    curl_slist_free_all (headerLines);
}

bool CurlTransfer::configure (const CurlRequest& request)
{
    // Only http and https may ever be reached, redirects included; no time
    // limit of our own: a cancel ends a request. A cancelled name lookup is
    // left running rather than joined: a silent DNS server would hold the
    // cancel for as long as getaddrinfo tries.
    if (curl_easy_setopt (easy, CURLOPT_URL, request.address.c_str()) != CURLE_OK
        || curl_easy_setopt (easy, CURLOPT_PROTOCOLS_STR, webProtocols) != CURLE_OK
        || curl_easy_setopt (easy, CURLOPT_REDIR_PROTOCOLS_STR, webProtocols) != CURLE_OK
        || curl_easy_setopt (easy, CURLOPT_HTTP_VERSION, static_cast<long> (CURL_HTTP_VERSION_1_1)) != CURLE_OK
        || curl_easy_setopt (easy, CURLOPT_FOLLOWLOCATION, 1L) != CURLE_OK
        || curl_easy_setopt (easy, CURLOPT_MAXREDIRS, maxRedirects) != CURLE_OK
        || curl_easy_setopt (easy, CURLOPT_NOSIGNAL, 1L) != CURLE_OK
        || curl_easy_setopt (easy, CURLOPT_QUICK_EXIT, 1L) != CURLE_OK
        || curl_easy_setopt (easy, CURLOPT_USERAGENT, userAgent().toRawUTF8()) != CURLE_OK
        || curl_easy_setopt (easy, CURLOPT_WRITEFUNCTION, &CurlTransfer::writeCallback) != CURLE_OK
        || curl_easy_setopt (easy, CURLOPT_WRITEDATA, this) != CURLE_OK)
        return false;

    if (request.usePost)
    {
        // libcurl's own body, Content-Type and Content-Length: unlike headers
        // of ours, it drops them all when a 301, 302 or 303 turns the POST
        // into a GET.
        const auto& form = request.form;
        const char* formBytes = form.isEmpty() ? "" : static_cast<const char*> (form.getData());

        if (curl_easy_setopt (easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t> (form.getSize())) != CURLE_OK
            || curl_easy_setopt (easy, CURLOPT_COPYPOSTFIELDS, formBytes) != CURLE_OK)
            return false;

        // No "Expect: 100-continue" round trip before a longer form.
        if (! addHeaderLines ("Expect:"))
            return false;
    }

    if (! addHeaderLines (request.extraHeaders))
        return false;

    return headerLines == nullptr || curl_easy_setopt (easy, CURLOPT_HTTPHEADER, headerLines) == CURLE_OK;
}

// Verbose output goes to the debug callback only, which counts what is read.
bool CurlTransfer::configureCounting()
{
    return curl_easy_setopt (easy, CURLOPT_DEBUGFUNCTION, &CurlDebugCallback::count) == CURLE_OK
        && curl_easy_setopt (easy, CURLOPT_DEBUGDATA, this) == CURLE_OK
        && curl_easy_setopt (easy, CURLOPT_VERBOSE, 1L) == CURLE_OK
        && curl_easy_setopt (easy, CURLOPT_HEADERFUNCTION, &CurlTransfer::headerCallback) == CURLE_OK
        && curl_easy_setopt (easy, CURLOPT_HEADERDATA, this) == CURLE_OK;
}

// Fails where libcurl is not built on OpenSSL.
bool CurlTransfer::configureSockets()
{
    return curl_easy_setopt (easy, CURLOPT_OPENSOCKETFUNCTION, &CurlSocketCallbacks::open) == CURLE_OK
        && curl_easy_setopt (easy, CURLOPT_OPENSOCKETDATA, this) == CURLE_OK
        && curl_easy_setopt (easy, CURLOPT_CLOSESOCKETFUNCTION, &CurlSocketCallbacks::close) == CURLE_OK
        && curl_easy_setopt (easy, CURLOPT_CLOSESOCKETDATA, this) == CURLE_OK
        && curl_easy_setopt (easy, CURLOPT_SSL_CTX_FUNCTION, &CurlSocketCallbacks::limitCertificates) == CURLE_OK;
}

bool CurlTransfer::addHeaderLines (const juce::String& lines)
{
    for (const auto& line : juce::StringArray::fromLines (lines))
    {
        if (line.trim().isEmpty())
            continue;

        auto* extended = curl_slist_append (headerLines, line.toRawUTF8());

        if (extended == nullptr)
            return false;

        headerLines = extended;
    }

    return true;
}

CurlTransfer::Result CurlTransfer::perform()
{
    if (! configured || curl_multi_add_handle (multi, easy) != CURLM_OK)
        return Result::noReply;

    const bool ended = runUntilDone();
    const int transferCode = ended ? finalTransferCode() : CURLE_ABORTED_BY_CALLBACK;

    long responseCode = 0;
    curl_easy_getinfo (easy, CURLINFO_RESPONSE_CODE, &responseCode);
    statusCode = static_cast<int> (responseCode);

    curl_multi_remove_handle (multi, easy);
    body.setSize (bodySize);

    if (cancelled.load())
        return Result::cancelled;

    if (bodyTooLarge || receivedTooMuch)
        return Result::tooLarge;

    if (transferCode == CURLE_OK)
        return Result::complete;

    return statusCode == 0 ? Result::noReply : Result::failed;
}

void CurlTransfer::cancel()
{
    cancelled.store (true);
    shutDownSockets();

    if (multi != nullptr)
        curl_multi_wakeup (multi);
}

// Once cancelled, no socket is opened: the connect fails at once.
int CurlTransfer::openSocket (int family, int type, int protocol)
{
    const std::lock_guard<std::mutex> scopedLock (socketsLock);

    if (cancelled.load())
        return CURL_SOCKET_BAD;

    const int socket = ::socket (family, type | SOCK_CLOEXEC, protocol);

    if (socket >= 0)
        openSockets.push_back (socket);

    return socket;
}

void CurlTransfer::closeSocket (int socket)
{
    {
        const std::lock_guard<std::mutex> scopedLock (socketsLock);
        openSockets.erase (std::remove (openSockets.begin(), openSockets.end(), socket), openSockets.end());
    }

    ::close (socket);
}

// Every read or write blocked on these sockets, in libcurl or in the TLS
// library below it, returns at once. They stay open: libcurl closes them.
void CurlTransfer::shutDownSockets()
{
    const std::lock_guard<std::mutex> scopedLock (socketsLock);

    for (const int socket : openSockets)
        ::shutdown (socket, SHUT_RDWR);
}

// True when libcurl has finished the transfer (well or not), false when it
// was cancelled or the multi interface itself failed.
bool CurlTransfer::runUntilDone()
{
    while (! cancelled.load())
    {
        int running = 0;

        // Bytes that no callback sees (a chunk extension) end it here.
        if (curl_multi_perform (multi, &running) != CURLM_OK || receivedTooMuch)
            return false;

        if (running == 0)
            return true;

        if (curl_multi_poll (multi, nullptr, 0, pollRoundMilliseconds, nullptr) != CURLM_OK)
            return false;
    }

    return false;
}

int CurlTransfer::finalTransferCode()
{
    int messagesLeft = 0;

    while (auto* message = curl_multi_info_read (multi, &messagesLeft))
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
            return message->data.result;

    return CURLE_GOT_NOTHING;
}

// The body never holds more than maxBodyBytes, not even as spare capacity.
bool CurlTransfer::appendToBody (const char* bytes, size_t numBytes)
{
    if (numBytes > maxBodyBytes - bodySize)
        return false;

    const auto needed = bodySize + numBytes;

    if (needed > body.getSize())
        body.setSize (juce::jmin (maxBodyBytes, juce::jmax (needed, body.getSize() * 2)));

    body.copyFrom (bytes, static_cast<int> (bodySize), numBytes);
    bodySize = needed;
    return true;
}

void CurlTransfer::countReceived (size_t numBytes)
{
    receivedBytes += numBytes;
    receivedTooMuch = receivedTooMuch || receivedBytes > maxReceivedBytes;
}

// Any return other than numBytes makes libcurl end the transfer at once.
size_t CurlTransfer::receive (const char* bytes, size_t numBytes)
{
    if (cancelled.load() || receivedTooMuch)
        return 0;

    if (! appendToBody (bytes, numBytes))
    {
        bodyTooLarge = true;
        return 0;
    }

    return numBytes;
}

size_t CurlTransfer::writeCallback (char* bytes, size_t size, size_t count, void* transfer)
{
    return static_cast<CurlTransfer*> (transfer)->receive (bytes, size * count);
}

// Header and trailer lines are only counted (by the debug callback); libcurl
// keeps every one of them, so too many end the transfer here.
size_t CurlTransfer::headerCallback (char*, size_t size, size_t count, void* transfer)
{
    auto& self = *static_cast<CurlTransfer*> (transfer);
    return self.cancelled.load() || self.receivedTooMuch ? 0 : size * count;
}

#endif

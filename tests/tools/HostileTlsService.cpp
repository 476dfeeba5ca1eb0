// One hostile TLS service on 127.0.0.1 for HostileServiceCheck.sh, which
// redirects the Standalone app to it: the tests' LoopbackTlsServer with one
// behaviour, its test authority's certificate written into the file given (the
// check mounts that file over the system CA bundle). It runs until SIGTERM or
// SIGINT and appends one line per event to the log:
//     tls-listening <port> <pid>
//     tls-offered <ALPN protocols of one ClientHello, comma-separated>
//     tls-request <first line of an HTTP/1.1 request>
//     served                     (the client is caught in the misbehaviour)
//     tls-closed sent=<bytes>    (every connection closed again by the client)
//     tls-stopped sent=<bytes>
// and prints the port on standard output.

#include "web/LoopbackTlsServer.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>

namespace
{
    volatile std::sig_atomic_t stopRequested = 0;
    constexpr int stopCheckMilliseconds = 100;

    void requestStop (int) { stopRequested = 1; }

    const std::map<std::string, LoopbackTlsServer::Behaviour> behaviours {
        { "renegotiation", LoopbackTlsServer::Behaviour::renegotiation },
        { "window-update-flood", LoopbackTlsServer::Behaviour::windowUpdateFlood },
        { "oversized-certificate", LoopbackTlsServer::Behaviour::oversizedCertificate },
    };

    // Appends whole lines (O_APPEND), beside the other service's writes to the same log.
    class EventLog
    {
    public:
        explicit EventLog (const char* path) : file (std::fopen (path, "a")) {}
        ~EventLog() { if (file != nullptr) std::fclose (file); }

        bool isOpen() const { return file != nullptr; }

        void write (const juce::String& line)
        {
            std::fputs ((line.removeCharacters ("\r\n") + "\n").toRawUTF8(), file);
            std::fflush (file);
        }

    private:
        std::FILE* file;
    };

    // Logs the entries of a growing list that are new since the last call.
    void logNewEntries (EventLog& log, const char* kind, const juce::StringArray& entries, int& logged)
    {
        for (; logged < entries.size(); ++logged)
            log.write (juce::String (kind) + " " + entries[logged]);
    }

    bool writeTrust (const TestCertificateAuthority& authority, const char* path)
    {
        // In place: a new file would not show through the mount.
        std::ofstream (path, std::ios::binary | std::ios::trunc) << authority.authorityPem();
        return juce::File (path).loadFileAsString().contains ("BEGIN CERTIFICATE");
    }

    void watch (LoopbackTlsServer& server, EventLog& log)
    {
        int offersLogged = 0;
        int requestsLogged = 0;
        bool served = false;
        bool clientConnected = false;
        int changesSeen = 0;

        // Each round follows a change of the server's; the bound only says how
        // late a stop signal may be noticed.
        while (stopRequested == 0)
        {
            changesSeen = server.waitForChange (changesSeen, stopCheckMilliseconds);

            logNewEntries (log, "tls-offered", server.offeredProtocols(), offersLogged);
            logNewEntries (log, "tls-request", server.requestLines(), requestsLogged);

            if (! served && server.misbehaviours() > 0)
            {
                served = true;
                log.write ("served");
            }

            const bool connected = server.openConnections() > 0;

            if (clientConnected && ! connected)
                log.write ("tls-closed sent=" + juce::String (server.bytesSent()));

            clientConnected = connected;
        }
    }
}

int main (int argc, char** argv)
{
    if (argc != 4 || behaviours.count (argv[1]) == 0)
    {
        std::cerr << "usage: " << argv[0] << " renegotiation|window-update-flood|oversized-certificate"
                  << " <CA file to fill> <log file>\n";
        return 2;
    }

    EventLog log (argv[3]);
    const TestCertificateAuthority authority;

    if (! log.isOpen() || ! authority.isValid() || ! writeTrust (authority, argv[2]))
    {
        std::cerr << "cannot open the log " << argv[3] << " or write the authority into " << argv[2] << "\n";
        return 1;
    }

    std::signal (SIGTERM, requestStop);
    std::signal (SIGINT, requestStop);

    LoopbackTlsServer server (behaviours.at (argv[1]), authority);

    if (! server.isListening())
    {
        std::cerr << "the TLS server could not listen\n";
        return 1;
    }

    const auto port = server.addressOf ("").fromLastOccurrenceOf (":", false, false);
    log.write ("tls-listening " + port + " " + juce::String (::getpid()));
    std::cout << port << std::endl;

    watch (server, log);
    log.write ("tls-stopped sent=" + juce::String (server.bytesSent()));
    return 0;
}

#include "web/AdManager.h"
#include "web/CurlTransfer.h"
#include "web/FetchHarness.h"
#include "web/LoopbackTlsServer.h"
#include "web/WebTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <iterator>
#include <thread>
#include <tuple>

// Hostile TLS services below HTTP: a renegotiation that is never answered, an
// h2 offer answered with a WINDOW_UPDATE flood, a Certificate message that
// claims 16 MiB. Whatever the service does, closing or cancelling returns at
// once, the worker ends with it, and memory grows by no more than the
// transfer's own limit. These run only inside the private mount namespace that
// HostileTlsCheck.sh makes, whose system CA bundle is a file this test fills
// with the certificate of an authority it makes; anywhere else they skip.

namespace
{
    using Behaviour = LoopbackTlsServer::Behaviour;
    using WebTest::millisecondsFor;

    const juce::File systemCaBundle ("/etc/ssl/certs/ca-certificates.crt");

    // Generous for CI: a renegotiation held a transfer for good, a flood for
    // up to 12 s after its cancel.
    constexpr int promptMilliseconds = 1000;
    constexpr juce::int64 memorySlackBytes = 2 * 1024 * 1024;
    constexpr int startDeadlineMilliseconds = 10000;

    // Fills the bundle the check script mounted over the system's one, in
    // place (a new file would leave the mount), and tells whether the system
    // path now shows it.
    bool trustOnlyThisAuthority (const TestCertificateAuthority& authority)
    {
        const char* mountedBundle = std::getenv ("KH_HOSTILE_TLS_CA_BUNDLE");
        const auto pem = authority.authorityPem();

        if (mountedBundle == nullptr || pem.empty())
            return false;

        std::ofstream (mountedBundle, std::ios::binary | std::ios::trunc) << pem;
        return systemCaBundle.loadFileAsString() == juce::String (pem);
    }

    juce::int64 statusKilobytes (const char* field)
    {
        for (const auto& line : juce::StringArray::fromLines (juce::File ("/proc/self/status").loadFileAsString()))
            if (line.startsWith (field))
                return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();

        return -1;
    }

    // How far the resident set has peaked above where it stood when this was
    // made: the kernel's high-water mark is reset to the present size first.
    class PeakResidentGrowth
    {
    public:
        PeakResidentGrowth()
        {
            std::ofstream clearRefs ("/proc/self/clear_refs");
            resettable = static_cast<bool> (clearRefs << "5" << std::flush);
            baselineKilobytes = statusKilobytes ("VmRSS:");
        }

        bool isMeasured() const { return resettable && baselineKilobytes > 0; }
        juce::int64 bytes() const { return (statusKilobytes ("VmHWM:") - baselineKilobytes) * 1024; }

    private:
        bool resettable = false;
        juce::int64 baselineKilobytes = 0;
    };

    // One party of the product that makes a request: started against an
    // address, then closed the way its owner closes it.
    struct Party
    {
        const char* name;
        const char* testName;
        juce::int64 receiveLimit;   // what the transfer itself may take in
        std::function<std::function<void()> (const juce::String& address, const juce::String& base)> start;
    };

    constexpr juce::int64 textLimit = maxWebReplyBytes + CurlTransfer::headerAllowanceBytes;
    constexpr juce::int64 pictureLimit = 8 * 1024 * 1024 + CurlTransfer::headerAllowanceBytes;

    std::function<void()> startTransfer (const juce::String& address)
    {
        auto transfer = std::make_shared<CurlTransfer> (CurlRequest::make (juce::URL (address), false, {}), maxWebReplyBytes);
        auto worker = std::make_shared<std::thread> ([transfer] { transfer->perform(); });
        return [transfer, worker] { transfer->cancel(); worker->join(); };
    }

    std::function<void()> startAdManager (const juce::String& base, const std::function<void (AdManager&)>& request)
    {
        auto manager = std::make_shared<std::unique_ptr<AdManager>> (
            std::make_unique<AdManager> (AdService().withBaseAddress (base)));
        request (**manager);
        return [manager] { manager->reset(); };
    }

    const Party parties[] = {
        { "a transfer cancelled", "TransferCancelled", textLimit,
          [] (const juce::String& address, const juce::String&) { return startTransfer (address); } },
        { "the text fetcher deleted", "TextFetcherDeleted", textLimit,
          [] (const juce::String& address, const juce::String&)
          {
              auto fetch = std::make_shared<WebTest::TextFetch> (address, WebParameters {}, "GET");
              return std::function<void()> ([fetch] { fetch->fetcher.reset(); });
          } },
        { "the picture fetcher deleted", "PictureFetcherDeleted", pictureLimit,
          [] (const juce::String& address, const juce::String&)
          {
              auto fetch = std::make_shared<WebTest::PictureFetch> (address);
              return std::function<void()> ([fetch] { fetch->fetcher.reset(); });
          } },
        { "the advertisement request, its manager deleted", "AdRequestManagerDeleted", textLimit,
          [] (const juce::String&, const juce::String& base)
          { return startAdManager (base, [] (AdManager& manager) { manager.fetchAdvertisement(); }); } },
        { "the picture, its manager deleted", "PictureManagerDeleted", pictureLimit,
          [] (const juce::String& address, const juce::String& base)
          { return startAdManager (base, [address] (AdManager& manager) { manager.imageUrl = address; manager.fetchImageFromUrl(); }); } },
        { "the view registration, its manager deleted", "ViewRegistrationManagerDeleted", textLimit,
          [] (const juce::String&, const juce::String& base)
          { return startAdManager (base, [] (AdManager& manager) { manager.adPublicId = "42"; manager.registerAdView(); }); } },
    };

    struct ServerCase
    {
        const char* name;
        const char* testName;
        Behaviour behaviour;
        bool clientGivesUp;   // the transfer fails by itself, within the prompt time
    };

    const ServerCase serverCases[] = {
        { "TLS 1.2 renegotiation never answered", "UnansweredRenegotiation", Behaviour::renegotiation, false },
        { "h2 offer answered with a WINDOW_UPDATE flood", "WindowUpdateFlood", Behaviour::windowUpdateFlood, false },
        { "Certificate message claiming 16 MiB", "OversizedCertificate", Behaviour::oversizedCertificate, true },
    };

    class HostileTls : public ::testing::Test
    {
    public:
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (authority.isValid());

            if (! trustOnlyThisAuthority (authority))
                GTEST_SKIP() << "needs the private mount namespace whose CA bundle tests/web/HostileTlsCheck.sh "
                                "makes (ctest runs it as HostileTls.Check)";

            WebTest::storeClientValue ("client-tls");
            warmUp();
        }

        // The first TLS connection of the process sets up OpenSSL and reads
        // the CA bundle once: not part of any case's growth.
        void warmUp()
        {
            LoopbackTlsServer server (Behaviour::windowUpdateFlood, authority);
            auto close = startTransfer (server.addressOf ("/warm-up"));
            runMessageLoopUntil ([&] { return server.misbehaviours() > 0; }, startDeadlineMilliseconds);
            close();
        }

        TestCertificateAuthority authority;
    };

    // One service against one party, named <service>_<party>.
    class HostileTlsServices : public HostileTls,
                               public ::testing::WithParamInterface<std::tuple<size_t, size_t>>
    {
    };

    std::string caseName (const ::testing::TestParamInfo<std::tuple<size_t, size_t>>& info)
    {
        return std::string (serverCases[std::get<0> (info.param)].testName) + "_" + parties[std::get<1> (info.param)].testName;
    }
}

TEST_P (HostileTlsServices, ClosingEndsTheTransferAtOnceAndMemoryStaysWithinItsLimit)
{
    const auto& serverCase = serverCases[std::get<0> (GetParam())];
    const auto& party = parties[std::get<1> (GetParam())];

    LoopbackTlsServer server (serverCase.behaviour, authority);
    ASSERT_TRUE (server.isListening());
    const WebTest::ThreadCensus threads;   // the server's accepting thread included
    const PeakResidentGrowth growth;
    ASSERT_TRUE (growth.isMeasured());

    auto close = party.start (server.addressOf ("/v1/advertisement"), server.addressOf (""));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return server.misbehaviours() > 0; }, startDeadlineMilliseconds))
        << "the service never got to misbehave";

    if (serverCase.clientGivesUp)
        EXPECT_TRUE (runMessageLoopUntil ([&] { return server.openConnections() == 0; }, promptMilliseconds))
            << "the client still reads the handshake after " << promptMilliseconds << " ms; the service sent "
            << server.bytesSent() << " bytes";

    EXPECT_LT (millisecondsFor (close), static_cast<juce::uint32> (promptMilliseconds));
    EXPECT_TRUE (threads.waitUntilNoExtraThreads (promptMilliseconds))
        << threads.extraThreads() << " threads still running after the close";
    EXPECT_LE (growth.bytes(), party.receiveLimit + memorySlackBytes)
        << "the service sent " << server.bytesSent() << " bytes";
    EXPECT_TRUE (WebTest::drainPostedWork());
}

INSTANTIATE_TEST_SUITE_P (Close, HostileTlsServices,
                          ::testing::Combine (::testing::Range<size_t> (0, std::size (serverCases)),
                                              ::testing::Range<size_t> (0, std::size (parties))),
                          caseName);

TEST_F (HostileTls, OnlyHttp11IsOfferedAndSpoken)
{
    LoopbackTlsServer server (Behaviour::windowUpdateFlood, authority);
    auto close = startTransfer (server.addressOf ("/v1/advertisement"));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return server.misbehaviours() > 0; }, startDeadlineMilliseconds));
    close();

    EXPECT_EQ (server.offeredProtocols(), juce::StringArray { "http/1.1" });
    EXPECT_EQ (server.requestLines(), juce::StringArray { "GET /v1/advertisement HTTP/1.1" });
}

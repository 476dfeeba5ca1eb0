/*
 * Checks that cancelling a CurlTransfer, deleting a text or picture fetcher, and destroying an
 * AdManager each take less than a second while a name lookup hangs on an unanswered DNS query.
 * Each case makes its own SilentNameServer and starts work against a host under example.test. It
 * then waits until the server has counted a query, so the lookup is known to be running, and times
 * the teardown. The fetcher test afterwards has the server answer with no such name, so the
 * lookup's own thread can end and the thread count can return to its start.
 */
#include "web/AdManager.h"
#include "web/CurlTransfer.h"
#include "web/FetchHarness.h"
#include "web/LoopbackHttpServer.h"
#include "web/SilentNameServer.h"
#include "web/WebTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

// Name lookups that a silent DNS server never answers: no cancel, delete or
// close waits for getaddrinfo to give up. These run only inside the private
// mount and network namespace that SilentResolverCheck.sh makes, where
// /etc/resolv.conf names 127.0.0.1 (5 s per try, 3 tries) and a
// SilentNameServer listens there; anywhere else they skip.

namespace
{
    using Server = LoopbackHttpServer;
    using WebTest::millisecondsFor;

    // A name only the loopback resolver is asked about, so its lookup always reaches the silent
    // server.
    const juce::String unresolvedBase ("http://ads.example.test");
    const juce::String unresolvedAddress (unresolvedBase + "/advertisement");

    // Generous for CI: an unanswered lookup used to hold for 15 s and more.
    constexpr juce::uint32 promptMilliseconds = 1000;

    bool isInsideSilentResolverNamespace()
    {
        const auto resolverConfig = juce::File ("/etc/resolv.conf").loadFileAsString();
        return std::getenv ("KH_SILENT_RESOLVER_NAMESPACE") != nullptr
            && resolverConfig.contains ("nameserver 127.0.0.1");
    }

    // Waits up to 10 s of message-loop time for the first query; false means the lookup never
    // began and the case stops there.
    bool waitUntilQueried (const SilentNameServer& nameServer)
    {
        return runMessageLoopUntil ([&] { return nameServer.queriesReceived() > 0; }, 10000);
    }
}

// A macro rather than a function, since GTEST_SKIP has to return from the test body itself.
#define SKIP_OUTSIDE_SILENT_RESOLVER_NAMESPACE()                                                      \
    if (! isInsideSilentResolverNamespace())                                                          \
        GTEST_SKIP() << "needs the private namespace with a silent DNS server that "                 \
                        "tests/web/SilentResolverCheck.sh makes (ctest runs it as SilentResolver.Check)"

TEST (SilentResolver, ACancelDuringALookupEndsTheTransferAtOnce)
{
    SKIP_OUTSIDE_SILENT_RESOLVER_NAMESPACE();
    Server server;
    server.setReply ("/to-name", Server::redirect (302, unresolvedAddress));

    struct Case { const char* name; juce::String address; };
    // In the redirect case the transfer first reaches the loopback server, whose 302 sends it to
    // the unresolved host, so the lookup starts partway through a transfer.
    const Case cases[] = {
        { "the address's own host",  unresolvedAddress },
        { "a redirect's host",       server.addressOf ("/to-name") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new name server for each case, so queriesReceived counts only this case's lookup and
        // the previous one's held queries are answered on its destruction.
        SilentNameServer nameServer;
        ASSERT_TRUE (nameServer.isListening());

        auto transfer = std::make_unique<CurlTransfer> (CurlRequest::make (juce::URL (c.address), false, {}), 1024);
        std::atomic<bool> performed { false };
        // perform runs on its own thread because it blocks in the lookup; performed shows that it
        // returned rather than that the worker was abandoned.
        std::thread worker ([&] { transfer->perform(); performed = true; });
        ASSERT_TRUE (waitUntilQueried (nameServer)) << "the lookup started";

        // Cancel, join and deletion are timed together, so a wait in any one of them fails the
        // case.
        const auto milliseconds = millisecondsFor ([&]
        {
            transfer->cancel();
            worker.join();
            transfer.reset();
        });

        EXPECT_TRUE (performed.load());
        EXPECT_LT (milliseconds, promptMilliseconds) << "perform() returned and the transfer went at once";
    }
}

TEST (SilentResolver, FetchersLookingUpANameAreDeletedAtOnce)
{
    SKIP_OUTSIDE_SILENT_RESOLVER_NAMESPACE();

    struct Case { const char* name; bool picture; };
    const Case cases[] = { { "the text fetcher", false }, { "the picture fetcher", true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto nameServer = std::make_unique<SilentNameServer>();
        ASSERT_TRUE (nameServer->isListening());
        const WebTest::ThreadCensus threads; // the name server's own thread included

        // Exactly one of text and picture is made, chosen by the case's flag.
        auto text = c.picture ? nullptr : std::make_unique<WebTest::TextFetch> (unresolvedAddress, WebParameters {}, "GET");
        auto picture = c.picture ? std::make_unique<WebTest::PictureFetch> (unresolvedAddress) : nullptr;
        ASSERT_TRUE (waitUntilQueried (*nameServer)) << "the lookup started";

        // Only the deletion of the fetcher is timed; what follows checks what it left behind.
        EXPECT_LT (millisecondsFor ([&]
        {
            if (text != nullptr)
                text->fetcher.reset();
            else
                picture->fetcher.reset();
        }), promptMilliseconds) << "the delete cancelled the lookup instead of waiting for it";

        // libcurl leaves the lookup's own thread to end when getaddrinfo
        // does: an answer ends it, after which no thread at all may be left.
        nameServer->answerNoSuchName();
        EXPECT_TRUE (threads.waitUntilNoExtraThreads()) << threads.extraThreads() << " threads left running";
        // Runs posted messages first, so a result the fetcher posted would already be recorded
        // before the check below.
        EXPECT_TRUE (WebTest::drainPostedWork());
        EXPECT_FALSE (text != nullptr ? text->result.has_value() : picture->result.has_value())
            << "a fetcher asked to exit posts nothing";
    }
}

TEST (SilentResolver, AnAdManagerWhoseRequestIsLookingUpANameIsDestroyedAtOnce)
{
    SKIP_OUTSIDE_SILENT_RESOLVER_NAMESPACE();
    WebTest::storeClientValue ("client-1");

    struct Case { const char* name; std::function<void (AdManager&)> start; };
    const Case cases[] = {
        { "the advertisement request", [] (AdManager& manager) { manager.fetchAdvertisement(); } },
        { "the picture",               [] (AdManager& manager) { manager.imageUrl = unresolvedAddress; manager.fetchImageFromUrl(); } },
        { "the view registration",     [] (AdManager& manager) { manager.adPublicId = "42"; manager.registerAdView(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SilentNameServer nameServer;
        ASSERT_TRUE (nameServer.isListening());

        // The service's base address is the unresolved host, so every request the cases start
        // begins with that lookup.
        auto manager = std::make_unique<AdManager> (AdService().withBaseAddress (unresolvedBase));
        c.start (*manager);
        ASSERT_TRUE (waitUntilQueried (nameServer)) << "the lookup started";

        // Destroying the manager while its lookup hangs must finish within the one-second bound,
        // and any work it posted must then drain.
        EXPECT_LT (millisecondsFor ([&] { manager.reset(); }), promptMilliseconds);
        EXPECT_TRUE (WebTest::drainPostedWork());
    }
}

#include "editor/EditorTestSupport.h"
#include "web/AdComponent.h"
#include "web/AdManager.h"
#include "web/FetchHarness.h"
#include "web/LoopbackHttpServer.h"
#include "web/PictureFiles.h"
#include "web/PictureTestData.h"
#include "web/ThreadRetirement.h"
#include "web/WebTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

// Closing the editor, and so destroying the AdManager, happens on the host's
// message thread: it must return at once whatever a worker is doing, also a
// worker that no cancel reaches.

namespace
{
    using Server = LoopbackHttpServer;

    const juce::String clientValue { "client-7f3a" };
    const juce::String picturePath { "/pictures/ad.png" };

    // At 4096 x 4096 the slowest picture the decoder accepts: 16 bits a
    // channel. Its decode, after the download has ended, is time in which
    // no cancel reaches the worker.
    juce::MemoryBlock slowPicture (int height)
    {
        PictureFiles::Png spec;
        spec.width = 4096;
        spec.height = height;
        spec.colourType = 6;
        spec.bitDepth = 16;
        spec.colourAt = [] (int x, int y) { return juce::Colour ((juce::uint8) x, (juce::uint8) y, (juce::uint8) (x ^ y), (juce::uint8) 255); };
        return PictureFiles::png (spec);
    }

    const juce::MemoryBlock& picture()
    {
        static const auto file = slowPicture (4096);
        return file;
    }

    // Half of it, for many decodes at once: still far longer than a close.
    const juce::MemoryBlock& halfPicture()
    {
        static const auto file = slowPicture (2048);
        return file;
    }

    juce::String replyNaming (const juce::String& pictureAddress)
    {
        return "{\"ad_public_id\":\"ad-7\",\"ad_copy\":\"Try it\",\"image_url\":\"" + pictureAddress + "\"}";
    }

    class AdManagerShutdown : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            WebTest::storeClientValue (clientValue);
            server.setReply (adPath, Server::json (replyNaming (server.addressOf (picturePath))));
            server.setReply (picturePath, Server::bytes (picture(), "image/png"));
        }

        void TearDown() override
        {
            manager.reset();
            AdService::setForEditorsForTesting (AdService());
            WebTest::storeClientValue ({});
        }

        void startManager()
        {
            manager = std::make_unique<AdManager> (AdService().withBaseAddress (server.baseAddress()));
            manager->onAdLoaded = [this] { ++loadedCalls; };
            manager->fetchAdvertisement();
        }

        bool waitUntilThePictureIsDownloaded()
        {
            return runMessageLoopUntil ([this]
            {
                const auto pictures = server.requestsTo (picturePath);
                return ! pictures.empty() && pictures.front().wholeBodySent;
            }, 10000);
        }

        // The worker has started decoding once the process has spent a
        // quarter of a second of CPU past the download (the test itself
        // mostly sleeps); the decode takes several times that.
        void waitWhileTheWorkerDecodes()
        {
            const auto start = std::clock();
            runMessageLoopUntil ([start] { return std::clock() - start > CLOCKS_PER_SEC / 4; }, 2000);
        }

        const juce::String adPath = WebTest::pathOf (HiddenTexts::adRequestAddress());
        const juce::String viewPath = WebTest::pathOf (HiddenTexts::adViewAddress());

        Server server;
        std::unique_ptr<AdManager> manager;
        int loadedCalls = 0;
    };
}

TEST_F (AdManagerShutdown, ReturnsAtOnceWhileAWorkerIgnoresTheCancelAndNothingArrivesLater)
{
    const WebTest::ThreadCensus threads;
    startManager();
    ASSERT_TRUE (waitUntilThePictureIsDownloaded());
    waitWhileTheWorkerDecodes();
    ASSERT_TRUE (manager->imageFetchThread->isThreadRunning()) << "the picture was decoded before the close";
    const int loadedBeforeTheClose = loadedCalls;

    EXPECT_LT (WebTest::millisecondsFor ([this] { manager.reset(); }), 1000u)
        << "the destructor waited for the decoding worker";
    EXPECT_GT (ThreadRetirement::numberHeld(), 0) << "the worker still decoding was not handed to the retirement";

    EXPECT_TRUE (WebTest::drainPostedWork());
    EXPECT_EQ (loadedCalls, loadedBeforeTheClose) << "a result reached a manager that is gone";
    EXPECT_TRUE (threads.waitUntilNoExtraThreads (60000)) << threads.extraThreads() << " threads left running";
    EXPECT_EQ (ThreadRetirement::numberHeld(), 0) << "the worker was not deleted after its thread ended";
    EXPECT_TRUE (WebTest::drainPostedWork());
    EXPECT_EQ (loadedCalls, loadedBeforeTheClose);
}

TEST_F (AdManagerShutdown, ANewRegistrationCancelsTheOneUnderWayWithoutWaitingForIt)
{
    server.setReply (picturePath, Server::bytes (PictureTestData::png (8, 8), "image/png"));
    server.setReply (viewPath, Server::behaving (Server::Behaviour::neverAnswer));
    startManager();
    ASSERT_TRUE (runMessageLoopUntil ([this] { return loadedCalls == 1; }, 10000));

    // The request and the picture have let go of their connections by now;
    // the server sees each close a moment later, so it is waited for: from
    // then on the only connection open is a registration's.
    ASSERT_TRUE (runMessageLoopUntil ([this] { return server.openConnections() == 0; }, 5000))
        << server.openConnections() << " connection(s) of the request and the picture still open";

    manager->registerAdView();
    ASSERT_TRUE (runMessageLoopUntil ([this] { return server.requestsTo (viewPath).size() == 1; }, 10000));
    ASSERT_EQ (server.openConnections(), 1);

    EXPECT_LT (WebTest::millisecondsFor ([this] { manager->registerAdView(); }), 1000u);
    ASSERT_TRUE (runMessageLoopUntil ([this] { return server.requestsTo (viewPath).size() == 2; }, 10000))
        << "the second registration was not sent";
    EXPECT_TRUE (runMessageLoopUntil ([&] { return server.openConnections() == 1; }, 5000))
        << "the first registration was not cancelled: " << server.openConnections() << " connections open";
    EXPECT_TRUE (runMessageLoopUntil ([] { return ThreadRetirement::numberHeld() == 0; }, 5000));
}

// The same through the real editor, as a host closes it.
TEST_F (AdManagerShutdown, ClosingTheEditorWhileThePictureDecodesReturnsAtOnce)
{
    AdService::setForEditorsForTesting (AdService().withBaseAddress (server.baseAddress()));
    EditorTest::storeScale (1.0f);
    auto processor = std::make_unique<PluginProcessor>();
    processor->isSplashActive = false;
    const WebTest::ThreadCensus threads;

    auto editor = std::make_unique<PluginProcessorEditor> (*processor, EditorTest::largeDisplay);
    ASSERT_TRUE (waitUntilThePictureIsDownloaded());
    waitWhileTheWorkerDecodes();
    const auto& panelManager = *editor->getPluginInterface()->getAdComponent()->adManager;
    ASSERT_TRUE (panelManager.imageFetchThread->isThreadRunning()) << "the picture was decoded before the close";
    const bool shownBeforeTheClose = processor->isAdShowing.load();

    EXPECT_LT (WebTest::millisecondsFor ([&] { editor.reset(); }), 1000u)
        << "closing the editor waited for the decoding worker";

    EXPECT_TRUE (WebTest::drainPostedWork());
    EXPECT_TRUE (threads.waitUntilNoExtraThreads (60000)) << threads.extraThreads() << " threads left running";
    EXPECT_TRUE (WebTest::drainPostedWork());
    EXPECT_EQ (processor->isAdShowing.load(), shownBeforeTheClose) << "the advertisement reached a closed editor";
}


// A result reaches the manager two messages after its worker posted it: by
// then a successor may have been started in the worker's place (here one
// that the server holds), and handling the result must leave it running.
TEST_F (AdManagerShutdown, AResultStopsOnlyTheWorkerThatPostedItNeverItsSuccessor)
{
    struct Case
    {
        const char* name;
        bool afterTheAdvertisementHasLoaded;
        std::function<void (AdManager&)> start;
        std::function<juce::Thread* (AdManager&)> worker;
        juce::String path;
    };

    const Case cases[] = {
        { "the request", false,
          [] (AdManager& m) { m.fetchAdvertisement(); },
          [] (AdManager& m) -> juce::Thread* { return m.adFetchThread.get(); }, adPath },
        { "the picture", true,
          [] (AdManager& m) { m.fetchImageFromUrl(); },
          [] (AdManager& m) -> juce::Thread* { return m.imageFetchThread.get(); }, picturePath },
        { "the view registration", true,
          [] (AdManager& m) { m.registerAdView(); },
          [] (AdManager& m) -> juce::Thread* { return m.viewRegistrationThread.get(); }, viewPath },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        server.setReply (adPath, Server::json (replyNaming (server.addressOf (picturePath))));
        server.setReply (picturePath, Server::bytes (PictureTestData::png (8, 8), "image/png"));
        server.setReply (viewPath, Server::json ("{}"));
        manager = std::make_unique<AdManager> (AdService().withBaseAddress (server.baseAddress()));
        manager->onAdLoaded = [this] { ++loadedCalls; };

        if (c.afterTheAdvertisementHasLoaded)
        {
            const int loadedBefore = loadedCalls;
            manager->fetchAdvertisement();
            ASSERT_TRUE (runMessageLoopUntil ([&] { return loadedCalls > loadedBefore; }, 10000));
        }

        // From here on the message loop does not run until the results are
        // handled, so the first result stays queued while its successor starts.
        c.start (*manager);
        ASSERT_NE (c.worker (*manager), nullptr);
        ASSERT_TRUE (c.worker (*manager)->waitForThreadToExit (10000));

        const auto requestsBefore = server.requestsTo (c.path).size();
        server.setReply (c.path, Server::behaving (Server::Behaviour::neverAnswer));
        c.start (*manager);
        ASSERT_TRUE (server.waitForRequestsTo (c.path, requestsBefore + 1, 10000))
            << "the successor's request never reached the server";

        bool handled = false;
        const auto handling = WebTest::millisecondsFor ([&] { handled = WebTest::drainPostedWork(); });
        EXPECT_TRUE (handled);
        EXPECT_LT (handling, 1000u) << "handling the first result waited on its successor";

        auto* successor = c.worker (*manager);
        ASSERT_NE (successor, nullptr);
        EXPECT_TRUE (successor->isThreadRunning());
        EXPECT_FALSE (successor->threadShouldExit()) << "the first result stopped its successor";

        manager.reset();
    }
}

// A host closing a session closes many editors in one go, maybe while every
// worker is busy where no cancel reaches it: together the closes stay short.
TEST_F (AdManagerShutdown, SixteenClosedTogetherWhileTheirPicturesDecodeReturnAtOnce)
{
    constexpr int numManagers = 16;

    // The sixteen downloads end one after another, on a busy machine over
    // longer than a decode takes: each holds back its last byte until all
    // have come that far, so that the decodes start together.
    auto heldPicture = Server::bytes (halfPicture(), "image/png");
    heldPicture.behaviour = Server::Behaviour::holdLastByte;
    server.setReply (picturePath, heldPicture);
    const WebTest::ThreadCensus threads;
    std::vector<std::unique_ptr<AdManager>> managers;

    for (int i = 0; i < numManagers; ++i)
    {
        managers.push_back (std::make_unique<AdManager> (AdService().withBaseAddress (server.baseAddress())));
        managers.back()->onAdLoaded = [this] { ++loadedCalls; };
        managers.back()->fetchAdvertisement();
    }

    const auto picturesWhere = [this] (bool Server::Request::* flag)
    {
        const auto pictures = server.requestsTo (picturePath);
        return std::count_if (pictures.begin(), pictures.end(), [flag] (const auto& p) { return p.*flag; });
    };

    ASSERT_TRUE (runMessageLoopUntil ([&] { return picturesWhere (&Server::Request::lastByteHeld) == numManagers; }, 30000));
    server.releaseHeldBytes();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return picturesWhere (&Server::Request::wholeBodySent) == numManagers; }, 10000));
    waitWhileTheWorkerDecodes();

    for (const auto& each : managers)
        ASSERT_TRUE (each->imageFetchThread->isThreadRunning()) << "a picture was decoded before the close";

    const int loadedBeforeTheClose = loadedCalls;
    const auto closing = WebTest::millisecondsFor ([&] { managers.clear(); });
    EXPECT_LT (closing, 1000u) << "the closes waited for their decoding workers";
    EXPECT_GT (ThreadRetirement::numberHeld(), 0);

    EXPECT_TRUE (WebTest::drainPostedWork());
    EXPECT_TRUE (threads.waitUntilNoExtraThreads (120000)) << threads.extraThreads() << " threads left running";
    EXPECT_TRUE (WebTest::drainPostedWork());
    EXPECT_EQ (loadedCalls, loadedBeforeTheClose) << "a result reached a manager that is gone";
}

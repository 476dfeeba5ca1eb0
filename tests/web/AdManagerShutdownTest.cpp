#include "editor/EditorTestSupport.h"
#include "web/AdManager.h"
#include "web/FetchHarness.h"
#include "web/LoopbackHttpServer.h"
#include "web/PictureTestData.h"
#include "web/ThreadRetirement.h"
#include "web/WebTestSupport.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <ctime>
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

    void appendBigEndian (juce::MemoryBlock& block, juce::uint32 value)
    {
        const auto bigEndian = juce::ByteOrder::swapIfLittleEndian (value);
        block.append (&bigEndian, sizeof (bigEndian));
    }

    juce::MemoryBlock compressedZeros (size_t numZeros)
    {
        const std::vector<Bytef> zeros (numZeros, 0);
        auto bound = compressBound (static_cast<uLong> (numZeros));
        juce::MemoryBlock compressed (bound);
        compress2 (static_cast<Bytef*> (compressed.getData()), &bound, zeros.data(), static_cast<uLong> (numZeros), 9);
        compressed.setSize (bound);
        return compressed;
    }

    // A small PNG whose header is followed by compressed text chunks that
    // each inflate to megabytes. libpng inflates every one of them after the
    // download has ended (about 4 s for 100 here): time in which no cancel
    // reaches the worker.
    juce::MemoryBlock pngSlowToDecode (int numTextChunks = 100)
    {
        const auto plain = PictureTestData::png (8, 8);
        constexpr size_t signatureAndHeader = 8 + 25;

        juce::MemoryBlock text;
        text.append ("Comment\0\0", 9);   // keyword, its end, compression method 0
        const auto zeros = compressedZeros (7 * 1024 * 1024);
        text.append (zeros.getData(), zeros.getSize());

        juce::MemoryBlock chunk;
        appendBigEndian (chunk, static_cast<juce::uint32> (text.getSize()));
        chunk.append ("zTXt", 4);
        chunk.append (text.getData(), text.getSize());
        const auto crc = crc32 (0, static_cast<const Bytef*> (chunk.getData()) + 4, static_cast<uInt> (text.getSize() + 4));
        appendBigEndian (chunk, static_cast<juce::uint32> (crc));

        juce::MemoryBlock file (plain.getData(), signatureAndHeader);

        for (int i = 0; i < numTextChunks; ++i)
            file.append (chunk.getData(), chunk.getSize());

        file.append (static_cast<const char*> (plain.getData()) + signatureAndHeader, plain.getSize() - signatureAndHeader);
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
            server.setReply (picturePath, Server::bytes (pngSlowToDecode(), "image/png"));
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

        // The worker has started decoding once the process has spent a good
        // part of a second of CPU past the download (the test itself mostly
        // sleeps). A decoder that refuses such a file early ends sooner than
        // that: the close must be prompt either way, so this only waits.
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

    EXPECT_LT (WebTest::millisecondsFor ([this] { manager.reset(); }), 1000u)
        << "the destructor waited for the decoding worker";

    EXPECT_TRUE (WebTest::drainPostedWork());
    EXPECT_EQ (loadedCalls, 0) << "a result reached a manager that is gone";
    EXPECT_TRUE (threads.waitUntilNoExtraThreads (60000)) << threads.extraThreads() << " threads left running";
    EXPECT_EQ (ThreadRetirement::numberHeld(), 0) << "the worker was not deleted after its thread ended";
    EXPECT_TRUE (WebTest::drainPostedWork());
    EXPECT_EQ (loadedCalls, 0);
}

TEST_F (AdManagerShutdown, ANewRegistrationCancelsTheOneUnderWayWithoutWaitingForIt)
{
    server.setReply (picturePath, Server::bytes (PictureTestData::png (8, 8), "image/png"));
    server.setReply (viewPath, Server::behaving (Server::Behaviour::neverAnswer));
    startManager();
    ASSERT_TRUE (runMessageLoopUntil ([this] { return loadedCalls == 1; }, 10000));

    manager->registerAdView();
    ASSERT_TRUE (runMessageLoopUntil ([this] { return server.requestsTo (viewPath).size() == 1; }, 10000));
    const int openWithTheFirst = server.openConnections();

    EXPECT_LT (WebTest::millisecondsFor ([this] { manager->registerAdView(); }), 1000u);
    ASSERT_TRUE (runMessageLoopUntil ([this] { return server.requestsTo (viewPath).size() == 2; }, 10000))
        << "the second registration was not sent";
    EXPECT_TRUE (runMessageLoopUntil ([&] { return server.openConnections() == openWithTheFirst; }, 5000))
        << "the first registration was not cancelled";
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

    EXPECT_LT (WebTest::millisecondsFor ([&] { editor.reset(); }), 1000u)
        << "closing the editor waited for the decoding worker";

    EXPECT_TRUE (WebTest::drainPostedWork());
    EXPECT_FALSE (processor->isAdShowing.load());
    EXPECT_TRUE (threads.waitUntilNoExtraThreads (60000)) << threads.extraThreads() << " threads left running";
    EXPECT_TRUE (WebTest::drainPostedWork());
    EXPECT_FALSE (processor->isAdShowing.load()) << "the advertisement reached a closed editor";
}


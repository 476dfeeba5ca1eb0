/*
 * Checks the picture fetcher against a loopback server: well-formed PNG, JPEG and GIF files must
 * decode to the right size and colour, and each damaged or hostile file must still end in a
 * delivery, of a null image. fetchServed serves one file at a fixed path, runs a fetcher on its
 * own thread and pumps the message loop until the callback has filled in the result.
 */
#include "web/AsyncImageFetcher.h"
#include "web/LoopbackHttpServer.h"
#include "web/PictureFiles.h"
#include "web/WebTestSupport.h"

#include <gtest/gtest.h>

#include <png.h>

#include <optional>

namespace
{
    using Server = LoopbackHttpServer;

    // Serves the file, fetches it with a real fetcher and waits for the delivery.
    std::optional<juce::Image> fetchServed (Server& server, const juce::MemoryBlock& file, const juce::String& contentType)
    {
        // Each call replaces the reply at /picture, so one server serves every case in turn.
        server.setReply ("/picture", Server::bytes (file, contentType));

        std::optional<juce::Image> delivered;
        AsyncImageFetcher fetcher (juce::URL (server.addressOf ("/picture")),
                                   [&delivered] (const juce::Image& picture) { delivered = picture; });
        fetcher.startThread (juce::Thread::Priority::normal);
        // The wait's result is not checked; an empty optional returned means no delivery within
        // ten seconds.
        runMessageLoopUntil ([&delivered] { return delivered.has_value(); }, 10000);
        return delivered;
    }
}

TEST (AsyncImageFetcher, DecodesEachFormatFromTheNetwork)
{
    Server server;
    // Fully transparent on the diagonal x == y and opaque elsewhere, so the sampled pixel (1, 2)
    // is opaque in every case.
    const auto colourAt = [] (int x, int y) { return juce::Colour (0xFF2040C0).withAlpha ((juce::uint8) (x == y ? 0 : 0xFF)); };

    struct Case { const char* name; juce::MemoryBlock file; const char* contentType; juce::Colour atOneTwo; };
    const Case cases[] = {
        { "PNG with alpha", PictureFiles::png ({ 12, 10, PNG_COLOR_TYPE_RGB_ALPHA, 8, true, colourAt }), "image/png", juce::Colour (0xFF2040C0) },
        { "JPEG",           PictureFiles::jpeg (PictureFiles::JpegKind::progressive, 12, 10, colourAt), "image/jpeg", juce::Colour (0xFF2040C0) },
        { "GIF",            PictureFiles::gif (12, 10, { juce::Colours::white, juce::Colours::black },
                                               { { 0, 0, 12, 10, true, {}, 0, [] (int x, int y) { return x == 1 && y == 2 ? 1 : 0; } } }),
                            "image/gif", juce::Colours::black },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto picture = fetchServed (server, c.file, c.contentType);
        ASSERT_TRUE (picture.has_value());
        ASSERT_TRUE (picture->isValid());
        // juce::Rectangle<int> (12, 10) is 12 wide and 10 high at the origin.
        EXPECT_EQ (picture->getBounds(), juce::Rectangle<int> (12, 10));
        const auto pixel = picture->getPixelAt (1, 2);
        // A tolerance of 8 per channel allows for lossy JPEG.
        EXPECT_NEAR (pixel.getRed(), c.atOneTwo.getRed(), 8);
        EXPECT_NEAR (pixel.getGreen(), c.atOneTwo.getGreen(), 8);
        EXPECT_NEAR (pixel.getBlue(), c.atOneTwo.getBlue(), 8);
    }
}

TEST (AsyncImageFetcher, DeliversANullImageForDamagedAndHostileFiles)
{
    Server server;
    // Taken before the loop, so fetcher threads still alive afterwards count as extra.
    const WebTest::ThreadCensus threads; // the server's own thread included

    for (const auto& file : PictureFiles::hostilePictures())
    {
        SCOPED_TRACE (file.name);
        const auto picture = fetchServed (server, file.bytes, "application/octet-stream");
        ASSERT_TRUE (picture.has_value()) << "every download ends in a delivery";
        EXPECT_FALSE (picture->isValid());
    }

    // After all files, every connection must be closed and every fetcher thread gone.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return server.openConnections() == 0; }, 5000));
    EXPECT_TRUE (threads.waitUntilNoExtraThreads()) << threads.extraThreads() << " threads left running";
}

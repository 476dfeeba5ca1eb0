/*
 * Exercises the web request layer against a loopback HTTP server. It covers how the method text
 * chooses between a form POST and a GET query, which replies give text, how pictures are limited
 * and decoded, and how cancels and deletions end the work. It also checks that escaping and
 * address building match JUCE's. Most tests make a TextFetch or PictureFetch, wait on the message
 * loop for its delivery, then read what the server recorded. Thread checks take a ThreadCensus
 * first and require the count to come back to it, and one test shows that check can fail.
 */
#include "web/CurlRequest.h"
#include "web/FetchHarness.h"
#include "web/LoopbackHttpServer.h"
#include "web/PictureTestData.h"
#include "web/WebTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>

namespace
{
    using Server = LoopbackHttpServer;

    using WebTest::TextFetch;
    using WebTest::PictureFetch;
    using WebTest::millisecondsFor;

    // A worker that stays until it is released.
    struct LingeringThread : juce::Thread
    {
        // Keeps a reference to the flag, so the flag has to outlive the thread.
        explicit LingeringThread (std::atomic<bool>& releaseFlag) : juce::Thread ("Lingering"), release (releaseFlag) {}

        // Polls only the flag, every 5 ms, and never threadShouldExit, so an exit request cannot
        // end it before it is released.
        void run() override
        {
            while (! release.load())
                wait (5);
        }

        std::atomic<bool>& release;
    };

    // Random pixels hardly compress, so the PNG size grows with the pixel count; this gives files
    // just under and just over maxPictureBytes, as the asserts in the picture test confirm. The
    // fixed seed makes them the same on every run.
    juce::MemoryBlock noisePicture (int width, int height)
    {
        juce::Image picture (juce::Image::RGB, width, height, false);
        juce::Random random (42);

        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                picture.setPixelAt (x, y, juce::Colour ((juce::uint32) random.nextInt() | 0xFF000000u));

        return PictureTestData::encode (juce::PNGImageFormat(), picture);
    }

    // Since x is a single byte in UTF-8, the text is exactly numBytes bytes long.
    juce::String ofLength (int numBytes)
    {
        return juce::String::repeatedString ("x", numBytes);
    }
}

TEST (WebRequest, SendsPostWithTheFieldsAsFormBodyOnlyForTheConfiguredMethodText)
{
    Server server;
    server.setReply ("/echo", Server::json ("ok"));
    // The fields are out of alphabetical order, with a space, an ampersand and an empty value.
    // This shows that order is kept, escaping is applied, and an empty value goes out with no
    // equals sign.
    const WebParameters parameters { { "second", "b & c" }, { "first", "1" }, { "third", "" } };

    struct Case { const char* name; juce::String method; bool post; };
    // Only the exact text from HiddenTexts::postMethod selects POST; lower case, a trailing blank,
    // GET and empty all send a GET.
    const Case cases[] = {
        { "the configured text",           HiddenTexts::postMethod(),                 true  },
        { "lower case",                    HiddenTexts::postMethod().toLowerCase(),   false },
        { "with a trailing blank",         HiddenTexts::postMethod() + " ",           false },
        { "GET",                           "GET",                                     false },
        { "empty",                         {},                                        false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Counted before each fetch, because the server keeps requests across cases.
        const auto before = server.requests().size();
        TextFetch fetch (server.addressOf ("/echo"), parameters, c.method);
        EXPECT_EQ (fetch.waitForText(), juce::String ("ok"));

        const auto received = server.requests();
        ASSERT_EQ (received.size(), before + 1);
        const auto& request = received.back();
        // The value b & c becomes b%20%26%20c, and third has no = because its value is empty.
        const juce::String fields ("second=b%20%26%20c&first=1&third");

        EXPECT_EQ (request.method, juce::String (c.post ? "POST" : "GET"));
        EXPECT_EQ (request.path, juce::String ("/echo"));
        EXPECT_EQ (request.query, c.post ? juce::String() : fields) << "in order, in the query of a GET";
        EXPECT_EQ (request.body, c.post ? fields : juce::String()) << "in order, in the body of a POST";

        if (c.post)
            EXPECT_EQ (request.headers["content-type"], juce::String ("application/x-www-form-urlencoded"));
    }
}

TEST (WebRequest, OnlyStatus200WithABodyWithinTheLimitGivesText)
{
    Server server;
    // A body of exactly maxWebReplyBytes bytes shows that the limit itself is still accepted.
    const auto exactlyTheLimit = ofLength (maxWebReplyBytes);

    struct Case { const char* name; Server::Reply reply; juce::String expected; };
    // Only a 200 whose body fits the limit gives text; other statuses, a truncated body and an
    // oversized body all give empty text, the same as an empty 200.
    const Case cases[] = {
        { "200 with a body",                 Server::json ("{\"a\":1}"),                  "{\"a\":1}" },
        { "200 with an empty body",          Server::json ({}),                           {} },
        { "204",                             Server::json ({}, 204),                      {} },
        { "404 with a body",                 Server::json ("{\"a\":1}", 404),             {} },
        { "500 with a body",                 Server::json ("{\"a\":1}", 500),             {} },
        { "closed inside the body",          Server::behaving (Server::Behaviour::closeMidBody), {} },
        { "a body of exactly 1 MiB",         Server::json (exactlyTheLimit),              exactlyTheLimit },
        { "a body one byte above 1 MiB",     Server::json (ofLength (maxWebReplyBytes + 1)), {} },
        { "a body of 5 MiB",                 Server::json (ofLength (5 * maxWebReplyBytes)), {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        server.setReply ("/reply", c.reply);
        TextFetch fetch (server.addressOf ("/reply"), {}, "GET");
        const auto text = fetch.waitForText();
        // Lengths are compared first, so a failure prints two numbers instead of megabytes of
        // text.
        EXPECT_EQ (text.length(), c.expected.length());
        EXPECT_TRUE (text == c.expected);
    }

    // Nothing listens on loopback port 1, so the connection is refused.
    TextFetch refused ("http://127.0.0.1:1/nobody-listens", {}, "GET");
    EXPECT_EQ (refused.waitForText(), juce::String()) << "a refused connection delivers empty text too";
}

TEST (WebRequest, GivesNothingOutsideARunningJuceThread)
{
    Server server;
    server.setReply ("/reply", Server::json ("text"));
    // Called on the test's own thread, not inside a juce::Thread: the request still reaches the
    // server once, but empty text comes back.
    GuardedWebStream guard;
    EXPECT_EQ (performWebRequest (guard, juce::URL (server.addressOf ("/reply")), {}, "GET", {}), juce::String());
    EXPECT_EQ (server.requestsTo ("/reply").size(), 1u);
}

TEST (WebRequest, ACancelledRequestEndsPromptlyAndDeliversNothing)
{
    struct Case { const char* name; Server::Behaviour behaviour; };
    const Case cases[] = {
        { "a server that never answers",   Server::Behaviour::neverAnswer },
        { "a server that trickles a byte a second", Server::Behaviour::trickle },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Server server;
        // neverAnswer stalls before any reply, and trickle keeps bytes arriving; either way the
        // transfer is still running when the fetcher is deleted.
        server.setReply ("/slow", Server::behaving (c.behaviour));
        const WebTest::ThreadCensus threads; // the server's own thread included

        auto fetch = std::make_unique<TextFetch> (server.addressOf ("/slow"), WebParameters {}, "GET");
        // Waits for the request to be recorded, so the deletion happens while the transfer is
        // under way.
        ASSERT_TRUE (runMessageLoopUntil ([&] { return server.requests().size() == 1; }, 10000));
        ASSERT_TRUE (fetch->fetcher->isThreadRunning());

        // The destructor signals, cancels and then waits without a limit.
        EXPECT_LT (millisecondsFor ([&] { fetch->fetcher.reset(); }), 2000u) << "the cancel ends the wait";
        // Posted messages are run before result is read, so a late delivery would be seen.
        EXPECT_TRUE (WebTest::drainPostedWork());
        EXPECT_FALSE (fetch->result.has_value()) << "a fetcher asked to exit posts nothing";
        // The cancel also has to close the socket, which the server reports as no open
        // connections.
        EXPECT_TRUE (runMessageLoopUntil ([&] { return server.openConnections() == 0; }, 5000))
            << "the connection was closed";
        EXPECT_TRUE (threads.waitUntilNoExtraThreads()) << threads.extraThreads() << " threads left running";
    }
}

TEST (WebRequest, APictureIsDecodedOnlyWhenItIsWithinTheLimits)
{
    Server server;
    const auto colour = juce::Colour (0xFF3366CC);
    // With random pixels, 1000 × 1000 stays under the byte limit and 2000 × 1500 goes over it.
    const auto largeButFitting = noisePicture (1000, 1000);
    const auto tooLargeAFile = noisePicture (2000, 1500);
    ASSERT_LT (largeButFitting.getSize(), (size_t) AsyncImageFetcher::maxPictureBytes);
    ASSERT_GT (tooLargeAFile.getSize(), (size_t) AsyncImageFetcher::maxPictureBytes);

    struct Case { const char* name; Server::Reply reply; int width; int height; };
    const Case cases[] = {
        { "PNG",                                  Server::bytes (PictureTestData::png (37, 21, colour), "image/png"), 37, 21 },
        { "JPEG",                                 Server::bytes (PictureTestData::jpeg (40, 30), "image/jpeg"),       40, 30 },
        { "GIF",                                  Server::bytes (PictureTestData::gif(), "image/gif"),                 1,  1 },
        { "a 3 MB file",                          Server::bytes (largeButFitting, "image/png"),                    1000, 1000 },
        { "a picture of 4096 pixels",             Server::bytes (PictureTestData::png (4096, 1), "image/png"),     4096,  1 },
        { "a picture of 4097 pixels",             Server::bytes (PictureTestData::png (1, 4097), "image/png"),        0,  0 },
        { "a file above 8 MiB",                   Server::bytes (tooLargeAFile, "image/png"),                         0,  0 },
        { "a header claiming 50000 x 50000",      Server::bytes (PictureTestData::pngHeaderClaiming (50000, 50000), "image/png"), 0, 0 },
        { "WebP, which JUCE 7 cannot read",       Server::bytes (PictureTestData::webp(), "image/webp"),               0,  0 },
        { "not a picture",                        Server::json ("{\"not\":\"a picture\"}"),                            0,  0 },
        { "200 with an empty body",               Server::bytes ({}, "image/png"),                                     0,  0 },
        { "404 with a picture",                   Server::bytes (PictureTestData::png (8, 8), "image/png", 404),       0,  0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        server.setReply ("/picture", c.reply);
        PictureFetch fetch (server.addressOf ("/picture"));
        const auto picture = fetch.waitForPicture();
        // Every case delivers something; a rejected picture comes as an invalid image of size 0 ×
        // 0.
        ASSERT_TRUE (picture.has_value()) << "every download ends in a delivery";
        EXPECT_EQ (picture->isValid(), c.width > 0);
        EXPECT_EQ (picture->getWidth(), c.width);
        EXPECT_EQ (picture->getHeight(), c.height);
    }

    // An empty address fails before any request is sent, which the request count below relies on.
    PictureFetch empty ({});
    const auto none = empty.waitForPicture();
    ASSERT_TRUE (none.has_value());
    EXPECT_FALSE (none->isValid()) << "an empty address fails at connect";
    // One GET per case and none for the empty address.
    EXPECT_EQ (server.requests().size(), std::size (cases)) << "each download is one GET";

    for (const auto& request : server.requests())
        EXPECT_EQ (request.method, juce::String ("GET"));
}

TEST (WebRequest, ACancelledPictureDownloadDeliversNothing)
{
    Server server;
    server.setReply ("/picture", Server::behaving (Server::Behaviour::trickle));
    const WebTest::ThreadCensus threads; // the server's own thread included

    auto fetch = std::make_unique<PictureFetch> (server.addressOf ("/picture"));
    // Trickle keeps the download open, so the deletion lands partway through the transfer.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return server.requests().size() == 1; }, 10000));

    // Not timed here; only the missing result, the closed connection and the ended threads are
    // checked.
    fetch->fetcher.reset();
    EXPECT_TRUE (WebTest::drainPostedWork());
    EXPECT_FALSE (fetch->result.has_value());
    EXPECT_TRUE (runMessageLoopUntil ([&] { return server.openConnections() == 0; }, 5000));
    EXPECT_TRUE (threads.waitUntilNoExtraThreads()) << threads.extraThreads() << " threads left running";
}

// The check above must be able to fail: a worker that is still running is
// seen, and once it has ended the count is back.
TEST (WebRequest, TheThreadCheckSeesAWorkerLeftRunning)
{
    // Taken before the worker starts, so the worker is the one extra thread.
    const WebTest::ThreadCensus beforeTheWorker;
    std::atomic<bool> release { false };
    std::unique_ptr<juce::Thread> worker (new LingeringThread (release));
    worker->startThread();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return worker->isThreadRunning(); }, 5000));

    // Expected to time out after 300 ms with the worker still running.
    EXPECT_FALSE (beforeTheWorker.waitUntilNoExtraThreads (300)) << "a running worker went unseen";
    EXPECT_EQ (beforeTheWorker.extraThreads(), 1);

    // Released before stopThread(-1), which waits without a limit; the worker ignores exit
    // requests, so the stop would otherwise never return.
    release = true;
    worker->stopThread (-1);
    EXPECT_TRUE (beforeTheWorker.waitUntilNoExtraThreads());
}

TEST (WebRequest, EscapesParametersExactlyAsJuceDoes)
{
    juce::String everyAsciiCharacter;

    // Appends each of the codes 1 to 127 once.
    for (juce::juce_wchar c = 1; c < 128; ++c)
        everyAsciiCharacter += juce::String::charToString (c);

    const juce::String texts[] = {
        {},
        "plain",
        "AZaz09",
        "_-.~()",
        "!*'();:@&=+$,/?#[]%",
        " spaces and\ttabs\r\n",
        juce::String::fromUTF8 ("\xc3\xa9 \xc3\xbc \xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x8e\xb5"),
        "\x01\x1f\x7f",
        "%41 already escaped",
        everyAsciiCharacter,
    };

    for (const auto& text : texts)
    {
        SCOPED_TRACE (text);
        // JUCE's addEscapeChars, called with true as here, gives the expected text for every
        // string.
        EXPECT_EQ (CurlRequest::escapeParameterText (text), juce::URL::addEscapeChars (text, true).toStdString());
    }
}

TEST (WebRequest, BuildsTheAddressAndFormJuceWould)
{
    // A plain path, a query that already has an empty field, parameters added by withParameter,
    // and an anchor.
    const juce::URL urls[] = {
        juce::URL ("http://127.0.0.1:8080/path"),
        juce::URL ("http://127.0.0.1:8080/path?a=1&b=x%20y&empty"),
        juce::URL ("https://example.test/p").withParameter ("name & more", "b & c").withParameter ("third", {}),
        juce::URL ("http://example.test/p?q=1#part two"),
    };

    for (const auto& url : urls)
    {
        SCOPED_TRACE (url.toString (true));
        // For a GET the address is the whole URL with its parameters; for a POST it leaves them
        // out, and form holds the query text without the anchor.
        EXPECT_EQ (CurlRequest::make (url, false, {}).address, url.toString (true).toStdString());

        const auto post = CurlRequest::make (url, true, {});
        EXPECT_EQ (post.address, url.toString (false).toStdString());
        EXPECT_EQ (post.form.toString(), url.withAnchor ({}).toString (true).fromFirstOccurrenceOf ("?", false, false));
    }
}

// 1,000,000 characters that all need escaping: a linear escape takes
// milliseconds, JUCE's own seconds.
namespace
{
    // 250000 repeats of a four-character unit make 1,000,000 characters, each of which needs
    // escaping.
    const juce::String longValue = juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9& /"), 250000);
    // Built by plain concatenation, not by the code under test: each unit becomes the fifteen
    // characters %C3%A9%26%20%2F.
    const std::string longValueEscaped = [] {
        std::string escaped;

        for (int i = 0; i < 250000; ++i)
            escaped += "%C3%A9%26%20%2F";

        return escaped;
    }();
}

TEST (WebRequest, ALongValueGoesOnTheWireEscaped)
{
    Server server;
    server.setReply ("/register", Server::json ("ok"));

    // libcurl refuses an address of megabytes, so the query holds less.
    struct Case { juce::String method; int repeats; };
    // The GET case takes 2500 repeats, 10000 characters of value and 37500 once escaped, to stay
    // within libcurl's address limit.
    const Case cases[] = { { HiddenTexts::postMethod(), 250000 }, { "GET", 2500 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.method);
        // Four characters per repeat go in and fifteen per repeat come out, as the substr below
        // expects.
        const auto value = longValue.substring (0, 4 * c.repeats);
        const auto before = server.requests().size();
        TextFetch fetch (server.addressOf ("/register"), { { "id", value } }, c.method);
        EXPECT_EQ (fetch.waitForText(), juce::String ("ok"));

        const auto received = server.requests();
        ASSERT_EQ (received.size(), before + 1) << "the request never reached the server";
        const auto& request = received.back();
        // A POST carries the field in the body, a GET in the query.
        const auto sent = c.method == HiddenTexts::postMethod() ? request.body : request.query;
        EXPECT_TRUE (sent.toStdString() == "id=" + longValueEscaped.substr (0, 15 * (size_t) c.repeats))
            << "sent " << sent.length() << " characters";
    }
}

// The value is escaped before the worker takes the lock that a cancel needs.
TEST (WebRequest, ACancelWhileALongValueIsPreparedReturnsAtOnce)
{
    Server server;
    server.setReply ("/register", Server::json ("ok"));
    // The full million-character value, so that preparing the request takes long enough for
    // cancels to overlap it.
    TextFetch fetch (server.addressOf ("/register"), { { "id", longValue } }, HiddenTexts::postMethod());

    juce::uint32 longestCancel = 0;
    // Each turn of the message loop times one cancel, until a result is delivered; the slowest
    // cancel has to stay under 500 ms.
    EXPECT_TRUE (runMessageLoopUntil ([&]
    {
        longestCancel = std::max (longestCancel, millisecondsFor ([&] { fetch.fetcher->streamGuard.cancel(); }));
        return fetch.result.has_value();
    }, 30000));

    EXPECT_LT (longestCancel, 500u) << "a cancel waited for the request to be prepared";
}

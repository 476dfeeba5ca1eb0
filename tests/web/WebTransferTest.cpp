/*
 * Runs the program's text fetcher and picture fetcher against a local HTTP server, and checks both
 * what each delivers and what the server recorded on the wire. Fetch puts a TextFetch or a
 * PictureFetch behind one interface, so that each test runs one table of cases over both kinds.
 * Each case sets a reply on a fresh path or a fresh server, waits for the outcome, and only then
 * reads the server's request records through onlyRequestTo, which first waits for every connection
 * to close. Outcomes are compared as strings: the text itself, "picture WxH", or empty for a
 * failure.
 */
#include "web/FetchHarness.h"
#include "web/LoopbackHttpServer.h"
#include "web/PictureTestData.h"
#include "web/WebTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

// What reaches the server and what comes back, for the text requests and the
// picture downloads alike: decoded-size caps, where redirects may lead, a POST
// that is redirected, cancels, and bodies cut short.

namespace
{
    using Server = LoopbackHttpServer;
    using WebTest::PictureFetch;
    using WebTest::TextFetch;

    // 2^30 bytes, the count of zero bytes appended after the real body in the padded gzip cases.
    constexpr juce::int64 oneGiB = juce::int64 (1) << 30;
    // The test PNG is square; deliveredPicture must match the "picture WxH" form that
    // waitForOutcome builds, so a side of 24 gives "picture 24x24".
    constexpr int pictureSide = 24;
    const juce::String deliveredPicture = "picture 24x24";

    enum class Kind { text, picture };

    // A text request (GET) or a picture download behind one face, so that one
    // table of cases covers both.
    struct Fetch
    {
        // Exactly one of the two pointers is set, and text fetches here always use GET with no
        // parameters; the POST case builds its TextFetch directly instead.
        Fetch (Kind kind, const juce::String& address)
        {
            if (kind == Kind::text)
                text = std::make_unique<TextFetch> (address, WebParameters {}, "GET");
            else
                picture = std::make_unique<PictureFetch> (address);
        }

        // The text, or "picture WxH", or empty text for a null picture.
        juce::String waitForOutcome()
        {
            if (text != nullptr)
                return text->waitForText();

            const auto result = picture->waitForPicture();

            // A missing result gives a non-empty string, so it can never equal the empty outcome
            // that a case expecting failure uses.
            if (! result.has_value())
                return "no result delivered";

            // A null image maps to empty text, the same outcome as a failed text request, so one
            // expected value {} stands for failure in both kinds.
            return result->isValid() ? "picture " + juce::String (result->getWidth()) + "x" + juce::String (result->getHeight())
                                     : juce::String();
        }

        juce::Thread& thread() const
        {
            // The cast gives both branches of the conditional the type juce::Thread&. It
            // dereferences the fetcher, so it must not be called after destroyFetcher.
            return text != nullptr ? static_cast<juce::Thread&> (*text->fetcher) : *picture->fetcher;
        }

        bool hasDelivered() const
        {
            // The result lives in the TextFetch or PictureFetch rather than in its fetcher, so
            // this can still be read after destroyFetcher.
            return text != nullptr ? text->result.has_value() : picture->result.has_value();
        }

        // Resetting the pointer runs the fetcher's destructor on the calling thread;
        // ACancelEndsPromptlyAndPostsNothing times this call.
        void destroyFetcher()
        {
            if (text != nullptr)
                text->fetcher.reset();
            else
                picture->fetcher.reset();
        }

        std::unique_ptr<TextFetch> text;
        std::unique_ptr<PictureFetch> picture;
    };

    juce::String outcomeOf (Kind kind, const juce::String& address)
    {
        // The temporary Fetch, and with it the fetcher, is destroyed as soon as the outcome is
        // read.
        return Fetch (kind, address).waitForOutcome();
    }

    juce::MemoryBlock bytesOf (const juce::String& text)
    {
        // The UTF-8 bytes without a terminating null.
        return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
    }

    juce::String ofLength (int numBytes)
    {
        // ofLength (3) is "xxx"; it builds bodies exactly at the cap and one byte over it.
        return juce::String::repeatedString ("x", numBytes);
    }

    // The server's record of the one request it got on a path, once the
    // client has closed every connection.
    Server::Request onlyRequestTo (const Server& server, const juce::String& path)
    {
        // Waiting for zero open connections makes the record final, including wholeBodySent and
        // the byte counts. EXPECT is used instead of ASSERT so that a record is still returned
        // after a timeout.
        EXPECT_TRUE (runMessageLoopUntil ([&] { return server.openConnections() == 0; }, 10000))
            << "the client closed the connection";
        const auto requests = server.requestsTo (path);
        EXPECT_EQ (requests.size(), 1u);
        // If the count is wrong the test has already failed; the latest record, or an empty one,
        // still lets the caller read fields.
        return requests.empty() ? Server::Request {} : requests.back();
    }
}

// The cap applies to the decoded size: a small compressed stream that expands past
// maxWebReplyBytes must fail, and the client must hang up long before the server has sent all of
// it.
TEST (WebTransfer, AGzipTransferEncodingIsCappedAsDecodedNotAsSent)
{
    Server server;
    const auto picture = PictureTestData::png (pictureSide, pictureSide);

    // Deflate shrinks zeros at most about 1032 to 1: 1 GiB of zeros is about
    // 1 MB on the wire.
    const juce::int64 bombWireBytes = oneGiB / 1032;

    struct Case { const char* name; Kind kind; Server::Reply reply; juce::String expected; };
    const Case cases[] = {
        { "text",                                 Kind::text,    Server::gzipped (bytesOf ("{\"a\":1}"), "application/json"), "{\"a\":1}" },
        { "text of exactly 1 MiB decoded",        Kind::text,    Server::gzipped (bytesOf (ofLength (maxWebReplyBytes)), "application/json"), ofLength (maxWebReplyBytes) },
        { "text one byte above 1 MiB decoded",    Kind::text,    Server::gzipped (bytesOf (ofLength (maxWebReplyBytes + 1)), "application/json"), {} },
        { "text followed by 1 GiB of zeros",      Kind::text,    Server::gzipped (bytesOf ("{\"a\":1}"), "application/json", oneGiB), {} },
        { "a picture",                            Kind::picture, Server::gzipped (picture, "image/png"),                   deliveredPicture },
        { "a picture followed by 1 GiB of zeros", Kind::picture, Server::gzipped (picture, "image/png", oneGiB),           {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case makes exactly one request, so the count gives /gzip/0, /gzip/1 and so on, and
        // onlyRequestTo sees only this case's request.
        const auto path = "/gzip/" + juce::String (server.requests().size());
        server.setReply (path, c.reply);

        EXPECT_EQ (outcomeOf (c.kind, server.addressOf (path)), c.expected);
        const auto request = onlyRequestTo (server, path);

        // Only the zero-padded cases check the wire. 1073741824 / 1032 is about 1040447 bytes, so
        // the client must stop before about 260111 bytes have been sent.
        if (c.reply.zeroBytes > 0)
        {
            EXPECT_FALSE (request.wholeBodySent);
            EXPECT_LT (request.bodyBytesSent, bombWireBytes / 4) << "the client closed long before the end";
        }
    }
}

TEST (WebTransfer, OnlyHttpAndHttpsAreReachedAlsoThroughRedirects)
{
    Server server;
    Server otherProtocolListener;
    const auto picture = PictureTestData::png (pictureSide, pictureSide);
    // The ftp address uses the second listener's port (the text after the last colon of its base
    // address), so any attempt to connect there shows up in acceptedConnections.
    const auto ftpAddress = "ftp://127.0.0.1:" + otherProtocolListener.baseAddress().fromLastOccurrenceOf (":", false, false) + "/file";

    // Local files that would be delivered if a file:// address were followed.
    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto localText = folder.getChildFile ("local.json");
    const auto localPicture = folder.getChildFile ("local.png");
    ASSERT_TRUE (localText.replaceWithText ("{\"local\":1}"));
    ASSERT_TRUE (localPicture.replaceWithData (picture.getData(), picture.getSize()));
    const auto localTextAddress = juce::URL (localText).toString (false);
    const auto localPictureAddress = juce::URL (localPicture).toString (false);
    ASSERT_TRUE (localTextAddress.startsWith ("file://"));

    server.setReply ("/text", Server::json ("delivered"));
    server.setReply ("/picture", Server::bytes (picture, "image/png"));
    server.setReply ("/to-ftp", Server::redirect (302, ftpAddress));
    server.setReply ("/to-local-text", Server::redirect (302, localTextAddress));
    server.setReply ("/to-local-picture", Server::redirect (302, localPictureAddress));
    // The two http redirects are the control cases: they show that redirects are followed at all.
    server.setReply ("/to-text", Server::redirect (302, server.addressOf ("/text")));
    server.setReply ("/to-picture", Server::redirect (302, server.addressOf ("/picture")));

    struct Case { const char* name; Kind kind; juce::String address; juce::String expected; };
    const Case cases[] = {
        { "text, redirected to ftp://",         Kind::text,    server.addressOf ("/to-ftp"),           {} },
        { "picture, redirected to ftp://",      Kind::picture, server.addressOf ("/to-ftp"),           {} },
        { "text, at ftp://",                    Kind::text,    ftpAddress,                             {} },
        { "picture, at ftp://",                 Kind::picture, ftpAddress,                             {} },
        { "text, redirected to file://",        Kind::text,    server.addressOf ("/to-local-text"),    {} },
        { "picture, redirected to file://",     Kind::picture, server.addressOf ("/to-local-picture"), {} },
        { "text, at file://",                   Kind::text,    localTextAddress,                       {} },
        { "picture, at file://",                Kind::picture, localPictureAddress,                    {} },
        { "text, redirected to http://",        Kind::text,    server.addressOf ("/to-text"),          "delivered" },
        { "picture, redirected to http://",     Kind::picture, server.addressOf ("/to-picture"),       deliveredPicture },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (outcomeOf (c.kind, c.address), c.expected);
    }

    EXPECT_EQ (otherProtocolListener.acceptedConnections(), 0) << "nothing connected to the ftp address";
}

// The chain runs /hops/6 to /hops/5 and so on down to /hops/0. From 5 it takes five redirects to
// arrive; from 6 the fetch follows five, reaches /hops/1 a second time and stops there.
TEST (WebTransfer, FollowsAtMostFiveRedirects)
{
    Server server;
    server.setReply ("/hops/0", Server::json ("arrived"));

    for (int hop = 1; hop <= 6; ++hop)
        server.setReply ("/hops/" + juce::String (hop), Server::redirect (302, server.addressOf ("/hops/" + juce::String (hop - 1))));

    EXPECT_EQ (outcomeOf (Kind::text, server.addressOf ("/hops/5")), juce::String ("arrived"));
    EXPECT_EQ (server.requestsTo ("/hops/0").size(), 1u);

    EXPECT_EQ (outcomeOf (Kind::text, server.addressOf ("/hops/6")), juce::String());
    EXPECT_EQ (server.requestsTo ("/hops/1").size(), 2u) << "five redirects were followed";
    EXPECT_EQ (server.requestsTo ("/hops/0").size(), 1u) << "the sixth was not";
}

// The POST body goes only to /form; the follow-up to /landing must be a bodiless GET without the
// form's content-length or content-type.
TEST (WebTransfer, APostAnsweredWith301To303GoesOnAsAPlainGet)
{
    for (const int status : { 301, 302, 303 })
    {
        SCOPED_TRACE (status);
        // A fresh server each round, so onlyRequestTo counts only this round's requests.
        Server server;
        server.setReply ("/form", Server::redirect (status, server.addressOf ("/landing")));
        server.setReply ("/landing", Server::json ("landed"));

        TextFetch fetch (server.addressOf ("/form"), { { "first", "1" }, { "second", "b & c" } }, HiddenTexts::postMethod());
        EXPECT_EQ (fetch.waitForText(), juce::String ("landed"));

        const auto form = onlyRequestTo (server, "/form");
        EXPECT_EQ (form.method, juce::String ("POST"));
        // Spaces become %20 and & becomes %26. The encoded form is 26 bytes: 7 for "first=1", 1
        // for "&", 7 for "second=", then 11 for "b%20%26%20c".
        EXPECT_EQ (form.body, juce::String ("first=1&second=b%20%26%20c"));
        EXPECT_EQ (form.headers["content-length"], juce::String ("26"));

        const auto landing = onlyRequestTo (server, "/landing");
        EXPECT_EQ (landing.method, juce::String ("GET"));
        EXPECT_FALSE (landing.headers.containsKey ("content-length"));
        EXPECT_FALSE (landing.headers.containsKey ("content-type"));
        EXPECT_EQ (landing.body, juce::String());
    }
}

TEST (WebTransfer, ACancelEndsPromptlyAndPostsNothing)
{
    const auto picture = PictureTestData::png (pictureSide, pictureSide);

    struct Case { const char* name; Kind kind; Server::Reply reply; };
    const Case cases[] = {
        { "text, a server that never answers",    Kind::text,    Server::behaving (Server::Behaviour::neverAnswer) },
        { "picture, a server that never answers", Kind::picture, Server::behaving (Server::Behaviour::neverAnswer) },
        { "text, a trickled body",                Kind::text,    Server::behaving (Server::Behaviour::trickle) },
        { "picture, a trickled body",             Kind::picture, Server::behaving (Server::Behaviour::trickle) },
        { "text, a gzip body that stalls",        Kind::text,    Server::gzipped ({}, "application/json", 512 * 1024,
                                                                                  Server::Behaviour::gzipChunkedThenStall) },
        { "picture, a gzip body that stalls",     Kind::picture, Server::gzipped (picture, "image/png", 4 * 1024 * 1024,
                                                                                  Server::Behaviour::gzipChunkedThenStall) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Server server;
        server.setReply ("/slow", c.reply);
        // The baseline is taken after the server has started, so its thread is counted and only
        // the fetcher's own thread has to go.
        const WebTest::ThreadCensus threads; // the server's own thread included

        Fetch fetch (c.kind, server.addressOf ("/slow"));
        // For the gzip stall cases (zeroBytes above 0), the wait also needs some body to have been
        // sent, so that the cancel lands while the body is being read rather than before
        // connecting.
        ASSERT_TRUE (runMessageLoopUntil ([&]
        {
            const auto received = server.requests();
            return received.size() == 1 && (c.reply.zeroBytes == 0 || received[0].bodyBytesSent > 0);
        }, 10000));
        // Still running proves that the fetch had not ended on its own before the cancel.
        ASSERT_TRUE (fetch.thread().isThreadRunning());

        // The destructor signals, cancels and then waits without a limit.
        EXPECT_LT (WebTest::millisecondsFor ([&] { fetch.destroyFetcher(); }), 500u) << "the cancel ends the wait";
        // Runs queued messages, so anything the fetcher posted before or during its destruction
        // would have arrived before hasDelivered is checked.
        EXPECT_TRUE (WebTest::drainPostedWork());
        EXPECT_FALSE (fetch.hasDelivered()) << "a fetcher asked to exit posts nothing";
        EXPECT_TRUE (runMessageLoopUntil ([&] { return server.openConnections() == 0; }, 5000))
            << "the connection was closed";
        EXPECT_TRUE (threads.waitUntilNoExtraThreads()) << threads.extraThreads() << " threads left running";
    }
}

// One server and one path, with the reply replaced per case. A server that closes mid-body must
// give the failure outcome, not partial data.
TEST (WebTransfer, ABodyCutShortIsAFailure)
{
    Server server;
    const auto picture = PictureTestData::png (pictureSide, pictureSide);

    struct Case { const char* name; Kind kind; Server::Reply reply; Server::Behaviour behaviour; juce::String expected; };
    const Case cases[] = {
        { "text, whole",            Kind::text,    Server::json ("{\"a\":1}"),             Server::Behaviour::answer,       "{\"a\":1}" },
        { "text, cut short",        Kind::text,    Server::json ("{\"a\":1}"),             Server::Behaviour::closeMidBody, {} },
        { "picture, whole",         Kind::picture, Server::bytes (picture, "image/png"),   Server::Behaviour::answer,       deliveredPicture },
        { "picture, cut short",     Kind::picture, Server::bytes (picture, "image/png"),   Server::Behaviour::closeMidBody, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto reply = c.reply;
        reply.behaviour = c.behaviour;
        server.setReply ("/body", reply);
        EXPECT_EQ (outcomeOf (c.kind, server.addressOf ("/body")), c.expected);
    }
}

// Headers, trailers and chunk framing count as much as the body: a reply
// that never stops sending them fails once they pass the body's cap and the
// allowance for headers, and no more than a few buffers more come in.
TEST (WebTransfer, EveryByteReceivedCountsAgainstTheLimit)
{
    // What the kernel's socket buffers and libcurl's reads (up to 100 of
    // 16 KiB in one step) may take in beyond the limit before the stop; some
    // 100 KiB here.
    constexpr juce::int64 inFlightSlack = 2 * 1024 * 1024;
    // The body is tiny; only the endless framing or headers can push the byte count up.
    const auto json = bytesOf ("{\"a\":1}");

    // libcurl itself refuses more than 300 KiB of headers before the body,
    // so endless header lines end before the limit is reached.
    struct Case { const char* name; Kind kind; Server::Behaviour behaviour; juce::int64 cap; bool sendsPastTheLimit; };
    // sendsPastTheLimit is false only for endless headers, since libcurl stops those first, as the
    // comment above says.
    const Case cases[] = {
        { "text, endless header lines",          Kind::text,    Server::Behaviour::endlessHeaders,        maxWebReplyBytes,                   false },
        { "text, endless trailer lines",         Kind::text,    Server::Behaviour::endlessTrailers,       maxWebReplyBytes,                   true },
        { "text, an endless chunk extension",    Kind::text,    Server::Behaviour::endlessChunkExtension, maxWebReplyBytes,                   true },
        { "picture, endless header lines",       Kind::picture, Server::Behaviour::endlessHeaders,        AsyncImageFetcher::maxPictureBytes, false },
        { "picture, endless trailer lines",      Kind::picture, Server::Behaviour::endlessTrailers,       AsyncImageFetcher::maxPictureBytes, true },
        { "picture, an endless chunk extension", Kind::picture, Server::Behaviour::endlessChunkExtension, AsyncImageFetcher::maxPictureBytes, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Server server;
        auto reply = Server::bytes (json, "application/json");
        reply.behaviour = c.behaviour;
        server.setReply ("/endless", reply);

        EXPECT_EQ (outcomeOf (c.kind, server.addressOf ("/endless")), juce::String());
        const auto request = onlyRequestTo (server, "/endless");
        // The most bytes the client may take before it must stop: the body cap plus
        // CurlTransfer::headerAllowanceBytes.
        const auto limit = c.cap + (juce::int64) CurlTransfer::headerAllowanceBytes;
        // For header lines the server's count stays at or below the limit; for trailers and chunk
        // extensions it goes past it.
        EXPECT_EQ (request.bytesSent > limit, c.sendsPastTheLimit);
        // Past the limit, only the 2 MiB slack for buffered data is tolerated.
        EXPECT_LT (request.bytesSent, limit + inFlightSlack) << "the client closed soon after the limit";
    }
}

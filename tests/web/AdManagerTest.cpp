/*
 * Drives AdManager against a LoopbackHttpServer and checks what it sends and what it keeps from a
 * reply. Each test builds a manager with makeManager, which resets loadedCalls and counts
 * onAdLoaded calls, then starts fetchAdvertisement or registerAdView and runs the message loop
 * until the result has been handled. The server records every request, so tests assert on method,
 * path, query and body, and on paths that were never reached. The cases cover missing client
 * values, non-web or oversized addresses, over-long texts and ids, object or array values, and
 * replies whose shape exceeds the parser limits; a rejected reply keeps nothing and never calls
 * onAdLoaded.
 */
#include "web/AdManager.h"
#include "web/JsonPreScan.h"
#include "web/WebRequest.h"
#include "web/LoopbackHttpServer.h"
#include "web/PictureTestData.h"
#include "web/WebTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
    using Server = LoopbackHttpServer;

    // Stored as the client value in SetUp, and expected verbatim at the end of request and
    // registration bodies.
    const juce::String clientValue { "client-7f3a" };

    // A manager pointed at a loopback server, with a client value stored in
    // the settings file of the private HOME.
    class AdManagerTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // Each test starts with the client value present. Tests that need it absent clear it
            // themselves, and TearDown clears it again so it does not carry over into other tests.
            WebTest::storeClientValue (clientValue);
            // Any manager that fetches a picture gets a 48 by 32 PNG from this path, unless a test
            // replaces the reply.
            server.setReply ("/pictures/ad.png", Server::bytes (PictureTestData::png (48, 32), "image/png"));
        }

        void TearDown() override
        {
            // The manager is destroyed before the stored client value is cleared.
            manager.reset();
            WebTest::storeClientValue ({});
        }

        AdManager& makeManager (AdService service)
        {
            // The callback captures the fixture, not the manager. Resetting loadedCalls here lets
            // each loop iteration count only the loads of the manager it just made.
            manager = std::make_unique<AdManager> (std::move (service));
            loadedCalls = 0;
            manager->onAdLoaded = [this] { ++loadedCalls; };
            return *manager;
        }

        AdManager& makeManager()
        {
            // Only the base address is changed, so the fixed request value and the other service
            // fields stay as AdService sets them.
            return makeManager (AdService().withBaseAddress (server.baseAddress()));
        }

        void replyWith (const juce::String& json)
        {
            server.setReply (adPath, Server::json (json));
        }

        bool waitUntilLoaded()
        {
            // Used only where a load is expected. Rejected replies never call onAdLoaded, so those
            // cases use waitUntilReplyHandled instead.
            return runMessageLoopUntil ([this] { return loadedCalls > 0; }, 10000);
        }

        // The reply has been handled once the request's thread has ended and
        // the two hand-overs it posted have run.
        bool waitUntilReplyHandled()
        {
            // adFetchThread is checked for null first because it exists only once a request has
            // started. drainPostedWork then runs the queued hand-overs, so the assertions see the
            // manager after the reply was applied or dropped.
            return runMessageLoopUntil ([this] { return manager->adFetchThread != nullptr
                                                     && ! manager->adFetchThread->isThreadRunning(); }, 10000)
                && WebTest::drainPostedWork();
        }

        juce::String pictureAddress() const { return server.addressOf ("/pictures/ad.png"); }

        // Both paths come from HiddenTexts, so the tests follow whatever addresses it holds
        // without writing them out.
        const juce::String adPath = WebTest::pathOf (HiddenTexts::adRequestAddress());
        const juce::String viewPath = WebTest::pathOf (HiddenTexts::adViewAddress());

        Server server;
        std::unique_ptr<AdManager> manager;
        int loadedCalls = 0;
    };
}

TEST_F (AdManagerTest, TheRequestCarriesTheFixedValueThenTheClientValue)
{
    // Carries every key the manager reads, plus an unknown key holding an array, which must be
    // ignored.
    replyWith ("{\"ad_public_id\":\"ad-91\",\"ad_copy\":\"Try Kelto Drums\",\"ad_copy_highlighted\":\"Kelto Drums\","
               "\"image_url\":\"" + pictureAddress() + "\",\"link_url\":\"https://example.com/drums\","
               "\"link_button_text\":\"Learn more\",\"unused\":[1,2]}");
    makeManager().fetchAdvertisement();
    ASSERT_TRUE (waitUntilLoaded());

    const auto requests = server.requests();
    // The picture request comes second because its address is known only from the advertisement
    // reply.
    ASSERT_EQ (requests.size(), 2u) << "the advertisement request, then the picture";

    const auto& ad = requests[0];
    const auto fields = HiddenTexts::adRequestParameter() + "=" + HiddenTexts::adRequestValue()
                      + "&" + HiddenTexts::adClientParameter() + "=" + clientValue;
    // The request method decides where the fields go. With POST they are in the body and the query
    // stays empty; otherwise it is the reverse.
    const bool post = WebTest::wireMethodFor (HiddenTexts::adRequestMethod()) == "POST";
    EXPECT_EQ (ad.method, WebTest::wireMethodFor (HiddenTexts::adRequestMethod()));
    EXPECT_EQ (ad.path, adPath);
    EXPECT_EQ (post ? ad.body : ad.query, fields);
    EXPECT_EQ (post ? ad.query : ad.body, juce::String());

    const auto& picture = requests[1];
    EXPECT_EQ (picture.method, juce::String ("GET"));
    EXPECT_EQ (picture.path, juce::String ("/pictures/ad.png"));
    // Adding the two checks both at once: the picture request carries neither a query nor a body.
    EXPECT_EQ (picture.query + picture.body, juce::String()) << "nothing of the client goes to the picture host";

    EXPECT_EQ (manager->adPublicId, juce::String ("ad-91"));
    EXPECT_EQ (manager->adCopy, juce::String ("Try Kelto Drums"));
    EXPECT_EQ (manager->adCopyHighlighted, juce::String ("Kelto Drums"));
    EXPECT_EQ (manager->imageUrl, pictureAddress());
    EXPECT_EQ (manager->linkUrl, juce::String ("https://example.com/drums"));
    EXPECT_EQ (manager->linkButtonText, juce::String ("Learn more"));
    // ASSERT stops the test here if the picture was not decoded, before its width is compared.
    ASSERT_TRUE (manager->adImage.isValid());
    EXPECT_EQ (manager->adImage.getWidth(), 48);
    EXPECT_EQ (loadedCalls, 1);
}

TEST_F (AdManagerTest, TheViewRegistrationPostsTheIdThenTheClientValue)
{
    // A numeric id, to check that it is stored as the text 42 and sent back that way.
    replyWith ("{\"ad_public_id\":42,\"ad_copy\":\"Forty-two\"}");
    makeManager().fetchAdvertisement();
    ASSERT_TRUE (waitUntilLoaded());
    EXPECT_EQ (manager->adPublicId, juce::String ("42")) << "a number id is kept as its text";

    manager->registerAdView();
    ASSERT_TRUE (runMessageLoopUntil ([this] { return server.requestsTo (viewPath).size() == 1; }, 10000));

    const auto view = server.requestsTo (viewPath)[0];
    EXPECT_EQ (view.method, juce::String ("POST"));
    EXPECT_EQ (view.query, juce::String());
    // The view parameter with the id comes first, then the client parameter. The registration is a
    // form-encoded POST with an empty query.
    EXPECT_EQ (view.body, HiddenTexts::adViewParameter() + "=42&" + HiddenTexts::adClientParameter() + "=" + clientValue);
    EXPECT_EQ (view.headers["content-type"], juce::String ("application/x-www-form-urlencoded"));
}

TEST_F (AdManagerTest, NothingIsSentWithoutAClientValueAnIdOrTheFixedValue)
{
    // With the client value cleared, no thread is created. That is why the check right after the
    // call needs no waiting.
    WebTest::storeClientValue ({});
    makeManager().fetchAdvertisement();
    EXPECT_EQ (manager->adFetchThread, nullptr) << "no client value: no request";
    // The id is set by hand so that the client value is the only thing missing.
    manager->adPublicId = "ad-91";
    manager->registerAdView();
    EXPECT_EQ (manager->viewRegistrationThread, nullptr) << "no client value: no registration";

    WebTest::storeClientValue (clientValue);
    auto withoutFixedValue = AdService().withBaseAddress (server.baseAddress());
    // Clearing requestValue on a copy of the service keeps the base address and client value in
    // place, so the fixed value alone is missing.
    withoutFixedValue.requestValue = {};
    makeManager (withoutFixedValue).fetchAdvertisement();
    EXPECT_EQ (manager->adFetchThread, nullptr) << "no fixed request value: no request";

    // A fresh manager has no adPublicId, so a registration has no id to send.
    makeManager().registerAdView();
    EXPECT_EQ (manager->viewRegistrationThread, nullptr) << "no advertisement id: no registration";

    // An advertisement without an id is shown, but its dismissal sends nothing.
    replyWith ("{\"ad_copy\":\"No id here\"}");
    // A reply without an id still loads and shows the advertisement.
    manager->fetchAdvertisement();
    ASSERT_TRUE (waitUntilLoaded());
    manager->registerAdView();
    EXPECT_EQ (manager->viewRegistrationThread, nullptr);

    // The client value is read anew for the registration.
    replyWith ("{\"ad_public_id\":\"ad-5\"}");
    makeManager().fetchAdvertisement();
    ASSERT_TRUE (waitUntilLoaded());
    // Cleared after the load but before registerAdView, so this shows the registration reads the
    // stored value when it is called.
    WebTest::storeClientValue ({});
    manager->registerAdView();
    EXPECT_EQ (manager->viewRegistrationThread, nullptr);

    EXPECT_TRUE (server.requestsTo (viewPath).empty());
    // Only the fetch of the reply without an id and the fetch of ad-5 reached the server. None of
    // the registrations did.
    EXPECT_EQ (server.requestsTo (adPath).size(), 2u) << "only the two requests that had everything they need";
}

TEST_F (AdManagerTest, AReplyWithoutTheKeysStillCompletesWithoutAPicture)
{
    // A valid JSON object with none of the expected keys still counts as a loaded advertisement.
    replyWith ("{\"something_else\":\"value\"}");
    makeManager().fetchAdvertisement();
    ASSERT_TRUE (waitUntilLoaded());

    for (const auto* field : { &manager->adPublicId, &manager->adCopy, &manager->adCopyHighlighted,
                               &manager->imageUrl, &manager->linkUrl, &manager->linkButtonText })
        EXPECT_TRUE (field->isEmpty());

    EXPECT_FALSE (manager->adImage.isValid());
    // Only the advertisement request reached the server. With no image_url no picture request is
    // made, yet onAdLoaded still ran.
    EXPECT_EQ (server.requests().size(), 1u) << "an empty picture address fails without reaching any server";
}

TEST_F (AdManagerTest, AddressesThatAreNotHttpOrHttpsCountAsAbsent)
{
    // None of these counts as a web address: other schemes, a bare path, an http scheme with no
    // host, and https without slashes.
    const juce::String notWebAddresses[] = {
        "file:///etc/passwd",
        "/usr/bin/xterm",
        "javascript:alert(1)",
        "ftp://example.com/picture.png",
        "smb://server/share",
        "http://",
        "https:example.com",
    };

    for (const auto& address : notWebAddresses)
    {
        SCOPED_TRACE (address);
        // JSON::toString quotes and escapes each address, so the reply stays valid JSON.
        replyWith ("{\"ad_public_id\":\"ad-1\",\"image_url\":" + juce::JSON::toString (address)
                   + ",\"link_url\":" + juce::JSON::toString (address) + ",\"link_button_text\":\"Open\"}");
        makeManager().fetchAdvertisement();
        ASSERT_TRUE (waitUntilLoaded());
        // Both addresses are dropped while the button text is kept, so a refused address does not
        // fail the whole reply.
        EXPECT_EQ (manager->imageUrl, juce::String());
        EXPECT_EQ (manager->linkUrl, juce::String());
        EXPECT_EQ (manager->linkButtonText, juce::String ("Open"));
    }

    // One request per iteration, the advertisement itself: seven addresses give seven requests and
    // no picture fetch.
    EXPECT_EQ (server.requests().size(), std::size (notWebAddresses)) << "no picture was fetched from any of them";
    // The scheme check ignores case and accepts an IP host with a port.
    EXPECT_TRUE (AdManager::isWebAddress ("HTTPS://Example.com/a"));
    EXPECT_TRUE (AdManager::isWebAddress ("http://127.0.0.1:8080/"));
}

TEST_F (AdManagerTest, OneRequestAtATime)
{
    // The server never answers, so the first request stays under way for the rest of the test.
    server.setReply (adPath, Server::behaving (Server::Behaviour::neverAnswer));
    makeManager().fetchAdvertisement();
    auto* first = manager->adFetchThread.get();
    ASSERT_TRUE (runMessageLoopUntil ([this] { return server.requests().size() == 1; }, 10000));

    // A second fetch while one is under way is ignored. The thread object stays the same, and the
    // server still saw a single request.
    manager->fetchAdvertisement();
    EXPECT_EQ (manager->adFetchThread.get(), first);
    EXPECT_EQ (server.requests().size(), 1u);
}

TEST_F (AdManagerTest, DestroyingTheManagerWhileThePictureDownloadsDeliversNothing)
{
    const WebTest::ThreadCensus threads;
    // Trickle keeps the picture download going, so the reset below happens in the middle of it.
    server.setReply ("/pictures/ad.png", Server::behaving (Server::Behaviour::trickle));
    replyWith ("{\"ad_public_id\":\"ad-3\",\"image_url\":\"" + pictureAddress() + "\"}");
    makeManager().fetchAdvertisement();
    ASSERT_TRUE (runMessageLoopUntil ([this] { return server.requestsTo ("/pictures/ad.png").size() == 1; }, 10000));

    // After destruction the posted work is drained. No onAdLoaded may arrive, the connection must
    // close, and no extra thread may remain.
    manager.reset();
    EXPECT_TRUE (WebTest::drainPostedWork());
    EXPECT_EQ (loadedCalls, 0);
    EXPECT_TRUE (runMessageLoopUntil ([this] { return server.openConnections() == 0; }, 5000));
    EXPECT_TRUE (threads.waitUntilNoExtraThreads()) << threads.extraThreads() << " threads left running";
}

TEST_F (AdManagerTest, APanelTextLongerThan1000CharactersFailsTheReply)
{
    struct Case { const char* key; juce::String text; bool loads; };
    // Each key has a case at 1000 characters and one just past it. The CharPointer_UTF8 pair is
    // sized in characters, and 1000 of them still load.
    const Case cases[] = {
        { "ad_copy",             juce::String::repeatedString ("x", 1000),                 true },
        { "ad_copy",             juce::String::repeatedString ("x", 1001),                 false },
        { "ad_copy",             juce::String::repeatedString (juce::CharPointer_UTF8 ("\xc3\xa9"), 1000), true },
        { "ad_copy",             juce::String::repeatedString (juce::CharPointer_UTF8 ("\xc3\xa9"), 1001), false },
        { "ad_copy_highlighted", juce::String::repeatedString ("x", 1000),                 true },
        { "ad_copy_highlighted", juce::String::repeatedString ("x", 1001),                 false },
        { "link_button_text",    juce::String::repeatedString ("x", 1000),                 true },
        { "link_button_text",    juce::String::repeatedString ("x", 1001),                 false },
    };
    size_t loadingCases = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.key) + " of " + juce::String (c.text.length()) + " characters");
        replyWith ("{\"ad_public_id\":\"ad-1\",\"image_url\":\"" + pictureAddress() + "\","
                   "\"link_url\":\"https://example.com\",\"" + c.key + "\":" + juce::JSON::toString (c.text) + "}");
        makeManager().fetchAdvertisement();

        if (c.loads)
        {
            // Counted because every accepted reply also requests its picture.
            ++loadingCases;
            ASSERT_TRUE (waitUntilLoaded());
            EXPECT_EQ (manager->adPublicId, juce::String ("ad-1"));
            continue;
        }

        // A rejected reply never calls onAdLoaded, so the wait is for the fetch thread to end and
        // its posted work to run.
        ASSERT_TRUE (waitUntilReplyHandled());
        EXPECT_EQ (loadedCalls, 0);
        EXPECT_TRUE (manager->imageFetchThread == nullptr) << "no picture is requested";
        // One over-long field discards the whole reply, including its valid fields such as the id.
        EXPECT_TRUE ((manager->adPublicId + manager->adCopy + manager->adCopyHighlighted + manager->linkButtonText).isEmpty())
            << "nothing of the reply is kept";
    }

    // One picture request per accepted reply, so four here.
    EXPECT_EQ (server.requestsTo ("/pictures/ad.png").size(), loadingCases);
}

TEST_F (AdManagerTest, ObjectAndArrayValuesReadAsEmptyTextAndNeverReachTheRegistration)
{
    const char* keys[] = { "ad_public_id", "ad_copy", "ad_copy_highlighted", "image_url", "link_url", "link_button_text" };
    // Maps a key to the manager field it fills. Any other key falls through to linkButtonText.
    const auto field = [this] (const juce::String& key) -> const juce::String&
    {
        if (key == "ad_public_id")        return manager->adPublicId;
        if (key == "ad_copy")             return manager->adCopy;
        if (key == "ad_copy_highlighted") return manager->adCopyHighlighted;
        if (key == "image_url")           return manager->imageUrl;
        if (key == "link_url")            return manager->linkUrl;
        return manager->linkButtonText;
    };
    size_t registrations = 0;

    for (const auto* key : keys)
    {
        for (const auto* value : { "{\"x\": 1}", "[1, {\"y\": 2}]", "{}", "[]" })
        {
            SCOPED_TRACE (juce::String (key) + ": " + value);
            // When the key under test is the id itself, no separate id is added, so that reply has
            // no usable id.
            const auto id = juce::String (key) == "ad_public_id" ? juce::String() : juce::String ("\"ad_public_id\":\"ad-1\",");
            replyWith ("{" + id + "\"" + key + "\":" + value + "}");
            makeManager().fetchAdvertisement();
            // An object or array value does not fail the reply; the field simply reads as empty.
            ASSERT_TRUE (waitUntilLoaded()) << "the advertisement still shows";
            EXPECT_EQ (field (key), juce::String());

            manager->registerAdView();

            // Without an id, registerAdView creates no thread. Otherwise each registration is
            // counted and awaited before the next reply.
            if (id.isEmpty())
            {
                EXPECT_EQ (manager->viewRegistrationThread, nullptr) << "no id: no registration";
                continue;
            }

            ++registrations;
            // After the fifth accepted registration, for example, the server must have seen
            // exactly five view requests.
            ASSERT_TRUE (runMessageLoopUntil ([&] { return server.requestsTo (viewPath).size() == registrations; }, 10000));
        }
    }

    // All 20 registrations (five keys with an id, four values each) carry the id ad-1, never text
    // taken from an object or array.
    for (const auto& view : server.requestsTo (viewPath))
        EXPECT_EQ (view.body, HiddenTexts::adViewParameter() + "=ad-1&" + HiddenTexts::adClientParameter() + "=" + clientValue);
}

TEST_F (AdManagerTest, PlainValuesKeepTheirText)
{
    struct Case { const char* json; const char* text; };
    const Case cases[] = {
        { "\"Try it\"", "Try it" },
        { "42",         "42" },
        { "-7.5",       "-7.5" },
        { "true",       "1" },      // juce::var's text of a boolean
        { "false",      "0" },
        { "null",       "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        // The same literal goes into the id and the copy, so both fields are checked against one
        // expected text.
        replyWith (juce::String ("{\"ad_public_id\":") + c.json + ",\"ad_copy\":" + c.json + "}");
        makeManager().fetchAdvertisement();
        ASSERT_TRUE (waitUntilLoaded());
        EXPECT_EQ (manager->adPublicId, juce::String (c.text));
        EXPECT_EQ (manager->adCopy, juce::String (c.text));
    }
}

namespace
{
    // Pads with "a" up to the total length given. A length at or below the start's length returns
    // the start unchanged, because jmax keeps the pad count at zero.
    juce::String addressOfLength (const juce::String& start, int length)
    {
        return start + juce::String::repeatedString ("a", juce::jmax (0, length - start.length()));
    }
}

TEST_F (AdManagerTest, AddressesThatAreTooLongOrHoldControlCharactersOrSpacesCountAsAbsent)
{
    // Each query is put in both addresses, padded to the length given.
    struct Case { const char* name; juce::String query; int length; bool kept; };
    // A length of 0 means no padding. 8192 characters are kept and 8193 refused; every other case
    // holds one disallowed character in the query.
    const Case cases[] = {
        { "8,192 characters",    "",                                          8192, true },
        { "8,193 characters",    "",                                          8193, false },
        { "a newline",           "a\nb",                                     0,    false },
        { "a tab",               "a\tb",                                     0,    false },
        { "DEL",                 "a\x7f" "b",                                0,    false },
        { "a C0 control",        "a\x01" "b",                                0,    false },
        { "a C1 control",        "a" + juce::String::charToString (0x85),    0,    false },
        { "a space",             "a b",                                       0,    false },
        { "a trailing space",    "a ",                                        0,    false },
    };
    size_t pictures = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The picture address and the link get the same query and length, so both are kept or
        // refused together.
        const auto address = addressOfLength (pictureAddress() + "?" + c.query, c.length);
        const auto link = addressOfLength ("https://example.com/?" + c.query, c.length);
        replyWith ("{\"ad_public_id\":\"ad-1\",\"image_url\":" + juce::JSON::toString (address)
                   + ",\"link_url\":" + juce::JSON::toString (link) + ",\"link_button_text\":\"Open\"}");
        makeManager().fetchAdvertisement();
        ASSERT_TRUE (waitUntilLoaded()) << "the advertisement still shows";
        EXPECT_EQ (manager->imageUrl, c.kept ? address : juce::String());
        EXPECT_EQ (manager->linkUrl, c.kept ? link : juce::String());
        // A picture is decoded only for a kept address, and isWebAddress on the link must agree
        // with the manager's verdict.
        EXPECT_EQ (manager->adImage.isValid(), c.kept);
        EXPECT_EQ (manager->linkButtonText, juce::String ("Open"));
        EXPECT_EQ (AdManager::isWebAddress (link), c.kept);
        pictures += c.kept ? 1 : 0;
    }

    // Only the 8,192-character case reaches the picture path, so exactly one picture request.
    EXPECT_EQ (server.requestsTo ("/pictures/ad.png").size(), pictures) << "nothing was fetched from a refused address";
}

// The fetcher parses the picture's address on its own thread; what reaches
// the server is still what juce::URL makes of it.
TEST_F (AdManagerTest, ALongQueryIsFetchedAsJuceParsesIt)
{
    // A percent escape, empty pairs, a plus sign and a key without a value, padded to the longest
    // accepted length of 8192.
    const auto address = addressOfLength (pictureAddress() + "?a=%41&&b=c+d&e&", 8192);
    replyWith ("{\"ad_public_id\":\"ad-1\",\"image_url\":" + juce::JSON::toString (address) + "}");
    makeManager().fetchAdvertisement();
    ASSERT_TRUE (waitUntilLoaded());
    EXPECT_TRUE (manager->adImage.isValid());

    const auto requests = server.requestsTo ("/pictures/ad.png");
    ASSERT_EQ (requests.size(), 1u);
    // The query the server received, with its "?" restored, must equal what juce::URL gives after
    // the picture path when the address is written back with its parameters.
    EXPECT_EQ ("?" + requests[0].query, juce::URL (address).toString (true).fromFirstOccurrenceOf ("/pictures/ad.png", false, false));
}

TEST_F (AdManagerTest, AnIdLongerThan1000CharactersFailsTheReply)
{
    struct Case { juce::String id; bool loads; };
    // 1000 ampersands load and are stored unescaped. 1001 of either character, or a million, fail
    // the reply.
    const Case cases[] = {
        { juce::String::repeatedString ("&", 1000),                                   true },
        { juce::String::repeatedString ("&", 1001),                                   false },
        { juce::String::repeatedString (juce::CharPointer_UTF8 ("\xc3\xa9"), 1001),   false },
        { juce::String::repeatedString ("&", 1000000),                                false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id.length()) + " characters");
        replyWith ("{\"ad_public_id\":" + juce::JSON::toString (c.id) + ",\"ad_copy\":\"Copy\","
                   "\"image_url\":\"" + pictureAddress() + "\"}");
        makeManager().fetchAdvertisement();

        if (c.loads)
        {
            ASSERT_TRUE (waitUntilLoaded());
            EXPECT_EQ (manager->adPublicId, c.id);
            continue;
        }

        // As with over-long texts, a rejected id leaves no thread for the picture and no
        // onAdLoaded call.
        ASSERT_TRUE (waitUntilReplyHandled());
        EXPECT_EQ (loadedCalls, 0);
        EXPECT_TRUE (manager->imageFetchThread == nullptr) << "no picture is requested";
        EXPECT_TRUE ((manager->adPublicId + manager->adCopy).isEmpty()) << "nothing of the reply is kept";
    }
}

// Replies whose shape would cost JUCE's parser seconds are failed replies;
// the same shapes within the limits still show.
TEST_F (AdManagerTest, RepliesTooLargeForTheParserFailAndThoseAtTheLimitsShow)
{
    // Builds count extra members named k0, k1 and so on, each with the value 1.
    const auto withExtraMembers = [] (int count)
    {
        juce::MemoryOutputStream members;

        for (int i = 0; i < count; ++i)
            members << ",\"k" << i << "\":1";

        return members.toString();
    };
    // Builds a list of count empty objects, joined by commas.
    const auto withExtraValues = [] (int count) { return ",\"list\":[" + juce::String::repeatedString ("{},", count - 1) + "{}]"; };
    const juce::String fields = "\"ad_public_id\":\"ad-1\",\"ad_copy\":\"Copy\"";

    struct Case { const char* name; juce::String reply; bool loads; };
    // Together with the two fixed fields, maxMembers - 2 extra members reaches the limit and one
    // more exceeds it: if maxMembers were 100, 98 extra plus 2 fixed make exactly 100. The last
    // case fails with 600 objects of two members each, so members are counted across the whole
    // reply, not per object.
    const Case cases[] = {
        { "members at the limit",     "{" + fields + withExtraMembers (JsonPreScan::maxMembers - 2) + "}",           true },
        { "one member more",          "{" + fields + withExtraMembers (JsonPreScan::maxMembers - 1) + "}",           false },
        { "96,000 keys in 1 MiB",     "{" + fields + withExtraMembers (96000) + "}",                                 false },
        { "values at the limit",      "{" + fields + withExtraValues (JsonPreScan::maxValues / 2 - 2) + "}",         true },
        { "a megabyte of objects",    "{" + fields + withExtraValues (340000) + "}",                                 false },
        { "members spread over objects",
          "{" + fields + ",\"list\":[" + juce::String::repeatedString ("{\"a\":1,\"b\":2},", 600) + "{}]}",          false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Every reply fits under maxWebReplyBytes, so a failure comes from the shape check and not
        // from the size limit.
        ASSERT_LE (c.reply.getNumBytesAsUTF8(), (size_t) maxWebReplyBytes);
        replyWith (c.reply);
        makeManager().fetchAdvertisement();

        if (c.loads)
        {
            ASSERT_TRUE (waitUntilLoaded());
            EXPECT_EQ (manager->adPublicId, juce::String ("ad-1"));
            continue;
        }

        ASSERT_TRUE (waitUntilReplyHandled());
        EXPECT_EQ (loadedCalls, 0);
        // A rejected shape keeps neither the id nor the copy, even though both fields are valid.
        EXPECT_TRUE ((manager->adPublicId + manager->adCopy).isEmpty()) << "nothing of the reply is kept";
    }
}

// Stored, and sent back in the view registration, as the service wrote it, or
// not at all.
TEST_F (AdManagerTest, AnIdNumberIsKeptOnlyWhenJuceKeepsItsValue)
{
    // An empty expected id marks a literal whose value is not kept as written. For those, the id
    // and the copy both read as empty, yet the advertisement still loads.
    struct Case { juce::String literal; const char* id; };
    const Case cases[] = {
        { "42",                              "42" },
        { "-7",                              "-7" },
        { "1.5",                             "1.5" },
        { "9223372036854775807",             "9223372036854775807" },
        { "-9223372036854775807",            "-9223372036854775807" },
        { "-9223372036854775808",            "" },
        { "9223372036854775808",             "" },
        { "99999999999999999999999",         "" },
        { "-9223372036854775809",            "" },
        { "1e999",                           "" },
        { "-1e999",                          "" },
        { "1e4294967297",                    "" },
        { "99999999999999999999.5",          "" },
        { "1" + juce::String::repeatedString ("0", 400) + ".5", "" },
    };
    size_t registrations = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.literal.substring (0, 40));
        replyWith ("{\"ad_public_id\":" + c.literal + ",\"ad_copy\":" + c.literal + ",\"link_button_text\":\"Open\"}");
        makeManager().fetchAdvertisement();
        ASSERT_TRUE (waitUntilLoaded()) << "the advertisement still shows";
        EXPECT_EQ (manager->adPublicId, juce::String (c.id));
        EXPECT_EQ (manager->adCopy, juce::String (c.id));
        EXPECT_EQ (manager->linkButtonText, juce::String ("Open"));

        manager->registerAdView();

        // With an empty id registerAdView creates no thread, so nothing is sent.
        if (juce::String (c.id).isEmpty())
        {
            EXPECT_EQ (manager->viewRegistrationThread, nullptr) << "no id: no registration";
            continue;
        }

        ++registrations;
        ASSERT_TRUE (runMessageLoopUntil ([&] { return server.requestsTo (viewPath).size() == registrations; }, 10000));
        // The body carries the id URL-escaped, exactly as the reply wrote it, for example -7 or
        // 1.5.
        EXPECT_EQ (server.requestsTo (viewPath).back().body,
                   HiddenTexts::adViewParameter() + "=" + juce::URL::addEscapeChars (c.id, true) + "&"
                       + HiddenTexts::adClientParameter() + "=" + clientValue);
    }
}

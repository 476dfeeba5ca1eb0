/*
 * Drives a whole editor against a loopback HTTP server to check the advertisement panel end to
 * end: which replies show it, how its picture, text and buttons are laid out, which replies are
 * refused, what the close and link buttons send, and how closing the editor during a slow request
 * behaves. Before each test the fixture points the editors' ad service at the server and stores a
 * client value. Each test then sets replies, opens an editor and pumps the message loop until the
 * panel, the main page or the handled reply is seen. Teardown destroys the editor before restoring
 * the service and clearing the client value.
 */
#include "editor/EditorTestSupport.h"
#include "editor/RecordingLauncher.h"
#include "editor/ScreenInterface.h"
#include "editor/SplashComponent.h"
#include "editor/SvgButton.h"
#include "web/AdComponent.h"
#include "web/LoopbackHttpServer.h"
#include "web/PictureTestData.h"
#include "web/WebTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
    using Server = LoopbackHttpServer;

    // Stored before every editor opens; the close test expects it verbatim in the view request
    // body, and with no stored value no request is made at all.
    const juce::String clientValue { "client-7f3a" };
    // The served picture is filled with this one colour at 160 by 90, so a render can be checked
    // for it pixel by pixel.
    const juce::Colour pictureColour { 0xFF6A0DAD };
    constexpr int pictureWidth = 160;
    constexpr int pictureHeight = 90;

    // Editors whose panels talk to a loopback server, with a client value
    // stored in the settings file of the private HOME.
    class AdPanelTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // Every editor made after this asks the loopback server; it stays in force until
            // TearDown puts a default service back.
            AdService::setForEditorsForTesting (AdService().withBaseAddress (server.baseAddress()));
            WebTest::storeClientValue (clientValue);
            EditorTest::storeScale (1.0f);
            processor->isSplashActive = false; // past its first second
            // Each test starts with the picture path answering with a real PNG; tests that need a
            // failing or slow picture override this reply.
            server.setReply (picturePath, Server::bytes (PictureTestData::png (pictureWidth, pictureHeight, pictureColour),
                                                         "image/png"));
        }

        void TearDown() override
        {
            // The editor goes first so that none of its requests or panels outlive the test
            // service and client value being reset below.
            editor.reset();
            AdService::setForEditorsForTesting (AdService());
            WebTest::storeClientValue ({});
        }

        void replyWith (const juce::String& json)
        {
            server.setReply (adPath, Server::json (json));
        }

        // The link passes through JSON::toString so quotes and backslashes in it, as in the
        // launcher test's link, stay one valid JSON string; the picture address points back at the
        // same server.
        juce::String fullReply (const juce::String& link = "https://example.com/drums") const
        {
            return "{\"ad_public_id\":\"ad-91\",\"ad_copy\":\"Try the new Kelto Drums\",\"ad_copy_highlighted\":\"Kelto Drums\","
                   "\"image_url\":\"" + server.addressOf (picturePath) + "\",\"link_url\":" + juce::JSON::toString (link)
                 + ",\"link_button_text\":\"Learn more\"}";
        }

        void openEditor()
        {
            // Assigning destroys any earlier editor, but the loops reset it explicitly before
            // opening the next one.
            editor = std::make_unique<PluginProcessorEditor> (*processor, EditorTest::largeDisplay);
        }

        PluginInterface& ui() const      { return *editor->getPluginInterface(); }
        AdComponent& panel() const       { return *ui().getAdComponent(); }
        // Reached through the panel, so it is only usable while an editor is open.
        AdManager& manager() const       { return *panel().adManager; }
        bool mainPageShows() const       { return ui().getScreen()->isVisible(); }

        bool waitForPanel()
        {
            // Ten seconds is the limit for the waits in this fixture; false means the panel never
            // became visible.
            return runMessageLoopUntil ([this] { return panel().isVisible(); }, 10000);
        }

        bool waitForMainPage()
        {
            return runMessageLoopUntil ([this] { return mainPageShows(); }, 10000);
        }

        // The reply has been handled once the request's thread has ended and
        // the two hand-overs it posted have run.
        bool waitUntilReplyHandled()
        {
            // The null check keeps this from passing before the request thread exists; once that
            // thread has ended, draining runs its posted hand-overs on the message thread.
            return runMessageLoopUntil ([this] { return manager().adFetchThread != nullptr
                                                     && ! manager().adFetchThread->isThreadRunning(); }, 10000)
                && WebTest::drainPostedWork();
        }

        // A panel that the reply would bring shows once its picture attempt has ended.
        bool waitUntilPictureAttemptEnded()
        {
            // Passes at once when no picture thread was ever made, which is the case for every
            // refused reply.
            return runMessageLoopUntil ([this] { return manager().imageFetchThread == nullptr
                                                     || ! manager().imageFetchThread->isThreadRunning(); }, 10000)
                && WebTest::drainPostedWork();
        }

        SvgButton* button (const juce::String& componentId) const
        {
            // Null when no component has this id or it is not an SvgButton, so tests assert
            // non-null before using it.
            return dynamic_cast<SvgButton*> (EditorTest::OpenEditor::findRecursively (*editor, componentId));
        }

        juce::Image render() const
        {
            // Takes the whole editor, children included, at scale 1 so pixel coordinates match
            // component coordinates.
            return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        }

        // Only the path part of each address is kept, since the server's replies and request lists
        // are keyed by path.
        const juce::String adPath = WebTest::pathOf (HiddenTexts::adRequestAddress());
        const juce::String viewPath = WebTest::pathOf (HiddenTexts::adViewAddress());
        const juce::String picturePath { "/pictures/ad.png" };

        // Declared before the processor and editor so it is destroyed after them and stays up
        // while they shut down their connections.
        Server server;
        std::unique_ptr<PluginProcessor> processor = std::make_unique<PluginProcessor>();
        std::unique_ptr<PluginProcessorEditor> editor;
    };

    // True if any pixel in the area has brightness below 0.3; for { 200, 132, 340, 20 } that scans
    // x 200 to 539 and y 132 to 151.
    bool hasDarkPixels (const juce::Image& image, juce::Rectangle<int> area)
    {
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (image.getPixelAt (x, y).getBrightness() < 0.3f)
                    return true;

        return false;
    }
}

TEST_F (AdPanelTest, AGoodReplyShowsThePanelOnTheSplashWithItsPicture)
{
    replyWith (fullReply());
    openEditor();
    ASSERT_TRUE (waitForPanel());

    EXPECT_TRUE (processor->isAdShowing.load());
    EXPECT_FALSE (mainPageShows());
    EXPECT_TRUE (ui().getSplash()->isVisible());
    // Child indices give the z-order, so the panel must be the very next child above the splash.
    EXPECT_EQ (ui().getIndexOfChildComponent (ui().getSplash()) + 1, ui().getIndexOfChildComponent (&panel()))
        << "the splash lies directly behind the panel";
    EXPECT_EQ (panel().getBounds(), juce::Rectangle<int> (0, 0, 742, 446));

    ASSERT_NE (button ("adCloseButtonSmall"), nullptr);
    ASSERT_NE (button ("adLinkButton"), nullptr);
    EXPECT_TRUE (button ("adCloseButtonSmall")->isVisible());
    EXPECT_TRUE (button ("adLinkButton")->isVisible());
    EXPECT_FALSE (button ("adCloseButton")->isVisible());
    // Small close spans x 236 to 363 and the link 378 to 505, a 15 pixel gap, so the pair is
    // centred on about x 371, as is the wide close at 265 to 476.
    EXPECT_EQ (button ("adCloseButtonSmall")->getBounds(), juce::Rectangle<int> (236, 390, 127, 26));
    EXPECT_EQ (button ("adLinkButton")->getBounds(), juce::Rectangle<int> (378, 390, 127, 26));
    EXPECT_EQ (button ("adLinkButton")->text, juce::String ("Learn more"));
    EXPECT_EQ (button ("adLinkButton")->getName(), juce::String ("Ad Link Button"));

    // The hover drawable is drawn alone into a clear image of the button's size, and a pixel near
    // its middle is sampled.
    juce::Image hoverFace (juce::Image::ARGB, 127, 26, true);
    juce::Graphics hoverGraphics (hoverFace);
    button ("adLinkButton")->hoverDrawable->draw (hoverGraphics, 1.0f);
    EXPECT_EQ (hoverFace.getPixelAt (60, 13), juce::Colour (0xFFC99806)) << "the link colour, darkened for hovering";

    const auto image = render();
    // Keeps the render as a file under this name for looking at by hand.
    EditorTest::writePng (image, "editor-advertisement-1x.png");

    // The picture is centred on (371, 257); the text line runs at y 130.
    EXPECT_EQ (image.getPixelAt (371, 257), pictureColour);
    // Centre 371 minus half of 160 gives 291, the picture's left column, which must hold the
    // colour while x 289 just outside it must not.
    EXPECT_EQ (image.getPixelAt (110 + 261 - pictureWidth / 2, 257), pictureColour);
    EXPECT_NE (image.getPixelAt (110 + 261 - pictureWidth / 2 - 2, 257), pictureColour);
    EXPECT_TRUE (hasDarkPixels (image, { 200, 132, 340, 20 })) << "the text line is drawn";
    // (400, 403) lies inside the link button's bounds of 378 to 505 by 390 to 416.
    EXPECT_EQ (image.getPixelAt (400, 403), juce::Colour (AdComponent::linkColour)) << "the link button's face";
}

TEST_F (AdPanelTest, AFailingPictureStillShowsThePanel)
{
    // One picture reply is a 404 and the other a WebP file; the test expects neither to leave a
    // valid image in the manager.
    for (auto pictureReply : { Server::json ("missing", 404),
                               Server::bytes (PictureTestData::webp(), "image/webp") })
    {
        server.setReply (picturePath, pictureReply);
        // The ad has no link fields, so the wide close is the expected button.
        replyWith ("{\"ad_public_id\":\"ad-2\",\"ad_copy\":\"No picture today\",\"image_url\":\""
                   + server.addressOf (picturePath) + "\"}");
        openEditor();
        ASSERT_TRUE (waitForPanel());

        EXPECT_FALSE (manager().adImage.isValid());
        EXPECT_TRUE (button ("adCloseButton")->isVisible());
        EXPECT_EQ (button ("adCloseButton")->getBounds(), juce::Rectangle<int> (265, 390, 211, 26));
        EXPECT_NE (render().getPixelAt (371, 257), pictureColour);

        // Each round starts from a fresh editor, since the panel's state lives in it.
        editor.reset();
    }
}

TEST_F (AdPanelTest, BadRepliesShowNoPanelAndLeaveTheEditorWorking)
{
    const auto adObject = juce::String ("{\"ad_public_id\":\"ad-9\",\"ad_copy\":\"An ad\"}");
    // Builds an ad with a link and one text field of the given length, to probe the length limit:
    // 1,000 characters pass and 1,001 do not.
    const auto adWithText = [] (const char* key, int length)
    {
        return "{\"ad_public_id\":\"ad-9\",\"link_url\":\"https://example.com\",\"" + juce::String (key) + "\":\""
             + juce::String::repeatedString ("W", length) + "\"}";
    };

    // shows says whether the reply must bring the panel; every other case must end on the main
    // page.
    struct Case { const char* name; Server::Reply reply; bool shows; };
    // The nesting cases count the enclosing object as a level: an object around 63 arrays is 64
    // levels and shows, one around 64 arrays is 65 and is refused. The oversized body wraps
    // maxWebReplyBytes characters in more text, so it exceeds that limit.
    const Case cases[] = {
        { "status 204",                      Server::json ({}, 204),                                  false },
        { "status 404 with an ad",           Server::json (adObject, 404),                            false },
        { "status 500 with an ad",           Server::json (adObject, 500),                            false },
        { "an empty object",                 Server::json ("{}"),                                     false },
        { "an empty array",                  Server::json ("[]"),                                     false },
        { "an array holding an ad",          Server::json ("[" + adObject + "]"),                     false },
        { "a number",                        Server::json ("42"),                                     false },
        { "not JSON",                        Server::json ("<html><body>Service unavailable</body></html>"), false },
        { "truncated JSON",                  Server::json ("{\"ad_public_id\":\"ad-9\",\"ad_co"),     false },
        { "connection closed in the body",   Server::behaving (Server::Behaviour::closeMidBody),      false },
        { "a body above 1 MiB",              Server::json ("{\"ad_public_id\":\"ad-9\",\"ad_copy\":\""
                                                           + juce::String::repeatedString ("x", maxWebReplyBytes) + "\"}"), false },
        { "100,000 levels of arrays",        Server::json (juce::String::repeatedString ("[", 100000)), false },
        { "65 levels inside a good ad",      Server::json ("{\"ad_public_id\":\"ad-9\",\"x\":"
                                                           + juce::String::repeatedString ("[", 64)
                                                           + juce::String::repeatedString ("]", 64) + "}"), false },
        { "64 levels inside a good ad",      Server::json ("{\"ad_public_id\":\"ad-9\",\"x\":"
                                                           + juce::String::repeatedString ("[", 63)
                                                           + juce::String::repeatedString ("]", 63) + "}"), true },
        { "ad_copy of 1,040,000 characters", Server::json (adWithText ("ad_copy", 1040000)),                false },
        { "ad_copy of 1,001 characters",     Server::json (adWithText ("ad_copy", 1001)),                   false },
        { "highlight of 1,001 characters",   Server::json (adWithText ("ad_copy_highlighted", 1001)),       false },
        { "button text of 1,001 characters", Server::json (adWithText ("link_button_text", 1001)),          false },
        { "ad_copy of 1,000 characters",     Server::json (adWithText ("ad_copy", 1000)),                   true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        server.setReply (adPath, c.reply);
        openEditor();

        // Accepted replies only need to show and paint; the checks below apply to refusals.
        if (c.shows)
        {
            EXPECT_TRUE (waitForPanel());
            EXPECT_TRUE (render().isValid()) << "the panel paints";
            editor.reset();
            continue;
        }

        // Waiting for the reply and any picture attempt first means the checks below see the
        // settled state rather than one a pending hand-over could still change.
        ASSERT_TRUE (waitUntilReplyHandled());
        ASSERT_TRUE (waitUntilPictureAttemptEnded());
        ASSERT_TRUE (waitForMainPage());
        EXPECT_FALSE (panel().isVisible());
        EXPECT_FALSE (processor->isAdShowing.load());
        EXPECT_EQ (manager().imageFetchThread, nullptr) << "no picture is requested";
        EXPECT_TRUE (render().isValid()) << "the editor paints";

        // Flipping fade-out through the editor and seeing the processor flag follow shows the
        // editor still drives the processor after a refused reply.
        const bool fadeOut = processor->fadeout.shouldFadeOut.load();
        editor->setFadeOutEnabled (! fadeOut);
        EXPECT_NE (processor->fadeout.shouldFadeOut.load(), fadeOut) << "the editor goes on working";

        editor.reset();
    }

    // No case names a picture, shown or not, so the picture path must never have been asked for.
    EXPECT_TRUE (server.requestsTo (picturePath).empty());
}

TEST_F (AdPanelTest, BothLinkFieldsGiveTwoButtonsAnythingLessTheWideClose)
{
    // Every case carries the same picture field, so only the link fields differ between cases.
    const auto picture = juce::String ("\"image_url\":\"\"");

    struct Case { const char* name; juce::String fields; bool pair; };
    // A pair needs both a link and button text; a file: link with button text also gets the wide
    // close alone.
    const Case cases[] = {
        { "link and button text", "\"link_url\":\"https://example.com\",\"link_button_text\":\"Go\"", true },
        { "link only",            "\"link_url\":\"https://example.com\"",                            false },
        { "button text only",     "\"link_button_text\":\"Go\"",                                     false },
        { "neither",              "\"ad_copy\":\"Just text\"",                                       false },
        { "a link to a file",     "\"link_url\":\"file:///usr/bin/xterm\",\"link_button_text\":\"Go\"", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        replyWith ("{" + picture + "," + c.fields + "}");
        openEditor();
        ASSERT_TRUE (waitForPanel());

        // Exactly one layout shows: the wide close alone, or the small close beside the link.
        EXPECT_EQ (button ("adCloseButton")->isVisible(), ! c.pair);
        EXPECT_EQ (button ("adCloseButtonSmall")->isVisible(), c.pair);
        EXPECT_EQ (button ("adLinkButton")->isVisible(), c.pair);

        if (! c.pair)
            EXPECT_EQ (button ("adCloseButton")->getBounds(), juce::Rectangle<int> (265, 390, 211, 26));

        editor.reset();
    }
}

TEST_F (AdPanelTest, CloseRegistersTheViewAndBringsTheMainPageBack)
{
    replyWith (fullReply());
    openEditor();
    ASSERT_TRUE (waitForPanel());

    // The small close exists here because fullReply has both link fields.
    button ("adCloseButtonSmall")->triggerClick();
    ASSERT_TRUE (waitForMainPage());
    EXPECT_FALSE (panel().isVisible());
    EXPECT_FALSE (processor->isAdShowing.load());
    EXPECT_FALSE (panel().isLoaded());

    // The view request arrives asynchronously, so the test waits for exactly one rather than
    // checking at once.
    ASSERT_TRUE (runMessageLoopUntil ([this] { return server.requestsTo (viewPath).size() == 1; }, 10000));
    const auto view = server.requestsTo (viewPath)[0];
    EXPECT_EQ (view.method, juce::String ("POST"));
    // The body is form encoded: the view parameter with the ad's public id from fullReply, then
    // the client parameter with the stored value.
    EXPECT_EQ (view.body, HiddenTexts::adViewParameter() + "=ad-91&" + HiddenTexts::adClientParameter() + "=" + clientValue);
}

TEST_F (AdPanelTest, TheLinkGoesToTheLauncherAsOneArgumentAndNothingRuns)
{
    // A random name keeps runs apart; the file exists afterwards only if part of the link was run
    // as a command.
    const auto marker = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("kh-ad-marker-" + juce::String (juce::Random().nextInt64()));
    // ${IFS} stands for the space that an address may not hold.
    const auto link = "https://example.com/$(touch${IFS}" + marker.getFullPathName() + ")/`touch${IFS}"
                    + marker.getFullPathName() + "`?a=1&b=\"2\"";

    // Collects the arguments each launch receives, so the test can compare them with the link.
    RecordingLauncher launcher;
    replyWith (fullReply (link));
    openEditor();
    ASSERT_TRUE (waitForPanel());

    ASSERT_TRUE (button ("adLinkButton")->isVisible());
    // The manager keeps the link exactly as the JSON gave it, quotes and shell characters
    // included.
    EXPECT_EQ (manager().linkUrl, link);

    // Two clicks check that the link opens again and the panel stays open while it does.
    for (int click = 0; click < 2; ++click)
    {
        SCOPED_TRACE (click);
        launcher.clear();
        button ("adLinkButton")->triggerClick();
        // The whole link arrives as a single argument, unsplit at its substitutions or quotes,
        // followed by the fixed "end" argument.
        EXPECT_EQ (launcher.waitForArguments(), (juce::StringArray { link, "end" }));
        EXPECT_TRUE (panel().isVisible()) << "the panel stays open";
    }

    EXPECT_FALSE (marker.exists()) << "text of the reply was run as a command";
    EXPECT_TRUE (server.requestsTo (viewPath).empty()) << "opening the link registers no view";
}

TEST_F (AdPanelTest, ClosingTheEditorDuringASlowRequestReturnsPromptly)
{
    struct Case { const char* name; bool slowPicture; Server::Behaviour behaviour; };
    const Case cases[] = {
        { "request never answered",     false, Server::Behaviour::neverAnswer },
        { "request trickling",          false, Server::Behaviour::trickle },
        { "picture never answered",     true,  Server::Behaviour::neverAnswer },
        { "picture trickling",          true,  Server::Behaviour::trickle },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        replyWith (fullReply());
        // replyWith resets the ad path each round, then one of the two paths is switched to the
        // slow behaviour; for a slow picture the ad reply stays good, so the picture request gets
        // started.
        server.setReply (c.slowPicture ? picturePath : adPath, Server::behaving (c.behaviour));
        const auto slowPath = c.slowPicture ? picturePath : adPath;
        // Counting requests before opening lets the wait below see this round's request even
        // though earlier rounds hit the same path.
        const auto before = server.requestsTo (slowPath).size();
        // Taken before the editor opens, so threads it starts count as extra.
        const WebTest::ThreadCensus threads;

        openEditor();
        ASSERT_TRUE (runMessageLoopUntil ([&] { return server.requestsTo (slowPath).size() > before; }, 10000));
        // A panel only shows once its picture attempt has ended, so while either request is stuck
        // the main page is up before closing.
        ASSERT_TRUE (waitForMainPage());

        // Without the cancel the close would wait for the worker, here for ever.
        const auto start = juce::Time::getMillisecondCounter();
        editor.reset();
        // 2000 ms is far below a reply that never comes or trickles in.
        EXPECT_LT (juce::Time::getMillisecondCounter() - start, 2000u) << "no wait of seconds on the message thread";

        EXPECT_TRUE (WebTest::drainPostedWork());
        EXPECT_FALSE (processor->isAdShowing.load());
        // Closed connections and no leftover threads show the worker was stopped, not left behind.
        EXPECT_TRUE (runMessageLoopUntil ([&] { return server.openConnections() == 0; }, 5000))
            << "the connection was closed by the client";
        EXPECT_TRUE (threads.waitUntilNoExtraThreads()) << threads.extraThreads() << " threads left running";

        // Puts the picture path back to a quick answer, since this round may have made it slow.
        server.setReply (picturePath, Server::bytes (PictureTestData::png (8, 8), "image/png"));
    }
}

TEST_F (AdPanelTest, WithoutAClientValueTheEditorSendsNothing)
{
    // Clears the value SetUp stored, before the editor is built.
    WebTest::storeClientValue ({});
    replyWith (fullReply());
    openEditor();
    ASSERT_TRUE (waitForMainPage());

    EXPECT_EQ (manager().adFetchThread, nullptr) << "the decision is made in the constructor: no request";
    EXPECT_FALSE (panel().isVisible());
    // Not even the picture or view path may be asked for.
    EXPECT_TRUE (server.requests().empty());
}

TEST_F (AdPanelTest, AClosedEditorDoesNotLeaveTheNextOneOnTheSplash)
{
    replyWith (fullReply());
    openEditor();
    ASSERT_TRUE (waitForPanel());

    editor.reset(); // closed by the host while the advertisement shows
    // Destroying the editor while the panel shows must clear the processor's flag, since the
    // processor outlives the editor.
    EXPECT_FALSE (processor->isAdShowing.load());

    // A refused reply for the second editor, which must then reach the main page rather than stay
    // behind the splash.
    server.setReply (adPath, Server::json ({}, 500));
    openEditor();
    EXPECT_TRUE (waitForMainPage()) << "the next editor's request failed; it shows the main page";
    EXPECT_FALSE (panel().isVisible());
}

/*
 * Exercises the information bar inside a real editor: where it sits and when it shows, the hover
 * hints of the top-bar and bar elements reaching it, the version label's joke cycle, Shift over
 * the logo for the build date, and the default text acting as a link to the manual. The logo's
 * clicks are chosen by modifiers: Shift copies the diagnostics text, Alt saves a screenshot, and a
 * plain or Command click opens the settings menu. The screenshot tests cover naming by local date
 * and second, distinct names within one second, existing files left untouched, removal of old
 * temporary leftovers, and the failure text when the Desktop cannot be written or the disk fills.
 * A test either calls `poll` with keys set by hand or runs the message loop through the fixture's
 * waits, which hold the keys again before each message.
 */
#include "InfobarFixture.h"
#include "RecordingLauncher.h"

#include "editor/ScreenInterface.h"
#include "processor/AtomicFileWriter.h"
#include "processor/BuildDateText.h"
#include "support/InjectedWrites.h"

#include <unistd.h>

#include <algorithm>
#include <vector>

namespace
{
    // The hint the logo sets on hover; several tests expect it back after a screenshot or after
    // the mouse returns to the logo.
    const juce::String settingsHint { "View plugin settings." };
    const juce::String screenshotTaken { "Screenshot Taken!" };
    // JUCE modifier bits, ORed together in the case tables and passed to holdKeys, which clears
    // every keyboard modifier before setting these.
    constexpr int shift = juce::ModifierKeys::shiftModifier;
    constexpr int alt = juce::ModifierKeys::altModifier;
    constexpr int command = juce::ModifierKeys::commandModifier;   // Ctrl outside macOS

    // Built at test time from the same function the bar uses, so the expectation follows whatever
    // relative wording that function gives at that moment.
    juce::String buildDateHint() { return "Build Date: " + getRelativeBuildDateText(); }

    // SetUp deletes this folder recursively before every test, so screenshot counts start from an
    // empty or missing Desktop.
    juce::File desktopFolder() { return juce::File::getSpecialLocation (juce::File::userDesktopDirectory); }

    juce::Array<juce::File> screenshots()
    {
        // Direct children only, matching "Screenshot *.png"; hidden temporary files start with a
        // dot and are not counted here.
        return desktopFolder().findChildFiles (juce::File::findFiles, false, "Screenshot *.png");
    }

    juce::Image decodePng (const juce::File& file)
    {
        juce::FileInputStream stream (file);
        // Yields an invalid Image when the file cannot be opened or its data do not decode, so
        // callers check isValid or the width.
        return stream.openedOk() ? juce::PNGImageFormat().decodeImage (stream) : juce::Image();
    }

    // The base name a screenshot taken at that second gets: local date and second count.
    juce::String screenshotBaseName (juce::int64 seconds)
    {
        // juce::Time takes milliseconds and formats in local time; for seconds = 86400 the time is
        // 86,400,000 ms and the name ends in " 86400".
        return "Screenshot " + juce::Time (seconds * 1000).formatted ("%Y-%m-%d") + " " + juce::String (seconds);
    }

    bool isJoke (const juce::String& text)
    {
        // Exact match against each entry of Infobar::jokeTexts; a text that only contains a joke
        // does not count.
        return std::any_of (Infobar::jokeTexts.begin(), Infobar::jokeTexts.end(),
                            [&] (const char* joke) { return text == joke; });
    }

    // Whole seconds, the millisecond remainder dropped by integer division.
    juce::int64 secondsNow() { return juce::Time::currentTimeMillis() / 1000; }

    // Writes one byte fewer than asked unless only one byte is asked: a 10-byte request writes 9,
    // and a following 1-byte request is written whole.
    ssize_t writeOneShortOfTheEnd (int fd, const void* data, size_t n)
    {
        return ::write (fd, data, n > 1 ? n - 1 : n);
    }

    // The longest run of lit pixels along any row: an underline spans the
    // whole text, letters give only short runs.
    int longestLitRun (const juce::Image& image)
    {
        int longest = 0;
        for (int y = 0; y < image.getHeight(); ++y)
        {
            // The run restarts at every pixel at or below the threshold, so only unbroken
            // horizontal ink counts.
            int run = 0;
            for (int x = 0; x < image.getWidth(); ++x)
            {
                // Brightness above 0.35 counts as lit; the dark bar fill stays below it.
                run = image.getPixelAt (x, y).getBrightness() > 0.35f ? run + 1 : 0;
                longest = juce::jmax (longest, run);
            }
        }
        return longest;
    }
}

//==============================================================================
// Place in the editor

TEST_F (InfobarFixture, SitsUnderTheMainPageAndShowsOnlyWithoutAnOverlay)
{
    EXPECT_EQ (infobar->getComponentID(), "infobar");
    // The bar's strip in base coordinates at scale 1: top 417, height 28, full editor width 742.
    EXPECT_EQ (infobar->getBounds(), juce::Rectangle<int> (0, 417, 742, 28));
    EXPECT_TRUE (infobar->isVisible());

    EXPECT_EQ (component ("versionButton").getName(), "VersionText");
    // Bounds relative to the bar: y 5 plus the bar's top 417 puts the label at 422, as in the
    // render test's version box.
    EXPECT_EQ (component ("versionButton").getBounds(), juce::Rectangle<int> (17, 5, 33, 23));
    EXPECT_EQ (component ("keltoButton").getName(), "KeltoText");
    // Likewise y 7 plus 417 gives 424, the logo box's top.
    EXPECT_EQ (component ("keltoButton").getBounds(), juce::Rectangle<int> (666, 7, 59, 16));

    // Visibility follows this flag only through the message loop, so the test waits instead of
    // checking at once.
    processor->isAdShowing = true;
    EXPECT_TRUE (EditorTest::runMessageLoopUntil ([&] { return ! infobar->isVisible(); }, 2000));
    processor->isAdShowing = false;
    EXPECT_TRUE (EditorTest::runMessageLoopUntil ([&] { return infobar->isVisible(); }, 2000));

    // A new editor starts behind the splash, the bar hidden with the main page.
    PluginProcessorEditor fresh (*processor, EditorTest::largeDisplay);
    EXPECT_FALSE (fresh.getPluginInterface()->getInfobar()->isVisible());
    EXPECT_EQ (fresh.getPluginInterface()->getInfobar()->getDisplayedText(), defaultText());
}

//==============================================================================
// Hints

TEST_F (InfobarFixture, HoverTextOfEveryTopBarAndInfoBarElementReachesTheBar)
{
    showOnScreen();
    ASSERT_TRUE (waitForShownText (defaultText()));

    auto setState = [this] (int mode, bool trigger, bool fade)
    {
        // setValueNotifyingHost takes a normalized value, so the mode number is converted to the
        // 0..1 range first.
        processor->spinModeParameter->setValueNotifyingHost (processor->spinModeParameter->convertTo0to1 ((float) mode));
        processor->spinTriggerParameter->setValueNotifyingHost (trigger ? 1.0f : 0.0f);
        processor->fadeout.shouldFadeOut = fade;
    };

    // Each state lists only the elements visible in it: noFadeButton with fading off, cancelButton
    // while triggered, the spinup buttons in mode 2.
    struct Element { const char* id; juce::String hint; };
    struct State { int mode; bool trigger; bool fade; std::vector<Element> elements; };
    const std::vector<State> states {
        { 1, false, true, { { "haltdriftButton", "Click to manually start a haltdrift (you can also use the param)." },
                            { "modeHaltdriftButton", "Click to set the mode to Spinup." },
                            { "fadeButton", "Click to disable fading." },
                            { "presetLeftButton", "Click to load the previous preset." },
                            { "presetRightButton", "Click to load the next preset." },
                            { "keltoButton", settingsHint },
                            { "versionButton", "a joke" } } },
        { 1, false, false, { { "noFadeButton", "Click to enable fading." } } },
        { 1, true, false, { { "cancelButton", "Click to cancel the haltdrift in progress." } } },
        { 2, false, true, { { "spinupButton", "Click to manually start a spinup (you can also use the param)." },
                            { "modeSpinupButton", "Click to set the mode to Haltdrift (the default)." } } },
    };

    for (const auto& state : states)
    {
        // Parameter changes reach the buttons through the message loop, hence the wait for
        // isShowing below before moving onto each target.
        setState (state.mode, state.trigger, state.fade);

        for (const auto& element : state.elements)
        {
            SCOPED_TRACE (element.id);
            auto& target = component (element.id);
            ASSERT_TRUE (EditorTest::runMessageLoopUntil ([&] { return target.isShowing(); }, 2000));

            moveOnto (target);
            // "a joke" is a marker in the table, not a text: any entry of jokeTexts passes.
            if (element.hint == "a joke")
                // Which one depends on how many entries the window system adds.
                EXPECT_TRUE (EditorTest::runMessageLoopUntil ([&] { return isJoke (infobar->getDisplayedText()); }, 3000));
            else
                EXPECT_TRUE (waitForShownText (element.hint)) << "shows: " << infobar->getDisplayedText();

            // Leaving clears the editor's text at once; the bar itself returns to the default only
            // through the loop.
            mouse->leave();
            EXPECT_TRUE (editor->infoText.isEmpty());
            EXPECT_TRUE (waitForShownText (defaultText())) << "shows: " << infobar->getDisplayedText();
        }
    }
}

TEST_F (InfobarFixture, VersionLabelTellsTheTwelveJokesInOrderThenStartsAgain)
{
    // Enter and exit are delivered straight to the label: each one counts,
    // with no window system between that could add or drop one.
    auto& label = component ("versionButton");
    const auto centre = label.getLocalBounds().toFloat().getCentre();
    auto& asComponent = static_cast<juce::Component&> (label);

    // Thirteen hovers: twelve jokes, then hover 12 gives index 12 % 12 = 0, the first joke again.
    for (int hover = 0; hover < 13; ++hover)
    {
        const juce::String joke (Infobar::jokeTexts[(size_t) (hover % 12)]);
        asComponent.mouseEnter (EditorTest::mouseEventAt (label, centre));
        EXPECT_EQ (editor->infoText, joke) << "hover " << hover;
        // poll pushes the editor's text into the bar with no message loop, so each hover's result
        // is checked straight away.
        poll();
        EXPECT_EQ (infobar->getDisplayedText(), joke) << "hover " << hover;

        asComponent.mouseExit (EditorTest::mouseEventAt (label, { -5.0f, -5.0f }));
        EXPECT_TRUE (editor->infoText.isEmpty());
        poll();
        EXPECT_EQ (infobar->getDisplayedText(), defaultText());
    }

    EXPECT_EQ (juce::String (Infobar::jokeTexts[11]),
               "meow meow meow meow, meow meow meow meow, meow meow meow meow meow meow meow meow");

    // A click on the label changes nothing.
    const auto stateBefore = processor->createInternalState().toXmlString();
    asComponent.mouseEnter (EditorTest::mouseEventAt (label, centre));
    asComponent.mouseDown (EditorTest::mouseEventAt (label, centre));
    asComponent.mouseUp (EditorTest::mouseEventAt (label, centre));
    EXPECT_EQ (processor->createInternalState().toXmlString(), stateBefore);
    EXPECT_EQ (openMenuWindow(), nullptr);

    // A new editor starts again at the first joke.
    openEditorAt (1.0f);
    // Reuses the centre computed on the old label; both labels are 33 by 23 at scale 1.
    static_cast<juce::Component&> (component ("versionButton")).mouseEnter (EditorTest::mouseEventAt (component ("versionButton"), centre));
    EXPECT_EQ (editor->infoText, juce::String (Infobar::jokeTexts[0]));
}

TEST_F (InfobarFixture, ShiftOverTheLogoShowsTheBuildDate)
{
    showOnScreen();
    auto& logo = component ("keltoButton");

    moveOnto (logo);
    poll();
    EXPECT_EQ (infobar->getDisplayedText(), settingsHint);

    // Keys are set and the bar polled by hand, so no X event arrives to overwrite the modifier
    // state.
    holdKeys (shift);
    poll();
    EXPECT_EQ (infobar->getDisplayedText(), buildDateHint());

    releaseKeys();
    poll();
    EXPECT_EQ (infobar->getDisplayedText(), settingsHint);

    // With Command (Ctrl here) held, releasing Shift keeps the build date.
    holdKeys (shift | command);
    poll();
    EXPECT_EQ (infobar->getDisplayedText(), buildDateHint());
    // Shift released while Command stays held: the build date remains.
    holdKeys (command);
    poll();
    EXPECT_EQ (infobar->getDisplayedText(), buildDateHint());

    releaseKeys();
    mouse->leave();
    poll();
    EXPECT_EQ (infobar->getDisplayedText(), defaultText());

    // Entering with Shift already held shows the build date at the first poll.
    holdKeys (shift);
    moveOnto (logo);
    // The editor's text is still the settings hint; the build date appears only in the bar, and
    // only when polled.
    EXPECT_EQ (editor->infoText, settingsHint);
    poll();
    EXPECT_EQ (infobar->getDisplayedText(), buildDateHint());

    // Entering with Command held leaves the hint as it was.
    releaseKeys();
    mouse->leave();
    poll();
    holdKeys (command);
    moveOnto (logo);
    poll();
    EXPECT_EQ (infobar->getDisplayedText(), defaultText());
}

TEST_F (InfobarFixture, DefaultTextIsALinkUnderlinedOnlyWhileHovered)
{
    showOnScreen();
    poll();
    ASSERT_EQ (infobar->getDisplayedText(), defaultText());

    // A snapshot of the bar alone at scale 1, so every coordinate below is relative to the bar.
    auto render = [this] { return infobar->createComponentSnapshot (infobar->getLocalBounds(), true, 1.0f); };
    const int plainRun = longestLitRun (render());
    // Letters give runs well under 40 pixels, while an underline under the default text gives more
    // than 150.
    EXPECT_LT (plainRun, 40);

    // The bar's centre: 742 / 2 = 371 across, 28 / 2 = 14 down.
    const juce::Point<float> textCentre (371.0f, 14.0f);
    mouse->moveTo (*infobar, textCentre);
    EXPECT_TRUE (infobar->isHoveringDefaultText());
    EXPECT_TRUE (infobar->getMouseCursor() == juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    const auto hovered = render();
    EditorTest::writePng (hovered, "infobar-link-hovered-1.0x.png");
    EXPECT_GT (longestLitRun (hovered), 150) << "the default text is underlined while hovered";

    // Over the bar beside the text: no link.
    mouse->moveTo (*infobar, { 150.0f, 14.0f });
    EXPECT_FALSE (infobar->isHoveringDefaultText());
    EXPECT_TRUE (infobar->getMouseCursor() == juce::MouseCursor());
    EXPECT_LT (longestLitRun (render()), 40);

    // A hint that replaces the default text ends the link at the next poll,
    // though the mouse stays where it is.
    mouse->moveTo (*infobar, textCentre);
    ASSERT_TRUE (infobar->isHoveringDefaultText());
    editor->infoText = "Click to disable fading.";
    poll();
    EXPECT_FALSE (infobar->isHoveringDefaultText());
    EXPECT_TRUE (infobar->getMouseCursor() == juce::MouseCursor());
    EXPECT_LT (longestLitRun (render()), 40);
    // A fresh move by one pixel does not bring the link back while a hint is shown.
    mouse->moveTo (*infobar, textCentre + juce::Point<float> (1.0f, 0.0f));
    EXPECT_FALSE (infobar->isHoveringDefaultText()) << "a hint is no link";

    // Leaving the bar ends the hover too.
    editor->infoText.clear();
    poll();
    mouse->moveTo (*infobar, textCentre);
    ASSERT_TRUE (infobar->isHoveringDefaultText());
    mouse->leave();
    EXPECT_FALSE (infobar->isHoveringDefaultText());
}

TEST_F (InfobarFixture, ClickOnTheDefaultTextOpensTheManual)
{
    RecordingLauncher launcher;
    showOnScreen();
    poll();

    mouse->click (*infobar, { 371.0f, 14.0f });
    // The click ends the hover state.
    EXPECT_FALSE (infobar->isHoveringDefaultText());
    EXPECT_EQ (launcher.waitForArguments(), (juce::StringArray { HiddenTexts::manualAddress(), "end" }));
}

TEST_F (InfobarFixture, NeitherCtrlNorTheRightButtonOnTheDefaultTextOpensTheManual)
{
    RecordingLauncher launcher;
    showOnScreen();
    poll();
    const juce::Point<float> textCentre { 371.0f, 14.0f };

    struct Case { const char* name; int keys; int button; };
    const Case cases[] = {
        { "Ctrl with the left button", juce::ModifierKeys::ctrlModifier, juce::ModifierKeys::leftButtonModifier },
        { "the right button",          0,                                juce::ModifierKeys::rightButtonModifier },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        holdKeys (c.keys);
        mouse->moveTo (*infobar, textCentre);
        ASSERT_TRUE (infobar->isHoveringDefaultText());
        // Each press and release happens while the case's key is held; releaseKeys follows only
        // after the release.
        mouse->press (c.button);
        mouse->release();
        releaseKeys();
        EXPECT_TRUE (infobar->isHoveringDefaultText()) << "the link was not followed";
    }

    // A plain click afterwards: its launch is the only one.
    mouse->click (*infobar, textCentre);
    EXPECT_FALSE (infobar->isHoveringDefaultText());
    EXPECT_EQ (launcher.waitForArguments(), (juce::StringArray { HiddenTexts::manualAddress(), "end" }));
}

//==============================================================================
// The logo's clicks

TEST_F (InfobarFixture, ModifiersAtTheLogoClickChooseCopyScreenshotOrMenu)
{
    showOnScreen();
    auto& logo = component ("keltoButton");

    // The table shows the precedence: Shift wins over Alt, and Command changes neither the plain
    // click nor Alt.
    struct Case { const char* name; int keys; bool copies; bool screenshots; bool opensMenu; };
    const Case cases[] = {
        { "plain click",         0,                   false, false, true },
        { "Command alone",       command,             false, false, true },
        { "Shift",               shift,               true,  false, false },
        { "Shift wins over Alt", shift | alt,         true,  false, false },
        { "Alt",                 alt,                 false, true,  false },
        { "Alt with Command",    alt | command,       false, true,  false },
    };

    // Put on the clipboard before each click; finding it still there afterwards means nothing was
    // copied.
    const juce::String marker ("clipboard before the click");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::SystemClipboard::copyTextToClipboard (marker);
        const int screenshotsBefore = screenshots().size();

        holdKeys (c.keys);
        clickOn (logo);
        // Read right after the click while the keys are still held.
        const auto expectedText = processor->getDebugInfoText();
        releaseKeys();

        EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), c.copies ? expectedText : marker);
        EXPECT_EQ (screenshots().size(), screenshotsBefore + (c.screenshots ? 1 : 0));

        if (c.opensMenu)
        {
            EXPECT_TRUE (EditorTest::runMessageLoopUntil ([] { return openMenuWindow() != nullptr; }, 3000));
            juce::PopupMenu::dismissAllActiveMenus();
            EXPECT_TRUE (EditorTest::runMessageLoopUntil ([] { return openMenuWindow() == nullptr; }, 3000));
        }
        else
        {
            EXPECT_EQ (openMenuWindow(), nullptr);
        }
    }
}

TEST_F (InfobarFixture, ShiftClickPutsTheDiagnosticsTextAloneOnTheClipboard)
{
    showOnScreen();
    juce::SystemClipboard::copyTextToClipboard ("something else");
    const auto hintBefore = editor->infoText;

    holdKeys (shift);
    // Called directly rather than through a click, so only the copy itself is exercised.
    infobar->copyDebugInfoToClipboard();

    const auto text = juce::SystemClipboard::getTextFromClipboard();
    EXPECT_EQ (text, processor->getDebugInfoText());
    EXPECT_TRUE (text.startsWith ("Debug Info: \n"));
    EXPECT_EQ (editor->infoText, hintBefore) << "nothing in the editor confirms the copy";
}

//==============================================================================
// Screenshots

TEST_F (InfobarFixture, AltClickSavesThePngOfTheWholeEditorAtFourTimesItsSize)
{
    struct Case { float scale; int width; int height; };
    // Expected sizes are four times the editor: 742 × 4 = 2968 and 446 × 4 = 1784 at scale 1; at
    // 1.5, 1113 × 4 = 4452 and 669 × 4 = 2676.
    for (const auto c : { Case { 1.0f, 2968, 1784 }, Case { 1.5f, 4452, 2676 } })
    {
        SCOPED_TRACE (c.scale);
        openEditorAt (c.scale);
        ASSERT_EQ (editor->getWidth(), (int) (742.0f * c.scale));
        showOnScreen();
        // Emptied again, since each pass must leave exactly one screenshot.
        desktopFolder().deleteRecursively();

        // With Command held as well, the logo's renewed hover keeps the confirmation.
        holdKeys (alt | command);
        clickOn (component ("keltoButton"));
        EXPECT_EQ (editor->infoText, screenshotTaken);
        // Waits with both keys held again before every message, so real X events do not clear them
        // while the bar updates.
        EXPECT_TRUE (waitForShownText (screenshotTaken, alt | command));
        releaseKeys();

        const auto files = screenshots();
        ASSERT_EQ (files.size(), 1);
        const auto image = decodePng (files[0]);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), c.width);
        EXPECT_EQ (image.getHeight(), c.height);

        // Four pixels per pixel: the bar's fill below the version label, and
        // the top bar's black above the curve area.
        const float s = 4.0f * c.scale;
        EXPECT_EQ (image.getPixelAt ((int) (60 * s), (int) (440 * s)), juce::Colour (0xFF1F1F1F));
        EXPECT_EQ (image.getPixelAt ((int) (200 * s), (int) (2 * s)).getBrightness(), 0.0f);
    }
}

TEST_F (InfobarFixture, AltClickWithTheMouseStillOnTheLogoEndsWithTheSettingsHint)
{
    showOnScreen();
    holdKeys (alt);
    clickOn (component ("keltoButton"));
    releaseKeys();

    EXPECT_EQ (screenshots().size(), 1);
    // Without Command held, the logo's renewed hover replaces the confirmation with the settings
    // hint.
    EXPECT_EQ (editor->infoText, settingsHint);
}

TEST_F (InfobarFixture, AltClickThatCannotWriteKeepsItsFailureWhileTheMouseStaysOnTheLogo)
{
    desktopFolder().deleteRecursively();
    // A plain file where the Desktop folder should be, so the save cannot create its file.
    ASSERT_TRUE (desktopFolder().replaceWithText ("not a folder"));
    showOnScreen();
    auto& logo = component ("keltoButton");

    holdKeys (alt);
    clickOn (logo);
    releaseKeys();

    const auto failure = editor->infoText;
    EXPECT_TRUE (failure.startsWith ("Screenshot failed")) << failure;
    // The pointer is still on the logo, so the poll below is the case where the failure text must
    // survive.
    ASSERT_TRUE (logo.isMouseOver (true));
    poll();
    EXPECT_EQ (infobar->getDisplayedText(), failure);
    EXPECT_EQ (editor->infoText, failure) << "a poll over the logo keeps it";

    // x 70 lies between the label's right edge at 50 and the text box's left edge at 96.
    mouse->moveTo (*infobar, { 70.0f, 14.0f }); // between the version label and the text
    EXPECT_FALSE (logo.isMouseOver (true));
    poll();
    EXPECT_EQ (infobar->getDisplayedText(), defaultText()) << "leaving the logo clears it";

    moveOnto (logo);
    EXPECT_EQ (editor->infoText, settingsHint) << "the next hover shows the settings hint again";
}

TEST_F (InfobarFixture, ScreenshotIsNamedByTheLocalDateAndSecondAndTheDesktopIsCreated)
{
    desktopFolder().deleteRecursively();
    // The save may cross a second boundary, so the name must match one of the seconds from before
    // to after.
    const auto before = secondsNow();
    infobar->saveScreenshot();
    const auto after = secondsNow();

    EXPECT_EQ (editor->infoText, screenshotTaken);
    ASSERT_TRUE (desktopFolder().isDirectory());
    const auto files = screenshots();
    ASSERT_EQ (files.size(), 1);

    bool nameMatches = false;
    for (auto s = before; s <= after; ++s)
        nameMatches = nameMatches || files[0].getFileName() == screenshotBaseName (s) + ".png";
    EXPECT_TRUE (nameMatches) << files[0].getFileName();
}

TEST_F (InfobarFixture, ScreenshotsWithinOneSecondGetDistinctNamesAndNeverTouchAnExistingFile)
{
    // Files that already carry the names of the coming seconds.
    ASSERT_TRUE (desktopFolder().createDirectory().wasOk());
    const auto first = secondsNow();
    std::vector<juce::File> existing;
    // Two minutes of taken names, so whichever second the two saves fall in, their plain names
    // already exist.
    for (auto s = first; s < first + 120; ++s)
    {
        existing.push_back (desktopFolder().getChildFile (screenshotBaseName (s) + ".png"));
        ASSERT_TRUE (existing.back().replaceWithText ("an earlier file, not to be touched"));
    }

    infobar->saveScreenshot();
    EXPECT_EQ (editor->infoText, screenshotTaken);
    infobar->saveScreenshot();
    EXPECT_EQ (editor->infoText, screenshotTaken);

    for (const auto& file : existing)
        EXPECT_EQ (file.loadFileAsString(), "an earlier file, not to be touched") << file.getFileName();

    juce::StringArray newNames;
    for (const auto& file : screenshots())
        if (std::find (existing.begin(), existing.end(), file) == existing.end())
        {
            newNames.add (file.getFileName());
            // Width 2968 shows each new file is a real scale-1 screenshot rather than one of the
            // text files.
            EXPECT_EQ (decodePng (file).getWidth(), 2968) << file.getFileName();
        }

    ASSERT_EQ (newNames.size(), 2) << newNames.joinIntoString (", ");
    for (const auto& name : newNames)
        EXPECT_TRUE (name.matchesWildcard ("Screenshot ???\?-?\?-?? * (?).png", false)) << name;
}

// A screenshot cut off by a crash leaves a hidden temporary file; the next
// screenshot removes such files once they are a minute old, and nothing else.
TEST_F (InfobarFixture, ScreenshotRemovesOldLeftoversOfCutScreenshotsOnly)
{
    ASSERT_TRUE (desktopFolder().createDirectory().wasOk());
    const auto oldTime = juce::Time::getCurrentTime() - juce::RelativeTime::minutes (5);

    struct Row { const char* name; bool isOld; bool removed; };
    // Expected gone are only rows that are old and follow the hidden form of a screenshot name
    // plus ".png", an eight-character suffix and ".tmp"; a fresh one, a foreign name and one
    // without the suffix all stay.
    const Row rows[] = {
        { ".Screenshot 2026-12-17 1797465600.png.0a1b2c3d.tmp", true,  true  },
        { ".Screenshot 2026-12-17 1797465600 (2).png.00ff00ff.tmp", true, true },
        { ".Screenshot 2026-12-17 1797465601.png.0a1b2c3d.tmp", false, false },   // may still be written
        { ".holiday.png.0a1b2c3d.tmp",                          true,  false },   // not ours
        { ".Screenshot 2026-12-17 1797465600.png.tmp",          true,  false },   // not our naming
        { "Screenshot notes.txt",                               true,  false },
    };

    for (const auto& row : rows)
    {
        const auto file = desktopFolder().getChildFile (row.name);
        ASSERT_TRUE (file.replaceWithText ("x"));
        // Rows that are not old keep their fresh modification time, well under the minute.
        if (row.isOld)
            ASSERT_TRUE (file.setLastModificationTime (oldTime));
    }

    infobar->saveScreenshot();
    EXPECT_EQ (editor->infoText, screenshotTaken);

    for (const auto& row : rows)
        EXPECT_EQ (desktopFolder().getChildFile (row.name).exists(), ! row.removed) << row.name;
}

// A disk that fills during the write: no cut picture is left on the Desktop,
// nor called taken. Short writes that go on to the end still make the file.
TEST_F (InfobarFixture, ScreenshotCutShortByAFullDiskLeavesNothingAndSaysItFailed)
{
    struct Case { const char* name; AtomicFileWriter::WriteFunction write; bool taken; };
    const Case cases[] = {
        { "the disk fills", &InjectedWrites::toAlmostFullDisk, false },
        { "every write a byte short, then the rest", &writeOneShortOfTheEnd, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        desktopFolder().deleteRecursively();
        InjectedWrites::leaveRoomFor (20000);
        {
            // The inner block limits the injected writer to this one save.
            const AtomicFileWriter::ScopedWriteFunction injected (c.write);
            infobar->saveScreenshot();
        }

        // With findFilesAndDirectories and "*", hidden entries are listed as well, so a count of
        // zero also means no temporary file was left.
        const auto everything = desktopFolder().findChildFiles (juce::File::findFilesAndDirectories, false, "*");
        if (c.taken)
        {
            EXPECT_EQ (editor->infoText, screenshotTaken);
            ASSERT_EQ (everything.size(), 1);
            EXPECT_EQ (decodePng (everything[0]).getWidth(), 2968);
        }
        else
        {
            EXPECT_EQ (editor->infoText, "Screenshot failed: it could not be written to the Desktop.");
            EXPECT_EQ (everything.size(), 0) << everything[0].getFileName();
            poll();
            // The bar shows the failure text itself, not the default.
            EXPECT_EQ (infobar->getDisplayedText(), editor->infoText);
        }
    }
}

TEST_F (InfobarFixture, ScreenshotThatCannotBeWrittenSaysSoInsteadOfTakenAndLeavesNoFile)
{
    // A file where the Desktop folder should be: nothing can go into it,
    // even for root, who ignores permissions.
    desktopFolder().deleteRecursively();
    // Unlike missing permissions, a file in the folder's place blocks the write for every user.
    ASSERT_TRUE (desktopFolder().replaceWithText ("not a folder"));

    infobar->saveScreenshot();
    EXPECT_NE (editor->infoText, screenshotTaken);
    EXPECT_TRUE (editor->infoText.startsWith ("Screenshot failed")) << editor->infoText;
    poll();
    EXPECT_EQ (infobar->getDisplayedText(), editor->infoText);
    // The blocking file keeps its content, so the save did not replace it.
    EXPECT_EQ (desktopFolder().loadFileAsString(), "not a folder");

    // A folder without write permission, where permissions count.
    if (::geteuid() != 0)
    {
        desktopFolder().deleteFile();
        ASSERT_TRUE (desktopFolder().createDirectory().wasOk());
        // Restored at the end of this branch, after the save has been refused.
        desktopFolder().setReadOnly (true);

        infobar->saveScreenshot();
        EXPECT_TRUE (editor->infoText.startsWith ("Screenshot failed")) << editor->infoText;
        EXPECT_EQ (screenshots().size(), 0);
        desktopFolder().setReadOnly (false);
    }
}

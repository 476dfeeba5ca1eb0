/*
 * Draws the bottom strip's hint text, version label and logo, and handles their mouse actions. The
 * constructor builds the fonts, the version label and the buttons, then starts a 60 Hz timer whose
 * every tick runs syncWithEditor. The hint lives in editor.infoText: hover callbacks, logo actions
 * and the Shift poll write it, and the bar reads it back each tick. The centred text acts as a
 * link only while it is the default text, and any change away from that text ends the hover. A
 * screenshot is encoded to PNG in memory first and then written under a name not yet taken.
 */
#include "editor/Infobar.h"

#include "BinaryData.h"
#include "editor/EmbeddedPicture.h"
#include "editor/FontOptions.h"
#include "editor/PlainTextClipboard.h"
#include "editor/PluginProcessorEditor.h"
#include "editor/SettingsMenu.h"
#include "editor/SvgButton.h"
#include "processor/AtomicFileWriter.h"
#include "processor/BuildDateText.h"
#include "processor/HiddenText.h"

namespace
{
    const juce::Colour barColour { 0xFF1F1F1F };
    const juce::Colour textColour { 0xFFE6E6E8 };
    const juce::Colour versionColour { 0xFF878787 };
    // The text is drawn in a box of this size, centred across the bar (see paint).
    constexpr int textBoxWidth = 550;
    constexpr int textBoxHeight = 50;
    // Added to the measured text width in getTextBounds, so the hover and repaint area reaches 10
    // pixels past each side of the text.
    constexpr float textHitPadding = 20.0f;
    constexpr int versionLeft = 17;
    constexpr int versionTop = 5;
    constexpr float logoRightGap = 20.0f;
    constexpr float logoBottomGap = 8.0f;
    constexpr float buttonMargin = 3.0f;
    constexpr float versionBoxWidth = 30.0f;
    constexpr float textFontHeight = 14.0f;
    constexpr float versionFontHeight = 11.0f;

    const juce::String settingsHint { "View plugin settings." };
    const juce::String screenshotTakenHint { "Screenshot Taken!" };
    const juce::String screenshotFailedHint { "Screenshot failed: it could not be written to the Desktop." };

    // Only the stream's starting capacity; the PNG may be larger.
    constexpr int screenshotBufferSize = 16384;
    // Multiplied by the editor's desktop scale in saveScreenshot, so at a scale of 1.25 the
    // snapshot is taken at 5 times its size.
    constexpr float screenshotResolution = 4.0f;

    // A button at (x, y), sized to its face plus its margin, truncated.
    void placeAtFaceSize (SvgButton& button, int x, int y)
    {
        const auto face = transformedBounds (*button.normalDrawable);
        // The casts truncate: a face 40.7 wide with a margin of 3 gives a button 43 pixels wide.
        button.setBounds (x, y, static_cast<int> (face.getWidth() + button.margin),
                          static_cast<int> (face.getHeight() + button.margin));
    }

    juce::String defaultText() { return HiddenTexts::infobarDefaultText(); }

    // "Screenshot 2027-01-15 1800000000": the local date and the second count
    // of the same instant.
    juce::String screenshotBaseName (juce::int64 millisecondsSinceEpoch)
    {
        // Integer division drops the milliseconds first, so 1800000000999 ms gives 1800000000, and
        // the date is formatted from that same whole second.
        const auto seconds = millisecondsSinceEpoch / 1000;
        const auto date = juce::Time (seconds * 1000).formatted ("%Y-%m-%d");
        return "Screenshot " + date + " " + juce::String (seconds);
    }

    // Every name screenshotBaseName gives, with or without a " (2)".
    const juce::String baseNameWildcard { "Screenshot *.png" };

    // An empty block means the encoder failed; writePngWithoutReplacing treats that as a failed
    // screenshot.
    juce::MemoryBlock encodePng (const juce::Image& image)
    {
        juce::MemoryOutputStream stream (screenshotBufferSize);

        if (! juce::PNGImageFormat().writeImageToStream (image, stream))
            return {};

        return stream.getMemoryBlock();
    }

    // Writes the image as a PNG into a file of the folder that did not exist
    // before: the base name, or "base (2)", "base (3)"... when that is taken
    // (two screenshots within one second). An existing file is never written
    // to, and the file appears only once all of it is on disk.
    bool writePngWithoutReplacing (const juce::File& folder, const juce::String& baseName, const juce::Image& image)
    {
        // Names run from the base name through "base (1000)"; once all are taken the screenshot
        // fails.
        constexpr int maxAttempts = 1000;

        // What a screenshot cut off by a crash left behind; never a user's file.
        AtomicFileWriter::removeLeftovers (folder, baseNameWildcard);

        const auto png = encodePng (image);

        if (png.isEmpty())
            return false;

        // Attempt 1 uses the bare base name; attempt 2 gives "base (2)", attempt 3 "base (3)", and
        // so on.
        for (int attempt = 1; attempt <= maxAttempts; ++attempt)
        {
            const auto name = attempt == 1 ? baseName : baseName + " (" + juce::String (attempt) + ")";
            const auto file = folder.getChildFile (name + ".png");

            // Skips a taken name without writing; the keepExisting write below still guards
            // against a file created after this check.
            if (file.exists())
                continue;

            // Any outcome other than targetExists ends the loop: written gives true, and any other
            // failure gives false without trying further names.
            const auto outcome = AtomicFileWriter::write (file, png.getData(), png.getSize(),
                                                          AtomicFileWriter::Replace::keepExisting);

            // A file that appeared since the check above is left alone.
            if (outcome != AtomicFileWriter::Outcome::targetExists)
                return outcome == AtomicFileWriter::Outcome::written;
        }

        // Reached only when every one of the names was already taken.
        return false;
    }
}

// Shown in this order on successive hovers over the version label, through the per-instance copy
// in jokes.
const std::array<const char*, Infobar::numJokes> Infobar::jokeTexts {
    "Why was the audio engineer a good detective? He could always track the signal.",
    "How many singers does it take to change a light bulb? None, we'll fix it in the mix.",
    "Why did the audio engineer join a dating app? To find someone on the same frequency.",
    "Why couldn't the audio engineer laugh? Her humour was limited.",
    "An audio engineer dropped a subwoofer on his foot today. Said it megahertz.",
    "Why did the singer bring a ladder to the studio? To reach the high notes.",
    "What did the audio engineer say to the lazy musician? 'You need to amp up your game.'",
    "Why did the sound tech die at the zoo? He tried to mic the lion for 'better roar fidelity.'",
    "Why was the audio engineer banned from the bakery? He wouldn't stop compressing the dough.",
    "Why did the audio engineer bring a telescope to the studio? She needed more space in the mix.",
    "Why did the audio engineer break up with the microphone? Too much feedback in the relationship.",
    "meow meow meow meow, meow meow meow meow, meow meow meow meow meow meow meow meow",
};

Infobar::Infobar (PluginProcessorEditor& owner)
    : editor (owner)
{
    // Made first, and never reset, because showSettingsMenu and getSettingsMenu dereference it
    // without a check.
    settingsMenu = std::make_unique<SettingsMenu> (editor);

    // Either picture may come back null; createButtons then leaves out the matching button or
    // hover face.
    logoDrawable = loadEmbeddedPicture (BinaryData::small_logo_name_svg, BinaryData::small_logo_name_svgSize);
    logoHoverDrawable = loadEmbeddedPicture (BinaryData::small_logo_name_hover_svg, BinaryData::small_logo_name_hover_svgSize);

    // If the font data is missing, loadTypeface gives null and the conversion falls back to the
    // default font at this height.
    textFont = FontOptions (textFontHeight).withTypeface (FontOptions::loadTypeface (BinaryData::Fredoka_ttf,
                                                                                     BinaryData::Fredoka_ttfSize));
    textFont.setHeight (textFontHeight);
    // The version font is converted at 14 and only then set to 11; layoutVersionLabel sets 11
    // again on its own copy.
    versionFont = FontOptions (textFontHeight).withTypeface (FontOptions::loadTypeface (BinaryData::SofiaSansLight_ttf,
                                                                                        BinaryData::SofiaSansLight_ttfSize));
    versionFont.setHeight (versionFontHeight);

    // Must run before createButtons, which makes the version button only when versionDrawable
    // exists; the remembered text lets refreshVersionLabel skip unchanged versions.
    versionText = getVersionText();
    layoutVersionLabel (versionText);

    createButtons();

    // lastInfoText is still empty here, so the bar starts on the default text until the first tick
    // reads editor.infoText.
    displayedText = lastInfoText.isNotEmpty() ? lastInfoText : defaultText();

    // The bar itself must receive mouse events for the link hover in mouseMove and the click in
    // mouseUp.
    setInterceptsMouseClicks (true, true);
    // Each tick calls syncWithEditor; nothing else picks up changes to editor.infoText.
    startTimerHz (60);
}

Infobar::~Infobar()
{
    // Stops the poll before the members that syncWithEditor reads are destroyed.
    stopTimer();
}

void Infobar::createButtons()
{
    // The buttons, and so their callbacks, outlive nothing of the bar's; the SafePointer turns
    // null if the bar is deleted, and every callback checks it.
    juce::Component::SafePointer<Infobar> bar (this);

    // The hint reaches the screen only on the next tick, when updateDisplayedText reads
    // editor.infoText; an empty hint brings back the default text.
    auto writeHint = [bar] (const juce::String& hint)
    {
        if (bar != nullptr)
            bar->editor.infoText = hint;
    };

    if (versionDrawable != nullptr)
    {
        // The click action is empty, so only hovering this button does anything.
        versionButton = std::make_unique<SvgButton> ("VersionText", juce::String(), *versionDrawable, textFont,
                                                     juce::Colour (0xFF000000), textFontHeight, 0.0f, 0.0f,
                                                     buttonMargin, false, [] {});
        versionButton->setComponentID ("versionButton");
        versionButton->onMouseEnter = [bar]
        {
            if (bar == nullptr)
                return;

            // Shows the current joke, then advances; from index 11 the next is (11 + 1) % 12 = 0,
            // so the jokes repeat in order.
            bar->editor.infoText = juce::String (bar->jokes[(size_t) bar->jokeIndex]);
            bar->jokeIndex = (bar->jokeIndex + 1) % numJokes;
        };
        // Clearing the hint on exit lets the default text come back on the next tick.
        versionButton->onMouseExit = [writeHint] { writeHint ({}); };
    }

    // A picture that did not decode leaves its button out.
    if (logoDrawable != nullptr)
    {
        logoButton = std::make_unique<SvgButton> ("KeltoText", juce::String(), *logoDrawable, textFont,
                                                  juce::Colour (0xFF000000), textFontHeight, 0.0f, 0.0f,
                                                  buttonMargin, false,
                                                  [bar]
                                                  {
                                                      if (bar != nullptr)
                                                          bar->onLogoClicked();
                                                  });
        logoButton->setComponentID ("keltoButton");

        // The hover picture is optional; without it the button keeps its normal face while
        // hovered.
        if (logoHoverDrawable != nullptr)
            logoButton->hoverDrawable = logoHoverDrawable->createCopy();

        logoButton->repaint();
        // With Command held the hint is left as it is; otherwise the settings hint replaces it.
        logoButton->onMouseEnter = [bar, writeHint]
        {
            // The button hovers again right after its click: a failed
            // screenshot's text stays, only the confirmation gives way.
            if (bar == nullptr || bar->editor.infoText == screenshotFailedHint)
                return;

            if (! juce::ModifierKeys::currentModifiers.isCommandDown())
                writeHint (settingsHint);
        };
        logoButton->onMouseExit = [writeHint] { writeHint ({}); };
    }

    // Only buttons whose pictures decoded exist, so null entries are skipped.
    for (auto* button : { logoButton.get(), versionButton.get() })
        if (button != nullptr)
            addAndMakeVisible (button);
}

void Infobar::onLogoClicked()
{
    // Shift wins over Alt; Ctrl and Command play no part.
    const auto mods = juce::ModifierKeys::currentModifiers;

    if (mods.isShiftDown())
        copyDebugInfoToClipboard();
    else if (mods.isAltDown())
        saveScreenshot();
    else
        showSettingsMenu();
}

// Builds a new menu on every click and opens it upwards from the mouse, since the bar sits at the
// bottom of the editor.
void Infobar::showSettingsMenu()
{
    // No result callback: every item carries its own action.
    settingsMenu->buildPopupMenu().showMenuAsync (juce::PopupMenu::Options()
                                                      .withTargetComponent (this)
                                                      .withMousePosition()
                                                      .withPreferredPopupDirection (juce::PopupMenu::Options::PopupDirection::upwards));
}

void Infobar::timerCallback()
{
    syncWithEditor();
}

// The order matters: updateSettingsHint may write editor.infoText, and updateDisplayedText then
// shows that change in the same tick instead of the next.
void Infobar::syncWithEditor()
{
    updateSettingsHint();
    updateDisplayedText();
    refreshVersionLabel();
}

// Reacts only to changes of Shift while over the logo: shiftWasDown holds the last state seen, so
// other hints are left alone while Shift stays as it was.
void Infobar::updateSettingsHint()
{
    if (logoButton == nullptr)
        return;

    // Leaving the logo forgets Shift, so entering again with Shift held shows the build date
    // again.
    if (! logoButton->isMouseOver (true))
    {
        shiftWasDown = false;
        return;
    }

    // Asked only while over the logo: on X this is a round trip to the server.
    const auto mods = juce::ModifierKeys::getCurrentModifiersRealtime();
    const bool shift = mods.isShiftDown();

    // No change of Shift since the last tick means no write.
    if (shift == shiftWasDown)
        return;

    shiftWasDown = shift;

    // Releasing Shift brings back the settings hint, unless Command is held, matching
    // onMouseEnter.
    if (shift)
        editor.infoText = "Build Date: " + getRelativeBuildDateText();
    else if (! mods.isCommandDown())
        editor.infoText = settingsHint;
}

void Infobar::updateDisplayedText()
{
    // lastInfoText keeps the most recent hint.
    lastInfoText = editor.infoText;
    const auto text = lastInfoText.isNotEmpty() ? lastInfoText : defaultText();

    // Repainting the union clears the old text's pixels as well: old text 200 wide and new 100
    // wide repaints the whole 200-wide area. An empty side (for example a bar of zero width) is
    // left out of the union.
    if (text != displayedText)
    {
        const auto oldBounds = getTextBounds (displayedText);
        displayedText = text;
        const auto newBounds = getTextBounds (text);

        if (oldBounds.isEmpty())
            repaintClipped (newBounds);
        else if (newBounds.isEmpty())
            repaintClipped (oldBounds);
        else
            repaintClipped (oldBounds.getUnion (newBounds));
    }

    // Once the default text gives way to a hint, the underline and pointing cursor must go, since
    // only the default text is a link.
    if (isHoveringLink && ! isShowingDefaultText())
        endLinkHover();
}

// Runs on every tick, but lays the label out again only when the version text actually changed.
void Infobar::refreshVersionLabel()
{
    const auto text = getVersionText();

    if (text == versionText)
        return;

    versionText = text;
    layoutVersionLabel (text);

    // The button keeps its own copy of the label, so it gets a new copy, loses any hover face, and
    // is resized in place at its current position.
    if (versionButton != nullptr && versionDrawable != nullptr)
    {
        versionButton->normalDrawable = versionDrawable->createCopy();
        versionButton->hoverDrawable.reset();
        versionButton->repaint();
        placeAtFaceSize (*versionButton, versionButton->getX(), versionButton->getY());
    }
}

// Measures the text on one line, centres a box of its padded width across the bar and gives it the
// bar's full height. Text 300 wide on a 742-wide bar gives a box 320 wide at x = (742 - 320) / 2 =
// 211.
juce::Rectangle<int> Infobar::getTextBounds (const juce::String& text) const
{
    juce::GlyphArrangement line;
    // The huge width means nothing is curtailed, so the full text width is measured.
    line.addCurtailedLineOfText (textFont, text, 0.0f, 0.0f, 1.0e10f, false);

    const auto width = line.getBoundingBox (0, -1, true).getWidth();
    const auto barWidth = static_cast<float> (getWidth());
    // Capped at the bar's width, so a very long text's box never starts left of 0.
    const auto boundsWidth = juce::jmin (width + textHitPadding, barWidth);

    return { juce::roundToInt ((barWidth - boundsWidth) * 0.5f), 0, juce::roundToInt (boundsWidth), getHeight() };
}

bool Infobar::isShowingDefaultText() const
{
    return displayedText == defaultText();
}

juce::String Infobar::getVersionText()
{
    return "v" + HiddenTexts::versionText();
}

// Builds a fresh DrawableText every time and replaces versionDrawable; buttons holding an earlier
// copy keep it until refreshVersionLabel hands them a new one.
void Infobar::layoutVersionLabel (const juce::String& text)
{
    auto label = std::make_unique<juce::DrawableText>();
    label->setText (text);
    // The true makes the drawable take the font's height of 11 as its own text size.
    label->setFont (versionFont.withHeight (versionFontHeight), true);
    label->setColour (versionColour);
    label->setJustification (juce::Justification::left);

    // The label keeps the default box height of a DrawableText (20), 30 wide.
    const auto height = label->getDrawableBounds().getHeight();
    // The three points are the top left, top right and bottom left corners of the box.
    label->setBoundingBox (juce::Parallelogram<float> ({ 0.0f, 0.0f }, { versionBoxWidth, 0.0f }, { 0.0f, height }));

    versionDrawable = std::move (label);
}

void Infobar::paint (juce::Graphics& g)
{
    g.fillAll (barColour);
    g.setColour (textColour);

    // A copy, so the underline never sticks to textFont, which getTextBounds also measures with.
    auto font = textFont;
    font.setUnderline (isHoveringLink && isShowingDefaultText());
    g.setFont (font);

    // The box is 39 pixels above the bottom: on the 28-pixel bar its top is 28 - 39 = -11, so the
    // 50-high box spans -11 to 39 and its middle is 14, the bar's middle.
    const juce::Rectangle<float> area ((float) juce::roundToInt ((float) (getWidth() - textBoxWidth) * 0.5f),
                                       (float) juce::roundToInt ((float) (getHeight() - 39)),
                                       (float) textBoxWidth, (float) textBoxHeight);
    // The true makes text too long for the 550-pixel box end in an ellipsis.
    g.drawText (displayedText, area, juce::Justification::centred, true);
}

void Infobar::resized()
{
    if (logoButton != nullptr && logoDrawable != nullptr)
    {
        // Puts the logo 20 pixels from the right and 8 from the bottom: a logo 80 wide on a
        // 742-wide bar starts at x = 642.
        const auto logo = transformedBounds (*logoDrawable);
        placeAtFaceSize (*logoButton,
                         static_cast<int> ((float) getWidth() - logo.getWidth() - logoRightGap),
                         static_cast<int> ((float) getHeight() - logo.getHeight() - logoBottomGap));
    }

    // The version label sits at a fixed place, 17 from the left and 5 from the top.
    if (versionButton != nullptr)
        placeAtFaceSize (*versionButton, versionLeft, versionTop);
}

// The link area is worked out anew on each move, so it follows the current text and bar width.
void Infobar::mouseMove (const juce::MouseEvent& e)
{
    const bool hovering = isShowingDefaultText() && getTextBounds (displayedText).contains (e.x, e.y);

    // Cursor and repaint change only when hovering starts or stops, not on every move.
    if (hovering == isHoveringLink)
        return;

    isHoveringLink = hovering;
    setMouseCursor (hovering ? juce::MouseCursor (juce::MouseCursor::PointingHandCursor) : juce::MouseCursor());
    repaintClipped (getTextBounds (displayedText));
}

void Infobar::mouseExit (const juce::MouseEvent&)
{
    if (isHoveringLink)
        endLinkHover();
}

void Infobar::mouseUp (const juce::MouseEvent& e)
{
    // Both are needed: the hover may still be set while a hint has just replaced the default text.
    if (! (isHoveringLink && isShowingDefaultText()))
        return;

    // Neither the right button nor Ctrl follows the link; JUCE counts Ctrl
    // as a pop-up click only on macOS.
    if (e.mouseWasDraggedSinceMouseDown() || e.mods.isPopupMenu() || e.mods.isCtrlDown())
        return;

    // The hover ends before the manual opens, so the cursor and underline are reset.
    endLinkHover();
    SettingsMenu::openManual();
}

void Infobar::endLinkHover()
{
    isHoveringLink = false;
    setMouseCursor (juce::MouseCursor());
    repaintClipped (getTextBounds (displayedText));
}

// Clips to the bar first and skips an empty area, so nothing outside the bar is ever asked to
// repaint.
void Infobar::repaintClipped (juce::Rectangle<int> area)
{
    const auto clipped = area.getIntersection (getLocalBounds());

    if (! clipped.isEmpty())
        repaint (clipped);
}

void Infobar::copyDebugInfoToClipboard()
{
    copyPlainTextToClipboard (editor.pluginProcessor.getDebugInfoText());
}

void Infobar::saveScreenshot()
{
    editor.infoText = {};

    // The name comes from the moment of the click, before the snapshot is taken.
    const auto baseName = screenshotBaseName (juce::Time::getCurrentTime().toMilliseconds());
    const auto desktop = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
    bool written = false;

    // A zero-sized editor or a Desktop folder that cannot be made gives the failure hint;
    // createDirectory also succeeds when the folder already exists.
    if (editor.getWidth() > 0 && editor.getHeight() > 0 && desktop.createDirectory().wasOk())
    {
        // At a desktop scale of 1.25 this is 5; jmax keeps the scale at least 1.
        const auto scale = juce::jmax (screenshotResolution * editor.getDesktopScaleFactor(), 1.0f);
        const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, scale);
        written = writePngWithoutReplacing (desktop, baseName, image);
    }

    // A failure hint stays until the mouse leaves the logo, because the logo's hover callback does
    // not replace it.
    editor.infoText = written ? screenshotTakenHint : screenshotFailedHint;
}

/*
 * Draws a fixed-size ad panel centred in the component, filled from an AdManager, with either one
 * wide Close button or a Close and link pair. The constructor loads button faces, pictures and
 * fonts, creates the buttons hidden, and hooks onAdLoaded. Nothing is painted or laid out until
 * that callback sets isAdLoaded, lays out the buttons and calls onAdReady. Close calls dismiss,
 * which registers a view, clears isAdLoaded and calls onClose; the link button calls openLink. The
 * callbacks hold SafePointers, so one that runs after the component is deleted does nothing.
 */
#include "web/AdComponent.h"

#include "editor/EmbeddedPicture.h"
#include "editor/ExternalLauncher.h"
#include "editor/FontOptions.h"
#include "editor/SvgButton.h"

#include <BinaryData.h>

#include <cmath>

namespace
{
    // Panel geometry in pixels; every position is an offset from panelOrigin.
    constexpr float panelWidth = 522.0f;
    constexpr float panelHeight = 443.0f;
    constexpr float panelCentreX = 261.0f;       // from the panel's left edge
    constexpr float pictureCentreY = 255.5f;     // from the panel's top edge
    constexpr float textLineY = 128.5f;
    constexpr float textHeight = 23.0f;
    constexpr float buttonTextHeight = 14.0f;
    constexpr float buttonBottomGap = 28.5f;
    constexpr float buttonPairGap = 15.0f;
    constexpr float wideButtonWidth = 211.0f;
    constexpr float narrowButtonWidth = 127.0f;

    const juce::Colour closeFill { 0xFF000000 };
    const juce::Colour closeHoverFill { 0xFF2A2A2A };
    const juce::Colour buttonTextColour { 0xFFFFFFFF };
    const juce::Colour textColour { 0xFF000000 };

    // Near-white colours get darker on hover and all others brighter, so the hover face always
    // differs from the normal one.
    juce::Colour hoverColourFor (juce::Colour colour)
    {
        return colour.getBrightness() > 0.9f ? colour.darker (0.2f) : colour.brighter (0.2f);
    }

    std::unique_ptr<juce::Drawable> makeFace (juce::Colour fill, float width)
    {
        // The outline colour is fully transparent, so only the fill shows.
        return createButtonFace (fill, juce::Colour (0x00000000), nullptr, width, 0.0f, 0.0f, 0.0f);
    }

    juce::Font fontFrom (const void* data, int size)
    {
        // The 14-point height is a default; paintTextLine sets the two text fonts to textHeight
        // each time it paints.
        return FontOptions (14.0f).withTypeface (FontOptions::loadTypeface (data, size));
    }
}

AdComponent::AdComponent (AdService service)
{
    // The callback captures a SafePointer rather than this, so it does nothing if the component
    // has already been deleted.
    const juce::Component::SafePointer<AdComponent> safeThis (this);

    adManager = std::make_unique<AdManager> (std::move (service));

    const juce::Colour link { linkColour };
    closeButtonFace = makeFace (closeFill, wideButtonWidth);
    closeButtonHoverFace = makeFace (closeHoverFill, wideButtonWidth);
    newIcon = loadEmbeddedPicture (BinaryData::ad_new_icon_svg, BinaryData::ad_new_icon_svgSize);
    largeLogoName = loadEmbeddedPicture (BinaryData::large_logo_name_svg, BinaryData::large_logo_name_svgSize);
    smallCloseButtonFace = makeFace (closeFill, narrowButtonWidth);
    smallCloseButtonHoverFace = makeFace (closeHoverFill, narrowButtonWidth);
    linkButtonFace = makeFace (link, narrowButtonWidth);
    linkButtonHoverFace = makeFace (hoverColourFor (link), narrowButtonWidth);

    // The last argument tells the stream to read the embedded data in place, without copying it.
    juce::MemoryInputStream backgroundData (BinaryData::ad_background_png,
                                            static_cast<size_t> (BinaryData::ad_background_pngSize), false);
    adBackground = juce::ImageFileFormat::loadFrom (backgroundData);

    highlightFont = fontFrom (BinaryData::SofiaSansBold_ttf, BinaryData::SofiaSansBold_ttfSize);
    copyFont = fontFrom (BinaryData::SofiaSansRegular_ttf, BinaryData::SofiaSansRegular_ttfSize);
    buttonFont = fontFrom (BinaryData::SofiaSansLight_ttf, BinaryData::SofiaSansLight_ttfSize);

    // This must come after the faces and buttonFont exist, because makeButton dereferences the
    // faces and uses the font.
    createButtons();

    // The whole panel takes the mouse, so nothing under it can be clicked.
    setInterceptsMouseClicks (true, true);

    adManager->onAdLoaded = [safeThis]
    {
        if (auto* panel = safeThis.getComponent())
        {
            panel->isAdLoaded = true;
            panel->layoutButtons();

            // onAdReady is optional and is checked before it is called.
            if (panel->onAdReady)
                panel->onAdReady();
        }
    };
}

AdComponent::~AdComponent() = default;

std::unique_ptr<SvgButton> AdComponent::makeButton (const juce::String& name, const juce::String& componentId,
                                                    const juce::String& text, const juce::Drawable& face,
                                                    const juce::Drawable& hoverFace, std::function<void()> onClick)
{
    auto button = std::make_unique<SvgButton> (name, text, face, buttonFont, buttonTextColour, buttonTextHeight,
                                               0.0f, 0.0f, 0.0f, false, std::move (onClick));
    button->setComponentID (componentId);
    // The button gets its own copy of the hover face.
    button->hoverDrawable = hoverFace.createCopy();
    button->repaint();
    return button;
}

void AdComponent::createButtons()
{
    const juce::Component::SafePointer<AdComponent> safeThis (this);

    // One close action is shared by both Close buttons.
    const auto close = [safeThis]
    {
        if (auto* panel = safeThis.getComponent())
            panel->dismiss();
    };

    closeButton = makeButton ("Close Button", "adCloseButton", "Close",
                              *closeButtonFace, *closeButtonHoverFace, close);
    smallCloseButton = makeButton ("Close Button Small", "adCloseButtonSmall", "Close",
                                   *smallCloseButtonFace, *smallCloseButtonHoverFace, close);
    // The link button starts with no text; layoutButtons sets it from the manager's
    // linkButtonText.
    linkButton = makeButton ("Ad Link Button", "adLinkButton", {},
                             *linkButtonFace, *linkButtonHoverFace,
                             [safeThis]
                             {
                                 if (auto* panel = safeThis.getComponent())
                                     panel->openLink();
                             });

    // addChildComponent adds the buttons hidden; layoutButtons shows whichever layout applies.
    addChildComponent (*closeButton);
    addChildComponent (*smallCloseButton);
    addChildComponent (*linkButton);
}

void AdComponent::dismiss()
{
    adManager->registerAdView();
    isAdLoaded = false;

    if (onClose)
        onClose();
}

// The manager keeps only http and https addresses; the launcher hands the
// address over as one argument, never through a shell.
void AdComponent::openLink()
{
    // The address is checked again at the moment of opening.
    if (AdManager::isWebAddress (adManager->linkUrl))
        ExternalLauncher::openAddress (adManager->linkUrl);
}

juce::Point<float> AdComponent::panelOrigin() const
{
    // Centres the panel; for example, a component 622 wide gives origin.x = (622 - 522) / 2 = 50.
    // It goes negative when the component is smaller than the panel.
    return { ((float) getWidth() - panelWidth) * 0.5f, ((float) getHeight() - panelHeight) * 0.5f };
}

void AdComponent::layoutButtons()
{
    const auto origin = panelOrigin();

    // The pair is shown only when both the link and its label are non-empty; otherwise the single
    // wide Close button is shown.
    if (adManager->linkUrl.isNotEmpty() && adManager->linkButtonText.isNotEmpty())
    {
        const auto face = transformedBounds (*smallCloseButtonFace);
        const float w = face.getWidth();
        const float h = face.getHeight();
        // The pair spans 2w plus the gap, centred on panelCentreX. With a face 127 wide that is
        // 269, so x = origin.x + 261 - 134.5 = origin.x + 126.5.
        const float x = origin.x + panelCentreX - (2.0f * w + buttonPairGap) * 0.5f;
        const int y = (int) (origin.y + panelHeight - h - buttonBottomGap);

        smallCloseButton->setBounds ((int) x, y, (int) w, (int) h);
        // The link button sits one gap to the right of the small Close button, on the same row.
        linkButton->setBounds ((int) (w + x + buttonPairGap), y, (int) w, (int) h);
        linkButton->text = adManager->linkButtonText;
        linkButton->repaint();

        smallCloseButton->setVisible (true);
        linkButton->setVisible (true);
    }
    else
    {
        const auto face = transformedBounds (*closeButtonFace);
        const float w = face.getWidth();
        const float h = face.getHeight();

        // Centred horizontally, with its bottom buttonBottomGap above the panel's bottom edge.
        closeButton->setBounds ((int) (origin.x + panelCentreX - 0.5f * w),
                                (int) (origin.y + panelHeight - h - buttonBottomGap),
                                (int) w, (int) h);
        closeButton->setVisible (true);
    }
}

void AdComponent::resized()
{
    // Before an ad has loaded, the buttons stay hidden and unplaced; the onAdLoaded callback lays
    // them out.
    if (isAdLoaded)
        layoutButtons();
}

void AdComponent::paint (juce::Graphics& g)
{
    // Nothing at all is drawn until an ad has loaded, and again after dismiss.
    if (! isAdLoaded)
        return;

    const auto origin = panelOrigin();

    if (adBackground.isValid())
        g.drawImageAt (adBackground, (int) origin.x, (int) origin.y);

    if (newIcon != nullptr)
        newIcon->draw (g, 1.0f, juce::AffineTransform::translation (origin.x + 40.0f, origin.y + 38.5f));

    if (largeLogoName != nullptr)
    {
        // The logo is centred horizontally, using the width of its transformed bounds.
        const float logoWidth = transformedBounds (*largeLogoName).getWidth();
        largeLogoName->draw (g, 1.0f, juce::AffineTransform::translation (origin.x + panelCentreX - logoWidth / 2.0f,
                                                                          origin.y + 58.5f));
    }

    // Neither scaled nor clipped: the picture is drawn as the service sent it.
    const auto& picture = adManager->adImage;

    if (picture.isValid())
        g.drawImageAt (picture,
                       (int) (origin.x + panelCentreX - (float) picture.getWidth() / 2.0f),
                       (int) (origin.y + pictureCentreY - (float) picture.getHeight() / 2.0f));

    paintTextLine (g, origin);
}

// One line centred on the panel: the highlighted part in bold, the rest
// regular. A highlighted part that the text does not hold is left out of the
// split, and the whole text is drawn regular.
void AdComponent::paintTextLine (juce::Graphics& g, juce::Point<float> origin)
{
    // Setting the height on the member fonts here is why paintTextLine is not const.
    copyFont.setHeight (textHeight);
    highlightFont.setHeight (textHeight);
    g.setColour (textColour);

    const auto& copy = adManager->adCopy;
    auto highlighted = adManager->adCopyHighlighted;
    // indexOf finds the first occurrence. For copy "Save 50% today" and highlight "50%", start is
    // 5, so before is "Save " and after is " today". An empty highlight gives start 0, and the
    // whole copy becomes after.
    int start = highlighted.isEmpty() ? 0 : copy.indexOf (highlighted);

    if (start < 0)
    {
        highlighted = {};
        start = 0;
    }

    const auto before = copy.substring (0, start);
    const auto after = copy.substring (start + highlighted.length());

    // Rounding up keeps each rectangle wide enough for its text, so drawText does not cut it.
    const auto widthBefore = (int) std::ceil (copyFont.getStringWidthFloat (before));
    const auto widthHighlighted = (int) std::ceil (highlightFont.getStringWidthFloat (highlighted));
    const auto widthAfter = (int) std::ceil (copyFont.getStringWidthFloat (after));

    // The three parts together are centred on panelCentreX and drawn one after another from x0.
    const float x0 = origin.x + panelCentreX - (float) (widthBefore + widthHighlighted + widthAfter) / 2.0f;
    const int y = (int) (origin.y + textLineY);
    const int lineHeight = (int) textHeight;

    g.setFont (copyFont);
    // The last argument turns off the ellipsis for text that does not fit.
    g.drawText (before, (int) x0, y, widthBefore, lineHeight, juce::Justification::left, false);
    g.setFont (highlightFont);
    g.drawText (highlighted, (int) (x0 + (float) widthBefore), y, widthHighlighted, lineHeight, juce::Justification::left, false);
    g.setFont (copyFont);
    g.drawText (after, (int) (x0 + (float) (widthBefore + widthHighlighted)), y, widthAfter, lineHeight, juce::Justification::left, false);
}

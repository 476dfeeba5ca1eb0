/*
 * Implements SvgButton and two face factories. The constructor copies the face and sizes the
 * button to the face's transformed bounds plus margin. setDisabled and setBusy keep the enabled
 * flag, spinner and cursor in step. Painting picks the hover or normal face and by default renders
 * it once into a three-times-size image kept in one of two slots; the text is drawn on top unless
 * the button is busy. createButtonFace assembles a DrawableComposite of background, optional
 * outline and optional icon.
 */
#include "editor/SvgButton.h"

#include "editor/EmbeddedPicture.h"

namespace
{
    // Every face from createButtonFace is this tall; the caller chooses the width.
    constexpr float faceHeight = 26.0f;
    constexpr float faceCornerSize = 2.0f;
    // The face is cached at this many times the button's pixel size.
    constexpr float faceResolution = 3.0f;
    // Only the text is dimmed when disabled; the face is drawn unchanged.
    constexpr float disabledTextAlpha = 0.7f;
}

SvgButton::SvgButton (const juce::String& name,
                      const juce::String& buttonText,
                      const juce::Drawable& image,
                      const juce::Font& fontToUse,
                      const juce::Colour& colourOfText,
                      float fontHeight,
                      float x,
                      float y,
                      float marginToAdd,
                      bool disabled,
                      std::function<void()> clickCallback)
    : juce::Button (name),
      normalDrawable (image.createCopy()),
      font (fontToUse),
      text (buttonText),
      onClick (std::move (clickCallback)),
      textColour (colourOfText),
      isDisabled (disabled),
      margin (marginToAdd)
{
    font.setHeight (fontHeight);

    // Example: face bounds of 211 x 26 with margin 3 give a 214 x 29 button at (x, y); floats are
    // truncated.
    const auto face = transformedBounds (*normalDrawable);
    setBounds (static_cast<int> (x),
               static_cast<int> (y),
               static_cast<int> (face.getWidth() + margin),
               static_cast<int> (face.getHeight() + margin));

    // isDisabled and Button's enabled flag are set together here and in setDisabled; keep them in
    // step.
    setEnabled (! isDisabled);

    addAndMakeVisible (spinner);
    // isBusy starts false, so the spinner starts hidden and its timer stays stopped.
    spinner.setVisible (isBusy);

    updateMouseCursor();
}

SvgButton::~SvgButton() = default;

void SvgButton::setDisabled (bool shouldBeDisabled)
{
    isDisabled = shouldBeDisabled;
    setEnabled (! shouldBeDisabled);
    updateMouseCursor();
    repaint();
}

void SvgButton::setBusy (bool shouldBeBusy)
{
    isBusy = shouldBeBusy;
    spinner.setVisible (shouldBeBusy);
    updateMouseCursor();
    repaint();
}

void SvgButton::updateMouseCursor()
{
    // usesHandCursor is a public field, so a change to it takes effect only at the next
    // setDisabled or setBusy call.
    const bool usable = ! isDisabled && ! isBusy;
    setMouseCursor (usable && usesHandCursor ? juce::MouseCursor::PointingHandCursor
                                             : juce::MouseCursor::NormalCursor);
}

void SvgButton::mouseEnter (const juce::MouseEvent& e)
{
    juce::Button::mouseEnter (e);

    // Hover callbacks are suppressed while busy, but the Button base still gets the event.
    if (! isBusy && onMouseEnter)
        onMouseEnter();
}

void SvgButton::mouseExit (const juce::MouseEvent& e)
{
    juce::Button::mouseExit (e);

    if (! isBusy && onMouseExit)
        onMouseExit();
}

void SvgButton::resized()
{
    // The spinner is a centred square half the shorter side. A 214 x 29 button gets side 14.5,
    // giving a 14 x 14 spinner at (99, 7).
    const double side = juce::jmin (getWidth(), getHeight()) * 0.5;
    spinner.setBounds (static_cast<int> ((getWidth() - side) * 0.5),
                       static_cast<int> ((getHeight() - side) * 0.5),
                       static_cast<int> (side),
                       static_cast<int> (side));
}

void SvgButton::clicked()
{
    // This is taken before the callback so the code below can tell whether the button was deleted.
    const juce::Component::SafePointer<SvgButton> safeThis (this);

    if (! isDisabled && ! isBusy && onClick)
    {
        // A copy, so the callback survives even when it deletes this button.
        auto callback = onClick;
        callback();
    }

    // safeThis is checked first and short-circuits, so no member is read after a callback that
    // deleted this button.
    if (safeThis == nullptr || isDisabled || isBusy || ! onMouseEnter)
        return;

    // The click may have changed what the button stands for (the top bar's
    // buttons swap places); refresh the hint while the mouse is still here.
    if (isMouseOver (true))
    {
        auto callback = onMouseEnter;
        callback();
    }
}

const juce::Drawable* SvgButton::chooseFace (bool highlighted) const
{
    // The hover face is used only when highlighted, not busy, and set; otherwise the normal face
    // is used.
    if (highlighted && ! isBusy && hoverDrawable != nullptr)
        return hoverDrawable.get();

    return normalDrawable.get();
}

void SvgButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool)
{
    if (auto* face = chooseFace (shouldDrawButtonAsHighlighted))
    {
        if (drawsAtTripleResolution)
            paintFaceAtTripleResolution (g, *face);
        else
            face->draw (g, 1.0f, getTransform());
    }

    // Busy hides the text so it does not cover the spinner.
    if (isBusy || text.isEmpty())
        return;

    g.setColour (textColour.withAlpha (isDisabled ? disabledTextAlpha : 1.0f));
    g.setFont (font);
    g.drawText (text, 0, 0, getWidth(), getHeight(), juce::Justification::centred, true);
}

void SvgButton::paintFaceAtTripleResolution (juce::Graphics& g, const juce::Drawable& face)
{
    const auto& image = getRenderedFace (face);

    if (! image.isValid())
        return;

    // This scales the cache back down; a 214-wide button has a 642-wide image, so the factor is
    // one third.
    g.drawImageTransformed (image, juce::AffineTransform::scale ((float) getWidth() / (float) image.getWidth(),
                                                                 (float) getHeight() / (float) image.getHeight()));
}

const juce::Image& SvgButton::getRenderedFace (const juce::Drawable& face)
{
    // Slot 1 holds the hover face and slot 0 anything else, so switching faces evicts neither
    // rendering.
    auto& slot = renderedFaces[&face == hoverDrawable.get() ? 1 : 0];

    // A hit needs the same drawable and the same size. The SafePointer goes null when that
    // drawable is deleted, so a deleted face never matches.
    if (slot.source == &face && slot.width == getWidth() && slot.height == getHeight())
        return slot.image;

    slot.source = const_cast<juce::Drawable*> (&face);
    slot.width = getWidth();
    slot.height = getHeight();
    // The size is recorded before the checks below, so an unrenderable face keeps returning the
    // invalid image until the face or size changes.
    slot.image = {};

    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto imageWidth = static_cast<int> (faceResolution * w);
    const auto imageHeight = static_cast<int> (faceResolution * h);
    const auto bounds = transformedBounds (face);

    if (imageWidth <= 0 || imageHeight <= 0 || bounds.getWidth() <= 0.0f || bounds.getHeight() <= 0.0f)
        return slot.image;

    // The image is cleared to transparent, so pixels outside the face stay see-through.
    slot.image = juce::Image (juce::Image::ARGB, imageWidth, imageHeight, true);
    juce::Graphics imageGraphics (slot.image);

    // The smaller ratio keeps the aspect ratio. For a 214 x 29 button with 211 x 26 face bounds:
    // 642/211 ≈ 3.04 and 87/26 ≈ 3.35, so 3.04 is used and the face's top-left is moved to the
    // image origin.
    const auto scale = juce::jmin (faceResolution * w / bounds.getWidth(),
                                   faceResolution * h / bounds.getHeight());
    face.draw (imageGraphics, 1.0f,
               juce::AffineTransform::scale (scale).translated (-bounds.getX() * scale, -bounds.getY() * scale));

    return slot.image;
}

std::unique_ptr<juce::Drawable> createButtonFace (juce::Colour fill,
                                                  juce::Colour outline,
                                                  const juce::Drawable* icon,
                                                  float width,
                                                  float outlineThickness,
                                                  float iconAnchorY,
                                                  float iconTargetY)
{
    auto face = std::make_unique<juce::DrawableComposite>();

    auto background = std::make_unique<juce::DrawableRectangle>();
    background->setRectangle (juce::Parallelogram<float> ({ 0.0f, 0.0f, width, faceHeight }));
    background->setCornerSize ({ faceCornerSize, faceCornerSize });
    background->setFill (fill);
    background->setStrokeFill (juce::Colours::transparentBlack);
    background->setStrokeThickness (0.0f);
    face->addAndMakeVisible (background.release());

    if (outlineThickness > 0.0f)
    {
        const auto t = outlineThickness;
        auto frame = std::make_unique<juce::DrawableRectangle>();
        // The frame is inset by half the stroke so the whole outline falls inside the face; with t
        // = 1 and width 211 it is 210 x 25 at (0.5, 0.5).
        frame->setRectangle (juce::Parallelogram<float> ({ t / 2.0f, t / 2.0f, width - t, faceHeight - t }));
        frame->setCornerSize ({ faceCornerSize - t / 2.0f, faceCornerSize - t / 2.0f });
        frame->setFill (juce::Colour (0x00000000));
        frame->setStrokeFill (outline);
        frame->setStrokeThickness (t);
        face->addAndMakeVisible (frame.release());
    }

    if (icon != nullptr)
    {
        auto iconCopy = icon->createCopy();
        // The icon keeps its own placed size; it is only moved.
        const auto placed = transformedBounds (*iconCopy);

        if (placed.getWidth() > 0.0f && placed.getHeight() > 0.0f)
        {
            // Example: with iconTargetY 13, iconAnchorY 8 and icon bounds starting at y 5, the top
            // lands at 10. With iconTargetY 0, a 12-high icon is centred at y 7.
            const auto y = iconTargetY > 0.0f ? iconTargetY - iconAnchorY + placed.getY()
                                              : (faceHeight - placed.getHeight()) / 2.0f;
            const juce::Rectangle<float> target ((width - placed.getWidth()) / 2.0f, y,
                                                 placed.getWidth(), placed.getHeight());

            // An icon with empty drawable bounds only has its transform reset.
            if (iconCopy->getDrawableBounds().isEmpty())
                iconCopy->setTransform ({});
            else
                iconCopy->setTransformToFit (target, juce::RectanglePlacement::centred);
        }

        // An icon of zero placed size is still added, unmoved.
        face->addAndMakeVisible (iconCopy.release());
    }

    const juce::Rectangle<float> area (0.0f, 0.0f, width, faceHeight);
    // The content area and bounding box both equal the face rectangle, so the composite reports
    // width x 26 whatever its children.
    face->setContentArea (area);
    face->setBoundingBox (area);
    return face;
}

std::unique_ptr<juce::Drawable> createLightGreyButtonFace()
{
    // There is no icon, so both icon positions are unused.
    return createButtonFace (juce::Colour (0xFFD4D4D4), juce::Colour (0xFF000000), nullptr, 211.0f, 1.0f, 0.0f, 0.0f);
}

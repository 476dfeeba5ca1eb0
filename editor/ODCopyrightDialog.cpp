/*
 * An alert window that shows the licence text in a read-only code view above one OK button built
 * from drawn faces. The constructor only prepares fonts, faces and the view; createComponents adds
 * the spacer, view and spacer as custom components, and createButtons adds the OK button, whose
 * callback reaches onOk through a SafePointer. resized forces the width to dialogWidth and places
 * the view and button at fixed offsets. A plain Return clicks the OK button.
 */
#include "editor/ODCopyrightDialog.h"

#include "BinaryData.h"
#include "editor/DialogSupport.h"
#include "editor/FontOptions.h"
#include "editor/JuceDialogCustomLookAndFeelWhiteSpacerComponent.h"
#include "editor/SvgButton.h"

namespace
{
    constexpr float buttonWidth = 211.0f;
    constexpr int buttonsAboveBottom = 15;
    constexpr int textViewLeft = 35;
    constexpr int textViewTop = 90;
    constexpr int textViewHeight = 150;
    constexpr int scrollbarThickness = 10;

    juce::Font embeddedFont (const char* data, int size)
    {
        return FontOptions (14.0f).withTypeface (FontOptions::loadTypeface (data, size));
    }
}

// Runs after each change of look and acts only on a view that is already read-only.
void ODCopyrightDialog::ReadOnlyTextView::lookAndFeelChanged()
{
    juce::CodeEditorComponent::lookAndFeelChanged();

    if (isReadOnly())
    {
        setReadOnly (false);
        setReadOnly (true);   // removes the caret that was just added
    }
}

// The view is built on document with no tokeniser, so the text gets no syntax colouring.
ODCopyrightDialog::ODCopyrightDialog (const juce::String& title, const juce::String& message,
                                      juce::Component* componentToCentreAround)
    : juce::AlertWindow (title, message, juce::MessageBoxIconType::NoIcon, componentToCentreAround),
      textFont (embeddedFont (BinaryData::SofiaSansRegular_ttf, BinaryData::SofiaSansRegular_ttfSize)),
      buttonFont (embeddedFont (BinaryData::SofiaSansLight_ttf, BinaryData::SofiaSansLight_ttfSize)),
      okFace (createButtonFace (juce::Colour (0xFF000000), juce::Colour (0x00000000), nullptr, buttonWidth, 0.0f, 0.0f, 0.0f)),
      okHoverFace (createButtonFace (juce::Colour (0xFF2A2A2A), juce::Colour (0x00000000), nullptr, buttonWidth, 0.0f, 0.0f, 0.0f)),
      codeEditor (document, nullptr)
{
}

// Detaches both looks so no component still refers to a LookAndFeel while it is being deleted.
ODCopyrightDialog::~ODCopyrightDialog()
{
    setLookAndFeel (nullptr);
    codeEditor.setLookAndFeel (nullptr);
}

void ODCopyrightDialog::createComponents()
{
    topSpacer = std::make_unique<JuceDialogCustomLookAndFeelWhiteSpacerComponent>();
    addCustomComponent (topSpacer.get());

    codeEditor.setReadOnly (true);
    codeEditor.setFont (textFont);
    // The explicit size bounds how much of the resource is read.
    codeEditor.loadContent (juce::String::fromUTF8 (BinaryData::EULA_txt, BinaryData::EULA_txtSize));
    codeEditor.setColour (juce::CodeEditorComponent::backgroundColourId, juce::Colour (0xFFFFFFFF));
    codeEditor.setLineNumbersShown (false);
    codeEditor.setScrollbarThickness (scrollbarThickness);
    addCustomComponent (&codeEditor);

    bottomSpacer = std::make_unique<JuceDialogCustomLookAndFeelWhiteSpacerComponent>();
    addCustomComponent (bottomSpacer.get());
}

void ODCopyrightDialog::createButtons()
{
    // The button owns its callback; the SafePointer turns null if the dialog is deleted first.
    const juce::Component::SafePointer<ODCopyrightDialog> safeThis (this);

    okButton = std::make_unique<SvgButton> (juce::String(), okText, *okFace, buttonFont,
                                            juce::Colour (0xFFFFFFFF), 14.0f, 0.0f, 0.0f, 0.0f, false,
                                            [safeThis]
                                            {
                                                if (safeThis != nullptr && safeThis->onOk)
                                                    safeThis->onOk();
                                            });
    okButton->setComponentID ("copyrightOkButton");
    okButton->hoverDrawable = okHoverFace->createCopy();
    okButton->drawsAtTripleResolution = false;

    addCustomComponent (okButton.get());
}

void ODCopyrightDialog::visibilityChanged()
{
    if (isVisible())
        resized();
}

float ODCopyrightDialog::getDesktopScaleFactor() const
{
    return DialogSupport::desktopScaleFactor (scale);
}

// A plain Return is always consumed, even when the OK button cannot be clicked; other keys go to
// the alert window.
bool ODCopyrightDialog::keyPressed (const juce::KeyPress& key)
{
    if (DialogSupport::isPlainReturnKey (key))
    {
        DialogSupport::clickIfUsable (okButton.get());
        return true;
    }

    return juce::AlertWindow::keyPressed (key);
}

void ODCopyrightDialog::resized()
{
    // A different width triggers a nested resized that lays out at dialogWidth; the rest of this
    // call then lays out again with the same sizes.
    setSize (dialogWidth, getHeight());
    const int height = getHeight();

    // With a dialogWidth of 500 the view is 500 - 20 - 70 = 410 wide.
    codeEditor.setBounds (textViewLeft, textViewTop, juce::jmax (getWidth() - 20, 0) - 70, textViewHeight);

    if (okButton != nullptr)
    {
        const auto size = DialogSupport::faceSize (*okFace);
        const auto margin = static_cast<int> (okButton->margin);
        // Centred across the dialog, with its face's bottom 15 pixels above the dialog's bottom;
        // the bounds add the margin to the face size.
        okButton->setBounds ((dialogWidth - size.x) / 2, height - size.y - buttonsAboveBottom,
                             size.x + margin, size.y + margin);
    }
}

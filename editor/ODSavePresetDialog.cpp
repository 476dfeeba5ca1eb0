/*
 * Builds and lays out the Save Preset alert window. The constructor prepares the button font and
 * faces; createComponents then adds the spacer and the name field, and createButtons adds Cancel
 * and Save, and resized places them only once they exist. The name field's callback keeps
 * presetName current and clears any shown error. Save hands presetName to onSave, and Return, in
 * the field or in the window, clicks Save through DialogSupport. showSaveError stores a reason
 * that paint draws in the strip between the name field and the buttons.
 */
#include "editor/ODSavePresetDialog.h"

#include "BinaryData.h"
#include "editor/DialogSupport.h"
#include "editor/DialogTextInput.h"
#include "editor/FontOptions.h"
#include "editor/JuceDialogCustomLookAndFeelWhiteSpacerComponent.h"
#include "editor/SvgButton.h"

namespace
{
    // Layout constants in unscaled pixels. buttonWidth is the width passed to createButtonFace,
    // and the vertical offsets are measured up from the dialog's bottom edge.
    constexpr float buttonWidth = 211.0f;
    constexpr int buttonGap = 10;
    constexpr int buttonsAboveBottom = 15;
    constexpr int nameInputLeft = 35;
    constexpr int nameInputAboveButtons = 70;
    constexpr float errorFontHeight = 13.0f;
}

// Only the font and the faces are made here. The child components come from createComponents and
// createButtons, and resized skips whichever of them is still null.
ODSavePresetDialog::ODSavePresetDialog (const juce::String& title, const juce::String& message,
                                        juce::Component* componentToCentreAround)
    : juce::AlertWindow (title, message, juce::MessageBoxIconType::NoIcon, componentToCentreAround),
      buttonFont (FontOptions (14.0f).withTypeface (FontOptions::loadTypeface (BinaryData::SofiaSansLight_ttf,
                                                                               BinaryData::SofiaSansLight_ttfSize))),
      saveFace (createButtonFace (juce::Colour (0xFF000000), juce::Colour (0x00000000), nullptr, buttonWidth, 0.0f, 0.0f, 0.0f)),
      saveHoverFace (createButtonFace (juce::Colour (0xFF2A2A2A), juce::Colour (0x00000000), nullptr, buttonWidth, 0.0f, 0.0f, 0.0f)),
      cancelFace (createButtonFace (juce::Colour (0xFFFFFFFF), juce::Colour (0xFF000000), nullptr, buttonWidth, 1.0f, 0.0f, 0.0f)),
      cancelHoverFace (createLightGreyButtonFace())
{
}

ODSavePresetDialog::~ODSavePresetDialog()
{
    // Detaches whatever look-and-feel was set on the window before members such as lookAndFeel are
    // destroyed.
    setLookAndFeel (nullptr);
}

void ODSavePresetDialog::createComponents()
{
    spacer = std::make_unique<JuceDialogCustomLookAndFeelWhiteSpacerComponent>();
    addCustomComponent (spacer.get());

    // SafePointer becomes null once the dialog is deleted, so each callback below checks it and
    // does nothing if the dialog is gone.
    const juce::Component::SafePointer<ODSavePresetDialog> safeThis (this);

    nameInput = std::make_unique<DialogTextInput> (presetName, "Preset Name", [safeThis] (const juce::String& newName)
    {
        if (safeThis == nullptr)
            return;

        safeThis->presetName = newName;

        // The reason for a refused name goes as soon as the name changes.
        if (safeThis->saveError.isNotEmpty())
            safeThis->showSaveError ({});
    });
    nameInput->setComponentID ("savePresetNameInput");
    // Return inside the field takes the same path as Return on the window: Save is clicked only if
    // clickIfUsable allows it.
    nameInput->onReturn = [safeThis]
    {
        if (safeThis != nullptr)
            DialogSupport::clickIfUsable (safeThis->saveButton.get());
    };
    addCustomComponent (nameInput.get());
}

void ODSavePresetDialog::createButtons()
{
    const juce::Component::SafePointer<ODSavePresetDialog> safeThis (this);

    // Cancel uses a white face with black text. Its click does nothing if the dialog is gone or
    // onCancel is empty.
    cancelButton = std::make_unique<SvgButton> (juce::String(), cancelText, *cancelFace, buttonFont,
                                                juce::Colour (0xFF000000), 14.0f, 0.0f, 0.0f, 0.0f, false,
                                                [safeThis]
                                                {
                                                    if (safeThis != nullptr && safeThis->onCancel)
                                                        safeThis->onCancel();
                                                });
    cancelButton->setComponentID ("savePresetCancelButton");
    // The hover face is copied, so the dialog keeps its own drawable and the button owns the copy.
    cancelButton->hoverDrawable = cancelHoverFace->createCopy();
    cancelButton->drawsAtTripleResolution = false;

    // Save passes the current presetName, which may be empty; checking the name is left to onSave.
    saveButton = std::make_unique<SvgButton> (juce::String(), saveText, *saveFace, buttonFont,
                                              juce::Colour (0xFFFFFFFF), 14.0f, 0.0f, 0.0f, 0.0f, false,
                                              [safeThis]
                                              {
                                                  if (safeThis != nullptr && safeThis->onSave)
                                                      safeThis->onSave (safeThis->presetName);
                                              });
    saveButton->setComponentID ("savePresetSaveButton");
    saveButton->hoverDrawable = saveHoverFace->createCopy();
    saveButton->drawsAtTripleResolution = false;

    addCustomComponent (cancelButton.get());
    addCustomComponent (saveButton.get());
}

// An empty text hides the message. The repaint is needed because the text is drawn by paint, not
// by a child component.
void ODSavePresetDialog::showSaveError (const juce::String& errorText)
{
    saveError = errorText;
    repaint();
}

// Lays out again on becoming visible, so the field and buttons follow whatever height the window
// has by then.
void ODSavePresetDialog::visibilityChanged()
{
    if (isVisible())
        resized();
}

float ODSavePresetDialog::getDesktopScaleFactor() const
{
    return DialogSupport::desktopScaleFactor (scale);
}

// A plain Return anywhere in the dialog clicks Save, and the key is consumed even when the button
// is not usable. Every other key goes to AlertWindow's own handling.
bool ODSavePresetDialog::keyPressed (const juce::KeyPress& key)
{
    if (DialogSupport::isPlainReturnKey (key))
    {
        DialogSupport::clickIfUsable (saveButton.get());
        return true;
    }

    return juce::AlertWindow::keyPressed (key);
}

// Forces the width to dialogWidth and keeps the current height. The buttons sit side by side,
// centred, 15 px above the bottom, and the field's lower edge sits 70 px above the bottom.
// Example: if both faces measure 211 px wide, the buttons and the 10 px gap take 432 px, so x =
// (500 - 432) / 2 = 34.
void ODSavePresetDialog::resized()
{
    setSize (dialogWidth, getHeight());
    const int height = getHeight();

    if (cancelButton != nullptr && saveButton != nullptr)
    {
        const auto cancelSize = DialogSupport::faceSize (*cancelFace);
        const auto saveSize = DialogSupport::faceSize (*saveFace);
        const int x = static_cast<int> ((dialogWidth - (cancelSize.x + saveSize.x + buttonGap)) * 0.5);
        const int y = height - cancelSize.y - buttonsAboveBottom;

        cancelButton->setBounds (x, y, cancelSize.x, cancelSize.y);
        saveButton->setBounds (x + cancelSize.x + buttonGap, y, saveSize.x, saveSize.y);
    }

    if (nameInput != nullptr)
        nameInput->setTopLeftPosition (nameInputLeft, height - nameInput->getHeight() - nameInputAboveButtons);
}

// The top starts one pixel below the name field's lower edge. The bottom ends one pixel above
// Save's top, or above the point 15 px from the bottom while there is no Save button. The width is
// the dialog less 35 px on each side. Example: with height 200 and 40 px buttons, top = 131,
// Save's y = 145, bottom = 144, so the strip is 13 px high.
juce::Rectangle<int> ODSavePresetDialog::saveErrorArea() const
{
    // The strip between the name field and the buttons.
    const int top = getHeight() - nameInputAboveButtons + 1;
    const int bottom = (saveButton != nullptr ? saveButton->getY() : getHeight() - buttonsAboveBottom) - 1;
    return { nameInputLeft, top, dialogWidth - 2 * nameInputLeft, bottom - top };
}

// Draws the window itself first, then the error over it in the alert text colour at 13 px, fitted
// into the strip on at most two lines.
void ODSavePresetDialog::paint (juce::Graphics& g)
{
    juce::AlertWindow::paint (g);

    if (saveError.isEmpty())
        return;

    g.setColour (findColour (juce::AlertWindow::textColourId));
    g.setFont (lookAndFeel.getAlertWindowMessageFont().withHeight (errorFontHeight));
    g.drawFittedText (saveError, saveErrorArea(), juce::Justification::centred, 2);
}

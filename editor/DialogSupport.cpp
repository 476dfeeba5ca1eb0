/*
 * Small helpers the two modal dialogs share: reading a plain Return, clicking a button only when
 * it can be used, and sizing themselves as desktop windows.
 */
#include "editor/DialogSupport.h"

#include "editor/EmbeddedPicture.h"

namespace DialogSupport
{
    bool isPlainReturnKey (const juce::KeyPress& key)
    {
        const auto mods = key.getModifiers();
        return key.getKeyCode() == juce::KeyPress::returnKey
            && ! (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown());
    }

    void clickIfUsable (juce::Button* button)
    {
        if (button != nullptr && button->isVisible() && button->isEnabled())
            button->triggerClick();
    }

    float desktopScaleFactor (float editorScale)
    {
        // An editor scale of 1.5 on a desktop scale of 2 gives 3.
        return juce::Desktop::getInstance().getGlobalScaleFactor() * editorScale;
    }

    juce::Point<int> faceSize (const juce::Drawable& face)
    {
        const auto bounds = transformedBounds (face);
        // static_cast truncates toward zero, so a face 120.9 px wide counts as 120.
        return { static_cast<int> (bounds.getWidth()), static_cast<int> (bounds.getHeight()) };
    }
}

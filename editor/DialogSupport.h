#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// What both modal dialogs share: their keys and their scale.
namespace DialogSupport
{
    // Return with none of Shift, Ctrl, Alt or Command held.
    bool isPlainReturnKey (const juce::KeyPress&);

    // Clicks the button when it exists, is visible, and it and all its
    // parents are enabled.
    void clickIfUsable (juce::Button*);

    // A dialog is a desktop window of its own: it is drawn at the editor's
    // scale on top of the desktop's global scale.
    float desktopScaleFactor (float editorScale);

    // Of a drawable face: the size of its bounds after its own transform,
    // each side truncated to whole pixels.
    juce::Point<int> faceSize (const juce::Drawable&);
}

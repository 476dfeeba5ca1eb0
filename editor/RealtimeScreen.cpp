/*
 * Builds the main page, keeps it repainting and handles the undo keys. The constructor creates the
 * settings manager, then the background, the top bar, the curve area and the dialog host in that
 * order, brings the curve to the front and starts a 60 Hz timer. Each tick compares the
 * processor's stateChangeCounter with the last value seen and repaints on a change, which is how
 * edits made elsewhere reach the page. The page registers as its own key listener and maps the
 * undo and redo shortcuts onto the editor's undo manager.
 */
#include "editor/RealtimeScreen.h"

#include "editor/BackgroundSection.h"
#include "editor/CurveComponent.h"
#include "editor/DialogsSection.h"
#include "editor/PluginProcessorEditor.h"
#include "editor/TopSection.h"
#include "processor/SettingsManager.h"

namespace
{
    constexpr int pollsPerSecond = 60;

    // Z with exactly Ctrl, or exactly Command, held.
    bool isUndoKey (const juce::KeyPress& key)
    {
        using juce::ModifierKeys;
        return key == juce::KeyPress ('z', ModifierKeys::ctrlModifier, 0)
            || key == juce::KeyPress ('z', ModifierKeys::commandModifier, 0);
    }

    // Y with Ctrl or Command, or Z with Shift plus Ctrl or Command. Undo matches only without
    // Shift, so a shifted Z lands here.
    bool isRedoKey (const juce::KeyPress& key)
    {
        using juce::ModifierKeys;
        return key == juce::KeyPress ('y', ModifierKeys::ctrlModifier, 0)
            || key == juce::KeyPress ('y', ModifierKeys::commandModifier, 0)
            || key == juce::KeyPress ('z', ModifierKeys::commandModifier | ModifierKeys::shiftModifier, 0)
            || key == juce::KeyPress ('z', ModifierKeys::ctrlModifier | ModifierKeys::shiftModifier, 0);
    }

    // Space with none of Shift, Ctrl, Alt or Command held.
    bool isPlainSpace (const juce::KeyPress& key)
    {
        const auto mods = key.getModifiers();
        return key.getKeyCode() == juce::KeyPress::spaceKey
            && ! (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown());
    }
}

RealtimeScreen::RealtimeScreen (PluginProcessorEditor& editorToUse)
    : editor (editorToUse)
{
    setInterceptsMouseClicks (true, true);

    settingsManager = std::make_unique<SettingsManager>();

    createComponents();
    createButtons();

    backgroundSection = std::make_unique<BackgroundSection> (editor);
    addAndMakeVisible (*backgroundSection);

    topSection = std::make_unique<TopSection> (editor);
    addAndMakeVisible (*topSection);

    curveComponent = std::make_unique<CurveComponent> (editor);
    curveComponent->setBounds (curveArea());
    addAndMakeVisible (*curveComponent);
    // toFront(true) also asks for keyboard focus for the curve.
    curveComponent->toFront (true);

    // The host of the modal dialogs stays 1 x 1 at the origin; the page never lays it out.
    dialogsSection = std::make_unique<DialogsSection> (editor);
    addAndMakeVisible (*dialogsSection);

    // The page takes focus and listens to its own keys; in JUCE, keys that focused children leave
    // unused also reach it.
    setWantsKeyboardFocus (true);
    addKeyListener (this);

    resized();
    // Refreshes at once, so the first frame does not wait for a change of the counter.
    refresh();
    startTimerHz (pollsPerSecond);
}

RealtimeScreen::~RealtimeScreen()
{
    stopTimer();
    removeKeyListener (this);
}

void RealtimeScreen::mouseMove (const juce::MouseEvent&) {}
void RealtimeScreen::visibilityChanged() {}
void RealtimeScreen::paint (juce::Graphics&) {}
void RealtimeScreen::createComponents() {}
void RealtimeScreen::createButtons() {}

// Everything below the top bar, at full width.
juce::Rectangle<int> RealtimeScreen::curveArea() const
{
    return { 0, topBarHeight, getWidth(), getHeight() - topBarHeight };
}

// The background fills the page, the top bar takes topBarHeight at the top and the curve takes the
// rest.
void RealtimeScreen::resized()
{
    if (curveComponent != nullptr)
        curveComponent->setBounds (curveArea());

    if (backgroundSection != nullptr)
        backgroundSection->setBounds (0, 0, getWidth(), getHeight());

    if (topSection != nullptr)
        topSection->setBounds (0, 0, getWidth(), topBarHeight);
}

void RealtimeScreen::refresh()
{
    repaint();
}

void RealtimeScreen::timerCallback()
{
    // Any difference counts, so several bumps between two ticks still cause just one repaint.
    const int count = editor.pluginProcessor.stateChangeCounter.load();

    if (count != lastChangeCounter)
    {
        lastChangeCounter = count;
        refresh();
    }
}

// Only repaints. Since isInterestedInFileDrag returns false, JUCE does not deliver drops here.
void RealtimeScreen::filesDropped (const juce::StringArray&, int, int)
{
    repaint();
}

void RealtimeScreen::fileDragEnter (const juce::StringArray&, int, int) {}
void RealtimeScreen::fileDragExit (const juce::StringArray&) {}

bool RealtimeScreen::isInterestedInFileDrag (const juce::StringArray&)
{
    return false;
}

bool RealtimeScreen::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    // A plain space is left unhandled before any other check, as is every key that is not
    // recognised.
    if (isPlainSpace (key))
        return false;

    if (isUndoKey (key))
    {
        undoOrRedo (true);
        return true;
    }

    if (isRedoKey (key))
    {
        undoOrRedo (false);
        return true;
    }

    return false;
}

void RealtimeScreen::undoOrRedo (bool undo)
{
    auto& processor = editor.pluginProcessor;
    // undo true calls undo and false calls redo; done is false when there was nothing to do.
    const bool done = undo ? editor.undoManager.undo() : editor.undoManager.redo();

    // Every recognised shortcut makes the sections repaint, even with
    // nothing to undo or redo.
    processor.stateChangeCounter = processor.stateChangeCounter.load() + 1;

    // Only a step that the undo manager actually applied touches the stored state and the host.
    if (! done)
        return;

    processor.refreshSerializedInternalState();
    processor.updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withNonParameterStateChanged (true));
}

/*
 * Implements the editor window: its construction, the choice of scale and the undoable edits it
 * offers. The constructor builds the PluginInterface tree and the preset library, then applies the
 * saved scale; until the editor is placed, that check uses the main display. Once the editor first
 * gets a parent or goes on the desktop, a 300 ms timer repeats the choice against the display the
 * window overlaps most, and resizes if the answer differs. Each edit is its own undo transaction,
 * after which finishUndoableEdit bumps the processor's change counter, refreshes its serialized
 * state and notifies the host.
 */
#include "editor/PluginProcessorEditor.h"

#include "editor/PluginInterface.h"
#include "processor/FactoryPresets.h"
#include "processor/PresetLibrary.h"
#include "processor/StateTrees.h"
#include "processor/UndoableStateCommand.h"

#include <cmath>
#include <limits>

namespace
{
    // displayBorder is the margin in pixels that the scaled editor must leave inside a display's
    // user area. curveSpanSeconds is the time that a 100 % curve end point stands for.
    constexpr int delayedScaleStepMilliseconds = 300;
    constexpr float displayBorder = 80.0f;
    constexpr float curveSpanSeconds = 10.0f;

    // Equal within the smallest normal float, or within float epsilon of the
    // larger magnitude; values that are not finite must match exactly.
    bool scalesMatch (float a, float b)
    {
        // A NaN never matches, not even another NaN, because == is false for it.
        if (! (std::isfinite (a) && std::isfinite (b)))
            return a == b;

        const auto difference = std::abs (a - b);
        return difference <= std::numeric_limits<float>::min()
            || difference <= std::numeric_limits<float>::epsilon() * juce::jmax (std::abs (a), std::abs (b));
    }

    // Copies JUCE's display list into the same vector type that an injected DisplaySource returns.
    std::vector<juce::Displays::Display> desktopDisplays()
    {
        const auto& displays = juce::Desktop::getInstance().getDisplays().displays;
        return { displays.begin(), displays.end() };
    }

    // Of the displays, the one whose total area overlaps the area most; on a
    // tie the later one, and the last one when none overlaps.
    const juce::Displays::Display* displayOverlappingMost (const std::vector<juce::Displays::Display>& displays,
                                                          juce::Rectangle<int> area)
    {
        const juce::Displays::Display* best = nullptr;
        // Starting at -1 lets an overlap of zero still pick a display, so the result is null only
        // for an empty list.
        long long bestOverlap = -1;

        for (const auto& display : displays)
        {
            const auto overlap = display.totalArea.getIntersection (area);
            // The product is taken in 64 bits so large areas cannot overflow int; an empty
            // intersection gives 0.
            const auto overlapArea = (long long) overlap.getWidth() * (long long) overlap.getHeight();

            if (overlapArea >= bestOverlap)
            {
                bestOverlap = overlapArea;
                best = &display;
            }
        }

        return best;
    }

    // Null when the list is empty or no display is flagged as main, and scaleFitsDisplay then
    // accepts any scale.
    const juce::Displays::Display* mainDisplay (const std::vector<juce::Displays::Display>& displays)
    {
        for (const auto& display : displays)
            if (display.isMain)
                return &display;

        return nullptr;
    }

    juce::AudioProcessorListener::ChangeDetails nonParameterStateChange()
    {
        return juce::AudioProcessorListener::ChangeDetails().withNonParameterStateChanged (true);
    }
}

// The processor's factory for its editor lives here, on the editor's side.
juce::AudioProcessorEditor* PluginProcessor::createEditor()
{
    return new PluginProcessorEditor (*this);
}

PluginProcessorEditor::PluginProcessorEditor (PluginProcessor& processorToEdit, DisplaySource source)
    : juce::AudioProcessorEditor (processorToEdit),
      pluginProcessor (processorToEdit),
      displaySource (std::move (source))
{
    // applyStoredScale's setSize below triggers resized, which sizes this tree to the window.
    pluginInterface = std::make_unique<PluginInterface> (*this);
    addAndMakeVisible (*pluginInterface);

    presetLibrary = std::make_unique<PresetLibrary>();
    FactoryPresets::install (*presetLibrary);

    applyStoredScale();
    repaint();
    resized();
}

PluginProcessorEditor::~PluginProcessorEditor()
{
    stopTimer();
}

void PluginProcessorEditor::paint (juce::Graphics&)
{
}

void PluginProcessorEditor::resized()
{
    if (pluginInterface != nullptr)
        pluginInterface->setBounds (0, 0, getWidth(), getHeight());
}

std::vector<juce::Displays::Display> PluginProcessorEditor::getDisplays() const
{
    return displaySource ? displaySource() : desktopDisplays();
}

// When the editor is placed and has a non-empty screen area, the check uses the display it
// overlaps most, and any scale fits if there are no displays. Otherwise it uses the main display,
// and any scale fits if there is none. The scaled size plus 80 px must fit the user area both
// ways. Example: at 1.5 that needs 742 × 1.5 + 80 = 1193 by 446 × 1.5 + 80 = 749 px.
bool PluginProcessorEditor::scaleFitsDisplay (float scale) const
{
    const auto displays = getDisplays();
    const auto area = localAreaToGlobal (getLocalBounds());
    const bool isPlaced = isOnDesktop() || getParentComponent() != nullptr;

    const juce::Displays::Display* display = nullptr;

    if (isPlaced && area.getWidth() > 0 && area.getHeight() > 0)
    {
        if (displays.empty())
            return true;

        display = displayOverlappingMost (displays, area);
    }
    else
    {
        display = mainDisplay (displays);

        if (display == nullptr)
            return true;
    }

    return (float) baseWidth * scale + displayBorder <= (float) display->userArea.getWidth()
        && (float) baseHeight * scale + displayBorder <= (float) display->userArea.getHeight();
}

float PluginProcessorEditor::chooseScale() const
{
    // A saved scale of 1 or below, NaN included, falls back to 1, and so does a saved scale above
    // 1 that does not fit.
    const auto saved = scalingManager.savedScale;
    return saved > 1.0f && scaleFitsDisplay (saved) ? saved : 1.0f;
}

void PluginProcessorEditor::applyStoredScale()
{
    const auto scale = chooseScale();
    scalingManager.currentScale = scale;
    // The casts truncate. Example: scale 1.5 gives 1113 x 669.
    setSize (static_cast<int> ((float) baseWidth * scale), static_cast<int> ((float) baseHeight * scale));
}

void PluginProcessorEditor::parentHierarchyChanged()
{
    // Only the first placement counts: once the delayed step has applied a scale, later hierarchy
    // changes are ignored, and so are changes that leave the editor without a parent or desktop
    // window.
    if (initialScaleApplied)
        return;

    if (getParentComponent() == nullptr && ! isOnDesktop())
        return;

    // Placing a window changes the hierarchy more than once: each change
    // restarts the one step, which runs once things have settled. The
    // editor's own timer stops with it, so nothing stays pending.
    startTimer (delayedScaleStepMilliseconds);
}

void PluginProcessorEditor::timerCallback()
{
    stopTimer();
    runDelayedScaleStep();
}

// Returns without setting initialScaleApplied while the editor is not showing or has an empty
// screen area, so a later hierarchy change can start the step again.
void PluginProcessorEditor::runDelayedScaleStep()
{
    if (! isShowing())
        return;

    const auto screenArea = localAreaToGlobal (getLocalBounds());

    if (screenArea.getWidth() <= 0 || screenArea.getHeight() <= 0)
        return;

    initialScaleApplied = true;

    // Resizes only when the choice for the actual display differs from the current scale.
    if (! scalesMatch (chooseScale(), scalingManager.currentScale))
        applyStoredScale();
}

void PluginProcessorEditor::showSpinDurationInfo (float endPointPercent)
{
    const float sampleRate = pluginProcessor.sampleRate.load();

    // Without a positive sample rate, infoText keeps its previous text.
    if (sampleRate <= 0.0f)
        return;

    const auto mode = juce::roundToInt (pluginProcessor.spinModeParameter->get());
    // Mode 1 is worded as haltdrift, and any other mode as spinup.
    const juce::String word = mode == 1 ? "haltdrift" : "spinup";

    // percent / 100 × 10 s × sampleRate gives samples, and dividing by the rate again gives time.
    // Example: 25 % gives 2.5 s, shown as 2500.0 ms (2.50 seconds).
    const float samples = (endPointPercent / 100.0f) * (curveSpanSeconds * sampleRate);
    const float milliseconds = samples / sampleRate * 1000.0f;

    infoText = "Time taken to " + word + " will be " + juce::String ((double) milliseconds, 1)
             + " ms (" + juce::String ((double) (milliseconds / 1000.0f), 2) + " seconds).";
}

void PluginProcessorEditor::setSpinMode (int mode)
{
    // Builds the mode tree from the current parameter, overrides its haltdriftMode property and
    // runs it as one undo transaction.
    auto tree = createHaltdriftModeTree (pluginProcessor.spinModeParameter);
    tree.setProperty ("haltdriftMode", mode, nullptr);

    undoManager.beginNewTransaction ("Haltdrift Mode Change");
    undoManager.perform (UndoableStateCommand::makeHaltdriftModeAction (pluginProcessor, tree).release());
    finishUndoableEdit();
}

void PluginProcessorEditor::setFadeOutEnabled (bool enabled)
{
    // Only shouldFadeOut is set; every other field of the Fadeout keeps its default.
    Model::Fadeout fadeout;
    fadeout.shouldFadeOut = enabled;

    undoManager.beginNewTransaction ("Fadeout Change");
    undoManager.perform (UndoableStateCommand::makeFadeoutAction (pluginProcessor, fadeout).release());
    finishUndoableEdit();
}

// The shared tail of each edit. The counter bump is what RealtimeScreen's poll sees to repaint;
// then the processor's stored state and the host are updated.
void PluginProcessorEditor::finishUndoableEdit()
{
    pluginProcessor.stateChangeCounter = pluginProcessor.stateChangeCounter.load() + 1;
    pluginProcessor.refreshSerializedInternalState();
    pluginProcessor.updateHostDisplay (nonParameterStateChange());
}

void PluginProcessorEditor::loadPreset (const juce::String& presetName)
{
    presetLibrary->loadPreset (presetName, pluginProcessor, undoManager);
}

/*
 * Draws the top bar and keeps it in step with the processor by polling at 60 Hz. syncWithProcessor
 * copies the trigger, mode, host flag, change counter, fade, dirty flag and preset name into
 * members; when any of them differ, it reruns updateButtonVisibility and repaints. Buttons come
 * from makeButton: each calls a member action through a SafePointer and sets the editor's info
 * text on hover. resized centres the preset arrows and right-aligns the run, mode and fade
 * buttons. paint draws the preset name between the arrows, and the logo.
 */
#include "editor/TopSection.h"

#include "BinaryData.h"
#include "editor/EmbeddedPicture.h"
#include "editor/FontOptions.h"
#include "editor/PluginProcessorEditor.h"
#include "editor/SvgButton.h"
#include "processor/HostCheck.h"
#include "processor/PluginProcessor.h"
#include "processor/PresetLibrary.h"

namespace
{
    constexpr float buttonMargin = 3.0f;
    constexpr int runButtonTop = 4;
    constexpr float arrowDistanceFromCentre = 90.0f;
    constexpr int presetNameGap = 15;
    // These are the spin mode values this section knows. Any other polled value counts as an
    // unknown mode in updateButtonVisibility.
    constexpr int haltdriftMode = 1;
    constexpr int spinupMode = 2;

    // The preset a previous (-1) or next (+1) arrow steps to from `current`. A
    // name that is not in the list steps to the last or the first entry; the
    // match is exact, never case-blind.
    juce::String neighbourPresetName (const juce::StringArray& names, const juce::String& current, int direction)
    {
        const int n = names.size();
        if (n == 0)
            return {};

        const int index = names.indexOf (current, false);
        // Adding n before the modulo avoids a negative result: from index 0 of three names, -1
        // gives (0 + 2) % 3 = 2, the last name.
        if (direction < 0)
            return names[index < 0 ? n - 1 : (index + n - 1) % n];

        // Example with {A, B, C}: from B, +1 gives C; from C, +1 wraps to A.
        return names[index < 0 ? 0 : (index + 1) % n];
    }

    void setButtonVisible (SvgButton* button, bool shouldBeVisible)
    {
        if (button != nullptr)
            button->setVisible (shouldBeVisible);
    }
}

TopSection::TopSection (PluginProcessorEditor& owner)
    : editor (owner)
{
    setOpaque (false);

    // The drawables must load before the buttons are made, since makeButton returns null for a
    // null picture.
    logoDrawable = loadEmbeddedPicture (BinaryData::plugin_logo_svg, BinaryData::plugin_logo_svgSize);
    haltdriftDrawable = loadEmbeddedPicture (BinaryData::haltdrift_button_svg, BinaryData::haltdrift_button_svgSize);
    cancelDrawable = loadEmbeddedPicture (BinaryData::cancel_button_svg, BinaryData::cancel_button_svgSize);
    spinupDrawable = loadEmbeddedPicture (BinaryData::spinup_button_svg, BinaryData::spinup_button_svgSize);
    modeSpinupDrawable = loadEmbeddedPicture (BinaryData::mode_spinup_button_svg, BinaryData::mode_spinup_button_svgSize);
    modeHaltdriftDrawable = loadEmbeddedPicture (BinaryData::mode_haltdrift_button_svg, BinaryData::mode_haltdrift_button_svgSize);
    fadeDrawable = loadEmbeddedPicture (BinaryData::fade_button_svg, BinaryData::fade_button_svgSize);
    noFadeDrawable = loadEmbeddedPicture (BinaryData::no_fade_button_svg, BinaryData::no_fade_button_svgSize);
    arrowLeftDrawable = loadEmbeddedPicture (BinaryData::small_white_arrow_left_svg, BinaryData::small_white_arrow_left_svgSize);
    arrowRightDrawable = loadEmbeddedPicture (BinaryData::small_white_arrow_right_svg, BinaryData::small_white_arrow_right_svgSize);

    font = FontOptions (14.0f, juce::Font::plain)
               .withTypeface (FontOptions::loadTypeface (BinaryData::SofiaSansRegular_ttf,
                                                         BinaryData::SofiaSansRegular_ttfSize));
    presetNameFont = font;
    // The preset name uses a 13-pixel copy with extra kerning; the buttons keep the 14-pixel font.
    presetNameFont.setHeight (13.0f);
    presetNameFont.setExtraKerningFactor (0.1f);

    createHaltdriftButtons();
    createPresetSelectorButtons();

    setInterceptsMouseClicks (true, true);
    // This is only the first value; every later tick replaces it with the processor's isAudacity
    // flag.
    hideTriggerButtons = isAudacityHost();

    // Runs the layout, and through it updateButtonVisibility, before the first timer tick.
    resized();
    repaint();
    // The destructor stops this timer, so no poll runs on a destroyed section.
    startTimerHz (60);
}

TopSection::~TopSection()
{
    stopTimer();
}

std::unique_ptr<SvgButton> TopSection::makeButton (const juce::String& name,
                                                   const juce::String& componentId,
                                                   const juce::Drawable* picture,
                                                   Action clickAction,
                                                   const juce::String& hint)
{
    // A picture that did not decode leaves its button out; layout and
    // visibility skip a missing button.
    if (picture == nullptr)
        return nullptr;

    // Every callback captures this SafePointer, not this, so a button that outlives the section
    // does nothing.
    juce::Component::SafePointer<TopSection> section (this);

    // These buttons carry no text; their size is the face size plus buttonMargin.
    auto button = std::make_unique<SvgButton> (name, juce::String(), *picture, font, juce::Colour (0xff000000),
                                               14.0f, 0.0f, 0.0f, buttonMargin, false,
                                               [section, clickAction]
                                               {
                                                   if (section == nullptr)
                                                       return;
                                                   (section.getComponent()->*clickAction)();
                                                   // The action may delete the section, so the pointer
                                                   // is checked again before the repaint.
                                                   if (section != nullptr)
                                                       section->repaint();
                                               });
    button->setComponentID (componentId);
    button->onMouseEnter = [section, hint]
    {
        // Hover puts the hint into the editor's infoText, and leaving clears it.
        if (section != nullptr)
            section->editor.infoText = hint;
    };
    button->onMouseExit = [section]
    {
        if (section != nullptr)
            section->editor.infoText = juce::String();
    };
    return button;
}

void TopSection::createHaltdriftButtons()
{
    haltdriftButton = makeButton ("HaltdriftButton", "haltdriftButton", haltdriftDrawable.get(), &TopSection::startRun,
                                  "Click to manually start a haltdrift (you can also use the param).");
    cancelButton = makeButton ("CancelButton", "cancelButton", cancelDrawable.get(), &TopSection::cancelRun,
                               "Click to cancel the haltdrift in progress.");
    spinupButton = makeButton ("SpinupButton", "spinupButton", spinupDrawable.get(), &TopSection::startRun,
                               "Click to manually start a spinup (you can also use the param).");
    // Each mode button's action selects the other mode, so the visible one acts as a toggle; the
    // fade pair works the same way.
    modeHaltdriftButton = makeButton ("ModeHaltdriftButton", "modeHaltdriftButton", modeHaltdriftDrawable.get(),
                                      &TopSection::selectSpinupMode, "Click to set the mode to Spinup.");
    modeSpinupButton = makeButton ("ModeSpinupButton", "modeSpinupButton", modeSpinupDrawable.get(),
                                   &TopSection::selectHaltdriftMode, "Click to set the mode to Haltdrift (the default).");
    fadeButton = makeButton ("FadeButton", "fadeButton", fadeDrawable.get(), &TopSection::disableFade,
                             "Click to disable fading.");
    noFadeButton = makeButton ("NoFadeButton", "noFadeButton", noFadeDrawable.get(), &TopSection::enableFade,
                               "Click to enable fading.");

    // Added hidden; updateButtonVisibility decides which of them show.
    for (auto* button : { modeHaltdriftButton.get(), modeSpinupButton.get(), fadeButton.get(), noFadeButton.get(),
                          haltdriftButton.get(), spinupButton.get(), cancelButton.get() })
        if (button != nullptr)
            addChildComponent (button);
}

void TopSection::createPresetSelectorButtons()
{
    presetLeftButton = makeButton ("PresetLeftButton", "presetLeftButton", arrowLeftDrawable.get(),
                                   &TopSection::loadPreviousPreset, "Click to load the previous preset.");
    presetRightButton = makeButton ("PresetRightButton", "presetRightButton", arrowRightDrawable.get(),
                                    &TopSection::loadNextPreset, "Click to load the next preset.");

    // Unlike the run, mode and fade buttons, the arrows are visible as soon as they are created.
    for (auto* button : { presetLeftButton.get(), presetRightButton.get() })
        if (button != nullptr)
            addAndMakeVisible (button);
}

void TopSection::timerCallback()
{
    syncWithProcessor();
}

void TopSection::syncWithProcessor()
{
    auto& processor = editor.pluginProcessor;

    const bool triggered = processor.spinTriggerParameter->get();
    // Every value is checked on each tick, so several changes at once still cause one update and
    // one repaint.
    bool changed = triggered != isTriggered;
    isTriggered = triggered;

    const int polledMode = processor.spinModeParameter->get();
    if (polledMode != mode)
    {
        mode = polledMode;
        changed = true;
    }

    const bool audacity = processor.isAudacity.load();
    if (audacity != hideTriggerButtons)
    {
        hideTriggerButtons = audacity;
        // A host flag change moves buttons, so it reruns the whole layout, not just visibility.
        resized();
        changed = true;
    }

    const int counter = processor.stateChangeCounter.load();
    // Only inequality is tested, so a counter that wraps around still counts as a change.
    if (counter != lastChangeCounter)
    {
        lastChangeCounter = counter;
        changed = true;
    }

    const bool fade = processor.fadeout.shouldFadeOut.load();
    if (fade != fadeOutEnabled)
    {
        fadeOutEnabled = fade;
        changed = true;
    }

    const bool dirty = processor.preset.isPresetDirty.load();
    if (dirty != presetModified)
    {
        presetModified = dirty;
        changed = true;
    }

    // paint draws shownPresetName, the copy taken here, never the processor's string itself.
    if (processor.preset.presetName != shownPresetName)
    {
        shownPresetName = processor.preset.presetName;
        changed = true;
    }

    if (changed)
    {
        updateButtonVisibility();
        repaint();
    }
}

void TopSection::updateButtonVisibility()
{
    // Example: with mode 1, not triggered and the host flag off, only haltdriftButton shows. When
    // triggered, only cancelButton shows. With the flag on, all three are hidden.
    if (hideTriggerButtons || isTriggered || mode == haltdriftMode || mode == spinupMode)
    {
        const bool runControlsShown = ! hideTriggerButtons;
        setButtonVisible (haltdriftButton.get(), runControlsShown && ! isTriggered && mode == haltdriftMode);
        setButtonVisible (spinupButton.get(), runControlsShown && ! isTriggered && mode == spinupMode);
        setButtonVisible (cancelButton.get(), runControlsShown && isTriggered);
    }
    else
    {
        // A mode outside the known two leaves the trigger buttons as they were.
        setButtonVisible (cancelButton.get(), false);
    }

    // Any mode other than 1 shows modeSpinupButton. The fade buttons show only in haltdrift mode,
    // one of the pair chosen by fadeOutEnabled.
    const bool inHaltdriftMode = mode == haltdriftMode;
    setButtonVisible (modeHaltdriftButton.get(), inHaltdriftMode);
    setButtonVisible (modeSpinupButton.get(), ! inHaltdriftMode);
    setButtonVisible (fadeButton.get(), inHaltdriftMode && fadeOutEnabled);
    setButtonVisible (noFadeButton.get(), inHaltdriftMode && ! fadeOutEnabled);
}

juce::Rectangle<int> TopSection::presetNameArea() const
{
    // presetLeftButton must be non-null here; paint checks both arrows first. Example: width 742
    // and a 10-wide arrow give half 371, x = int(371 - 90 - 10) + 10 + 15 = 296, and width = 461 -
    // 296 - 15 = 150.
    const float half = static_cast<float> (getWidth()) * 0.5f;
    const int leftWidth = presetLeftButton->getWidth();
    const int x = static_cast<int> (half - arrowDistanceFromCentre - static_cast<float> (leftWidth)) + leftWidth + presetNameGap;
    const int width = static_cast<int> (half + arrowDistanceFromCentre) - x - presetNameGap;
    return { x, 0, width, barHeight };
}

void TopSection::paint (juce::Graphics& g)
{
    if (presetLeftButton != nullptr && presetRightButton != nullptr)
    {
        // A dirty preset gets a trailing "*"; stepPreset reads the processor's name, never this
        // marked text.
        const auto text = presetModified ? shownPresetName + "*" : shownPresetName;
        g.setFont (presetNameFont);
        g.setColour (juce::Colour (0xffffffff));
        g.drawText (text, presetNameArea(), juce::Justification::centred, true);
    }

    if (logoDrawable != nullptr)
    {
        const int logoHeight = juce::roundToInt (transformedBounds (*logoDrawable).getHeight());
        // The logo's left edge is at x 21 and it is centred on y 15.5; a 20-high logo has its top
        // at 5.5.
        logoDrawable->draw (g, 1.0f, juce::AffineTransform::translation (21.0f, 15.5f - static_cast<float> (logoHeight) / 2.0f));
    }
}

void TopSection::resized()
{
    const float width = static_cast<float> (getWidth());

    if (presetLeftButton != nullptr && presetRightButton != nullptr)
    {
        const float half = width * 0.5f;
        const int arrowHeight = presetLeftButton->getHeight();
        // The arrows keep their own size, are centred vertically in barHeight, and sit 90 pixels
        // either side of the centre.
        const int y = static_cast<int> ((static_cast<float> (barHeight) - static_cast<float> (arrowHeight)) * 0.5f);
        presetLeftButton->setBounds (static_cast<int> (half - arrowDistanceFromCentre - static_cast<float> (presetLeftButton->getWidth())),
                                     y, presetLeftButton->getWidth(), arrowHeight);
        presetRightButton->setBounds (static_cast<int> (half + arrowDistanceFromCentre), y,
                                      presetRightButton->getWidth(), arrowHeight);
    }

    // In Audacity the trigger and cancel buttons are gone, so the mode and
    // fade buttons take their place at the right.
    const float cancelWidth = cancelButton != nullptr ? static_cast<float> (cancelButton->getWidth()) : 0.0f;
    // With the flag on, the shift equals cancelWidth + 5, which cancels that term below, so the
    // mode buttons land exactly where the run buttons would.
    const float shift = (cancelButton != nullptr && hideTriggerButtons) ? cancelWidth + 5.0f : 0.0f;
    const float modeSpinupWidth = modeSpinupButton != nullptr ? static_cast<float> (modeSpinupButton->getWidth()) : 0.0f;

    auto placeAt = [] (SvgButton* button, float x)
    {
        if (button != nullptr)
            button->setTopLeftPosition (static_cast<int> (x), runButtonTop);
    };
    auto ownWidth = [] (SvgButton* button) { return button != nullptr ? static_cast<float> (button->getWidth()) : 0.0f; };

    // The run buttons share one spot 11 pixels from the right edge; visibility picks which of them
    // shows.
    for (auto* button : { cancelButton.get(), haltdriftButton.get(), spinupButton.get() })
        placeAt (button, width - 10.0f - ownWidth (button) - 1.0f);

    for (auto* button : { modeHaltdriftButton.get(), modeSpinupButton.get() })
        placeAt (button, width - 10.0f - cancelWidth - 5.0f - ownWidth (button) - 1.0f + shift);

    // Example without shift: width 742, cancel 60, modeSpinup 80 and a 30-wide fade button give
    // 742 - 10 - 60 - 20 - 80 - 30 - 1 + 3 = 544.
    for (auto* button : { fadeButton.get(), noFadeButton.get() })
        placeAt (button, width - 10.0f - cancelWidth - 20.0f - modeSpinupWidth - ownWidth (button) - 1.0f + 3.0f + shift);

    updateButtonVisibility();
}

void TopSection::startRun()
{
    // Both trigger buttons send 1; the mode parameter decides which run starts.
    editor.pluginProcessor.spinTriggerParameter->setValueNotifyingHost (1.0f);
}

void TopSection::cancelRun()
{
    // setValueNotifyingHost also tells the host, so it records the change like a user edit.
    editor.pluginProcessor.spinTriggerParameter->setValueNotifyingHost (0.0f);
}

// Mode and fade changes go through editor methods, not the parameters directly.
void TopSection::selectSpinupMode()     { editor.setSpinMode (spinupMode); }
void TopSection::selectHaltdriftMode()  { editor.setSpinMode (haltdriftMode); }
void TopSection::disableFade()          { editor.setFadeOutEnabled (false); }
void TopSection::enableFade()           { editor.setFadeOutEnabled (true); }
void TopSection::loadPreviousPreset()   { stepPreset (-1); }
void TopSection::loadNextPreset()       { stepPreset (1); }

void TopSection::stepPreset (int direction)
{
    // The live name (without the "*" mark) and the list as it is on disk now.
    const auto current = editor.pluginProcessor.preset.presetName;
    // An empty list yields an empty name, and then nothing is loaded.
    const auto chosen = neighbourPresetName (editor.presetLibrary->getAllPresetNames(), current, direction);

    if (chosen.isNotEmpty())
        editor.loadPreset (chosen);
}

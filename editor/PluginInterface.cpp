/*
 * Builds the editor's root component and keeps what it shows in step with the processor. The
 * constructor adds the info bar, the advertisement panel, the splash and the realtime page, all
 * hidden, then marks itself initialised and starts a 60 Hz timer. On each tick, syncWithProcessor
 * copies the editor's current scale and the processor's splash and advert flags. When any of them
 * changed, resized applies the scale transform and chooses which children show. The advert panel's
 * callbacks write the processor's advert flag, which the next poll reads.
 */
#include "editor/PluginInterface.h"

#include "editor/Infobar.h"
#include "editor/PluginProcessorEditor.h"
#include "editor/RealtimeScreen.h"
#include "editor/SplashComponent.h"
#include "web/AdComponent.h"

#include <exception>

namespace
{
    constexpr int pollsPerSecond = 60;
}

// Children are added hidden with addChildComponent, and resized decides which of them become
// visible. isInitialised is set only after all four exist, because resized dereferences every one
// of them.
PluginInterface::PluginInterface (PluginProcessorEditor& editorToUse)
    : editor (editorToUse)
{
    infobar = std::make_unique<Infobar> (editor);
    infobar->setComponentID ("infobar");
    infobar->setBounds (0, RealtimeScreen::pageHeight, PluginProcessorEditor::baseWidth, Infobar::barHeight);
    addChildComponent (*infobar);

    createAdComponent();

    splash = std::make_unique<SplashComponent>();
    splash->setBounds (0, 0, PluginProcessorEditor::baseWidth, PluginProcessorEditor::baseHeight);
    addChildComponent (*splash);

    screen = std::make_unique<RealtimeScreen> (editor);
    screen->setComponentID ("realtimeScreen");
    screen->setBounds (0, 0, RealtimeScreen::pageWidth, RealtimeScreen::pageHeight);
    addChildComponent (*screen);

    isInitialised = true;
    repaint();
    resized();
    startTimerHz (pollsPerSecond);
}

PluginInterface::~PluginInterface()
{
    stopTimer();

    // The processor's flag outlives this editor; an advertisement that only
    // this panel could show must not keep the next editor on the splash.
    if (adComponent->isLoaded())
        editor.pluginProcessor.isAdShowing = false;
}

void PluginInterface::createAdComponent()
{
    const juce::Component::SafePointer<PluginInterface> safeThis (this);

    adComponent = std::make_unique<AdComponent> (AdService::forEditors());

    // The close and ready callbacks write the shared flag that syncWithProcessor reads. The panels
    // shown follow once a poll copies that flag into adPanelShown.
    adComponent->onClose = [safeThis]
    {
        if (auto* ui = safeThis.getComponent())
        {
            ui->editor.pluginProcessor.isAdShowing = false;
            ui->resized();
        }
    };

    adComponent->onAdReady = [safeThis]
    {
        if (auto* ui = safeThis.getComponent())
        {
            ui->editor.pluginProcessor.isAdShowing = true;
            ui->resized();
        }
    };

    adComponent->setBounds (0, 0, PluginProcessorEditor::baseWidth, PluginProcessorEditor::baseHeight);
    addChildComponent (*adComponent);

    // Without an advertisement the editor works just the same.
    try
    {
        // Only std::exception and its subclasses are swallowed; any other thrown type still leaves
        // the constructor.
        adComponent->adManager->fetchAdvertisement();
    }
    catch (const std::exception&)
    {
    }
}

void PluginInterface::paint (juce::Graphics&)
{
}

// overlay is true while the splash is requested or an advert shows. It hides the page and the info
// bar and brings the splash to the front, and the advert panel stays above the splash while shown.
// Example: splash off and advert on gives a hidden page and info bar, and the splash visible
// behind the advert panel.
void PluginInterface::resized()
{
    // Until the constructor has made every child there is nothing to lay out.
    if (! isInitialised)
        return;

    // The scale is a transform on this component, so the children keep their unscaled bounds.
    setTransform (juce::AffineTransform::scale (uiScale));

    const bool overlay = splashRequested || adPanelShown;

    screen->setVisible (! overlay);

    splash->setVisible (overlay);
    splash->toFront (false);

    adComponent->setVisible (adPanelShown);

    if (adPanelShown)
        splash->toBehind (adComponent.get());

    infobar->setVisible (! overlay);
}

void PluginInterface::timerCallback()
{
    syncWithProcessor();
}

void PluginInterface::syncWithProcessor()
{
    bool changed = false;

    const float editorScale = editor.scalingManager.currentScale;

    // If either side is NaN, the negated equality is true and the scale counts as changed.
    if (! (uiScale == editorScale))
    {
        uiScale = editorScale;
        changed = true;
    }

    if (splashRequested != editor.pluginProcessor.isSplashActive.load())
    {
        // Flipping gives the processor's value, since the two differ whenever this branch runs.
        splashRequested = ! splashRequested;
        changed = true;
    }

    if (adPanelShown != editor.pluginProcessor.isAdShowing.load())
    {
        adPanelShown = ! adPanelShown;
        changed = true;
    }

    // Repaints and lays out only on a change, so an idle editor does no layout work at 60 Hz.
    if (changed && isInitialised)
    {
        repaint();
        resized();
    }
}

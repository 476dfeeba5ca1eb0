// The processor's session state: the state trees it builds and applies, and
// the host's save and restore calls on the message thread and off it.

#include "processor/PluginProcessor.h"
#include "processor/StateTrees.h"

namespace
{
    // Also false when no MessageManager exists at all, so such calls take the off-thread paths.
    bool isOnMessageThread()
    {
        return juce::MessageManager::existsAndIsCurrentThread();
    }

    // An invalid tree or a failed XML conversion gives an empty string, which the off-thread save
    // treats as having no cache.
    juce::String toCachedText (const juce::ValueTree& tree)
    {
        if (! tree.isValid())
            return {};

        const auto xml = tree.createXml();
        return xml != nullptr ? xml->toString() : juce::String();
    }

    // Leaves destData untouched when the tree cannot become XML, so the caller's block keeps
    // whatever it held.
    void writeStateTree (const juce::ValueTree& state, juce::MemoryBlock& destData)
    {
        if (const auto xml = state.createXml())
            juce::AudioProcessor::copyXmlToBinary (*xml, destData);
    }

    void applyCurveTree (PluginProcessor& processor, const juce::ValueTree& curveTree)
    {
        processor.curve = readCurveTree (curveTree);
        processor.publishCurve (processor.curve);
    }

    void applyFadeoutTree (PluginProcessor& processor, const juce::ValueTree& fadeoutTree)
    {
        bool shouldFadeOut = true;

        // A tree without a version or without the flag resets fading out to on rather than keeping
        // the current setting.
        if (fadeoutTree.hasProperty (StateIds::version) && fadeoutTree.hasProperty (StateIds::shouldFadeOut))
            shouldFadeOut = fadeoutTree.getProperty (StateIds::shouldFadeOut);

        processor.fadeout.shouldFadeOut = shouldFadeOut;
    }

    void applyPresetTree (PluginProcessor& processor, const juce::ValueTree& presetTree)
    {
        bool isDirty = false;
        // Example: a tree with a version and a name but no dirty flag gives a clean Unnamed
        // Preset, and the stored name is ignored.
        juce::String name { "Unnamed Preset" };

        // The name counts only beside a dirty flag.
        if (presetTree.hasProperty (StateIds::version) && presetTree.hasProperty (StateIds::isPresetDirty))
        {
            isDirty = presetTree.getProperty (StateIds::isPresetDirty);

            if (presetTree.hasProperty (StateIds::presetName))
                name = presetTree.getProperty (StateIds::presetName).toString();
        }

        processor.preset.isPresetDirty = isDirty;
        processor.preset.presetName = name;
    }

    // Runs queued work on the message thread; a processor that is gone by then is left alone.
    template <typename Work>
    bool postToProcessor (const std::shared_ptr<PluginProcessor::DeferredRestoreLink>& link, Work work)
    {
        // Returns what callAsync returns, so false means the work will never run; the lambda keeps
        // its own copy of the shared link, so the lock and pointer outlive the processor.
        return juce::MessageManager::callAsync ([link, work]
        {
            // Holding the lock for the whole work makes the destructor, which clears the pointer
            // under the same lock, wait for running work to finish.
            const juce::ScopedLock linkLock (link->lock);

            if (link->processor == nullptr)
                return;

            // Any exception from the work is swallowed here so that it does not leave the message
            // loop.
            try
            {
                work (*link->processor);
            }
            catch (...)
            {
            }
        });
    }
}

//==============================================================================
juce::ValueTree PluginProcessor::createPluginState() const
{
    auto state = createVersionedTree (StateIds::pluginState);
    state.appendChild (createParameterState(), nullptr);
    state.appendChild (createInternalState(), nullptr);
    return state;
}

juce::ValueTree PluginProcessor::createParameterState() const
{
    auto tree = createVersionedTree (StateIds::parameterState);
    tree.appendChild (createHaltdriftModeTree (spinModeParameter), nullptr);

    auto trigger = createVersionedTree (StateIds::haltdriftTree);
    // The trigger is stored as a plain bool, so any normalised value of 0.5 or more saves as
    // spinning down.
    trigger.setProperty (StateIds::isSpinningDown, spinTriggerParameter != nullptr && normalisedValueOf (*spinTriggerParameter) >= 0.5f, nullptr);
    tree.appendChild (trigger, nullptr);
    return tree;
}

juce::ValueTree PluginProcessor::createInternalState() const
{
    auto tree = createVersionedTree (StateIds::internalState);
    tree.appendChild (createCurveTree (curve), nullptr);
    tree.appendChild (createFadeoutTree (fadeout), nullptr);
    tree.appendChild (createPresetTree (preset), nullptr);
    return tree;
}

void PluginProcessor::applyParameterState (const juce::ValueTree& parameterState)
{
    if (! parameterState.isValid())
        return;

    const auto modeTree = parameterState.getChildWithName (StateIds::haltdriftModeTree);

    if (modeTree.isValid())
        applyHaltdriftModeTree (modeTree, spinModeParameter);

    const auto triggerTree = parameterState.getChildWithName (StateIds::haltdriftTree);

    // A trigger tree without a version leaves the parameter where it is, as does a missing tree.
    if (triggerTree.isValid() && triggerTree.hasProperty (StateIds::version) && spinTriggerParameter != nullptr)
    {
        const bool isSpinningDown = triggerTree.getProperty (StateIds::isSpinningDown);
        spinTriggerParameter->setValueNotifyingHost (isSpinningDown ? 1.0f : 0.0f);
    }
}

void PluginProcessor::applyState (const juce::ValueTree& state, ParameterHandling parameterHandling)
{
    if (state.isValid())
    {
        const auto parameterState = state.getChildWithName (StateIds::parameterState);
        const auto internalState = state.getChildWithName (StateIds::internalState);

        // A valid tree missing either half returns before the refresh, the host notice and the
        // counter; an invalid tree skips only the applying and still reaches them.
        if (! parameterState.isValid() || ! internalState.isValid())
            return;

        if (parameterHandling == ParameterHandling::apply)
            applyParameterState (parameterState);

        // Each model child is optional: a missing one keeps the current value rather than
        // resetting it.
        if (const auto curveTree = internalState.getChildWithName (StateIds::curveTree); curveTree.isValid())
            applyCurveTree (*this, curveTree);

        if (const auto fadeoutTree = internalState.getChildWithName (StateIds::fadeoutTree); fadeoutTree.isValid())
            applyFadeoutTree (*this, fadeoutTree);

        if (const auto presetTree = internalState.getChildWithName (StateIds::presetTree); presetTree.isValid())
            applyPresetTree (*this, presetTree);
    }

    refreshSerializedInternalState();
    updateHostDisplay (ChangeDetails().withParameterInfoChanged (true).withNonParameterStateChanged (true));
    stateChangeCounter.store (stateChangeCounter.load() + 1);
}

//==============================================================================
void PluginProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    {
        // A restore that is not applied yet is what the host gets back.
        const juce::ScopedLock lock (stateLock);

        // A blob waiting for its deferred apply is handed back byte for byte, so a save right
        // after an off-thread restore returns exactly what the host gave.
        if (pendingStateBlob.getSize() > 0)
        {
            destData = pendingStateBlob;
            return;
        }
    }

    if (isOnMessageThread())
    {
        const auto state = createPluginState();

        if (state.isValid())
            writeStateTree (state, destData);

        // Keeps the cache in step with what was just saved, for the next save made off the message
        // thread.
        refreshSerializedInternalState();
        return;
    }

    // Off the message thread the model is not ours to read: combine the live
    // parameters with the text cached by the last change on the message thread.
    juce::String cachedText;
    {
        const juce::ScopedLock lock (stateLock);
        cachedText = serializedInternalState;
    }

    // With no cache, or one that fails to parse, destData is left as it came.
    if (cachedText.isEmpty())
        return;

    const auto xml = juce::XmlDocument::parse (cachedText);

    if (xml == nullptr)
        return;

    const auto internalState = juce::ValueTree::fromXml (*xml);

    if (! internalState.isValid())
        return;

    auto state = createVersionedTree (StateIds::pluginState);
    state.appendChild (createParameterState(), nullptr);
    state.appendChild (internalState, nullptr);
    writeStateTree (state, destData);
}

void PluginProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    if (isOnMessageThread())
    {
        {
            // This restore supersedes any pending blob; the raised generation tells an off-thread
            // restore whose post failed that it is no longer the newest, so it does not roll the
            // parameters back.
            const juce::ScopedLock lock (stateLock);
            pendingStateBlob.reset();
            ++pendingStateGeneration;
        }

        const auto state = readStateBlob (data, sizeInBytes);

        if (state.isValid())
            applyState (state);

        return;
    }

    // The parameters change at once on the host's thread; the model follows on
    // the message thread, from the newest blob held as pending. A state that
    // the message thread will refuse (a half is missing) changes no parameter.
    const auto parametersBefore = getParameterValues();
    const auto state = readStateBlob (data, sizeInBytes);
    const auto parameterState = state.getChildWithName (StateIds::parameterState);
    // Mirrors applyState's refusal, so a blob the message thread would reject does not change the
    // parameters either.
    const bool isApplicable = parameterState.isValid() && state.getChildWithName (StateIds::internalState).isValid();

    if (isApplicable)
        applyParameterState (parameterState);

    juce::int64 generation = 0;
    {
        const juce::ScopedLock lock (stateLock);
        pendingStateBlob.replaceAll (data, static_cast<size_t> (sizeInBytes));
        // Each stored blob gets the next generation number, and a newer blob replaces an older one
        // that was never applied.
        generation = ++pendingStateGeneration;
    }

    if (postToProcessor (deferredRestoreLink, [] (PluginProcessor& processor) { processor.applyPendingState(); }))
        return;

    // Nothing will ever apply the model part. Rather than keep the new
    // parameters beside the old model, the whole restore is dropped.
    bool isNewestRestore = false;
    {
        const juce::ScopedLock lock (stateLock);
        // Only the newest restore undoes itself. Example: blob A takes generation 3, blob B takes
        // 4, then A's post fails; 4 differs from 3, so B stays pending and A restores nothing.
        isNewestRestore = pendingStateGeneration == generation;

        if (isNewestRestore)
            pendingStateBlob.reset();
    }

    if (isNewestRestore && isApplicable)
        setParameterValues (parametersBefore);
}

void PluginProcessor::applyPendingState()
{
    // The blob is copied under the lock and parsed outside it, so a save or restore on another
    // thread waits only for the copy.
    juce::MemoryBlock blob;
    juce::int64 generation = 0;
    {
        const juce::ScopedLock lock (stateLock);

        if (pendingStateBlob.getSize() == 0)
            return;

        blob = pendingStateBlob;
        generation = pendingStateGeneration;
    }

    const auto state = readStateBlob (blob.getData(), static_cast<int> (blob.getSize()));

    if (state.isValid())
        applyState (state, ParameterHandling::keepCurrent);

    // A newer blob stored meanwhile stays for its own deferred restore.
    const juce::ScopedLock lock (stateLock);

    // Posts can outnumber applies. Example: blobs of generation 5 and 6 both arrive before the
    // first queued call runs; it applies 6 and clears it, and the second call finds no blob and
    // returns.
    if (pendingStateGeneration == generation)
        pendingStateBlob.reset();
}

void PluginProcessor::refreshSerializedInternalState()
{
    // Off the message thread the work is reposted; during construction it runs in place on the
    // constructing thread, and a failed post leaves the old text.
    if (! isInitialising && ! isOnMessageThread())
    {
        postToProcessor (deferredRestoreLink, [] (PluginProcessor& processor) { processor.refreshSerializedInternalState(); });
        return;
    }

    const auto text = toCachedText (createInternalState());

    const juce::ScopedLock lock (stateLock);
    serializedInternalState = text;
}

PluginProcessor::ParameterValues PluginProcessor::getParameterValues() const
{
    // Normalised values, with 0 for a missing parameter, ready for setParameterValues to put back.
    return { spinTriggerParameter != nullptr ? normalisedValueOf (*spinTriggerParameter) : 0.0f,
             spinModeParameter != nullptr ? normalisedValueOf (*spinModeParameter) : 0.0f };
}

void PluginProcessor::setParameterValues (const ParameterValues& values)
{
    // Only a value that differs is set, so an unchanged parameter sends the host no notice.
    if (spinTriggerParameter != nullptr && normalisedValueOf (*spinTriggerParameter) != values.trigger)
        spinTriggerParameter->setValueNotifyingHost (values.trigger);

    if (spinModeParameter != nullptr && normalisedValueOf (*spinModeParameter) != values.mode)
        spinModeParameter->setValueNotifyingHost (values.mode);
}

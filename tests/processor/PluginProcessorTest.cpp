/*
 * Tests the PluginProcessor as a host sees it: name, programs, tail, buses and the two host
 * parameters. It also checks the starting model, flags and curve slots, and which bus layouts are
 * accepted. Further tests cover the splash timer that ends a second after construction, the format
 * prepareToPlay records, the engines that outlive releaseResources, and the deferred-restore link
 * being cleared before the processor is gone. runMessageLoopUntil from the harness drives the
 * message thread where timing matters.
 */
#include <gtest/gtest.h>

#include "support/ProcessorHarness.h"

#include "processor/RealtimeManager.h"
#include "processor/PluginProcessor.h"

#include <memory>

namespace
{
    // Compares all eight curve coordinates with exact float equality, as expected values here are
    // copied, not computed.
    void expectCurveEquals (const Model::Curve& actual, const Model::Curve& expected)
    {
        EXPECT_EQ (actual.startPointX, expected.startPointX);
        EXPECT_EQ (actual.startPointY, expected.startPointY);
        EXPECT_EQ (actual.control1X, expected.control1X);
        EXPECT_EQ (actual.control1Y, expected.control1Y);
        EXPECT_EQ (actual.control2X, expected.control2X);
        EXPECT_EQ (actual.control2Y, expected.control2Y);
        EXPECT_EQ (actual.endPointX, expected.endPointX);
        EXPECT_EQ (actual.endPointY, expected.endPointY);
    }
}

TEST (PluginProcessor, DescribesItselfToTheHost)
{
    PluginProcessor processor;

    EXPECT_EQ (processor.getName(), juce::String ("Kelto Haltdrift"));
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), juce::String ("Default"));
    // Any program index, even one past getNumPrograms, is expected to give the same name.
    EXPECT_EQ (processor.getProgramName (7), juce::String ("Default"));
    EXPECT_DOUBLE_EQ (processor.getTailLengthSeconds(), 10.1);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());

    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), juce::String ("Input"));
    EXPECT_EQ (processor.getBus (false, 0)->getName(), juce::String ("Output"));
    EXPECT_EQ (processor.getChannelLayoutOfBus (true, 0), juce::AudioChannelSet::stereo());
    EXPECT_EQ (processor.getChannelLayoutOfBus (false, 0), juce::AudioChannelSet::stereo());
}

// The host sees parameters by index, so the trigger must stay at 0 and the mode at 1; the casts
// also check their JUCE types.
TEST (PluginProcessor, HasTheTwoHostParametersInOrder)
{
    PluginProcessor processor;
    const auto& parameters = processor.getParameters();
    ASSERT_EQ (parameters.size(), 2);

    auto* trigger = dynamic_cast<juce::AudioParameterBool*> (parameters[0]);
    auto* mode = dynamic_cast<juce::AudioParameterInt*> (parameters[1]);
    ASSERT_NE (trigger, nullptr);
    ASSERT_NE (mode, nullptr);
    EXPECT_EQ (trigger, processor.spinTriggerParameter);
    EXPECT_EQ (mode, processor.spinModeParameter);

    EXPECT_EQ (trigger->getParameterID(), juce::String ("Haltdrift_isSpinningDown"));
    EXPECT_EQ (trigger->getVersionHint(), 1);
    EXPECT_EQ (trigger->getName (100), juce::String ("Spin Down"));
    EXPECT_FALSE (trigger->get());

    EXPECT_EQ (mode->getParameterID(), juce::String ("Haltdrift_haltdriftMode"));
    EXPECT_EQ (mode->getVersionHint(), 1);
    EXPECT_EQ (mode->getName (100), juce::String ("Spin Down Mode"));
    // The mode's range is 1 to 2 and it starts at 1.
    EXPECT_EQ (mode->getRange().getStart(), 1);
    EXPECT_EQ (mode->getRange().getEnd(), 2);
    EXPECT_EQ (mode->get(), 1);
}

TEST (PluginProcessor, StartsWithTheDefaultModelAndFlags)
{
    PluginProcessor processor;

    EXPECT_TRUE (processor.isReady.load());
    EXPECT_TRUE (processor.isSplashActive.load());
    EXPECT_TRUE (processor.isTimerRunning());
    EXPECT_FALSE (processor.isHostPlaying.load());
    EXPECT_EQ (processor.numChannels.load(), 2);
    EXPECT_EQ (processor.sampleRate.load(), 44100.0f);
    EXPECT_EQ (processor.preparedBlockSize.load(), 512);
    EXPECT_EQ (processor.currentBlockSize.load(), 512);
    EXPECT_EQ (processor.maxBlockSize.load(), 512);
    EXPECT_FALSE (processor.isAdShowing.load());
    EXPECT_FALSE (processor.isCopyrightDialogRequested.load());
    EXPECT_FALSE (processor.isSavePresetDialogRequested.load());
    EXPECT_FALSE (processor.isAudacity.load()) << "the test runner is not Audacity";
    EXPECT_FALSE (processor.needsResync.load());
    EXPECT_EQ (processor.stateChangeCounter.load(), 0);
    EXPECT_EQ (processor.spinProgress.load(), 0.0f);

    EXPECT_EQ (processor.preset.presetName, juce::String ("Default Preset"));
    EXPECT_FALSE (processor.preset.isPresetDirty.load());
    EXPECT_TRUE (processor.fadeout.shouldFadeOut.load());

    const Model::Curve defaultCurve { 0.0f, 0.0f, 33.0f, 20.0f, 66.0f, 80.0f, 100.0f, 100.0f };
    expectCurveEquals (processor.curve, defaultCurve);
    // Curve slots start with slot 2 published, slot 3 as the next to write and -1 meaning no slot
    // read yet; every slot holds the default curve.
    EXPECT_EQ (processor.curvePublishedIndex.load(), 2);
    EXPECT_EQ (processor.curveWriteIndex.load(), 3);
    EXPECT_EQ (processor.curveReadIndex.load(), -1);
    for (const auto& slot : processor.curveSlots)
        expectCurveEquals (slot, defaultCurve);

    ASSERT_NE (processor.realtimeManager, nullptr);
    EXPECT_EQ (processor.realtimeManager->engineHost, nullptr) << "the engines come with the first update";
    ASSERT_NE (processor.deferredRestoreLink, nullptr);
    EXPECT_EQ (processor.deferredRestoreLink->processor, &processor);
}

TEST (PluginProcessor, AcceptsMonoOrStereoOutputWithAnyInput)
{
    PluginProcessor processor;
    using Set = juce::AudioChannelSet;

    struct Case
    {
        Set input;
        std::optional<Set> output;
        bool supported;
    };

    const Case cases[] = {
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), true },
        { Set::stereo(), Set::mono(), true },
        { Set::disabled(), Set::stereo(), true },
        { Set::create5point1(), Set::mono(), true },
        { Set::stereo(), Set::create5point1(), false },
        { Set::stereo(), Set::disabled(), false },
        { Set::stereo(), std::nullopt, false },
    };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        if (c.output.has_value())
            layout.outputBuses.add (*c.output);

        // On failure the message names both layouts, or "no bus" where the output was left out.
        EXPECT_EQ (processor.isBusesLayoutSupported (layout), c.supported)
            << c.input.getDescription() << " -> " << (c.output ? c.output->getDescription() : juce::String ("no bus"));
    }
}

TEST (PluginProcessor, TheSplashEndsOneSecondAfterConstruction)
{
    const auto constructed = juce::Time::getMillisecondCounterHiRes();
    PluginProcessor processor;
    ASSERT_TRUE (processor.isSplashActive.load());

    // The loop looks at the flag between messages, so it returns as soon as
    // the splash ends: a splash that ended early shows in the time taken.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! processor.isSplashActive.load(); }, 10000));
    // The 990 ms floor leaves a little room under the second that the splash is meant to last.
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - constructed, 990.0);
    // The timer exists only for the splash and stops when it ends.
    EXPECT_FALSE (processor.isTimerRunning());
}

// JUCE's timer can call back early: its timer thread takes the time that
// passed before a timer was added off that timer's countdown too, which in a
// host whose message thread is busy comes to as much as 300 ms. An early call
// does not end the splash: the rest of its second is waited out.
TEST (PluginProcessor, AnEarlyTimerCallDoesNotEndTheSplashBeforeItsSecond)
{
    const auto constructed = juce::Time::getMillisecondCounterHiRes();
    PluginProcessor processor;

    // Called directly, as an early timer tick would be. The splash must stay and the timer keep
    // running.
    processor.timerCallback();   // as JUCE's timer, long before the second is over
    EXPECT_TRUE (processor.isSplashActive.load());
    EXPECT_TRUE (processor.isTimerRunning());

    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! processor.isSplashActive.load(); }, 10000));
    // The splash may end only once a full second has passed since construction, despite the early
    // call.
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - constructed, 1000.0);
    EXPECT_FALSE (processor.isTimerRunning());
}

// The engines are made by prepareToPlay and must survive releaseResources, so a later prepare or
// block finds them in place.
TEST (PluginProcessor, ReleaseResourcesKeepsTheEngines)
{
    PluginProcessor processor;
    processor.setRateAndBufferSizeDetails (48000.0, 256);
    processor.prepareToPlay (48000.0, 256);
    ASSERT_NE (processor.realtimeManager->engineHost, nullptr);

    processor.releaseResources();
    EXPECT_NE (processor.realtimeManager->engineHost, nullptr);
}

TEST (PluginProcessor, PrepareToPlayRecordsTheFormat)
{
    PluginProcessor processor;
    processor.setRateAndBufferSizeDetails (48000.0, 256);
    processor.prepareToPlay (48000.0, 256);

    // The sample rate is stored as float, so 48000.0 compares exactly.
    EXPECT_EQ (processor.sampleRate.load(), 48000.0f);
    EXPECT_EQ (processor.preparedBlockSize.load(), 256);
    EXPECT_EQ (processor.maxBlockSize.load(), 256);
    EXPECT_EQ (processor.numChannels.load(), 2);
    EXPECT_EQ (processor.getLatencySamples(), 0);
    // The resync flag is raised only when the host check says so, and this runner is not that
    // host.
    EXPECT_FALSE (processor.needsResync.load()) << "outside Audacity";
    EXPECT_FALSE (processor.realtimeManager->needsInitialisation.load());
}

TEST (PluginProcessor, CreatePluginFilterMakesANewProcessorEachTime)
{
    std::unique_ptr<juce::AudioProcessor> first (createPluginFilter());
    std::unique_ptr<juce::AudioProcessor> second (createPluginFilter());

    ASSERT_NE (dynamic_cast<PluginProcessor*> (first.get()), nullptr);
    ASSERT_NE (dynamic_cast<PluginProcessor*> (second.get()), nullptr);
    EXPECT_NE (first.get(), second.get());
}

// The link is shared, so it outlives the processor. The processor's destructor must null its
// pointer before the object goes, and the lock is taken here as any other holder would take it
// before reading.
TEST (PluginProcessor, DestructionClearsTheRestoreLinkFirst)
{
    std::shared_ptr<PluginProcessor::DeferredRestoreLink> link;
    {
        PluginProcessor processor;
        link = processor.deferredRestoreLink;
    }

    ASSERT_NE (link, nullptr);
    const juce::ScopedLock lock (link->lock);
    EXPECT_EQ (link->processor, nullptr);
}

/*
 * Drives PluginProcessor through ProcessorHarness with ramp input and compares every output sample
 * with what an ExpectedReadHead predicts. The cases are exact pass-through when idle, haltdrift
 * runs that follow a straight curve and fade, spin-ups that blend into the input, the de-click and
 * hold on a transport stop, and the fade back in on release. The helpers advance the expected head
 * by one sample per checked sample, so they must be called once per rendered block, in order.
 * Further tests cover how playing is judged, Audacity's resyncs, sample-rate drift, bus layouts,
 * and empty or oversized blocks.
 */
#include <gtest/gtest.h>

#include "engines/EngineHost.h"
#include "processor/RealtimeManager.h"
#include "processor/HostCheck.h"
#include "support/ProcessorHarness.h"
#include "support/StandalonePlayer.h"

namespace
{
    constexpr double rate = 44100.0;
    constexpr int blockSize = 512;
    // 2048 samples is four blocks of 512, so the release fade ends exactly on a block boundary.
    constexpr int releaseLength = 2048;
    constexpr int declickLength = 132;             // 3 ms at 44100 Hz
    constexpr int endFadeLength = 13230;           // 0.3 s at 44100 Hz
    constexpr int spinUpBlendLength = 39690;       // 0.9 s at 44100 Hz
    constexpr double sampleTolerance = 1.0e-6;     // about 0.1 sample of read-head position

    // Level of a haltdrift at sample k of a block that starts at run position
    // blockPosition: one straight ramp per block between the gains at the block's
    // ends, each (runLength - position) / fadeLength clamped to [0, 1].
    double haltdriftGain (int runLength, int fadeLength, int blockPosition, int k, int numSamples)
    {
        // Example: with runLength 1000, fadeLength 400 and a 512-sample block at position 700,
        // gainAt(700) = 300 / 400 = 0.75 and gainAt(1212) clamps to 0. Sample 256 then gets 0.75 -
        // 256 * 0.75 / 512 = 0.375.
        const auto gainAt = [&] (int position)
        { return juce::jlimit (0.0, 1.0, static_cast<double> (runLength - position) / fadeLength); };
        const auto g0 = gainAt (blockPosition);
        const auto g1 = gainAt (blockPosition + numSamples);
        // The ramp reaches g1 only at k = numSamples, one past the block's last sample, so it
        // joins the next block's first gain without a step.
        return g0 + k * (g1 - g0) / numSamples;
    }

    // Renders blocks that must come out exactly as they went in.
    void expectPassThroughBlocks (ProcessorHarness& h, int numBlocks, const char* what, int numSamples = blockSize)
    {
        // ASSERT_EQ, not a tolerance: an idle processor must return the input bit for bit.
        for (int block = 0; block < numBlocks; ++block)
        {
            // The block's start is read before rendering. The input at sample i held the ramp
            // value for stream position blockStart + i.
            const auto blockStart = h.streamPosition;
            const auto out = h.processRamp (numSamples);
            for (int channel = 0; channel < out.getNumChannels(); ++channel)
                for (int i = 0; i < out.getNumSamples(); ++i)
                    ASSERT_EQ (out.getSample (channel, i), ProcessorHarness::rampValue (channel, static_cast<double> (blockStart + i)))
                        << what << ", block " << block << ", channel " << channel << ", sample " << i;
        }
    }

    // A prepared processor on straightCurve (span) that has recorded one block.
    void prepareWithStraightCurve (ProcessorHarness& h, float span = 10.0f)
    {
        // The recorded block puts input into the ring before a run starts reading it.
        h.setCurve (straightCurve (span));
        h.prepare (rate, blockSize);
        h.processRamp (blockSize);
    }

    // Checks a block of a haltdrift (fade as given) against the expected read
    // head, then moves the expectation on by the block.
    void expectHaltdriftBlock (const juce::AudioBuffer<float>& out, ExpectedReadHead& head,
                               int runLength, int fadeLength);

    void expectHaltdriftBlocks (ProcessorHarness& h, ExpectedReadHead& head, int numBlocks, int runLength,
                                int fadeLength, int numSamples = blockSize)
    {
        // An ASSERT inside a helper returns only from that helper, so the loop checks for a fatal
        // failure to stop after the first mismatch.
        for (int block = 0; block < numBlocks && ! ::testing::Test::HasFatalFailure(); ++block)
            expectHaltdriftBlock (h.processRamp (numSamples), head, runLength, fadeLength);
    }

    void expectHaltdriftBlock (const juce::AudioBuffer<float>& out, ExpectedReadHead& head,
                               int runLength, int fadeLength)
    {
        // One position at the block's start sets both ends of the gain ramp for the whole block,
        // matching the per-block ramp the processor applies.
        const auto blockPosition = head.runPosition();
        for (int i = 0; i < out.getNumSamples(); ++i)
        {
            // At or past the run's end the expected output is silence.
            const auto gain = blockPosition >= runLength
                                  ? 0.0
                                  : haltdriftGain (runLength, fadeLength, blockPosition, i, out.getNumSamples());

            // Before the first recorded sample the ring holds silence; the
            // interpolation needs two samples behind the head and three ahead.
            if (head.current() < 2.0)
            {
                // The head still advances for skipped samples, so later samples stay aligned with
                // the run.
                head.advance();
                continue;
            }

            for (int channel = 0; channel < out.getNumChannels(); ++channel)
                ASSERT_NEAR (out.getSample (channel, i), ProcessorHarness::rampValue (channel, head.current()) * gain,
                             sampleTolerance)
                    << "run position " << head.runPosition() << ", channel " << channel;
            head.advance();
        }
    }

    // Within the last 39690 samples of the run, the output crossfades from the run to the live
    // input. For example, with 19845 samples remaining each contributes half. Before that window
    // the output is all run.
    void expectSpinUpBlock (const juce::AudioBuffer<float>& out, juce::int64 blockStart, ExpectedReadHead& head,
                            int runLength)
    {
        for (int i = 0; i < out.getNumSamples(); ++i)
        {
            const auto remaining = std::max (0, runLength - head.runPosition());
            const auto runWeight = remaining <= spinUpBlendLength ? static_cast<double> (remaining) / spinUpBlendLength : 1.0;
            for (int channel = 0; channel < out.getNumChannels(); ++channel)
            {
                const auto run = ProcessorHarness::rampValue (channel, head.current());
                const auto input = ProcessorHarness::rampValue (channel, static_cast<double> (blockStart + i));
                ASSERT_NEAR (out.getSample (channel, i), run * runWeight + input * (1.0 - runWeight), sampleTolerance)
                    << "run position " << head.runPosition() << ", channel " << channel;
            }
            head.advance();
        }
    }

    // Makes the processor see Audacity as its host for this object's lifetime. The Audacity test
    // creates it before its harness and checks isAudacity right after construction.
    struct ScopedAudacityHost
    {
        ScopedAudacityHost() { overrideAudacityHostPath ("/usr/bin/audacity"); }
        ~ScopedAudacityHost() { clearAudacityHostPathOverride(); }
    };

    // Reads the active engine straight from the realtime manager's EngineHost, so tests can see
    // engine state the processor does not publish.
    const KeltoHaltdriftBase& currentEngineOf (const PluginProcessor& processor)
    {
        return *processor.realtimeManager->engineHost->getCurrentEngine();
    }
}

//==============================================================================
struct HaltdriftCase
{
    // true makes the fade span the whole run (fadeLength = runLength); false uses the 13230-sample
    // end fade.
    bool fadeOut;
    // The curve's span, given to both straightCurve and runLengthOf.
    float span;
};

class HaltdriftRun : public ::testing::TestWithParam<HaltdriftCase>
{
};

// The trigger starts a haltdrift in the very block after it turns on; the run
// follows the curve, fades as documented, stays silent while the trigger stays
// on, and fades the input back in over 2048 samples when it is released.
TEST_P (HaltdriftRun, FollowsTheCurveThenHoldsSilenceUntilReleased)
{
    // Four idle blocks are checked first, so the run starts from a known stream position.
    const auto [fadeOut, span] = GetParam();
    ProcessorHarness h;
    h.setCurve (straightCurve (span));
    h.processor->fadeout.shouldFadeOut = fadeOut;
    h.prepare (rate, blockSize);

    expectPassThroughBlocks (h, 4, "idle");

    const auto runLength = runLengthOf (span, rate);
    // Chooses the fade that haltdriftGain applies to each block of this case.
    const auto fadeLength = fadeOut ? runLength : endFadeLength;
    h.setTrigger (true);
    ExpectedReadHead head (static_cast<double> (h.streamPosition), runLength, false);

    // Renders three blocks past the run's end to check that silence holds while the trigger stays
    // on.
    while (head.runPosition() < runLength + 3 * blockSize)
    {
        expectHaltdriftBlock (h.processRamp (blockSize), head, runLength, fadeLength);
        if (HasFatalFailure())
            return;
    }

    // The run does not clear the trigger parameter by itself, and its progress stays at 1.
    EXPECT_TRUE (h.processor->spinTriggerParameter->get()) << "a finished run never resets the trigger";
    EXPECT_FLOAT_EQ (h.processor->spinProgress.load(), 1.0f);

    h.setTrigger (false);
    const auto releaseStart = h.streamPosition;
    // 2048 / 512 + 2 = 6 blocks: four for the fade and two that must match the input exactly.
    for (int block = 0; block < releaseLength / blockSize + 2; ++block)
    {
        const auto blockStart = h.streamPosition;
        const auto out = h.processRamp (blockSize);
        for (int i = 0; i < blockSize; ++i)
        {
            const auto sinceRelease = blockStart + i - releaseStart;
            // The weight is (n + 1) / 2048, so release sample 0 gets 1/2048 of the input and
            // sample 2047 gets all of it.
            const auto inputWeight = std::min (1.0, static_cast<double> (sinceRelease + 1) / releaseLength);
            for (int channel = 0; channel < 2; ++channel)
            {
                const auto input = ProcessorHarness::rampValue (channel, static_cast<double> (blockStart + i));
                if (sinceRelease >= releaseLength)
                    ASSERT_EQ (out.getSample (channel, i), input) << "after the release, sample " << sinceRelease;
                else
                    ASSERT_NEAR (out.getSample (channel, i), input * inputWeight, sampleTolerance)
                        << "release sample " << sinceRelease;
            }
        }
        // While the release fades the input back in, progress reads 0 in every block.
        EXPECT_EQ (h.processor->spinProgress.load(), 0.0f);
    }
}

// One run with the whole-run fade over 2 s, and one with the end fade over 4 s.
INSTANTIATE_TEST_SUITE_P (FadeOutOnAndOff, HaltdriftRun,
                          ::testing::Values (HaltdriftCase { true, 2.0f }, HaltdriftCase { false, 4.0f }));

TEST (AudioPath, RunProgressTrailsTheAudioByOneBlockAndDropsToZeroOnRelease)
{
    ProcessorHarness h;
    h.setCurve (straightCurve (10.0f));
    h.prepare (rate, blockSize);
    const auto runLength = runLengthOf (10.0f, rate);

    h.setTrigger (true);
    for (int block = 0; block < 5; ++block)
    {
        h.processRamp (blockSize);
        // After block b the progress equals b * 512 / runLength, the position at that block's
        // start: 0 after the first block, one block behind the audio.
        EXPECT_FLOAT_EQ (h.processor->spinProgress.load(), static_cast<float> (block * blockSize) / runLength)
            << "the progress of the start of block " << block;
    }

    h.setTrigger (false);
    h.processRamp (blockSize);
    EXPECT_EQ (h.processor->spinProgress.load(), 0.0f);

    // While the trigger is off nothing writes the progress again.
    h.processor->spinProgress = 0.25f;
    h.processRamp (blockSize);
    EXPECT_EQ (h.processor->spinProgress.load(), 0.25f);
}

TEST (AudioPath, SpinUpStartsThreeOctavesDownAndBlendsIntoTheInput)
{
    ProcessorHarness h;
    h.setCurve (straightCurve (10.0f));
    // Mode 2 selects the spin-up, which the test name describes as starting three octaves down.
    h.setMode (2);
    h.prepare (rate, blockSize);
    h.processRamp (blockSize);

    const auto runLength = runLengthOf (10.0f, rate);
    h.setTrigger (true);
    // The third argument is false for haltdrift runs and true here for the spin-up.
    ExpectedReadHead head (static_cast<double> (h.streamPosition), runLength, true);

    while (head.runPosition() < runLength)
    {
        const auto start = h.streamPosition;
        expectSpinUpBlock (h.processRamp (blockSize), start, head, runLength);
        if (HasFatalFailure())
            return;
    }

    // Once the spin-up ends, the input passes through exactly.
    expectPassThroughBlocks (h, 3, "a finished spin-up");
}

// The trigger edge is handled before the mode change of the same update: the
// run starts as a haltdrift and is at once mirrored into a spin-up at its last
// sample, which is already the input.
TEST (AudioPath, TriggerAndModeChangeInOneUpdateGiveAFinishedSpinUp)
{
    ProcessorHarness h;
    prepareWithStraightCurve (h);

    // Both changes land before the next block, so they reach the processor as one update.
    h.setTrigger (true);
    h.setMode (2);
    expectPassThroughBlocks (h, 4, "spin-up started at its end");

    // The engine still reports a run, even though the audio already equals the input.
    EXPECT_TRUE (currentEngineOf (*h.processor).isSpinning);
}

// A stop crossfades the run into the input over 132 samples inside one block, then passes the
// input through. Starting again begins a new run at the current stream position, not where the old
// one stopped.
TEST (AudioPath, TransportStopDeclicksAndHoldsThenStartRestartsTheRun)
{
    ProcessorHarness h;
    TestPlayHead playHead;
    h.processor->setPlayHead (&playHead);
    prepareWithStraightCurve (h);

    const auto runLength = runLengthOf (10.0f, rate);
    h.setTrigger (true);
    ExpectedReadHead head (static_cast<double> (h.streamPosition), runLength, false);
    expectHaltdriftBlocks (h, head, 4, runLength, runLength);

    playHead.isPlaying = false;
    const auto stopStart = h.streamPosition;
    const auto declicked = h.processRamp (blockSize);
    const auto blockPosition = head.runPosition();
    for (int i = 0; i < blockSize; ++i)
    {
        // The input weight is (i + 1) / 132, so from sample 131 on the block is pure input.
        const auto inputWeight = std::min (1.0, static_cast<double> (i + 1) / declickLength);
        const auto gain = haltdriftGain (runLength, runLength, blockPosition, i, blockSize);
        for (int channel = 0; channel < 2; ++channel)
        {
            const auto run = ProcessorHarness::rampValue (channel, head.current()) * gain;
            const auto input = ProcessorHarness::rampValue (channel, static_cast<double> (stopStart + i));
            ASSERT_NEAR (declicked.getSample (channel, i), run * (1.0 - inputWeight) + input * inputWeight, sampleTolerance)
                << "de-click sample " << i;
        }
        head.advance();
    }

    // While stopped, the processor passes the input through exactly, whatever the run's state.
    expectPassThroughBlocks (h, 3, "holding while stopped");

    playHead.isPlaying = true;
    ExpectedReadHead restarted (static_cast<double> (h.streamPosition), runLength, false);
    expectHaltdriftBlocks (h, restarted, 3, runLength, runLength);
}

// A trigger pressed while stopped makes no sound. The run begins with the first playing block, at
// that block's position.
TEST (AudioPath, TriggerPressedWhileStoppedIsHeardFromTheStartOnceTheTransportRuns)
{
    ProcessorHarness h;
    TestPlayHead playHead;
    h.processor->setPlayHead (&playHead);
    prepareWithStraightCurve (h);

    playHead.isPlaying = false;
    h.processRamp (blockSize);
    h.setTrigger (true);
    expectPassThroughBlocks (h, 3, "stopped transport");

    playHead.isPlaying = true;
    const auto runLength = runLengthOf (10.0f, rate);
    ExpectedReadHead head (static_cast<double> (h.streamPosition), runLength, false);
    expectHaltdriftBlocks (h, head, 3, runLength, runLength);
}

// Where a host reports its transport, it decides whether the run plays on
// and shows; where none is reported, audio that flows counts as playing. A
// transport reported once stays in force through blocks without a position
// (an LV2 host sends the position only when it changes).
TEST (AudioPath, WithoutAReportedTransportAudioThatFlowsCountsAsPlaying)
{
    // One row per way a host can report, or not report, its transport across the first block and
    // later blocks.
    struct Case
    {
        const char* name;
        bool hasPlayHead;
        bool firstBlockHasPosition;
        bool laterBlocksHavePosition;
        bool reportsPlaying;
        bool playingBeforeAudio;
        bool playingWithAudio;
        bool runPlaysOn; // a stop after playing holds the engines, which start the run over
    };
    // The last row is the only one where the run does not play on: a transport first reported as
    // stopped after audio has flowed stops the run.
    const Case cases[] = {
        { "no play head", false, false, false, false, false, true, true },
        { "a play head without a position", true, false, false, false, false, true, true },
        { "a host playing", true, true, true, true, true, true, true },
        { "a host stopped", true, true, true, false, false, false, true },
        { "a host stopped, then blocks without a position", true, true, false, false, false, false, true },
        { "a host playing, then blocks without a position", true, true, false, true, true, true, true },
        { "a host that reports stopped only after audio flowed", true, false, true, false, false, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProcessorHarness h;
        TestPlayHead playHead;
        playHead.isPlaying = c.reportsPlaying;
        playHead.givesPosition = c.firstBlockHasPosition;
        if (c.hasPlayHead)
            h.processor->setPlayHead (&playHead);

        h.setCurve (straightCurve (10.0f));
        h.prepare (rate, blockSize);
        EXPECT_EQ (h.processor->isHostPlaying.load(), c.playingBeforeAudio) << "prepared, no audio yet";

        h.setTrigger (true);
        h.processRamp (blockSize);
        // Whether later blocks carry a position is switched only after the first block, which sets
        // the starting judgement.
        playHead.givesPosition = c.laterBlocksHavePosition;
        for (int block = 0; block < 4; ++block)
            h.processRamp (blockSize);

        EXPECT_EQ (h.processor->isHostPlaying.load(), c.playingWithAudio);
        // Any progress above zero after five blocks shows that the run went on.
        EXPECT_EQ (h.processor->spinProgress.load() > 0.0f, c.runPlaysOn);
        // The TestPlayHead is local to this loop, so the processor must drop its pointer before
        // the next case.
        h.processor->setPlayHead (nullptr);
    }
}

// The Standalone app's player gives a play head with a sample clock and no
// transport: there, too, the audio that flows counts as playing.
TEST (AudioPath, InTheStandaloneAppAudioThatFlowsCountsAsPlaying)
{
    // The Standalone wrapper supplies a play head with a sample clock but no transport.
    auto processor = StandalonePlayer::makeStandaloneProcessor();
    ASSERT_EQ (processor->wrapperType, juce::AudioProcessor::wrapperType_Standalone);
    processor->curve = straightCurve (10.0f);
    processor->publishCurve (processor->curve);

    StandalonePlayer standalone (*processor, rate, blockSize);
    EXPECT_FALSE (processor->isHostPlaying.load()) << "prepared, no audio yet";

    processor->spinTriggerParameter->setValueNotifyingHost (1.0f);
    standalone.playBlocks (5);
    EXPECT_TRUE (processor->isHostPlaying.load());
    // After five blocks the progress is four blocks' worth, the same one-block lag seen under the
    // harness.
    EXPECT_FLOAT_EQ (processor->spinProgress.load(), 4.0f * blockSize / runLengthOf (10.0f, rate));
}

// In Audacity the trigger parameter plays no part: prepareToPlay and reset
// ask for a resync, and the next update (never the first one) starts a run
// from its beginning in the current mode.
TEST (AudioPath, AudacityRunsOnEveryResyncAndIgnoresTheTrigger)
{
    const ScopedAudacityHost audacity;
    ProcessorHarness h;
    ASSERT_TRUE (h.processor->isAudacity.load());

    h.setCurve (straightCurve (10.0f));
    h.prepare (rate, blockSize);
    // Preparing alone sets needsResync, and the first update clears it without starting a run.
    EXPECT_TRUE (h.processor->needsResync.load());
    EXPECT_FALSE (currentEngineOf (*h.processor).isSpinning) << "the first update never starts a run";

    const auto runLength = runLengthOf (10.0f, rate);
    // The run starts at the current stream position even though the trigger was never turned on.
    ExpectedReadHead head (static_cast<double> (h.streamPosition), runLength, false);
    expectHaltdriftBlocks (h, head, 3, runLength, runLength);
    EXPECT_FALSE (h.processor->needsResync.load());
    // Three blocks have played and the progress shows two, so the progress is published even with
    // the trigger off.
    EXPECT_FLOAT_EQ (h.processor->spinProgress.load(), 2.0f * blockSize / runLength)
        << "the progress is published with the trigger off";

    // Turning the trigger on and off again leaves the running haltdrift undisturbed, so the same
    // head continues.
    h.setTrigger (true);
    expectHaltdriftBlock (h.processRamp (blockSize), head, runLength, runLength);
    h.setTrigger (false);
    expectHaltdriftBlock (h.processRamp (blockSize), head, runLength, runLength);

    // reset asks for a resync, so the next blocks start a new run from the start.
    h.processor->reset();
    ExpectedReadHead restarted (static_cast<double> (h.streamPosition), runLength, false);
    expectHaltdriftBlocks (h, restarted, 2, runLength, runLength);
}

struct SampleRateDriftCase
{
    // The rate the host reports after prepareToPlay.
    double hostRate;
    float expectedRate;
};

class SampleRateDrift : public ::testing::TestWithParam<SampleRateDriftCase>
{
};

TEST_P (SampleRateDrift, FollowsTheHostOnlyBeyondOneHundredthOfAHertz)
{
    const auto [hostRate, expectedRate] = GetParam();
    ProcessorHarness h;
    h.prepare (44100.0, blockSize);

    h.processor->setRateAndBufferSizeDetails (hostRate, blockSize);
    h.processRamp (blockSize);

    EXPECT_EQ (h.processor->sampleRate.load(), expectedRate);
    EXPECT_EQ (currentEngineOf (*h.processor).sampleRate, expectedRate);
}

INSTANTIATE_TEST_SUITE_P (AudioPath, SampleRateDrift,
                          ::testing::Values (SampleRateDriftCase { 44100.005, 44100.0f },
                                             SampleRateDriftCase { 44100.02, static_cast<float> (44100.02) },
                                             SampleRateDriftCase { 48000.0, 48000.0f }));

// The output-only channel starts with stale data (0.77). During a run it must carry exactly the
// same samples as the run made from the mono input.
TEST (AudioPath, MonoInputFeedsBothOutputsOfTheHaltdrift)
{
    ProcessorHarness h;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    ASSERT_TRUE (h.processor->setBusesLayout (layout));

    h.setCurve (straightCurve (10.0f));
    h.prepare (rate, blockSize);

    const auto runLength = runLengthOf (10.0f, rate);
    const auto renderMonoBlock = [&h]
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        for (int i = 0; i < blockSize; ++i)
        {
            buffer.setSample (0, i, ProcessorHarness::rampValue (0, static_cast<double> (h.streamPosition + i)));
            buffer.setSample (1, i, 0.77f); // whatever the host left in the output-only channel
        }
        h.process (buffer);
        h.streamPosition += blockSize;
        return buffer;
    };

    renderMonoBlock();
    h.setTrigger (true);
    ExpectedReadHead head (static_cast<double> (h.streamPosition), runLength, false);
    for (int block = 0; block < 3; ++block)
    {
        const auto out = renderMonoBlock();
        const auto blockPosition = head.runPosition();
        for (int i = 0; i < blockSize; ++i)
        {
            const auto expected = ProcessorHarness::rampValue (0, head.current())
                                  * haltdriftGain (runLength, runLength, blockPosition, i, blockSize);
            ASSERT_NEAR (out.getSample (0, i), expected, sampleTolerance) << "sample " << i;
            ASSERT_EQ (out.getSample (1, i), out.getSample (0, i));
            head.advance();
        }
    }
}

// With the input bus disabled, the 0.5 left in the buffers is cleared to silence, before and after
// the trigger turns on in block 2.
TEST (AudioPath, WithoutAnInputBusTheOutputsAreSilentEvenDuringARun)
{
    ProcessorHarness h;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::disabled());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    ASSERT_TRUE (h.processor->setBusesLayout (layout));
    ASSERT_EQ (h.processor->getTotalNumInputChannels(), 0);

    h.prepare (rate, blockSize);
    for (int block = 0; block < 4; ++block)
    {
        if (block == 2)
            h.setTrigger (true);

        juce::AudioBuffer<float> buffer (2, blockSize);
        for (int channel = 0; channel < 2; ++channel)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (channel), 0.5f, blockSize);

        h.process (buffer);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_EQ (buffer.getSample (channel, i), 0.0f) << "block " << block;
    }
}

// A zero-length block leaves the trigger unhandled and the block size at 512. The next full block
// then starts the run from its beginning.
TEST (AudioPath, AnEmptyBlockUpdatesAndProcessesNothing)
{
    ProcessorHarness h;
    prepareWithStraightCurve (h);

    h.setTrigger (true);
    juce::AudioBuffer<float> empty (2, 0);
    h.process (empty);

    EXPECT_FALSE (h.processor->realtimeManager->lastSnapshot.isSpinning.load());
    EXPECT_FALSE (currentEngineOf (*h.processor).isSpinning);
    EXPECT_EQ (h.processor->currentBlockSize.load(), blockSize);

    const auto runLength = runLengthOf (10.0f, rate);
    ExpectedReadHead head (static_cast<double> (h.streamPosition), runLength, false);
    expectHaltdriftBlock (h.processRamp (blockSize), head, runLength, runLength);
}

// A 4096-sample block, eight times the prepared size, raises the processor's and the engine's
// maximum block size before processing. Runs in blocks that long still follow the curve.
TEST (AudioPath, ABlockLongerThanPreparedIsKnownBeforeItIsProcessed)
{
    constexpr int longBlock = 4096;
    ProcessorHarness h;
    prepareWithStraightCurve (h);

    expectPassThroughBlocks (h, 1, "a long idle block", longBlock);
    EXPECT_EQ (h.processor->maxBlockSize.load(), longBlock);
    EXPECT_EQ (h.processor->currentBlockSize.load(), longBlock);
    EXPECT_EQ (currentEngineOf (*h.processor).maxBlockSize, longBlock);

    const auto runLength = runLengthOf (10.0f, rate);
    h.setTrigger (true);
    ExpectedReadHead head (static_cast<double> (h.streamPosition), runLength, false);
    expectHaltdriftBlocks (h, head, 3, runLength, runLength, longBlock);
}

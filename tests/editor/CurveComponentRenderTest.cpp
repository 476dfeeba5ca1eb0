// Renders of the curve editor inside the real editor window, at scale 1 and
// 1.5: the curve colour along the default curve, the handles on its points
// and the played part while the host's transport plays. The PNGs go to
// <build>/renders for a person to look at.

#include "CurveEditorHarness.h"
#include "engines/ReferenceCurve.h"
#include "support/StandalonePlayer.h"

#include <cmath>
#include <vector>

namespace
{
// A point of the default curve in percent.
juce::Point<double> defaultCurveAt (double t)
{
    const ReferenceCurve k;
    return { ReferenceCurve::bezier (t, k.sx, k.c1x, k.c2x, k.ex), ReferenceCurve::bezier (t, k.sy, k.c1y, k.c2y, k.ey) };
}

// The default curve's y (percent) where its x is xPercent.
double defaultCurveYAtX (double xPercent)
{
    return ReferenceCurve().yAtX (xPercent);
}

int channelDistance (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs ((int) a.getRed() - (int) b.getRed()),
                       std::abs ((int) a.getGreen() - (int) b.getGreen()),
                       std::abs ((int) a.getBlue() - (int) b.getBlue()));
}

bool isWhite (juce::Colour c)
{
    return c.getRed() > 240 && c.getGreen() > 240 && c.getBlue() > 240;
}

// What a translucent fill over an opaque pixel looks like.
juce::Colour composite (juce::Colour below, juce::Colour fill)
{
    const double a = fill.getFloatAlpha();
    auto mix = [a] (int under, int over) { return (juce::uint8) std::lround (under * (1.0 - a) + over * a); };
    return juce::Colour (mix (below.getRed(), fill.getRed()),
                         mix (below.getGreen(), fill.getGreen()),
                         mix (below.getBlue(), fill.getBlue()));
}

const juce::Colour curveColour { 0xFF60CC81 };
const juce::Colour playedColour { 0x661A375A };

juce::String scaleName (float scale)
{
    return scale > 1.0f ? "1.5x" : "1x";
}
} // namespace

class CurveComponentRender : public CurveEditorHarness
{
protected:
    juce::Image renderEditor()
    {
        return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    }

    juce::Colour pixelAt (const juce::Image& image, juce::Point<float> editorPixel)
    {
        const auto p = juce::Point<int> ((int) std::floor (editorPixel.x), (int) std::floor (editorPixel.y));
        return image.getPixelAt (p.x, p.y);
    }

    // Feeds the transport state the audio thread would publish, then lets the
    // curve editor's timer see it.
    void setTransport (bool playing, float progress, int mode)
    {
        *processor->spinModeParameter = mode;
        processor->spinTriggerParameter->setValueNotifyingHost (playing ? 1.0f : 0.0f);
        processor->isHostPlaying.store (playing);
        processor->spinProgress.store (progress);
        curve->timerCallback();
    }
};

TEST_F (CurveComponentRender, DefaultCurveIsDrawnInItsColourAlongItsLength)
{
    for (float scale : { 1.0f, 1.5f })
    {
        SCOPED_TRACE (scaleName (scale));
        openAtScale (scale);
        const auto image = renderEditor();
        ASSERT_EQ (image.getWidth(), (int) (742 * scale));
        EditorTest::writePng (image, "curve-default-" + scaleName (scale) + ".png");

        for (int i = 1; i <= 9; ++i)
        {
            const auto onCurve = defaultCurveAt (i / 10.0);
            const auto pixel = toEditorPixels (toCurvePixels ((float) onCurve.x, (float) onCurve.y), scale);
            const auto seen = image.getPixelAt (juce::roundToInt (pixel.x), juce::roundToInt (pixel.y));
            EXPECT_LE (channelDistance (seen, curveColour), 3)
                << "t " << i / 10.0 << " at " << pixel.toString() << " is " << seen.toDisplayString (true);
        }
    }
}

TEST_F (CurveComponentRender, HandlesSitOnTheCurvePointsAsWhiteDiscs)
{
    struct Handle
    {
        const char* name;
        juce::Point<float> centrePercent;
        float radius;
        juce::Point<float> insideDirection; // towards the visible part of the disc
    };
    const Handle handles[] = {
        { "start", { 0, 0 }, 10, { 1, 1 } },      // only its lower-right quarter shows
        { "control 1", { 33, 20 }, 5, { 1, 0 } },
        { "control 2", { 66, 80 }, 5, { 1, 0 } },
        { "end", { 100, 100 }, 10, { -1, -1 } },  // only its upper-left quarter shows
    };

    for (float scale : { 1.0f, 1.5f })
    {
        openAtScale (scale);
        const auto image = renderEditor();

        for (const auto& handle : handles)
        {
            SCOPED_TRACE (juce::String (handle.name) + " at " + scaleName (scale));
            // The handle is centred on its point truncated to whole pixels.
            const auto exact = toCurvePixels (handle.centrePercent.x, handle.centrePercent.y);
            const juce::Point<float> centre (std::floor (exact.x), std::floor (exact.y));
            const auto d = handle.insideDirection;

            // Pixels at a distance from the centre, towards the visible part.
            auto at = [&] (float distance)
            {
                const auto step = d / std::hypot (d.x, d.y);
                return pixelAt (image, toEditorPixels (centre + step * distance, scale));
            };

            EXPECT_TRUE (isWhite (at (2.0f))) << at (2.0f).toDisplayString (true);
            EXPECT_TRUE (isWhite (at (handle.radius - 2.0f))) << at (handle.radius - 2.0f).toDisplayString (true);
            EXPECT_FALSE (isWhite (at (handle.radius + 3.0f))) << at (handle.radius + 3.0f).toDisplayString (true);
        }
    }
}

// The played part: the region between the covered part of the curve and the
// bottom edge, from the start point in a haltdrift and from the end point in
// a spin-up, shown only while the host plays.
TEST_F (CurveComponentRender, PlayedPartIsFilledOnlyWhereTheRunHasBeen)
{
    struct Probe
    {
        double xPercent;
        bool filled;
    };
    struct Case
    {
        const char* name;
        float scale;
        bool playing;
        int mode;
        float progress;
        std::vector<Probe> probes;
        const char* png;
    };
    const Case cases[] = {
        { "haltdrift half way", 1.0f, true, 1, 0.5f, { { 10, true }, { 45, true }, { 55, false }, { 90, false } }, "curve-played-haltdrift-1x.png" },
        { "spin-up half way", 1.0f, true, 2, 0.5f, { { 10, false }, { 45, false }, { 55, true }, { 90, true } }, "curve-played-spinup-1x.png" },
        { "haltdrift at 1.5", 1.5f, true, 1, 0.25f, { { 10, true }, { 20, true }, { 30, false }, { 60, false } }, "curve-played-haltdrift-1.5x.png" },
        { "spin-up at 1.5", 1.5f, true, 2, 0.25f, { { 60, false }, { 70, false }, { 80, true }, { 90, true } }, "curve-played-spinup-1.5x.png" },
        { "haltdrift not started", 1.0f, true, 1, 0.0f, { { 5, false }, { 50, false } }, nullptr },
        { "haltdrift finished", 1.0f, true, 1, 1.0f, { { 5, true }, { 50, true }, { 90, true } }, nullptr },
        { "spin-up finished", 1.0f, true, 2, 1.0f, { { 5, true }, { 90, true } }, nullptr },
        { "host stopped mid-run", 1.0f, false, 1, 0.5f, { { 10, false }, { 45, false } }, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        openAtScale (c.scale);
        setTransport (false, 0.0f, 1);
        const auto stopped = renderEditor();

        setTransport (c.playing, c.progress, c.mode);
        const auto played = renderEditor();
        if (c.png != nullptr)
            EditorTest::writePng (played, c.png);

        for (const auto& probe : c.probes)
        {
            // Half way between the curve and the bottom edge.
            const auto yPercent = (defaultCurveYAtX (probe.xPercent) + 100.0) / 2.0;
            const auto pixel = toEditorPixels (toCurvePixels ((float) probe.xPercent, (float) yPercent), c.scale);
            const auto before = pixelAt (stopped, pixel);
            const auto expected = probe.filled ? composite (before, playedColour) : before;
            ASSERT_GT (channelDistance (composite (before, playedColour), before), 6) << "probe too faint to tell";

            const auto seen = pixelAt (played, pixel);
            EXPECT_LE (channelDistance (seen, expected), 3)
                << "x " << probe.xPercent << "% expected " << expected.toDisplayString (false)
                << " saw " << seen.toDisplayString (false);
        }
    }
}

TEST_F (CurveComponentRender, PlayedPartDisappearsAtTheTickAfterTheHostStops)
{
    const auto yPercent = (defaultCurveYAtX (20.0) + 100.0) / 2.0;
    const auto pixel = toEditorPixels (toCurvePixels (20.0f, (float) yPercent), 1.0f);

    const auto stoppedColour = pixelAt (renderEditor(), pixel);
    setTransport (true, 0.6f, 1);
    EXPECT_LE (channelDistance (pixelAt (renderEditor(), pixel), composite (stoppedColour, playedColour)), 3);

    // The run's progress stays where it was; only the transport stops.
    processor->isHostPlaying.store (false);
    curve->timerCallback();
    EXPECT_LE (channelDistance (pixelAt (renderEditor(), pixel), stoppedColour), 3);
}

// A curve restored from a saved state may run from right to left (its start right of its
// end). The played part still covers exactly the stretch of curve that the run has read.
TEST_F (CurveComponentRender, PlayedPartOfACurveRunningRightToLeftCoversWhatTheRunHasRead)
{
    ReferenceCurve falling;
    falling.sx = 80; falling.sy = 0; falling.c1x = 60; falling.c1y = 20;
    falling.c2x = 40; falling.c2y = 80; falling.ex = 20; falling.ey = 100;
    processor->curve = { 80.0f, 0.0f, 60.0f, 20.0f, 40.0f, 80.0f, 20.0f, 100.0f };
    processor->stateChangeCounter += 1;
    setTransport (false, 0.0f, 1);
    const auto stopped = renderEditor();

    struct Probe
    {
        double xPercent;
        bool filled;
    };
    struct Case
    {
        const char* name;
        int mode;
        float progress;
        std::vector<Probe> probes;
    };
    const Case cases[] = {
        { "haltdrift half way", 1, 0.5f, { { 75, true }, { 55, true }, { 45, false }, { 25, false } } },
        { "haltdrift finished", 1, 1.0f, { { 75, true }, { 50, true }, { 25, true } } },
        { "spin-up a quarter", 2, 0.25f, { { 75, false }, { 40, false }, { 30, true }, { 25, true } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setTransport (true, c.progress, c.mode);
        const auto played = renderEditor();

        for (const auto& probe : c.probes)
        {
            const auto yPercent = (falling.yAtX (probe.xPercent) + 100.0) / 2.0;
            const auto pixel = toEditorPixels (toCurvePixels ((float) probe.xPercent, (float) yPercent), 1.0f);
            const auto before = pixelAt (stopped, pixel);
            const auto expected = probe.filled ? composite (before, playedColour) : before;
            EXPECT_LE (channelDistance (pixelAt (played, pixel), expected), 3)
                << "x " << probe.xPercent << "%";
        }
    }
}

// The played part through the real processor, with a run triggered and real
// audio blocks played. Where no transport is reported (the Standalone app, a
// host without a play head or without a position) the audio that flows counts
// as playing and the run shows on the curve; a host that reports its
// transport decides, as it always has.
TEST_F (CurveComponentRender, PlayedPartShowsWhileAudioFlowsUnlessTheHostReportsItStopped)
{
    enum class Host { standalone, noPlayHead, noPosition, playing, stopped, stopsMidRun };
    struct Case
    {
        const char* name;
        Host host;
        bool filled;
    };
    const Case cases[] = {
        { "Standalone app", Host::standalone, true },
        { "host without a play head", Host::noPlayHead, true },
        { "host without a position", Host::noPosition, true },
        { "host playing", Host::playing, true },
        { "host stopped", Host::stopped, false },
        { "host stopped mid-run", Host::stopsMidRun, false },
    };

    constexpr double rate = 44100.0;
    constexpr int blockSize = 4096;
    constexpr int blocksToNearlyAThird = 33; // of the default curve's 10 s run
    const auto probe = toEditorPixels (toCurvePixels (10.0f, (float) (defaultCurveYAtX (10.0) + 100.0) / 2.0f), 1.0f);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        openAtScale (1.0f, c.host == Host::standalone ? StandalonePlayer::makeStandaloneProcessor()
                                                      : std::make_unique<PluginProcessor>());
        const auto unfilled = pixelAt (renderEditor(), probe);
        const auto filled = composite (unfilled, playedColour);
        ASSERT_GT (channelDistance (filled, unfilled), 6) << "probe too faint to tell";

        TestPlayHead playHead;
        playHead.isPlaying = c.host != Host::stopped;
        playHead.givesPosition = c.host != Host::noPosition;
        if (c.host != Host::standalone && c.host != Host::noPlayHead)
            processor->setPlayHead (&playHead);

        std::unique_ptr<StandalonePlayer> standalone;
        juce::AudioBuffer<float> block (2, blockSize);
        const auto play = [&] (int numBlocks)
        {
            if (standalone != nullptr)
            {
                standalone->playBlocks (numBlocks);
                return;
            }

            // Blocks of audio as a host delivers them.
            juce::MidiBuffer midi;
            for (int b = 0; b < numBlocks; ++b)
            {
                block.clear();
                processor->processBlock (block, midi);
            }
        };

        if (c.host == Host::standalone)
        {
            standalone = std::make_unique<StandalonePlayer> (*processor, rate, blockSize);
        }
        else
        {
            processor->setRateAndBufferSizeDetails (rate, blockSize);
            processor->prepareToPlay (rate, blockSize);
        }

        processor->spinTriggerParameter->setValueNotifyingHost (1.0f);
        play (blocksToNearlyAThird);

        if (c.host == Host::stopsMidRun)
        {
            curve->timerCallback();
            EXPECT_LE (channelDistance (pixelAt (renderEditor(), probe), filled), 3) << "while the host played";
            playHead.isPlaying = false;
            play (1);
        }

        curve->timerCallback();
        EXPECT_GT (processor->spinProgress.load(), 0.25f) << "the run has gone a quarter of its way";
        EXPECT_LE (channelDistance (pixelAt (renderEditor(), probe), c.filled ? filled : unfilled), 3);

        standalone.reset();
        processor->setPlayHead (nullptr);
    }
}

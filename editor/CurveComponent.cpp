/*
 * Draws and edits a cubic Bezier speed curve whose points the processor stores in percent of the
 * component's size. updatePointPositions maps the processor's curve onto the four handles, caches
 * their centres and the playhead x, and repaints. paint reads the handle centres rather than the
 * processor, so the handles must be placed before a paint shows the current curve. A 60 Hz timer
 * polls the processor's trigger, mode, change counter, progress and host-playing flag, and chooses
 * between a full update and a repaint of the narrow strip the playhead swept. The end handle's
 * callbacks show the spin duration for its centre, or clear the editor's info text.
 */
#include "editor/CurveComponent.h"

#include "editor/PluginProcessorEditor.h"
#include "engines/BezierParameterSearch.h"
#include "processor/PluginProcessor.h"

#include <cmath>

namespace
{
const juce::Colour handleLineColour { 0xFF808080 };
const juce::Colour curveColour { 0xFF60CC81 };
const float curveThickness = 3.0f;
const int playedPartSegments = 64;
const int playheadSearchSteps = 20;
const float playheadStripMargin = 4.0f;

// Evaluates x and y with the same parameter t, so the point lies on the curve that Path::cubicTo
// draws in paint.
juce::Point<float> bezierPoint (float t, juce::Point<float> p0, juce::Point<float> c1,
                                juce::Point<float> c2, juce::Point<float> p3) noexcept
{
    return { CubicBezier::at (t, p0.x, c1.x, c2.x, p3.x), CubicBezier::at (t, p0.y, c1.y, c2.y, p3.y) };
}

// The curve parameter whose x is the playhead's x: that of the end point at or beyond an end
// (0 at the start, 1 at the end), else a bisection of exactly 20 halvings. A curve whose start
// lies right of its end (one restored from a saved state) is searched the other way round.
float curveParameterAtX (float x, juce::Point<float> p0, juce::Point<float> c1,
                         juce::Point<float> c2, juce::Point<float> p3) noexcept
{
    // rises decides which end maps to parameter 0. For a curve from x 80 to x 20, an x of 10 lies
    // left of both ends and gives 1, the end point's parameter.
    const bool rises = p0.x <= p3.x;
    if (x <= juce::jmin (p0.x, p3.x))
        return rises ? 0.0f : 1.0f;
    if (x >= juce::jmax (p0.x, p3.x))
        return rises ? 1.0f : 0.0f;

    // The search sees only the four x values; y plays no part in finding t.
    return BezierParameterSearch ({ p0.x, c1.x, c2.x, p3.x }, { playheadSearchSteps, 0.0f }).parameterAt (x);
}
} // namespace

CurveComponent::CurveComponent (PluginProcessorEditor& editorToUse)
    : editor (editorToUse)
{
    setInterceptsMouseClicks (true, true);

    using Mode = DraggablePoint::DragMode;
    // Point indices 0 to 3 name the start, end, first control and second control point. The end
    // handle gets index 1 in makeEndHandle.
    startPoint = makeHandle (endpointRadius, Mode::fixed, 0, "curveStartPoint");
    endPoint = makeEndHandle();
    controlPoint1 = makeHandle (controlPointRadius, Mode::free, 2, "curveControl1");
    controlPoint2 = makeHandle (controlPointRadius, Mode::free, 3, "curveControl2");

    // The end handle goes last so that it lies on top of the others.
    addAndMakeVisible (*startPoint);
    addAndMakeVisible (*controlPoint1);
    addAndMakeVisible (*controlPoint2);
    addAndMakeVisible (*endPoint);

    // With a zero size, every handle lands at 0,0. resized places them again once the component
    // has bounds.
    updatePointPositions();
    startTimerHz (60);
}

CurveComponent::~CurveComponent()
{
    stopTimer();
    // Stopping the timer first keeps timerCallback from reaching a handle that has already been
    // reset.
    endPoint.reset();
    controlPoint2.reset();
    controlPoint1.reset();
    startPoint.reset();
}

std::unique_ptr<DraggablePoint> CurveComponent::makeHandle (int radius, DraggablePoint::DragMode dragMode,
                                                            int pointIndex, const juce::String& componentId)
{
    // The start and control handles need no callbacks of their own: the
    // handle itself writes the curve.
    auto handle = std::make_unique<DraggablePoint> (radius, dragMode, pointIndex, nullptr, nullptr, nullptr);
    handle->setComponentID (componentId);
    return handle;
}

std::unique_ptr<DraggablePoint> CurveComponent::makeEndHandle()
{
    // The callbacks hold a SafePointer, so one that runs after this component is deleted does
    // nothing instead of touching a dangling editor reference.
    juce::Component::SafePointer<CurveComponent> self (this);

    auto showDuration = [self] (juce::Point<float> centre)
    {
        if (self != nullptr)
            self->showDurationFor (centre);
    };
    auto clearDuration = [self]
    {
        if (self != nullptr)
            self->editor.infoText = juce::String();
    };

    // The end handle moves only horizontally. The same lambda serves its first and third
    // callbacks; the second clears the editor's info text.
    auto handle = std::make_unique<DraggablePoint> (endpointRadius, DraggablePoint::DragMode::horizontalOnly, 1,
                                                    showDuration, clearDuration, showDuration);
    handle->setComponentID ("curveEndPoint");
    return handle;
}

void CurveComponent::showDurationFor (juce::Point<float> endCentre)
{
    // Converts the end centre to percent of the width, clamped to 0..100. An x of 450 in a 300 px
    // wide component gives 150, which is shown as 100.
    const auto percent = juce::jlimit (0.0f, 100.0f, endCentre.x / (float) getWidth() * 100.0f);
    editor.showSpinDurationInfo (percent);
}

void CurveComponent::resized()
{
    updatePointPositions();
}

void CurveComponent::placeHandlesOnCurve()
{
    const auto& c = editor.pluginProcessor.curve;
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    // The control x values are clamped into the span between the end points, whichever order those
    // lie in. With start 70, end 30 and control 10, the control x becomes 30. Only x is clamped;
    // control y is used as stored.
    const auto spanLow = juce::jmin (c.startPointX, c.endPointX);
    const auto spanHigh = juce::jmax (c.startPointX, c.endPointX);
    const auto control1X = juce::jlimit (spanLow, spanHigh, c.control1X);
    const auto control2X = juce::jlimit (spanLow, spanHigh, c.control2X);

    // Converts percent to pixels. The point 50, 25 in a 400 x 200 component becomes 200, 50.
    auto toPixels = [w, h] (float x, float y) { return juce::Point<float> (x / 100.0f * w, y / 100.0f * h); };

    startPoint->placeAt (toPixels (c.startPointX, c.startPointY));
    controlPoint1->placeAt (toPixels (control1X, c.control1Y));
    controlPoint2->placeAt (toPixels (control2X, c.control2Y));
    endPoint->placeAt (toPixels (c.endPointX, c.endPointY));
}

void CurveComponent::updatePointPositions()
{
    placeHandlesOnCurve();

    // These cached centres let the timer tell whether placing the handles again moved any of them.
    lastPointPositions = { startPoint->getCentreOfPoint(), controlPoint1->getCentreOfPoint(),
                           controlPoint2->getCentreOfPoint(), endPoint->getCentreOfPoint() };
    // The cached playhead x becomes the old edge of the next strip repaint.
    lastPlayheadX = playheadX (lastPointPositions[0].x, lastPointPositions[3].x);
    repaint();
}

Model::Curve CurveComponent::curveFromHandlePositions() const
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    auto percentX = [w] (const DraggablePoint& p) { return p.getCentreOfPoint().x / w * 100.0f; };
    auto percentY = [h] (const DraggablePoint& p) { return p.getCentreOfPoint().y / h * 100.0f; };

    Model::Curve c;
    c.startPointX = percentX (*startPoint);
    c.startPointY = percentY (*startPoint);
    c.control1X = percentX (*controlPoint1);
    c.control1Y = percentY (*controlPoint1);
    c.control2X = percentX (*controlPoint2);
    c.control2Y = percentY (*controlPoint2);
    c.endPointX = percentX (*endPoint);
    c.endPointY = percentY (*endPoint);
    return c;
}

float CurveComponent::playheadX (float startX, float endX) const noexcept
{
    // Mode 1 moves the playhead from the start toward the end as progress goes from 0 to 1; any
    // other mode moves it from the end toward the start. With start 100, end 300 and progress
    // 0.25, mode 1 gives 150 and any other mode gives 250.
    const auto x = mode == 1 ? startX + (endX - startX) * progress
                             : endX + (startX - endX) * progress;
    // Clamping keeps a progress outside 0..1 from putting the playhead past either end. A NaN
    // progress stays NaN through jlimit, which repaintPlayheadStrip checks for.
    return juce::jlimit (juce::jmin (startX, endX), juce::jmax (startX, endX), x);
}

void CurveComponent::paint (juce::Graphics& g)
{
    const auto p0 = startPoint->getCentreOfPoint();
    const auto c1 = controlPoint1->getCentreOfPoint();
    const auto c2 = controlPoint2->getCentreOfPoint();
    const auto p3 = endPoint->getCentreOfPoint();

    juce::Path curvePath;
    curvePath.startNewSubPath (p0);
    curvePath.cubicTo (c1, c2, p3);

    // t is where the playhead's x meets the curve; paintPlayedPart fills up to it.
    const auto t = curveParameterAtX (playheadX (p0.x, p3.x), p0, c1, c2, p3);

    // The handle lines join each end point to its own control point. They are drawn before the
    // curve so that the curve lies on top of them and of the played fill.
    g.setColour (handleLineColour);
    g.drawLine (p0.x, p0.y, c1.x, c1.y, 1.0f);
    g.drawLine (p3.x, p3.y, c2.x, c2.y, 1.0f);

    if (isRunning)
        paintPlayedPart (g, t);

    g.setColour (curveColour);
    g.strokePath (curvePath, juce::PathStrokeType (curveThickness));
}

// Fills the region between the covered part of the curve and the bottom edge:
// from the start point in a haltdrift, from the end point back in a spin-up.
void CurveComponent::paintPlayedPart (juce::Graphics& g, float t) const
{
    const auto p0 = startPoint->getCentreOfPoint();
    const auto c1 = controlPoint1->getCentreOfPoint();
    const auto c2 = controlPoint2->getCentreOfPoint();
    const auto p3 = endPoint->getCentreOfPoint();
    const auto h = (float) getHeight();
    const auto playX = playheadX (p0.x, p3.x);
    const bool fromStart = mode == 1;

    // Nothing is filled while the playhead still sits on its origin end: on a rising curve at
    // progress 0 in mode 1, playX equals the start x. The negated comparisons also return when
    // playX is NaN.
    if (fromStart ? ! (playX > juce::jmin (p0.x, p3.x)) : ! (playX < juce::jmax (p0.x, p3.x)))
        return;

    const auto origin = fromStart ? p0 : p3;
    juce::Path played;
    played.startNewSubPath (origin);

    for (int i = 1; i <= playedPartSegments; ++i)
    {
        const auto step = (float) i / (float) playedPartSegments;
        // The 64 samples cover parameters 0 to t from the start, or 1 down to t from the end. With
        // t 0.5 from the end, the first step gives u 0.9921875 and the last gives 0.5.
        const auto u = fromStart ? juce::jlimit (0.0f, t, step * t)
                                 : juce::jlimit (t, 1.0f, 1.0f - step * (1.0f - t));
        played.lineTo (bezierPoint (u, p0, c1, c2, p3));
    }

    // The outline drops from the curve point at t straight to the bottom edge, runs along it to
    // below the origin and closes. The fill therefore lies between the covered curve and the
    // bottom.
    played.lineTo (CubicBezier::at (t, p0.x, c1.x, c2.x, p3.x), h);
    played.lineTo (origin.x, h);
    played.closeSubPath();

    // The fill colour is given as an ARGB hex string.
    g.setColour (juce::Colour::fromString ("661A375A"));
    g.fillPath (played);
}

void CurveComponent::timerCallback()
{
    auto& processor = editor.pluginProcessor;
    // The processor's parameters and atomics are read once here and then compared with the cached
    // copies below.
    const bool triggeredNow = processor.spinTriggerParameter->get();
    const int modeNow = juce::roundToInt (processor.spinModeParameter->get());
    const int counterNow = processor.stateChangeCounter.load();
    const float progressNow = processor.spinProgress.load();
    const bool playingNow = processor.isHostPlaying.load();

    bool changed = false;
    // noteChange copies each new value into its cache and records whether any of them differed.
    // Progress stays out of it, because a progress change alone can be served by a strip repaint.
    auto noteChange = [&changed] (auto& cached, auto now)
    {
        if (cached != now)
        {
            cached = now;
            changed = true;
        }
    };
    noteChange (isTriggered, triggeredNow);
    noteChange (mode, modeNow);
    noteChange (lastChangeCounter, counterNow);

    const bool progressMoved = progressNow != progress;
    if (progressMoved)
        progress = progressNow;

    // A start or stop of the host changes whether the played part is drawn at all, so the whole
    // component is updated.
    if (playingNow != isRunning)
    {
        isRunning = playingNow;
        updatePointPositions();
        return;
    }

    if (changed)
    {
        updatePointPositions();
        return;
    }

    if (! progressMoved)
        return;

    // Only progress moved. The handles are placed again and compared with the cached centres, so
    // any handle move found here leads to a full update rather than a strip repaint. A negative
    // cached x, as set before any update, also forces a full update.
    placeHandlesOnCurve();
    if (handlesMovedSinceLastUpdate() || lastPlayheadX < 0.0f)
    {
        updatePointPositions();
        return;
    }

    // The new x is taken from the freshly placed handles. With an unchanged curve, it equals the x
    // that paint will compute.
    const auto newPlayheadX = playheadX (startPoint->getCentreOfPoint().x, endPoint->getCentreOfPoint().x);
    repaintPlayheadStrip (newPlayheadX);
    lastPlayheadX = newPlayheadX;
}

bool CurveComponent::handlesMovedSinceLastUpdate() const
{
    const std::array<const DraggablePoint*, 4> handles { startPoint.get(), controlPoint1.get(),
                                                         controlPoint2.get(), endPoint.get() };
    for (size_t i = 0; i < handles.size(); ++i)
        if (handles[i]->getCentreOfPoint() != lastPointPositions[i])
            return true;
    return false;
}

// Only the playhead moved: repaint the strip between its old and new place.
void CurveComponent::repaintPlayheadStrip (float newPlayheadX)
{
    // A progress that is not a number has no strip; redraw everything instead.
    if (! std::isfinite (newPlayheadX) || ! std::isfinite (lastPlayheadX))
    {
        repaint();
        return;
    }

    // The strip spans both the old and new x plus 4 px on each side, rounded outward and cut to
    // the component. An old x of 100.3 and a new x of 102.6 give left 96 and right 107.
    const auto left = juce::jmax (0, (int) std::floor (juce::jmin (newPlayheadX, lastPlayheadX) - playheadStripMargin));
    const auto right = juce::jmin (getWidth(), (int) std::ceil (juce::jmax (newPlayheadX, lastPlayheadX) + playheadStripMargin));

    // An empty strip repaints nothing, for example when both x values lie beyond the right edge.
    if (right > left)
        repaint (left, 0, right - left, getHeight());
}

/*
 * Handles the drag of one curve handle. mouseDown stores the exact and the whole-pixel centre and
 * the curve as it was. mouseDrag moves the handle by the whole-pixel movement, limited to the
 * parent and to the drag mode, then puts all four handles back in order, writes the curve into the
 * processor, publishes it and raises the state change counter. mouseUp adds one undo transaction
 * from the stored curve to the final one, unless the two are equal. The parent is found by a
 * dynamic cast to CurveComponent, so a handle outside a curve editor only moves itself.
 */
#include "editor/DraggablePoint.h"

#include "editor/CurveComponent.h"
#include "editor/PluginProcessorEditor.h"
#include "processor/PluginProcessor.h"
#include "processor/UndoableStateCommand.h"

namespace
{
const float endPointMinimumX = 0.001f;   // of the width: a run is never shorter than 0.1 percent
const float startPointMaximumY = 0.95f;  // of the height

// Rules 1 to 4 of the curve's order, for one control point: a control above
// the start point, or right of the end point, drags that point along when the
// control is dragged, and is pulled back when the start or end point is dragged.
void keepControlInOrder (juce::Point<float>& control, juce::Point<float>& start, juce::Point<float>& end,
                         bool controlIsDragged, bool startIsDragged, bool endIsDragged)
{
    // Smaller y is higher on screen, so this is a control above the start point.
    if (control.y < start.y)
    {
        // When some other handle is dragged, a control out of order here is left as it is.
        if (controlIsDragged)
            start.y = control.y;
        else if (startIsDragged)
            control.y = start.y;
    }

    if (control.x > end.x)
    {
        if (controlIsDragged)
            end.x = control.x;
        else if (endIsDragged)
            control.x = end.x;
    }
}

bool curvesAreEqual (const Model::Curve& a, const Model::Curve& b)
{
    // The floats are compared exactly: any movement, even a fraction of a pixel, counts as a
    // change.
    return a.startPointX == b.startPointX && a.startPointY == b.startPointY
        && a.control1X == b.control1X && a.control1Y == b.control1Y
        && a.control2X == b.control2X && a.control2Y == b.control2Y
        && a.endPointX == b.endPointX && a.endPointY == b.endPointY;
}

void raiseStateChangeCounter (PluginProcessor& processor)
{
    processor.stateChangeCounter.store (processor.stateChangeCounter.load() + 1);
}
} // namespace

DraggablePoint::DraggablePoint (int radiusToUse,
                                DragMode dragModeToUse,
                                int pointIndexToUse,
                                std::function<void (juce::Point<float>)> onDragStartToUse,
                                std::function<void()> onDragEndToUse,
                                std::function<void (juce::Point<float>)> onDragToUse)
    : dragMode (dragModeToUse),
      pointIndex (pointIndexToUse),
      radius (radiusToUse),
      onDragStart (std::move (onDragStartToUse)),
      onDragEnd (std::move (onDragEndToUse)),
      onDrag (std::move (onDragToUse))
{
    // position is still (0, 0) here, so a radius of 6 gives bounds (-6, -6, 12, 12) until placeAt
    // moves the handle.
    setBounds ((int) (position.x - (float) radius), (int) (position.y - (float) radius), 2 * radius, 2 * radius);
}

DraggablePoint::~DraggablePoint() = default;

void DraggablePoint::placeAt (juce::Point<float> centre)
{
    position = centre;
    // The component centre is truncated while position keeps the exact value: 10.7 is stored, the
    // component is centred on 10.
    setCentrePosition ((int) centre.x, (int) centre.y);
    repaint();
}

CurveComponent* DraggablePoint::getCurveParent() const
{
    return dynamic_cast<CurveComponent*> (getParentComponent());
}

void DraggablePoint::mouseDown (const juce::MouseEvent& e)
{
    // isDragging keeps a second mouseDown before the mouseUp from calling onDragStart twice; fixed
    // handles never set it but still record the start data below.
    if (dragMode != DragMode::fixed && ! isDragging)
    {
        isDragging = true;
        if (onDragStart)
            onDragStart (getBounds().getCentre().toFloat());
    }

    positionAtMouseDown = position;
    boundsCentreAtMouseDown = getBounds().getCentre();

    // The curve before the drag, compared in recordUndoStep; a click without movement therefore
    // adds no undo step.
    if (auto* curve = getCurveParent())
        curve->setDragStartCurve (curve->curveFromHandlePositions());

    dragger.startDraggingComponent (this, e);
}

void DraggablePoint::mouseDrag (const juce::MouseEvent& e)
{
    if (dragMode == DragMode::fixed)
        return;

    dragger.dragComponent (this, e, nullptr);

    if (getParentComponent() != nullptr)
    {
        // For example, a start at (100.4, 50.6) with bounds centre (100, 50), dragged to bounds
        // centre (110, 48), gives a movement of (10, -2) and a new centre of (110.4, 48.6) before
        // limiting.
        const auto movement = (getBounds().getCentre() - boundsCentreAtMouseDown).toFloat();
        placeAt (limitToParent (positionAtMouseDown + movement));
    }

    if (onDrag)
        onDrag (position);

    if (auto* curve = getCurveParent())
    {
        keepCurveOrdered (*curve);
        writeAndPublishCurve (*curve);
    }
}

juce::Point<float> DraggablePoint::limitToParent (juce::Point<float> c) const
{
    const auto w = (float) getParentWidth();
    const auto h = (float) getParentHeight();
    // Clamps to 0 to maximum: -3 becomes 0, and w + 5 becomes w.
    auto limit = [] (float v, float maximum) { return v < 0.0f ? 0.0f : juce::jmin (maximum, v); };

    // An axis the mode does not allow keeps its current value, so verticalOnly keeps x.
    auto x = position.x;
    auto y = position.y;

    if (dragMode == DragMode::horizontalOnly || dragMode == DragMode::free)
        x = limit (c.x, w);
    if (dragMode == DragMode::verticalOnly || dragMode == DragMode::free)
        y = limit (c.y, h);

    // Applied after the axis clamp, even on an axis the mode locks: with a 500 x 200 parent, index
    // 1 keeps x at least 0.5 and index 0 keeps y at most 190.
    if (pointIndex == 1)
        x = juce::jmax (w * endPointMinimumX, x);
    else if (pointIndex == 0)
        y = juce::jmin (h * startPointMaximumY, y);

    return { x, y };
}

void DraggablePoint::keepCurveOrdered (CurveComponent& curve)
{
    auto& startHandle = curve.getStartPoint();
    auto& control1Handle = curve.getControlPoint1();
    auto& control2Handle = curve.getControlPoint2();
    auto& endHandle = curve.getEndPoint();

    auto p0 = startHandle.getCentreOfPoint();
    auto c1 = control1Handle.getCentreOfPoint();
    auto c2 = control2Handle.getCentreOfPoint();
    auto p3 = endHandle.getCentreOfPoint();

    // The handle passes its own identity, so at most one of the three dragged flags is true in
    // each call.
    const bool startIsDragged = this == &startHandle;
    const bool endIsDragged = this == &endHandle;
    keepControlInOrder (c1, p0, p3, this == &control1Handle, startIsDragged, endIsDragged);
    keepControlInOrder (c2, p0, p3, this == &control2Handle, startIsDragged, endIsDragged);

    // No control point ever lies left of the start point, whatever was dragged.
    c1.x = juce::jmax (c1.x, p0.x);
    c2.x = juce::jmax (c2.x, p0.x);

    // All four handles are placed again, unchanged ones included, and each placeAt repaints its
    // handle.
    startHandle.placeAt (p0);
    control1Handle.placeAt (c1);
    control2Handle.placeAt (c2);
    endHandle.placeAt (p3);
    curve.repaint();
}

// Every drag step hands the new curve to the audio thread at once, so a run
// in progress follows the edit; the undo step waits for the mouse-up.
void DraggablePoint::writeAndPublishCurve (CurveComponent& curve)
{
    auto& processor = curve.getEditor().pluginProcessor;
    // Built from the handles after they were put in order, so the processor gets the ordered
    // curve.
    processor.curve = curve.curveFromHandlePositions();
    processor.publishCurve (processor.curve);
    raiseStateChangeCounter (processor);
    curve.updatePointPositions();
}

void DraggablePoint::mouseUp (const juce::MouseEvent&)
{
    if (isDragging)
    {
        isDragging = false;
        if (onDragEnd)
            onDragEnd();
    }

    // This runs on every mouseUp, fixed handles included; recordUndoStep returns at once when the
    // curve is unchanged.
    if (auto* curve = getCurveParent())
        recordUndoStep (*curve);
}

void DraggablePoint::recordUndoStep (CurveComponent& curve)
{
    const auto after = curve.curveFromHandlePositions();
    if (curvesAreEqual (after, curve.getDragStartCurve()))
        return;

    auto& editor = curve.getEditor();
    auto& processor = editor.pluginProcessor;

    editor.undoManager.beginNewTransaction ("Curve Change");
    // The before state is the curve stored at mouseDown, not the processor's curve, which the drag
    // has already overwritten; release hands the action to the undo manager.
    editor.undoManager.perform (UndoableStateCommand::makeCurveAction (processor, curve.getDragStartCurve(), after).release());

    // The saved state is refreshed and the host told of a non-parameter change once for each
    // finished drag, not on every step.
    raiseStateChangeCounter (processor);
    processor.refreshSerializedInternalState();
    processor.updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withNonParameterStateChanged (true));
    curve.updatePointPositions();
}

juce::MouseCursor DraggablePoint::getMouseCursor()
{
    return dragMode == DragMode::fixed ? juce::MouseCursor (juce::MouseCursor::NormalCursor)
                                       : juce::MouseCursor (juce::MouseCursor::DraggingHandCursor);
}

void DraggablePoint::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat();
    g.setColour (juce::Colour (0xFFFFFFFF));
    g.fillEllipse (area);
    g.setColour (juce::Colour (0xFF000000));
    g.drawEllipse (area, 1.0f);
}

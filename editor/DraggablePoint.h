#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class CurveComponent;

// One round handle of the curve editor, centred on a point of the speed curve.
// Dragging it moves that point, keeps the curve's points in order, writes and
// publishes the curve on every step and records one undo step at release.
class DraggablePoint : public juce::Component
{
public:
    enum class DragMode : int
    {
        free = 0,
        verticalOnly = 1,
        horizontalOnly = 2,
        fixed = 3
    };

    DraggablePoint (int radius,
                    DragMode dragMode,
                    int pointIndex,
                    std::function<void (juce::Point<float>)> onDragStart,
                    std::function<void()> onDragEnd,
                    std::function<void (juce::Point<float>)> onDrag);
    ~DraggablePoint() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    juce::MouseCursor getMouseCursor() override;
    void paint (juce::Graphics& g) override;
    void resized() override {}

    // Stores the centre (in the curve editor's pixels) and centres the
    // component on it, truncated to whole pixels.
    void placeAt (juce::Point<float> centre);
    juce::Point<float> getCentreOfPoint() const noexcept { return position; }

    DragMode getDragMode() const noexcept { return dragMode; }
    int getPointIndex() const noexcept { return pointIndex; }
    int getRadius() const noexcept { return radius; }
    bool isBeingDragged() const noexcept { return isDragging; }

private:
    CurveComponent* getCurveParent() const;
    juce::Point<float> limitToParent (juce::Point<float> c) const;
    void keepCurveOrdered (CurveComponent& curve);
    void writeAndPublishCurve (CurveComponent& curve);
    void recordUndoStep (CurveComponent& curve);

    DragMode dragMode;
    int pointIndex;
    bool isDragging = false;
    juce::Point<float> position;
    int radius;
    juce::ComponentDragger dragger;
    std::function<void (juce::Point<float>)> onDragStart;
    std::function<void()> onDragEnd;
    std::function<void (juce::Point<float>)> onDrag;

    // Where the drag began: the exact centre and the component's whole-pixel
    // centre. A drag moves the exact centre by the whole-pixel movement, so a
    // drag that returns to its start leaves the point exactly where it was.
    juce::Point<float> positionAtMouseDown;
    juce::Point<int> boundsCentreAtMouseDown;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DraggablePoint)
};

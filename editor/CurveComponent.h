#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/DraggablePoint.h"
#include "processor/Model.h"

#include <array>
#include <memory>

class PluginProcessorEditor;

// The curve editor of the main page: draws the speed curve, its two handle
// lines and, while the host plays, the part of the curve the run has covered.
// It owns the four handles that edit the curve and polls the processor at 60 Hz.
class CurveComponent : public juce::Component,
                       public juce::Timer
{
public:
    explicit CurveComponent (PluginProcessorEditor& editor);
    ~CurveComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    // Places the handles on the processor's curve (control x pulled inside the
    // start-to-end span) and repaints everything.
    void updatePointPositions();

    // The curve in percent as the four handles show it.
    Model::Curve curveFromHandlePositions() const;

    PluginProcessorEditor& getEditor() const noexcept { return editor; }
    DraggablePoint& getStartPoint() const noexcept { return *startPoint; }
    DraggablePoint& getControlPoint1() const noexcept { return *controlPoint1; }
    DraggablePoint& getControlPoint2() const noexcept { return *controlPoint2; }
    DraggablePoint& getEndPoint() const noexcept { return *endPoint; }

    const Model::Curve& getDragStartCurve() const noexcept { return dragStartCurve; }
    void setDragStartCurve (const Model::Curve& c) noexcept { dragStartCurve = c; }

private:
    std::unique_ptr<DraggablePoint> makeHandle (int radius, DraggablePoint::DragMode dragMode, int pointIndex,
                                                const juce::String& componentId);
    std::unique_ptr<DraggablePoint> makeEndHandle();
    void showDurationFor (juce::Point<float> endCentre);

    void placeHandlesOnCurve();
    bool handlesMovedSinceLastUpdate() const;
    float playheadX (float startX, float endX) const noexcept;
    void repaintPlayheadStrip (float newPlayheadX);
    void paintPlayedPart (juce::Graphics& g, float t) const;

    PluginProcessorEditor& editor;
    std::unique_ptr<DraggablePoint> startPoint;
    std::unique_ptr<DraggablePoint> controlPoint1;
    std::unique_ptr<DraggablePoint> controlPoint2;
    std::unique_ptr<DraggablePoint> endPoint;
    int endpointRadius = 10;
    int controlPointRadius = 5;
    Model::Curve dragStartCurve;
    int lastChangeCounter = 0;
    bool isTriggered = false;
    int mode = 1;
    float progress = 0.0f;
    bool isRunning = false;
    float lastPlayheadX = -1.0f;
    std::array<juce::Point<float>, 4> lastPointPositions {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CurveComponent)
};

#pragma once

#include <gtest/gtest.h>

#include "editor/CurveComponent.h"
#include "editor/PluginInterface.h"
#include "editor/PluginProcessorEditor.h"
#include "processor/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The real processor with its real editor opened on the main page, and the
// curve editor found in the editor's component tree. The tests play both the
// host (transport, audio thread hand-over) and the user (mouse, keys).
class CurveEditorHarness : public ::testing::Test
{
protected:
    static constexpr float curveWidth = 742.0f;
    static constexpr float curveHeight = 386.0f;
    static constexpr float curveTop = 31.0f;

    void SetUp() override
    {
        processor = std::make_unique<PluginProcessor>();
        processor->isSplashActive.store (false);
        editor.reset (dynamic_cast<PluginProcessorEditor*> (processor->createEditorIfNeeded()));
        ASSERT_NE (editor, nullptr);
        editor->getPluginInterface()->syncWithProcessor();

        curve = findCurveComponent (*editor);
        ASSERT_NE (curve, nullptr);
        ASSERT_EQ (curve->getBounds(), juce::Rectangle<int> (0, 31, 742, 386));
    }

    void TearDown() override
    {
        editor.reset();
        processor.reset();
    }

    // Scale 1.5 through the editor's own scale rule, as the settings menu does.
    void openAtScale (float scale)
    {
        editor->scalingManager.setScale (scale);
        editor->applyStoredScale();
        editor->getPluginInterface()->syncWithProcessor();
        ASSERT_EQ (editor->getWidth(), (int) (742.0f * scale));
    }

    static CurveComponent* findCurveComponent (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* found = dynamic_cast<CurveComponent*> (child))
                return found;
            if (auto* found = findCurveComponent (*child))
                return found;
        }
        return nullptr;
    }

    // A curve point in percent, as pixels of the curve editor.
    static juce::Point<float> toCurvePixels (float xPercent, float yPercent)
    {
        return { xPercent / 100.0f * curveWidth, yPercent / 100.0f * curveHeight };
    }

    // The same point in the editor's window at the given scale.
    static juce::Point<float> toEditorPixels (juce::Point<float> curvePixel, float scale)
    {
        return { curvePixel.x * scale, (curvePixel.y + curveTop) * scale };
    }

    std::unique_ptr<PluginProcessor> processor;
    std::unique_ptr<PluginProcessorEditor> editor;
    CurveComponent* curve = nullptr;
};

// Presses the mouse at a point of a root component (the curve editor or the
// whole editor window), moves it and releases it, delivering each event to
// the component under the press exactly as JUCE would: in that component's
// own coordinates at the moment of the event, which change as a handle moves.
class SimulatedMouse
{
public:
    SimulatedMouse (juce::Component& rootToUse, juce::Point<float> pressPoint)
        : root (rootToUse), downPoint (pressPoint)
    {
        target = root.getComponentAt (downPoint.roundToInt());
        if (target != nullptr)
            target->mouseDown (makeEvent (downPoint, false));
    }

    void moveTo (juce::Point<float> point)
    {
        if (target != nullptr)
            target->mouseDrag (makeEvent (point, true));
        wasDragged = true;
        lastPoint = point;
    }

    void release()
    {
        if (target != nullptr)
            target->mouseUp (makeEvent (wasDragged ? lastPoint : downPoint, wasDragged));
        target = nullptr;
    }

    juce::Component* getTarget() const noexcept { return target; }

private:
    juce::MouseEvent makeEvent (juce::Point<float> pointInRoot, bool dragged) const
    {
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(),
                                 target->getLocalPoint (&root, pointInRoot),
                                 juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                 target, target, juce::Time::getCurrentTime(),
                                 target->getLocalPoint (&root, downPoint), downTime, 1, dragged);
    }

    juce::Component& root;
    juce::Point<float> downPoint, lastPoint;
    juce::Component* target = nullptr;
    juce::Time downTime = juce::Time::getCurrentTime();
    bool wasDragged = false;
};

// Press, drag through the given points and release.
inline void dragAlong (juce::Component& root, juce::Point<float> from, std::initializer_list<juce::Point<float>> path)
{
    SimulatedMouse mouse (root, from);
    for (auto point : path)
        mouse.moveTo (point);
    mouse.release();
}

#pragma once

#include <gtest/gtest.h>

#include "EditorTestSupport.h"

#include "editor/CurveComponent.h"
#include "editor/RealtimeScreen.h"

#include <memory>

// The real processor with its real editor opened on the main page, and the
// curve editor in it. The tests play both the host (transport, the audio
// thread's side of the curve hand-over) and the user (mouse, keys).
class CurveEditorHarness : public ::testing::Test
{
protected:
    static constexpr float curveWidth = 742.0f;
    static constexpr float curveHeight = 386.0f;
    static constexpr float curveTop = 31.0f;

    void SetUp() override { openAtScale (1.0f); }

    // A new editor on a new processor, opened with the given saved scale.
    void openAtScale (float scale, std::unique_ptr<PluginProcessor> processorToEdit = std::make_unique<PluginProcessor>())
    {
        open.reset();
        open = std::make_unique<EditorTest::OpenEditor> (scale, EditorTest::largeDisplay, std::move (processorToEdit));
        processor = open->processor.get();
        editor = open->editor.get();
        ASSERT_EQ (editor->getWidth(), (int) (742.0f * scale));

        screen = dynamic_cast<RealtimeScreen*> (editor->getPluginInterface()->getScreen());
        ASSERT_NE (screen, nullptr);
        curve = screen->getCurveComponent();
        ASSERT_NE (curve, nullptr);
        ASSERT_EQ (curve->getBounds(), juce::Rectangle<int> (0, 31, 742, 386));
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

    std::unique_ptr<EditorTest::OpenEditor> open;
    PluginProcessor* processor = nullptr;
    PluginProcessorEditor* editor = nullptr;
    RealtimeScreen* screen = nullptr;
    CurveComponent* curve = nullptr;
};

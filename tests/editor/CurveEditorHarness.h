#pragma once

#include <gtest/gtest.h>

#include "EditorTestSupport.h"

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

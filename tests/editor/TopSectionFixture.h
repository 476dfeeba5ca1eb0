#pragma once

#include "EditorTestSupport.h"
#include "editor/PluginProcessorEditor.h"
#include "editor/SvgButton.h"
#include "editor/TopSection.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

// A real processor with its real editor, past the start-up splash; the top bar
// is found in the editor's component tree and its buttons by their component
// ids. The bar's poll is run by hand (`poll`) so each step of a test sees
// exactly one tick.
class TopSectionFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        openEditor = std::make_unique<EditorTest::OpenEditor>();
        processor = openEditor->processor.get();
        editor = openEditor->editor.get();
        topSection = findTopSection (*editor);
        ASSERT_NE (topSection, nullptr);
        poll();
    }

    void TearDown() override
    {
        openEditor.reset();   // the editor goes before the processor, as in a host
    }

    static TopSection* findTopSection (juce::Component& root)
    {
        if (auto* section = dynamic_cast<TopSection*> (&root))
            return section;

        for (auto* child : root.getChildren())
            if (auto* section = findTopSection (*child))
                return section;

        return nullptr;
    }

    SvgButton& button (const juce::String& componentId) const
    {
        auto* found = dynamic_cast<SvgButton*> (topSection->findChildWithID (componentId));
        if (found == nullptr)
            throw std::runtime_error (("no button " + componentId).toStdString());
        return *found;
    }

    void poll() { topSection->syncWithProcessor(); }

    // A press and release in the middle of the button, delivered the way the
    // mouse source delivers them; a hidden button ignores it, as on screen.
    void click (const juce::String& componentId)
    {
        auto& target = button (componentId);
        const auto centre = target.getLocalBounds().toFloat().getCentre();
        juce::Component& component = target;
        component.mouseEnter (EditorTest::mouseEventAt (target, centre));
        component.mouseDown (EditorTest::mouseEventAt (target, centre));
        component.mouseUp (EditorTest::mouseEventAt (target, centre));
    }

    void hover (const juce::String& componentId)
    {
        auto& target = button (componentId);
        static_cast<juce::Component&> (target).mouseEnter (EditorTest::mouseEventAt (target, target.getLocalBounds().toFloat().getCentre()));
    }

    void leave (const juce::String& componentId)
    {
        auto& target = button (componentId);
        static_cast<juce::Component&> (target).mouseExit (EditorTest::mouseEventAt (target, { -5.0f, -5.0f }));
    }

    void setTrigger (bool on) { processor->spinTriggerParameter->setValueNotifyingHost (on ? 1.0f : 0.0f); }

    void setMode (int mode)
    {
        processor->spinModeParameter->setValueNotifyingHost (processor->spinModeParameter->getNormalisableRange().convertTo0to1 ((float) mode));
    }

    std::unique_ptr<EditorTest::OpenEditor> openEditor;
    PluginProcessor* processor = nullptr;
    PluginProcessorEditor* editor = nullptr;
    TopSection* topSection = nullptr;
};

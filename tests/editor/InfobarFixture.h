#pragma once

#include "EditorTestSupport.h"
#include "editor/Infobar.h"
#include "editor/PluginInterface.h"
#include "editor/PluginProcessorEditor.h"
#include "editor/SvgButton.h"
#include "processor/HiddenText.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

// A real processor with its real editor, past the start-up splash, with the
// information bar found in the editor's tree. Tests that need the pointer put
// the editor into a real window (`showOnScreen`) and move a mouse over it.
//
// Held keys: the tests set them in JUCE's modifier state. X events that the
// message loop delivers carry the real (empty) key state and overwrite it, so
// a test either polls the bar by hand (`poll`, no message loop), or waits
// with `waitWithKeysHeld`, which holds the keys again before every message.
class InfobarFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        juce::File::getSpecialLocation (juce::File::userDesktopDirectory).deleteRecursively();
        openEditorAt (1.0f);
    }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        releaseKeys();
        mouse.reset();
        window.reset();
        openEditor.reset();   // the editor goes before the processor, as in a host
    }

    void openEditorAt (float scale)
    {
        mouse.reset();
        window.reset();
        openEditor.reset();
        openEditor = std::make_unique<EditorTest::OpenEditor> (scale);
        processor = openEditor->processor.get();
        editor = openEditor->editor.get();
        infobar = editor->getPluginInterface()->getInfobar();
        ASSERT_NE (infobar, nullptr);
    }

    void showOnScreen()
    {
        window = std::make_unique<EditorTest::DesktopWindow> (*editor, juce::Point<int> (100, 100));
        mouse = std::make_unique<EditorTest::Mouse> (*editor);

        // JUCE's mouse source outlives a test and sends no move to the
        // position it last saw: each test starts with the pointer outside.
        mouse->leave();
    }

    SvgButton& component (const juce::String& id) const
    {
        auto* found = dynamic_cast<SvgButton*> (openEditor->findById (id));
        if (found == nullptr)
            throw std::runtime_error (("no button " + id).toStdString());
        return *found;
    }

    void moveOnto (juce::Component& target)
    {
        mouse->moveTo (target, target.getLocalBounds().toFloat().getCentre());
    }

    void clickOn (juce::Component& target)
    {
        mouse->click (target, target.getLocalBounds().toFloat().getCentre());
    }

    void poll() { infobar->syncWithEditor(); }

    static void holdKeys (int keyFlags)
    {
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys::currentModifiers
                                                   .withoutFlags (juce::ModifierKeys::allKeyboardModifiers)
                                                   .withFlags (keyFlags);
    }

    static void releaseKeys() { holdKeys (0); }

    static bool waitWithKeysHeld (int keyFlags, const std::function<bool()>& condition, int timeoutMilliseconds = 3000)
    {
        return EditorTest::runMessageLoopUntil ([&]
                                                {
                                                    holdKeys (keyFlags);
                                                    return condition();
                                                },
                                                timeoutMilliseconds);
    }

    bool waitForShownText (const juce::String& text, int keyFlags = 0)
    {
        return waitWithKeysHeld (keyFlags, [&] { return infobar->getDisplayedText() == text; });
    }

    // The window of a settings menu that is open, if one is.
    static juce::Component* openMenuWindow()
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = desktop.getComponent (i); c->getName() == "menu" && c->isVisible())
                return c;
        return nullptr;
    }

    static juce::String defaultText() { return HiddenTexts::infobarDefaultText(); }

    std::unique_ptr<EditorTest::OpenEditor> openEditor;
    std::unique_ptr<EditorTest::DesktopWindow> window;
    std::unique_ptr<EditorTest::Mouse> mouse;
    PluginProcessor* processor = nullptr;
    PluginProcessorEditor* editor = nullptr;
    Infobar* infobar = nullptr;
};

/*
 * Tests the realtime screen's undo and redo shortcuts, its refusal of dropped files, and its
 * layout in base coordinates. screenOf finds the screen by its component id in an opened editor.
 * Each key case starts from an undo history with one step to undo and one to redo, makes one
 * keyPressed call, then checks the fade-out flag, the undo manager, stateChangeCounter and the
 * host notices.
 */
#include <gtest/gtest.h>

#include "EditorTestSupport.h"
#include "editor/BackgroundSection.h"
#include "editor/RealtimeScreen.h"

namespace
{
    using juce::KeyPress;
    using juce::ModifierKeys;

    // Plain ints so they combine with | into the modifier argument of the KeyPress constructor.
    constexpr int ctrl = ModifierKeys::ctrlModifier;
    constexpr int command = ModifierKeys::commandModifier;
    constexpr int shift = ModifierKeys::shiftModifier;
    constexpr int alt = ModifierKeys::altModifier;

    // What a key should do to the prepared undo history.
    enum class Effect { undo, redo, notConsumed };

    RealtimeScreen& screenOf (EditorTest::OpenEditor& open)
    {
        // A reference dynamic_cast throws std::bad_cast if the component found is not a
        // RealtimeScreen, which fails the test.
        return dynamic_cast<RealtimeScreen&> (*open.findById ("realtimeScreen"));
    }
}

TEST (RealtimeScreen, UndoAndRedoKeys)
{
    struct Case { const char* what; KeyPress key; Effect effect; };
    // Case matters neither way (Z counts like z), Shift turns Command+Z or Ctrl+Z into redo, while
    // an added Alt or a held mouse button leaves the key unused.
    const Case cases[] = {
        { "Ctrl+Z", KeyPress ('z', ctrl, 0), Effect::undo },
        { "Command+Z", KeyPress ('z', command, 0), Effect::undo },
        { "Command with an upper-case Z", KeyPress ('Z', command, 0), Effect::undo },
        { "Ctrl+Y", KeyPress ('y', ctrl, 0), Effect::redo },
        { "Command+Y", KeyPress ('y', command, 0), Effect::redo },
        { "Command+Shift+Z", KeyPress ('z', command | shift, 0), Effect::redo },
        { "Ctrl+Shift+Z", KeyPress ('Z', ctrl | shift, 0), Effect::redo },
        { "Command+Alt+Z", KeyPress ('z', command | alt, 0), Effect::notConsumed },
        { "Z alone", KeyPress ('z', 0, 'z'), Effect::notConsumed },
        { "Ctrl+Z with a mouse button held", KeyPress ('z', ctrl | ModifierKeys::leftButtonModifier, 0), Effect::notConsumed },
        { "Space", KeyPress (KeyPress::spaceKey, 0, ' '), Effect::notConsumed },
        { "Shift+Space", KeyPress (KeyPress::spaceKey, shift, ' '), Effect::notConsumed },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EditorTest::OpenEditor open;
        auto& processor = *open.processor;
        auto& editor = *open.editor;
        // Fade-out starts on; false then true makes two steps, and undoing one leaves it false
        // with one step each way.
        editor.setFadeOutEnabled (false);
        editor.setFadeOutEnabled (true);
        ASSERT_TRUE (editor.undoManager.undo()); // one step to undo, one to redo
        ASSERT_FALSE (processor.fadeout.shouldFadeOut.load());

        EditorTest::HostNotices notices (processor);
        const int counter = processor.stateChangeCounter;
        const bool consumed = screenOf (open).keyPressed (c.key, &screenOf (open));

        // A consumed key moves the counter by one and notifies the host once; an unused key does
        // neither.
        EXPECT_EQ (consumed, c.effect != Effect::notConsumed);
        EXPECT_EQ (processor.stateChangeCounter, counter + (consumed ? 1 : 0));
        EXPECT_EQ (notices.nonParameterChanges, consumed ? 1 : 0);

        switch (c.effect)
        {
            // Undo returns to the state before the first step, fade-out on; redo replays the
            // second step, also on, so both cases expect true.
            case Effect::undo:        EXPECT_TRUE (processor.fadeout.shouldFadeOut.load()) << "before the first step"; break;
            case Effect::redo:        EXPECT_TRUE (processor.fadeout.shouldFadeOut.load()) << "after the second step"; break;
            case Effect::notConsumed: EXPECT_FALSE (processor.fadeout.shouldFadeOut.load()); break;
        }

        // Each prepared history had exactly one step left in that direction.
        if (c.effect == Effect::undo)
            EXPECT_FALSE (editor.undoManager.canUndo());
        if (c.effect == Effect::redo)
            EXPECT_FALSE (editor.undoManager.canRedo());
    }
}

TEST (RealtimeScreen, ShortcutWithNothingToDoStillMovesTheCounter)
{
    EditorTest::OpenEditor open;
    auto& processor = *open.processor;
    EditorTest::HostNotices notices (processor);
    const int counter = processor.stateChangeCounter;

    // With nothing to undo or redo the keys are still consumed; the originating component is not
    // needed, so nullptr is passed.
    EXPECT_TRUE (screenOf (open).keyPressed (KeyPress ('z', command, 0), nullptr));
    EXPECT_TRUE (screenOf (open).keyPressed (KeyPress ('y', ctrl, 0), nullptr));

    EXPECT_EQ (processor.stateChangeCounter, counter + 2);
    EXPECT_EQ (notices.nonParameterChanges, 0) << "nothing changed, so the host hears nothing";
}

TEST (RealtimeScreen, KeysTypedIntoTheWindowReachTheShortcuts)
{
    EditorTest::OpenEditor open;
    auto& editor = *open.editor;
    // Gives the history a mode change from 1 to 2, so an undo shows as mode 1.
    editor.setSpinMode (2);
    EditorTest::DesktopWindow window (editor, { 100, 100 });

    // Keys go to the component with the keyboard focus; the window gets the
    // focus as soon as the display hands it over.
    const auto typeWithFocus = [&] (const KeyPress& key)
    {
        // Focus is grabbed again on each pass, because it only arrives once the window has been
        // handed the focus.
        ASSERT_TRUE (EditorTest::runMessageLoopUntil ([&]
        {
            screenOf (open).grabKeyboardFocus();
            return screenOf (open).hasKeyboardFocus (true);
        }, 3000));
        // Sent through the window's peer, the same path a real key takes.
        editor.getPeer()->handleKeyPress (key);
    };

    typeWithFocus (KeyPress ('z', ctrl, 0));
    EXPECT_EQ (open.processor->spinModeParameter->get(), 1);
    typeWithFocus (KeyPress ('z', ctrl | shift, 0));
    EXPECT_EQ (open.processor->spinModeParameter->get(), 2);
}

TEST (RealtimeScreen, RefusesDroppedFiles)
{
    EditorTest::OpenEditor open;
    // Both a file path and an empty list are refused.
    EXPECT_FALSE (screenOf (open).isInterestedInFileDrag ({ "/tmp/some.wav" }));
    EXPECT_FALSE (screenOf (open).isInterestedInFileDrag ({}));
}

TEST (RealtimeScreen, LaysOutItsSectionsInBaseCoordinates)
{
    EditorTest::OpenEditor open (1.5f);
    auto& screen = screenOf (open);
    ASSERT_NE (screen.getBackgroundSection(), nullptr);
    // Even at scale 1.5 the section keeps its base bounds of 742x417.
    EXPECT_EQ (screen.getBackgroundSection()->getBounds(), juce::Rectangle<int> (0, 0, 742, 417));
    EXPECT_TRUE (screen.getBackgroundSection()->isVisible());
}

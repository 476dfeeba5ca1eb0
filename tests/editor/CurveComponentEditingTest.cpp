// Editing the curve with the mouse through the real handles of the real
// editor: drag limits and ordering, live publishing to the audio thread's
// hand-over, one "Curve Change" undo step per drag, undo and redo keys.

#include "CurveEditorHarness.h"

#include <array>
#include <memory>
#include <thread>
#include <vector>

namespace
{
// The four handles of the curve, from the fixed start point to the end point.
enum class Handle { start, control1, control2, end };

using Percent = std::array<double, 8>; // start x y, control 1 x y, control 2 x y, end x y

Percent toArray (const Model::Curve& c)
{
    return { c.startPointX, c.startPointY, c.control1X, c.control1Y,
             c.control2X, c.control2Y, c.endPointX, c.endPointY };
}

// The default curve in percent, laid out in the same order as Percent.
const Percent defaultCurve { 0, 0, 33, 20, 66, 80, 100, 100 };

// Pixel positions of the default curve in the 742 x 386 curve editor.
constexpr double W = 742.0, H = 386.0;
// The default control 1 sits at 0.33 × 742 = 244.86 and 0.2 × 386 = 77.2 pixels.
constexpr double c1x = 33.0 / 100.0 * W, c1y = 20.0 / 100.0 * H;
// The default control 2 sits at 0.66 × 742 = 489.72 and 0.8 × 386 = 308.8 pixels.
constexpr double c2x = 66.0 / 100.0 * W, c2y = 80.0 / 100.0 * H;

// Pixels to percent of the width; for example px (W - 100) = 642 / 742 × 100 ≈ 86.52.
double px (double pixelX) { return pixelX / W * 100.0; }
double py (double pixelY) { return pixelY / H * 100.0; }

void expectCurve (const Model::Curve& seen, const Percent& expected, double tolerance = 1e-3)
{
    const auto s = toArray (seen);
    const char* names[] = { "startX", "startY", "control1X", "control1Y", "control2X", "control2Y", "endX", "endY" };
    for (size_t i = 0; i < 8; ++i)
        EXPECT_NEAR (s[i], expected[i], tolerance) << names[i];
}

bool sameCurve (const Model::Curve& a, const Model::Curve& b)
{
    return toArray (a) == toArray (b);
}

juce::Point<float> percentPoint (const Model::Curve& c, Handle h)
{
    switch (h)
    {
        case Handle::start:    return { c.startPointX, c.startPointY };
        case Handle::control1: return { c.control1X, c.control1Y };
        case Handle::control2: return { c.control2X, c.control2Y };
        case Handle::end:      break;
    }
    return { c.endPointX, c.endPointY };
}

const char* componentIdOf (Handle h)
{
    switch (h)
    {
        case Handle::start:    return "curveStartPoint";
        case Handle::control1: return "curveControl1";
        case Handle::control2: return "curveControl2";
        case Handle::end:      break;
    }
    return "curveEndPoint";
}

struct Drag
{
    Handle handle;
    std::vector<juce::Point<float>> offsets; // mouse positions relative to the press
};
} // namespace

class CurveComponentEditing : public CurveEditorHarness
{
protected:
    // The editor in a real window, so that the mouse goes through JUCE's own
    // event handling from the window's peer down to the handles.
    void SetUp() override { openInWindow (1.0f); }

    // The mouse is reset before the window and the window before the editor is reopened, so
    // nothing outlives what it points at.
    void openInWindow (float scale)
    {
        mouse.reset();
        window.reset();
        openAtScale (scale);
        window = std::make_unique<EditorTest::DesktopWindow> (*editor, juce::Point<int> (300, 250));
        mouse = std::make_unique<EditorTest::Mouse> (*editor);

        // JUCE's mouse source outlives a test and sends no move to the
        // position it last saw: each test starts with the pointer outside.
        mouse->leave();
    }

    DraggablePoint& handleOf (Handle h) const
    {
        switch (h)
        {
            case Handle::start:    return curve->getStartPoint();
            case Handle::control1: return curve->getControlPoint1();
            case Handle::control2: return curve->getControlPoint2();
            case Handle::end:      break;
        }
        return curve->getEndPoint();
    }

    // Where a user would press to grab a handle: on its point as the model
    // has it, kept a few pixels inside the editor for the corner handles.
    juce::Point<float> grabPoint (Handle h) const
    {
        const auto p = percentPoint (processor->curve, h);
        const auto pixel = toCurvePixels (p.x, p.y);
        // The start handle at (0, 0) is grabbed at (3, 3) and the end handle at (739, 383), so the
        // press lands inside the curve editor.
        return { juce::jlimit (3.0f, curveWidth - 3.0f, pixel.x), juce::jlimit (3.0f, curveHeight - 3.0f, pixel.y) };
    }

    // Presses on the handle, moves the mouse through the offsets (in the
    // curve editor's pixels, relative to the press) and releases it.
    void perform (const Drag& drag)
    {
        const auto from = grabPoint (drag.handle);
        press (drag.handle, from);
        for (auto offset : drag.offsets)
            mouse->dragTo (*curve, from + offset);
        mouse->release();
    }

    void press (Handle h, juce::Point<float> at)
    {
        mouse->moveTo (*curve, at);
        mouse->press();
        // Fails when the press reached a neighbouring handle or nothing at all.
        EXPECT_TRUE (handleOf (h).isMouseButtonDown()) << "the press went to " << componentIdOf (h);
    }

    // The processor's state change counter, which the tests expect to go up by one with each drag
    // step, each release that changes the curve, and each undo or redo key.
    int counter() const { return processor->stateChangeCounter.load(); }

    // The audio thread's side of the hand-over.
    Model::Curve takeOnAudioThread()
    {
        Model::Curve taken;
        // Calls takePublishedCurve from a thread other than the message thread, as the audio
        // thread would, and joins before taken is read.
        std::thread audio ([&] { taken = processor->takePublishedCurve(); });
        audio.join();
        return taken;
    }

    bool pressKey (const juce::KeyPress& key)
    {
        // Sends the key straight to the screen component, whatever has the keyboard focus.
        return screen->keyPressed (key, screen);
    }

    static juce::KeyPress ctrl (int key, int extra = 0)
    {
        // The extra modifiers are OR-ed onto ctrl, so ctrl ('z', shift) is ctrl+shift+z.
        return juce::KeyPress (key, juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | extra), 0);
    }

    std::unique_ptr<EditorTest::DesktopWindow> window;
    std::unique_ptr<EditorTest::Mouse> mouse;
};

TEST_F (CurveComponentEditing, DragsRespectLimitsAndKeepTheCurveOrdered)
{
    struct Case
    {
        const char* name;
        std::vector<Drag> drags;
        Percent expected;
    };
    // Drags run in order on a fresh default curve. In "control 1 dragged past the end", the end
    // first goes to 371 px (50 %) and pulls control 2 along to 50. Control 1 then reaches 244.86 +
    // 200 px ≈ 59.95 %, and the end is pushed right to the same x.
    const Case cases[] = {
        { "control 1 moves freely",
          { { Handle::control1, { { 20, 10 }, { 50, 40 } } } },
          { 0, 0, px (c1x + 50), py (c1y + 40), 66, 80, 100, 100 } },
        { "control 1 stops at the top-left corner",
          { { Handle::control1, { { -400, -200 } } } },
          { 0, 0, 0, 0, 66, 80, 100, 100 } },
        { "control 2 stops at the bottom-right corner",
          { { Handle::control2, { { 400, 200 } } } },
          { 0, 0, 33, 20, 100, 100, 100, 100 } },
        { "end moves only horizontally",
          { { Handle::end, { { -100, -150 } } } },
          { 0, 0, 33, 20, 66, 80, px (W - 100), 100 } },
        { "end dragged left over both controls pulls them along",
          { { Handle::end, { { -600, 0 } } } },
          { 0, 0, px (W - 600), 20, px (W - 600), 80, px (W - 600), 100 } },
        { "end never goes left of 0.1 percent",
          { { Handle::end, { { -800, 30 } } } },
          { 0, 0, 0.1, 20, 0.1, 80, 0.1, 100 } },
        { "end stops at the right edge",
          { { Handle::end, { { -100, 0 }, { 300, 0 } } } },
          { 0, 0, 33, 20, 66, 80, 100, 100 } },
        { "control 1 dragged past the end pushes the end right",
          { { Handle::end, { { -371, 0 } } }, { Handle::control1, { { 200, 0 } } } },
          { 0, 0, px (c1x + 200), 20, 50, 80, px (c1x + 200), 100 } },
        { "control 2 dragged past the end pushes the end right",
          { { Handle::end, { { -200, 0 } } }, { Handle::control2, { { 100, -50 } } } },
          { 0, 0, 33, 20, px (c2x + 100), py (c2y - 50), px (c2x + 100), 100 } },
        { "start does not move",
          { { Handle::start, { { 100, 100 } } } },
          defaultCurve },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case starts from the default curve in the model, in the audio hand-over and in the
        // handle positions, whatever the case before it left behind.
        processor->curve = Model::Curve();
        processor->publishCurve (processor->curve);
        curve->updatePointPositions();

        for (const auto& drag : c.drags)
            perform (drag);

        // The model and the handle positions must agree with each other and with the expected
        // values.
        expectCurve (processor->curve, c.expected);
        expectCurve (curve->curveFromHandlePositions(), c.expected);
        for (float v : toArray (processor->curve))
        {
            EXPECT_GE (v, 0.0f);
            EXPECT_LE (v, 100.0f);
        }
    }
}

TEST_F (CurveComponentEditing, EveryDragStepReachesTheAudioThreadAndOnlyTheReleaseMakesAnUndoStep)
{
    EditorTest::HostNotices notices (*processor);
    const auto counterBefore = counter();
    const auto from = grabPoint (Handle::control2);
    press (Handle::control2, from);

    // The first drag step must already reach the audio side and raise the counter, even though the
    // mouse is still down.
    mouse->dragTo (*curve, from + juce::Point<float> (-30, -20));
    expectCurve (takeOnAudioThread(), { 0, 0, 33, 20, px (c2x - 30), py (c2y - 20), 100, 100 });
    EXPECT_EQ (counter(), counterBefore + 1);

    mouse->dragTo (*curve, from + juce::Point<float> (-60, -90));
    const auto published = takeOnAudioThread();
    expectCurve (published, { 0, 0, 33, 20, px (c2x - 60), py (c2y - 90), 100, 100 });
    EXPECT_TRUE (sameCurve (published, processor->curve));
    EXPECT_EQ (counter(), counterBefore + 2);
    // While dragging, no undo step is made, the preset is not marked dirty and the host is not
    // notified.
    EXPECT_FALSE (editor->undoManager.canUndo()) << "no undo step while the mouse is down";
    EXPECT_FALSE (processor->preset.isPresetDirty.load());
    EXPECT_EQ (notices.nonParameterChanges, 0);

    mouse->release();
    // The release adds one more count, a single notice to the host and the only undo step, and
    // marks the preset dirty without renaming it.
    EXPECT_EQ (counter(), counterBefore + 3);
    EXPECT_EQ (notices.nonParameterChanges, 1);
    EXPECT_TRUE (editor->undoManager.canUndo());
    EXPECT_EQ (editor->undoManager.getUndoDescription(), "Curve Change");
    EXPECT_TRUE (processor->preset.isPresetDirty.load());
    EXPECT_EQ (processor->preset.presetName, "Default Preset");
    expectCurve (takeOnAudioThread(), { 0, 0, 33, 20, px (c2x - 60), py (c2y - 90), 100, 100 });

    // The whole drag is one step: a single undo brings back the start.
    editor->undoManager.undo();
    EXPECT_FALSE (editor->undoManager.canUndo());
    expectCurve (processor->curve, defaultCurve);
}

TEST_F (CurveComponentEditing, PressesThatEndWhereTheyBeganMakeNoUndoStep)
{
    struct Case
    {
        const char* name;
        Drag drag;
        // The start handle never moves, so it counts nothing. A drag away and back publishes
        // twice, once for each step, yet leaves the curve as it was.
        int counterSteps; // each drag step publishes and counts, even on the way back
    };
    const Case cases[] = {
        { "click on the start handle", { Handle::start, {} }, 0 },
        { "drag on the start handle", { Handle::start, { { 50, 50 }, { 120, 80 } } }, 0 },
        { "click on control 1", { Handle::control1, {} }, 0 },
        { "control 1 away and back", { Handle::control1, { { 37, -23 }, { 0, 0 } } }, 2 },
        { "control 2 out of the editor and back", { Handle::control2, { { 400, 150 }, { 0, 0 } } }, 2 },
        { "end away and back", { Handle::end, { { -250, 0 }, { 0, 0 } } }, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EditorTest::HostNotices notices (*processor);
        const auto counterBefore = counter();

        perform (c.drag);
        EXPECT_EQ (notices.nonParameterChanges, 0);

        EXPECT_FALSE (editor->undoManager.canUndo());
        // The round trip through pixel positions must bring back the default curve within 1e-5.
        expectCurve (processor->curve, defaultCurve, 1e-5);
        EXPECT_TRUE (sameCurve (takeOnAudioThread(), processor->curve));
        EXPECT_EQ (counter(), counterBefore + c.counterSteps);
        EXPECT_FALSE (processor->preset.isPresetDirty.load());
    }
}

TEST_F (CurveComponentEditing, UndoAndRedoKeysRestoreEachDraggedCurve)
{
    perform ({ Handle::control1, { { 40, 30 } } });
    const auto afterFirst = processor->curve;
    // The -100 step is only on the way; the end stops at 742 - 142 = 600 px ≈ 80.86 %.
    perform ({ Handle::end, { { -100, 0 }, { -142, 0 } } });
    const auto afterSecond = processor->curve;
    expectCurve (afterSecond, { 0, 0, px (c1x + 40), py (c1y + 30), 66, 80, px (W - 142), 100 });

    // Each key press raises the counter; the curve editor's next tick then
    // puts the handles on the restored curve.
    auto handlesShow = [this] (const Model::Curve& expected)
    {
        // Calls the curve editor's tick by hand instead of waiting for its timer.
        curve->timerCallback();
        expectCurve (curve->curveFromHandlePositions(), toArray (expected), 1e-4);
    };

    EXPECT_TRUE (pressKey (ctrl ('z')));
    expectCurve (processor->curve, toArray (afterFirst), 1e-4);
    expectCurve (takeOnAudioThread(), toArray (afterFirst), 1e-4);
    EXPECT_TRUE (processor->preset.isPresetDirty.load());
    handlesShow (afterFirst);

    // An upper-case Z with ctrl also undoes. The second undo reaches the default curve, so the
    // preset is clean again and keeps its name.
    EXPECT_TRUE (pressKey (ctrl ('Z')));
    expectCurve (processor->curve, defaultCurve, 1e-4);
    expectCurve (takeOnAudioThread(), defaultCurve, 1e-4);
    EXPECT_FALSE (processor->preset.isPresetDirty.load());
    EXPECT_EQ (processor->preset.presetName, "Default Preset");
    handlesShow (processor->curve);

    // Ctrl+Y redoes the first drag, and the preset is dirty again.
    EXPECT_TRUE (pressKey (ctrl ('y')));
    expectCurve (processor->curve, toArray (afterFirst), 1e-4);
    EXPECT_TRUE (processor->preset.isPresetDirty.load());

    // Ctrl+Shift+Z also redoes, which brings back the second drag.
    EXPECT_TRUE (pressKey (ctrl ('z', juce::ModifierKeys::shiftModifier)));
    expectCurve (processor->curve, toArray (afterSecond), 1e-4);
    expectCurve (takeOnAudioThread(), toArray (afterSecond), 1e-4);
    handlesShow (afterSecond);
}

TEST_F (CurveComponentEditing, UndoBringsBackTheCurveAsTheHandlesShowedIt)
{
    // A stored control x beyond the end point is shown pulled inside the span.
    auto stored = Model::Curve();
    stored.control1X = 120.0f;
    processor->curve = stored;
    processor->publishCurve (stored);
    // Raising the counter by hand is what lets the next tick notice the change and move the
    // handles.
    processor->stateChangeCounter.store (processor->stateChangeCounter.load() + 1);
    curve->timerCallback();
    // The handle is drawn at the right edge (742 px, that is 100 %), while the model still holds
    // 120.
    EXPECT_FLOAT_EQ (curve->getControlPoint1().getCentreOfPoint().x, 742.0f);
    EXPECT_FLOAT_EQ (processor->curve.control1X, 120.0f);

    perform ({ Handle::control2, { { -40, -40 } } });
    // Dragging another handle rebuilds the curve from the handle positions, so control 1 becomes
    // 100.
    EXPECT_NEAR (processor->curve.control1X, 100.0f, 1e-4);

    editor->undoManager.undo();
    // Undo restores the curve as it was shown (100), not the 120 that was stored.
    EXPECT_NEAR (processor->curve.control1X, 100.0f, 1e-4);
    EXPECT_NEAR (processor->curve.control2X, 66.0f, 1e-4);
}

TEST_F (CurveComponentEditing, EndHandleShowsTheRunTimeWhileDragged)
{
    struct Case
    {
        int mode;
        const char* word;
    };
    // Spin mode 1 is described as a haltdrift and 2 as a spin-up; only the wording changes.
    for (const auto& c : { Case { 1, "haltdrift" }, Case { 2, "spinup" } })
    {
        *processor->spinModeParameter = c.mode;
        processor->curve = Model::Curve();
        processor->publishCurve (processor->curve);
        curve->updatePointPositions();

        const auto from = grabPoint (Handle::end);
        press (Handle::end, from);
        // With the end handle at full width, the run takes 10000 ms.
        EXPECT_EQ (editor->infoText, juce::String ("Time taken to ") + c.word + " will be 10000.0 ms (10.00 seconds).");

        // Moving 371 px left puts the end at 50 %, and the time halves to 5000 ms.
        mouse->dragTo (*curve, from + juce::Point<float> (-371, 0));
        EXPECT_EQ (editor->infoText, juce::String ("Time taken to ") + c.word + " will be 5000.0 ms (5.00 seconds).");

        // Dragging past the right edge clamps the end to 100 %, so the time is back at 10000 ms.
        mouse->dragTo (*curve, from + juce::Point<float> (400, 0));
        EXPECT_EQ (editor->infoText, juce::String ("Time taken to ") + c.word + " will be 10000.0 ms (10.00 seconds).");

        mouse->release();
        // The info text is cleared once the mouse is released.
        EXPECT_EQ (editor->infoText, juce::String());
    }
}

TEST_F (CurveComponentEditing, HandlesFollowTheMouseInTheScaledWindow)
{
    openInWindow (1.5f);
    ASSERT_EQ (editor->getPeer()->getBounds().getWidth(), 1113);

    // Window pixels: the curve editor's pixels times 1.5, below the top bar.
    const auto from = toEditorPixels (toCurvePixels (33, 20), 1.5f);
    mouse->moveTo (from);
    mouse->press();
    EXPECT_TRUE (curve->getControlPoint1().isMouseButtonDown());
    // 45 × 30 window pixels at scale 1.5 are 30 × 20 pixels of the curve editor.
    mouse->dragTo (*editor, from + juce::Point<float> (45, 30)); // 30 x 20 pixels of the curve editor
    mouse->release();

    // The tolerance allows for rounding through the scaled window: 30 px is about 4.04 % of the
    // width.
    expectCurve (processor->curve, { 0, 0, px (c1x + 30), py (c1y + 20), 66, 80, 100, 100 }, 0.2);
    EXPECT_EQ (editor->undoManager.getUndoDescription(), "Curve Change");
}

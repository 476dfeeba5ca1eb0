// Google Test first: Xlib's macros (None, Bool) would break its templates.
#include <gtest/gtest.h>

// Xlib's declarations and JUCE's display connection, for putting an event
// into Xlib's own queue the way a stray Xlib call does.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "EditorTestSupport.h"
#include "editor/PluginProcessorEditor.h"
#include "editor/XEventQueueDrain.h"

#include <poll.h>

#include <memory>

namespace
{
    // The Standalone app's arrangement: the real editor inside a document
    // window.
    class AppLikeWindow : public juce::DocumentWindow
    {
    public:
        explicit AppLikeWindow (juce::Component& content)
            : juce::DocumentWindow ("Kelto Haltdrift", juce::Colours::black, juce::DocumentWindow::closeButton, false)
        {
            setContentNonOwned (&content, true);
        }

        void closeButtonPressed() override {}
    };

    struct ClickCounter : juce::MouseListener
    {
        void mouseDown (const juce::MouseEvent&) override { ++presses; }
        void mouseUp (const juce::MouseEvent&) override { ++releases; }

        int presses = 0;
        int releases = 0;
    };

    ::Display* juceDisplay()
    {
        auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
        return windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    }

    bool socketIsReadable (::Display* display)
    {
        pollfd descriptor { juce::X11Symbols::getInstance()->xConnectionNumber (display), POLLIN, 0 };
        return ::poll (&descriptor, 1, 0) > 0;
    }

    XEvent buttonEvent (::Display* display, ::Window window, int type, juce::Point<int> position)
    {
        XEvent event {};
        event.xbutton.type = type;
        event.xbutton.display = display;
        event.xbutton.window = window;
        event.xbutton.root = juce::X11Symbols::getInstance()->xDefaultRootWindow (display);
        event.xbutton.time = CurrentTime;
        event.xbutton.x = position.x;
        event.xbutton.y = position.y;
        event.xbutton.button = Button1;
        event.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
        event.xbutton.same_screen = True;
        return event;
    }

    // A click sent to the window through the server, then read into Xlib's
    // queue by a round trip: it is in the queue and the socket holds nothing
    // more, as after a repaint's XCheckTypedWindowEvent. The number of events
    // in Xlib's queue.
    int queueClick (::Display* display, ::Window window, juce::Point<int> position)
    {
        auto* x11 = juce::X11Symbols::getInstance();
        const juce::XWindowSystemUtilities::ScopedXLock lock;

        for (const auto type : { ButtonPress, ButtonRelease })
        {
            auto event = buttonEvent (display, window, type, position);
            x11->xSendEvent (display, window, False, NoEventMask, &event);
        }

        x11->xSync (display, False);
        return x11->xEventsQueued (display, QueuedAlready);
    }
}

// A window manager's close or a click, read into Xlib's queue by another Xlib
// call, must not wait there for the next bytes from the server. (The close
// itself needs a window manager's atoms, which the display of the test suite
// lacks; the Standalone test closes the real app under openbox.)
TEST (XEventQueueDrain, AClickWaitingInXlibsQueueReachesTheEditorsWindowWithNoFurtherXEvent)
{
    EditorTest::OpenEditor open;
    AppLikeWindow appWindow (*open.editor);
    const EditorTest::DesktopWindow onScreen (appWindow, { 200, 150 });
    ClickCounter clicks;
    appWindow.addMouseListener (&clicks, true);

    auto* display = juceDisplay();
    ASSERT_NE (display, nullptr);
    ASSERT_TRUE (EditorTest::runMessageLoopUntil ([&] { return appWindow.isShowing(); }, 5000));

    // Whatever the window's appearance brought is handled first.
    while (juce::dispatchNextMessageOnSystemQueue (true)) {}
    XEventQueueDrain::dispatchQueuedEvents();
    ASSERT_EQ (clicks.presses, 0);

    // On the title bar: a click there changes nothing in the editor.
    const auto window = (::Window) (juce::pointer_sized_uint) appWindow.getPeer()->getNativeHandle();
    ASSERT_GE (queueClick (display, window, { 60, 8 }), 2) << "the click is not in Xlib's queue";
    ASSERT_FALSE (socketIsReadable (display)) << "the socket still has bytes, so JUCE would read the click anyway";

    EXPECT_TRUE (EditorTest::runMessageLoopUntil ([&] { return clicks.releases > 0; }, 10000))
        << "the click stayed in Xlib's queue while the editor was open";
    EXPECT_EQ (clicks.presses, 1);
    EXPECT_EQ (clicks.releases, 1);
    appWindow.removeMouseListener (&clicks);
}

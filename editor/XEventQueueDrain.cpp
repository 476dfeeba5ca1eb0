// JUCE's display connection and its own entry points into libX11 (JUCE
// looks at this on Linux and BSD only).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "editor/XEventQueueDrain.h"

#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX || JUCE_BSD
 #include <juce_events/native/juce_linux_EventLoopInternal.h>
#endif

XEventQueueDrain::XEventQueueDrain()
{
   #if JUCE_LINUX || JUCE_BSD
    startTimerHz (ticksPerSecond);
   #endif
}

bool XEventQueueDrain::dispatchQueuedEvents()
{
   #if JUCE_LINUX || JUCE_BSD
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

    if (display == nullptr)
        return false;

    auto* x11 = juce::X11Symbols::getInstance();
    int connection = -1;

    {
        // QueuedAlready looks at the queue only: no system call, so an idle
        // tick costs a lock and a read.
        juce::XWindowSystemUtilities::ScopedXLock lock;

        if (x11->xEventsQueued (display, QueuedAlready) <= 0)
            return false;

        connection = x11->xConnectionNumber (display);
    }

    // The same handler that runs when the socket turns readable: it drains
    // the queue with XPending and XNextEvent and dispatches each event.
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (connection);
    return true;
   #else
    return false;
   #endif
}

void XEventQueueDrain::timerCallback()
{
    // An event handled here may close the last editor and with it this
    // object: nothing may touch it afterwards.
    dispatchQueuedEvents();
}

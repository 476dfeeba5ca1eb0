#pragma once

#include <juce_events/juce_events.h>

// JUCE reads the X connection only when its socket turns readable. Other
// Xlib calls on the message thread (a repaint waiting for its XShm
// completion, a pointer query) read whatever the server has sent into
// Xlib's own queue; an event read that way, a window manager's close for
// one, leaves nothing on the socket and would wait there for the next bytes
// from the server, i.e. until somebody moves the mouse. While one of these
// exists, events found waiting in that queue are handed to JUCE's X handler
// on the next tick. Editors share one through a SharedResourcePointer.
class XEventQueueDrain : private juce::Timer
{
public:
    static constexpr int ticksPerSecond = 60;

    XEventQueueDrain();

    // Hands the events in Xlib's queue to JUCE's X handler, which reads on
    // until the queue and the socket are empty. True when there were any.
    // Does nothing where there is no X display.
    static bool dispatchQueuedEvents();

private:
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE (XEventQueueDrain)
};

#pragma once

// Small helpers shared by the editor tests: real windows on the (virtual)
// display, mouse events sent through the window's peer the way the windowing
// system delivers them, message-loop time, and pixel access.

#include <juce_gui_basics/juce_gui_basics.h>

#include <dlfcn.h>
#include <functional>

// JUCE's own step of the message loop (what runDispatchLoopUntil uses, which
// this build leaves out because plug-ins run no modal loops).
namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }

namespace EditorTest
{
    // Runs the message loop for a while, so timers and posted work happen.
    inline void runMessageLoop (int milliseconds)
    {
        const auto end = juce::Time::currentTimeMillis() + milliseconds;

        do
        {
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
        }
        while (juce::Time::currentTimeMillis() < end);
    }

    // Runs the message loop until the condition holds or the time is up.
    inline bool runMessageLoopUntil (const std::function<bool()>& condition, int timeoutMilliseconds)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMilliseconds;

        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;

            runMessageLoop (5);
        }

        return true;
    }

    // The folder for rendered pictures that a person can look at: build/renders.
    inline juce::File renderFolder()
    {
        auto folder = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                          .getParentDirectory().getParentDirectory().getChildFile ("renders");
        folder.createDirectory();
        return folder;
    }

    inline void writePng (const juce::Image& image, const juce::String& fileName)
    {
        auto file = renderFolder().getChildFile (fileName);
        file.deleteFile();
        juce::FileOutputStream stream (file);

        if (stream.openedOk())
            juce::PNGImageFormat().writeImageToStream (image, stream);
    }

    inline juce::Colour pixel (const juce::Image& image, int x, int y)
    {
        return image.getPixelAt (x, y);
    }

    // A plug-in runs inside a host that handles X errors; JUCE's Standalone
    // app installs a handler that ignores them. Without one (and without a
    // window manager) Xlib ends the process on the first harmless error, for
    // example a property change on an atom that only a window manager defines.
    inline void ignoreXErrorsAsHostsDo()
    {
        static bool installed = false;

        if (installed)
            return;

        installed = true;
        juce::Desktop::getInstance().getDisplays(); // makes JUCE load libX11

        using ErrorHandler = int (*) (void*, void*);
        using SetErrorHandler = ErrorHandler (*) (ErrorHandler);

        if (auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD))
            if (auto setHandler = reinterpret_cast<SetErrorHandler> (dlsym (x11, "XSetErrorHandler")))
                setHandler ([] (void*, void*) { return 0; });
    }

    // A component placed in a real window of its own, removed again at the end.
    class DesktopWindow
    {
    public:
        DesktopWindow (juce::Component& c, juce::Point<int> topLeft) : component (c)
        {
            ignoreXErrorsAsHostsDo();

            // Keep the real pointer out of the way of the window.
            juce::Desktop::setMousePosition ({ 1915, 1075 });
            component.setTopLeftPosition (topLeft);
            component.addToDesktop (juce::ComponentPeer::windowIsTemporary);
            component.setVisible (true);
            runMessageLoop (50);
        }

        ~DesktopWindow()
        {
            if (component.isOnDesktop())
                component.removeFromDesktop();
        }

        juce::ComponentPeer& peer() const { return *component.getPeer(); }

    private:
        juce::Component& component;
    };

    // Sends mouse events to a window the way its peer receives them from the
    // windowing system, so JUCE's own enter, exit, click and drag handling runs.
    // The real pointer is moved along, because JUCE asks the display where the
    // mouse is when it decides whether it is over a component.
    class Mouse
    {
    public:
        explicit Mouse (juce::Component& windowComponent) : window (windowComponent) {}

        void moveTo (juce::Component& target, juce::Point<float> local)
        {
            position = toWindow (target, local);
            send (juce::ModifierKeys());
        }

        void moveTo (juce::Point<float> inWindow)
        {
            position = inWindow;
            send (juce::ModifierKeys());
        }

        void press()
        {
            send (juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
        }

        void dragTo (juce::Component& target, juce::Point<float> local)
        {
            position = toWindow (target, local);
            send (juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
        }

        void release()
        {
            send (juce::ModifierKeys());
        }

        void click (juce::Component& target, juce::Point<float> local)
        {
            moveTo (target, local);
            press();
            release();
        }

        void leave()
        {
            moveTo (window.getLocalPoint (nullptr, juce::Point<float> (1915.0f, 1075.0f)));
        }

    private:
        juce::Point<float> toWindow (juce::Component& target, juce::Point<float> local) const
        {
            return window.getLocalPoint (&target, local);
        }

        void send (juce::ModifierKeys buttons)
        {
            time += 100;
            juce::Desktop::setMousePosition (window.localPointToGlobal (position).roundToInt());
            juce::ModifierKeys::currentModifiers = juce::ModifierKeys::currentModifiers
                                                       .withoutMouseButtons()
                                                       .withFlags (buttons.getRawFlags());
            window.getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse,
                                                position,
                                                juce::ModifierKeys::currentModifiers,
                                                juce::MouseInputSource::defaultPressure,
                                                juce::MouseInputSource::defaultOrientation,
                                                time);
        }

        juce::Component& window;
        juce::Point<float> position;
        juce::int64 time = juce::Time::currentTimeMillis();
    };
}

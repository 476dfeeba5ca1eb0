#pragma once

// Small helpers shared by the editor tests: real windows on the (virtual)
// display, mouse events sent through the window's peer the way the windowing
// system delivers them, waits on the message loop, and pixel access.

#include <juce_gui_basics/juce_gui_basics.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

#include "support/ProcessorHarness.h"

namespace EditorTest
{
    // Run the message loop until a condition holds.
    using ::runMessageLoopUntil;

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

    // A mouse event at a point of the component, for handing straight to its
    // mouse callbacks without a window.
    inline juce::MouseEvent mouseEventAt (juce::Component& target, juce::Point<float> position)
    {
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(), position, juce::ModifierKeys(),
                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                 juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                 juce::MouseInputSource::defaultTiltY, &target, &target, now, position, now, 1, false };
    }

    // The box around the pixels in `area` that satisfy `test`; empty when none do.
    template <typename Test>
    juce::Rectangle<int> inkBounds (const juce::Image& image, juce::Rectangle<int> area, Test test)
    {
        area = area.getIntersection (image.getBounds());
        int left = area.getRight(), right = area.getX() - 1, top = area.getBottom(), bottom = area.getY() - 1;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (test (image.getPixelAt (x, y)))
                {
                    left = juce::jmin (left, x); right = juce::jmax (right, x);
                    top = juce::jmin (top, y); bottom = juce::jmax (bottom, y);
                }
        return right < left ? juce::Rectangle<int>() : juce::Rectangle<int>::leftTopRightBottom (left, top, right + 1, bottom + 1);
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

    // Tests run in parallel processes on one display, which has one pointer
    // and one keyboard focus: a test that puts a window on it holds this
    // lock (one per display) for as long as any window of its may be there.
    // Holders nest within a process (a fixture and the windows it opens):
    // the first takes the lock, the last lets it go. Message thread only.
    class DisplayLock
    {
    public:
        DisplayLock()
        {
            if (holders++ > 0)
                return;

            const auto* display = std::getenv ("DISPLAY");
            const auto path = juce::String ("/tmp/kh-editor-tests-display")
                            + juce::String (display != nullptr ? display : "none").replaceCharacter (':', '-')
                            + ".lock";
            descriptor = ::open (path.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);

            if (descriptor >= 0)
                ::flock (descriptor, LOCK_EX);
        }

        ~DisplayLock()
        {
            if (--holders > 0 || descriptor < 0)
                return;

            ::close (descriptor); // releases the lock
            descriptor = -1;
        }

        DisplayLock (const DisplayLock&) = delete;
        DisplayLock& operator= (const DisplayLock&) = delete;

    private:
        static inline int holders = 0;
        static inline int descriptor = -1;
    };

    // A component placed in a real window of its own, removed again at the end.
    // Nothing is waited for: JUCE sends its requests to the display in order
    // over one connection, so every later question it asks the display (where
    // the pointer is, which window lies under it) already finds the window
    // there. A test that needs an answer from the display, such as the
    // keyboard focus, waits for it itself.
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
        }

        ~DesktopWindow()
        {
            if (component.isOnDesktop())
                component.removeFromDesktop();
        }

        juce::ComponentPeer& peer() const { return *component.getPeer(); }

    private:
        DisplayLock displayLock;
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

        void press (int button = juce::ModifierKeys::leftButtonModifier)
        {
            send (juce::ModifierKeys (button));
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

#include "editor/PluginInterface.h"
#include "editor/PluginProcessorEditor.h"
#include "editor/ScreenInterface.h"
#include "processor/ScalingManager.h"

#include <memory>
#include <vector>

namespace EditorTest
{
    inline juce::Displays::Display makeDisplay (juce::Rectangle<int> userArea, bool isMain,
                                                juce::Rectangle<int> totalArea = {})
    {
        juce::Displays::Display display {};
        display.isMain = isMain;
        display.totalArea = totalArea.isEmpty() ? userArea : totalArea;
        display.userArea = userArea;
        display.scale = 1.0;
        display.dpi = 96.0;
        return display;
    }

    // One large display, so any saved scale fits.
    inline std::vector<juce::Displays::Display> largeDisplay()
    {
        return { makeDisplay ({ 0, 0, 2560, 1440 }, true) };
    }

    inline void storeScale (float scale)
    {
        ScalingManager().setScale (scale);
    }

    // A processor past its start-up second, and an editor opened on it.
    struct OpenEditor
    {
        explicit OpenEditor (float savedScale = 1.0f,
                             std::function<std::vector<juce::Displays::Display>()> displays = largeDisplay,
                             std::unique_ptr<PluginProcessor> processorToEdit = std::make_unique<PluginProcessor>())
            : processor (std::move (processorToEdit))
        {
            processor->isSplashActive = false;
            storeScale (savedScale);
            editor = std::make_unique<PluginProcessorEditor> (*processor, std::move (displays));

            // The interface's first tick copies the processor's flags and
            // takes the splash away.
            runMessageLoopUntil ([this] { return editor->getPluginInterface()->getScreen()->isVisible(); }, 3000);
        }

        juce::Component* findById (const juce::String& id) const
        {
            return findRecursively (*editor, id);
        }

        static juce::Component* findRecursively (juce::Component& parent, const juce::String& id)
        {
            for (auto* child : parent.getChildren())
            {
                if (child->getComponentID() == id)
                    return child;

                if (auto* found = findRecursively (*child, id))
                    return found;
            }

            return nullptr;
        }

        juce::Image render() const
        {
            return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        }

        std::unique_ptr<PluginProcessor> processor;
        std::unique_ptr<PluginProcessorEditor> editor;
    };

    // Counts the host notices that the processor sends.
    struct HostNotices : juce::AudioProcessorListener
    {
        explicit HostNotices (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
        ~HostNotices() override { processor.removeListener (this); }

        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            if (details.nonParameterStateChanged)
                ++nonParameterChanges;
        }

        juce::AudioProcessor& processor;
        int nonParameterChanges = 0;
    };
}

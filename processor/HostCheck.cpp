#include "processor/HostCheck.h"

#include <atomic>

namespace
{
    // none marks that no test override is set. The other two values are the answer a test has
    // fixed.
    enum class Override { none = -1, notAudacity = 0, audacity = 1 };

    // Kept as an int in an atomic, so any thread can read the override without a lock.
    std::atomic<int> overriddenAnswer { static_cast<int> (Override::none) };

    // The file name without its extension, for '/' and '\' separated paths alike.
    juce::String executableNameOf (const juce::String& path)
    {
        const auto lastSeparator = juce::jmax (path.lastIndexOfChar ('/'), path.lastIndexOfChar ('\\'));
        const auto fileName = path.substring (lastSeparator + 1);
        const auto lastDot = fileName.lastIndexOfChar ('.');
        // lastDot > 0 keeps a name that only starts with a dot whole: "Audacity.exe" gives
        // "Audacity", while ".audacity" stays as it is.
        return lastDot > 0 ? fileName.substring (0, lastDot) : fileName;
    }
}

bool isAudacityHostPath (const juce::String& hostExecutablePath)
{
    if (hostExecutablePath.isEmpty())
        return false;

    if (executableNameOf (hostExecutablePath).containsIgnoreCase ("audacity"))
        return true;

    // Falls back to the directory parts of the path, e.g.
    // "/Applications/Audacity.app/Contents/MacOS/x" matches through "Audacity.app".
    return hostExecutablePath.containsIgnoreCase ("Audacity.app")
        || hostExecutablePath.containsIgnoreCase ("/audacity")
        || hostExecutablePath.containsIgnoreCase ("\\audacity");
}

bool isAudacityHost()
{
    const auto overridden = overriddenAnswer.load();
    if (overridden != static_cast<int> (Override::none))
        return overridden == static_cast<int> (Override::audacity);

    // Worked out once, on the first call (the processor's constructor, on the
    // thread that creates the plug-in), never on the audio thread.
    static const bool answer = isAudacityHostPath (
        juce::File::getSpecialLocation (juce::File::hostApplicationPath).getFullPathName());
    return answer;
}

void overrideAudacityHostPath (const juce::String& hostExecutablePath)
{
    // The verdict for the path is stored, not the path itself, so isAudacityHost then only loads
    // the atomic.
    overriddenAnswer.store (static_cast<int> (isAudacityHostPath (hostExecutablePath) ? Override::audacity
                                                                                      : Override::notAudacity));
}

void clearAudacityHostPathOverride()
{
    overriddenAnswer.store (static_cast<int> (Override::none));
}

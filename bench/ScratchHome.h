#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>

// A fresh temporary HOME for the life of a benchmark program, so the settings file and the
// presets that a processor or an editor writes never land in the real user's folders.
class ScratchHome
{
public:
    ScratchHome()
    {
        auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                           .getChildFile ("kh-bench-home-XXXXXX").getFullPathName().toStdString();

        if (::mkdtemp (pattern.data()) == nullptr)
            return;

        folder = juce::File (juce::String (pattern));
        ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
        ::unsetenv ("XDG_CONFIG_HOME");
        ::unsetenv ("XDG_DOCUMENTS_DIR");
    }

    ~ScratchHome()
    {
        if (folder != juce::File())
            folder.deleteRecursively();
    }

    bool isReady() const { return folder != juce::File(); }

private:
    juce::File folder;

    JUCE_DECLARE_NON_COPYABLE (ScratchHome)
};

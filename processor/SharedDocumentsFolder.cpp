#include "processor/SharedDocumentsFolder.h"

juce::File getSharedDocumentsFolder()
{
   #if JUCE_MAC
    return juce::File::getSpecialLocation (juce::File::commonDocumentsDirectory);
   #else
    // JUCE's common documents folder is /opt on Linux, which users cannot write.
    auto folder = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);

    if (! folder.isDirectory())
        folder.createDirectory();

    return folder;
   #endif
}

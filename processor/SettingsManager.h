#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The per-user settings file (JUCE's XML properties format). Every call opens
// the file anew and every write saves at once, so several instances can live
// side by side without sharing an object; the last writer of a key wins.
class SettingsManager : public juce::Component
{
public:
    // Creates an empty settings file when none exists yet (and leaves
    // anything else of that name alone).
    SettingsManager();
    ~SettingsManager() override;

    // The values of the file, read without blocking and within a size limit
    // (see UserFileReader), in an object that does not touch the disk itself.
    // Null when the file is not a regular file of a sensible size, cannot be
    // read, or holds markup that is not safe to parse (see isSafeToParseXml).
    std::unique_ptr<juce::PropertiesFile> openPropertiesFile() const;

    // Stores the value and saves the file (an empty key stores nothing but still saves).
    void setValue (const juce::String& key, const juce::String& value);

    // Empty when the key is missing or the file cannot be opened.
    juce::String getValue (const juce::String& key) const;

    // Where the file lives: JUCE's default location for the options above
    // (on Linux ~/<folder>/<product name><suffix>).
    static juce::PropertiesFile::Options makeOptions();

private:
    // Every save goes through here; it writes what juce::PropertiesFile
    // writes in its XML format, to the default file.
    static void saveSettings (juce::PropertiesFile& settings);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsManager)
};

#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <array>

class PluginProcessor;

// The folder that holds both preset folders. Worked out once per process and kept.
juce::File getPresetRootFolder();

// Preset files: one "PLUGINSTATE" tree as XML per file, in a user folder and a
// factory folder under the preset root. Message thread only.
class PresetLibrary
{
public:
    // Any value other than `defaults` means `user`.
    enum Folder : int
    {
        user = 0,
        defaults = 1
    };

    PresetLibrary();

    // The file for a preset name in a folder (it need not exist). A name that
    // could lead outside the folder gives an invalid juce::File.
    juce::File getPresetFile (const juce::String& name, Folder folder) const;

    juce::StringArray getPresetNames (Folder folder) const;
    juce::StringArray getDefaultPresetNames() const;
    juce::StringArray getAllPresetNames() const;

    // Returns an error text, empty on success.
    juce::String savePreset (const juce::String& name, const juce::ValueTree& state, Folder folder) const;

    // The longest cleaned name, in UTF-8 bytes, that savePreset accepts: its
    // file and the temporary file written beside it must be valid file names.
    int getMaxNameBytes() const;

    // The user-preset name that the save dialog stores a preset under: base
    // itself, or base followed by " 2", " 3"... when that name is taken,
    // letter case ignored. Where the number would make the name longer than
    // getMaxNameBytes, the base is shortened (by whole characters) to make room.
    juce::String makeUniqueUserPresetName (const juce::String& base) const;

    // Reads a preset (the user's file first, then the factory one) and applies
    // its model part to the processor; the host parameters stay as they are.
    // Returns false, changing nothing, when there is no readable preset of that
    // name: anything but a regular file within UserFileReader's limit is not.
    bool loadPreset (const juce::String& name, PluginProcessor& processor, juce::UndoManager& undoManager) const;

    static juce::String getPresetPluginVersion (const juce::File& file);

    // Trims the name and removes the characters that file systems refuse.
    static juce::String cleanPresetName (const juce::String& name);

    const juce::File& getRootFolder() const noexcept { return rootFolder; }
    const juce::File& getFolder (Folder folder) const noexcept;
    const juce::String& getExtension() const noexcept { return extension; }

private:
    juce::ValueTree readPresetStateWithoutParameters (const juce::String& name) const;

    // What a save cut short by a crash left behind in a preset folder.
    void removeLeftoverTemporaryFiles (const juce::File& parent) const;

    juce::File rootFolder;
    std::array<juce::File, 2> folders;
    juce::String extension;
};

#include "processor/PresetLibrary.h"

#include "processor/AtomicFileWriter.h"
#include "processor/HiddenText.h"
#include "processor/PluginProcessor.h"
#include "processor/SharedDocumentsFolder.h"
#include "processor/StateTrees.h"

namespace
{
    const juce::String userFolderName { "User Presets" };
    const juce::String defaultsFolderName { "Default Presets" };
    const juce::String forbiddenNameCharacters { "<>:\"/\\|?*" };

    // File names are at most 255 bytes in UTF-8 on Linux (and on macOS's
    // APFS; UTF-16 units on HFS+ and Windows are never more). Beside the
    // preset file, a save first writes ".<name><extension>.<8 hex digits>.tmp"
    // (14 bytes more); the room kept here is what earlier versions' writer
    // needed, so the longest name stays the same.
    constexpr int maxFileNameBytes = 255;
    constexpr int temporaryFileExtraBytes = 5 + 8 + 4;

    juce::String presetExtensionWithDot()
    {
        auto text = HiddenTexts::presetExtension();
        return text.startsWithChar ('.') ? text : "." + text;
    }

    // A cleaned name must stay a plain file name: "~" would make juce::File
    // read it as a home path, and dot names are either folder links or hidden.
    bool isPlainFileName (const juce::String& cleanedName)
    {
        return cleanedName.isNotEmpty()
            && ! cleanedName.startsWithChar ('.')
            && ! cleanedName.startsWithChar ('~');
    }

    // The longest start of the text within maxBytes of UTF-8 that ends on a
    // whole character.
    juce::String leadingCharactersWithin (const juce::String& text, int maxBytes)
    {
        auto end = text.getCharPointer();
        int bytes = 0;

        while (! end.isEmpty())
        {
            const auto next = end + 1;
            const auto characterBytes = static_cast<int> (next.getAddress() - end.getAddress());

            if (bytes + characterBytes > maxBytes)
                break;

            bytes += characterBytes;
            end = next;
        }

        return juce::String (text.getCharPointer(), end);
    }

    // "<base> <number>", the base shortened as needed so that the number does
    // not push a name the user could save past the limit.
    juce::String withNumber (const juce::String& base, int number, int maxNameBytes)
    {
        const auto ending = " " + juce::String (number);
        const auto room = maxNameBytes - static_cast<int> (ending.getNumBytesAsUTF8());

        if (static_cast<int> (base.getNumBytesAsUTF8()) <= room)
            return base + ending;

        return leadingCharactersWithin (base, room).trimEnd() + ending;
    }
}

juce::File getPresetRootFolder()
{
    static juce::CriticalSection rootLock;
    static juce::File root;

    const juce::ScopedLock lock (rootLock);

    if (root == juce::File())
        root = getSharedDocumentsFolder()
                   .getChildFile (HiddenTexts::presetRootOuter())
                   .getChildFile (HiddenTexts::presetRootInner());

    return root;
}

PresetLibrary::PresetLibrary()
    : rootFolder (getPresetRootFolder()),
      folders { rootFolder.getChildFile (userFolderName), rootFolder.getChildFile (defaultsFolderName) },
      extension (presetExtensionWithDot())
{
    for (const auto& folder : { rootFolder, folders[user], folders[defaults] })
        if (! folder.exists())
            folder.createDirectory();
}

const juce::File& PresetLibrary::getFolder (Folder folder) const noexcept
{
    return folders[folder == defaults ? defaults : user];
}

juce::String PresetLibrary::cleanPresetName (const juce::String& name)
{
    const auto trimmed = name.trim();
    return trimmed.isEmpty() ? trimmed : trimmed.removeCharacters (forbiddenNameCharacters);
}

juce::File PresetLibrary::getPresetFile (const juce::String& name, Folder folder) const
{
    const auto cleaned = cleanPresetName (name);

    if (! isPlainFileName (cleaned))
        return {};

    const auto& parent = getFolder (folder);
    const auto file = parent.getChildFile (cleaned + extension);

    return file.getParentDirectory() == parent ? file : juce::File();
}

juce::StringArray PresetLibrary::getPresetNames (Folder folder) const
{
    juce::StringArray names;

    const auto& parent = getFolder (folder);
    removeLeftoverTemporaryFiles (parent);

    for (const auto& file : parent.findChildFiles (juce::File::findFiles, false, "*" + extension))
        names.add (file.getFileNameWithoutExtension());

    names.sort (true);
    return names;
}

juce::StringArray PresetLibrary::getDefaultPresetNames() const
{
    auto names = getPresetNames (defaults);
    const auto index = names.indexOf ("Default Preset");

    if (index > 0)
        names.move (index, 0);

    return names;
}

juce::StringArray PresetLibrary::getAllPresetNames() const
{
    auto names = getDefaultPresetNames();
    names.addArray (getPresetNames (user));
    return names;
}

int PresetLibrary::getMaxNameBytes() const
{
    return maxFileNameBytes - temporaryFileExtraBytes - static_cast<int> (extension.getNumBytesAsUTF8());
}

juce::String PresetLibrary::savePreset (const juce::String& name, const juce::ValueTree& state, Folder folder) const
{
    if (name.isEmpty())
        return "Preset name is empty";

    // Refused before anything is written, rather than a file-system error.
    if (static_cast<int> (cleanPresetName (name).getNumBytesAsUTF8()) > getMaxNameBytes())
        return "Preset name is too long.";

    const auto file = getPresetFile (name, folder);

    if (file == juce::File())
        return "Preset name is not allowed: " + name;

    const auto& parent = getFolder (folder);

    if (! parent.exists() && ! parent.createDirectory())
        return "Cannot create preset folder: " + parent.getFullPathName();

    const auto xml = state.isValid() ? state.createXml() : nullptr;

    if (xml == nullptr)
        return "Could not convert ValueTree to XML";

    removeLeftoverTemporaryFiles (parent);

    if (! AtomicFileWriter::write (file, *xml))
        return "Failed to write preset file: " + file.getFullPathName();

    return {};
}

void PresetLibrary::removeLeftoverTemporaryFiles (const juce::File& parent) const
{
    AtomicFileWriter::removeLeftovers (parent, "*" + extension);
}

juce::String PresetLibrary::makeUniqueUserPresetName (const juce::String& base) const
{
    const auto taken = getPresetNames (user);
    auto candidate = base;

    // Ignoring case: on a file system that ignores it (macOS, Windows) "foo"
    // would replace "Foo", and presets copied between machines behave alike.
    // Letters beyond ASCII fold only as the C library's locale allows, so the
    // file system is asked as well.
    const auto isTaken = [&] (const juce::String& name)
    {
        return taken.contains (name, true) || getPresetFile (name, user).existsAsFile();
    };

    for (int suffix = 2; isTaken (candidate); ++suffix)
        candidate = withNumber (base, suffix, getMaxNameBytes());

    return candidate;
}

juce::String PresetLibrary::getPresetPluginVersion (const juce::File& file)
{
    if (const auto xml = parseStateXml (file))
        return xml->getStringAttribute (StateIds::pluginVersion);

    return {};
}

juce::ValueTree PresetLibrary::readPresetStateWithoutParameters (const juce::String& name) const
{
    auto file = getPresetFile (name, user);

    if (! file.existsAsFile())
        file = getPresetFile (name, defaults);

    const auto xml = parseStateXml (file);

    if (xml == nullptr)
        return {};

    const auto tree = juce::ValueTree::fromXml (*xml);

    if (! tree.isValid())
        return {};

    // Loading a preset never changes the host parameters.
    auto copy = tree.createCopy();
    auto parameters = copy.getChildWithName (StateIds::parameterState);

    if (parameters.isValid())
    {
        parameters.removeChild (parameters.getChildWithName (StateIds::haltdriftModeTree), nullptr);
        parameters.removeChild (parameters.getChildWithName (StateIds::haltdriftTree), nullptr);
    }

    return copy;
}

bool PresetLibrary::loadPreset (const juce::String& name, PluginProcessor& processor, juce::UndoManager& undoManager) const
{
    const auto state = readPresetStateWithoutParameters (name);

    if (! state.isValid())
        return false;

    processor.applyState (state);
    undoManager.clearUndoHistory();
    processor.stateChangeCounter.store (processor.stateChangeCounter.load() + 1);
    return true;
}

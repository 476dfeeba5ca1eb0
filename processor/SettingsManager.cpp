#include "processor/SettingsManager.h"

#include "processor/HiddenText.h"
#include "processor/StateTrees.h"

#include <exception>

SettingsManager::SettingsManager()
{
    if (auto file = openPropertiesFile())
    {
        if (! file->getFile().existsAsFile())
            file->save();
    }
}

SettingsManager::~SettingsManager() = default;

juce::PropertiesFile::Options SettingsManager::makeOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = JucePlugin_Name;
    options.filenameSuffix = HiddenTexts::settingsFileSuffix();
    options.folderName = HiddenTexts::settingsFolder();
    options.osxLibrarySubFolder = HiddenTexts::settingsLibraryFolder();
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}

std::unique_ptr<juce::PropertiesFile> SettingsManager::openPropertiesFile() const
{
    try
    {
        // juce::PropertiesFile parses the file as soon as it is made, with
        // JUCE's XML parser, which recurses once per nesting level: a file
        // that fails the check state blobs and preset files go through is
        // not opened at all.
        const auto options = makeOptions();

        if (! isSafeToParseXmlFile (options.getDefaultFile()))
            return nullptr;

        return std::make_unique<juce::PropertiesFile> (options);
    }
    catch (const std::exception&)
    {
        return nullptr;
    }
}

void SettingsManager::setValue (const juce::String& key, const juce::String& value)
{
    auto file = openPropertiesFile();
    if (file == nullptr)
        return;

    try
    {
        if (key.isNotEmpty())
            file->setValue (key, value);

        file->save();
    }
    catch (const std::exception&)
    {
    }
}

juce::String SettingsManager::getValue (const juce::String& key) const
{
    try
    {
        if (auto file = openPropertiesFile())
            return file->getValue (key);
    }
    catch (const std::exception&)
    {
    }

    return {};
}

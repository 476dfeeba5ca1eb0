#include "processor/SettingsManager.h"

#include "processor/AtomicFileWriter.h"
#include "processor/HiddenText.h"
#include "processor/StateTrees.h"
#include "processor/UserFileReader.h"

#include <exception>

namespace
{
    // The names juce::PropertiesFile uses in its XML format.
    const juce::String propertiesTag { "PROPERTIES" };
    const juce::String valueTag { "VALUE" };
    const juce::String nameAttribute { "name" };
    const juce::String valueAttribute { "val" };

    // Filled from the document the way juce::PropertiesFile::loadAsXml does:
    // a value that is XML is kept as its one-line text.
    void addValues (juce::PropertiesFile& settings, const juce::XmlElement& document)
    {
        for (auto* element : document.getChildWithTagNameIterator (valueTag))
        {
            const auto name = element->getStringAttribute (nameAttribute);

            if (name.isEmpty())
                continue;

            const auto* child = element->getFirstChildElement();
            settings.getAllProperties().set (name, child != nullptr
                                                       ? child->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                                       : element->getStringAttribute (valueAttribute));
        }
    }

    // The document juce::PropertiesFile::saveAsXml writes: a value that
    // parses as XML is stored as a child element.
    std::unique_ptr<juce::XmlElement> createDocument (juce::PropertiesFile& settings)
    {
        auto document = std::make_unique<juce::XmlElement> (propertiesTag);
        const auto& values = settings.getAllProperties();

        for (int i = 0; i < values.size(); ++i)
        {
            auto* element = document->createNewChildElement (valueTag);
            element->setAttribute (nameAttribute, values.getAllKeys()[i]);

            if (auto child = juce::parseXML (values.getAllValues()[i]))
                element->addChildElement (child.release());
            else
                element->setAttribute (valueAttribute, values.getAllValues()[i]);
        }

        return document;
    }

    // The values live only in memory: the object has no file, so it neither
    // reads the disk when made nor saves itself (SettingsManager saves).
    std::unique_ptr<juce::PropertiesFile> createSettingsInMemory()
    {
        auto options = SettingsManager::makeOptions();
        options.millisecondsBeforeSaving = -1;
        return std::make_unique<juce::PropertiesFile> (juce::File(), options);
    }

    // Null when the file is not a regular file within the reader's limit, or
    // holds markup that is not safe to parse: such a file is neither read nor
    // written over. A missing file, or one that is not a settings document,
    // gives no values.
    std::unique_ptr<juce::PropertiesFile> readSettings (UserFileReader::Outcome& outcome)
    {
        const auto read = UserFileReader::read (SettingsManager::makeOptions().getDefaultFile());
        outcome = read.outcome;

        if (read.outcome == UserFileReader::Outcome::refused)
            return nullptr;

        const auto* bytes = static_cast<const char*> (read.content.getData());
        const auto numBytes = static_cast<int> (read.content.getSize());

        if (! isSafeToParseXml (bytes, numBytes))
            return nullptr;

        auto settings = createSettingsInMemory();
        const auto text = juce::String::createStringFromData (bytes, numBytes);

        if (const auto document = juce::parseXMLIfTagMatches (text, propertiesTag))
            addValues (*settings, *document);

        return settings;
    }
}

SettingsManager::SettingsManager()
{
    try
    {
        // Only a missing file is made: anything else of that name (a named
        // pipe, say) is left alone.
        auto outcome = UserFileReader::Outcome::refused;

        if (auto settings = readSettings (outcome); settings != nullptr && outcome == UserFileReader::Outcome::missing)
            saveSettings (*settings);
    }
    catch (const std::exception&)
    {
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
        auto outcome = UserFileReader::Outcome::refused;
        return readSettings (outcome);
    }
    catch (const std::exception&)
    {
        return nullptr;
    }
}

void SettingsManager::saveSettings (juce::PropertiesFile& settings)
{
    const auto file = makeOptions().getDefaultFile();

    // The same refusals as juce::PropertiesFile::save.
    if (file == juce::File() || file.isDirectory() || ! file.getParentDirectory().createDirectory())
        return;

    // What a save cut short by a crash left beside the file.
    AtomicFileWriter::removeLeftovers (file.getParentDirectory(), file.getFileName());

    AtomicFileWriter::write (file, *createDocument (settings));
}

void SettingsManager::setValue (const juce::String& key, const juce::String& value)
{
    auto settings = openPropertiesFile();
    if (settings == nullptr)
        return;

    try
    {
        if (key.isNotEmpty())
            settings->setValue (key, value);

        saveSettings (*settings);
    }
    catch (const std::exception&)
    {
    }
}

juce::String SettingsManager::getValue (const juce::String& key) const
{
    try
    {
        if (auto settings = openPropertiesFile())
            return settings->getValue (key);
    }
    catch (const std::exception&)
    {
    }

    return {};
}

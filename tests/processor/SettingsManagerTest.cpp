#include <gtest/gtest.h>

#include "processor/HiddenText.h"
#include "processor/SettingsManager.h"

namespace
{
    juce::File settingsFile()
    {
        return SettingsManager::makeOptions().getDefaultFile();
    }

    // Every test starts without a settings file, inside the private HOME.
    class SettingsFileTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            const auto home = juce::File ("~");
            ASSERT_TRUE (home.getFullPathName().contains ("kh-test-home")) << "tests must not touch the real home";
            ASSERT_TRUE (settingsFile().isAChildOf (home));
            settingsFile().deleteFile();
        }

        void TearDown() override { settingsFile().deleteFile(); }
    };

    std::unique_ptr<juce::XmlElement> readFileXml()
    {
        return juce::XmlDocument::parse (settingsFile());
    }
}

TEST_F (SettingsFileTest, LivesWhereJuceKeepsPropertiesOnLinux)
{
    const auto expected = juce::File ("~")
                              .getChildFile (HiddenTexts::settingsFolder())
                              .getChildFile ("Kelto Haltdrift" + HiddenTexts::settingsFileSuffix());
    EXPECT_EQ (settingsFile(), expected);
}

TEST_F (SettingsFileTest, ConstructionCreatesAnEmptyFileWhenMissing)
{
    ASSERT_FALSE (settingsFile().exists());
    SettingsManager settings;

    ASSERT_TRUE (settingsFile().existsAsFile());
    const auto xml = readFileXml();
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), juce::String ("PROPERTIES"));
    EXPECT_EQ (xml->getNumChildElements(), 0);
}

TEST_F (SettingsFileTest, ValuesRoundTripThroughTheFileAcrossInstances)
{
    SettingsManager writer;
    writer.setValue ("clientToken", "abc 123 <&>");
    writer.setValue ("Key", "upper");
    writer.setValue ("key", "lower");

    // Saved at once, as plain XML that another instance (or JUCE itself) reads.
    const auto xml = readFileXml();
    ASSERT_NE (xml, nullptr);
    auto* stored = xml->getChildByAttribute ("name", "clientToken");
    ASSERT_NE (stored, nullptr);
    EXPECT_EQ (stored->getStringAttribute ("val"), juce::String ("abc 123 <&>"));

    SettingsManager reader;
    EXPECT_EQ (reader.getValue ("clientToken"), juce::String ("abc 123 <&>"));
    EXPECT_EQ (reader.getValue ("Key"), juce::String ("upper")) << "keys are case-sensitive";
    EXPECT_EQ (reader.getValue ("key"), juce::String ("lower"));
    EXPECT_EQ (reader.getValue ("neverSet"), juce::String());

    reader.setValue ("clientToken", "replaced");
    EXPECT_EQ (writer.getValue ("clientToken"), juce::String ("replaced")) << "the last writer wins";
}

TEST_F (SettingsFileTest, AnEmptyKeyStoresNothingButStillSaves)
{
    SettingsManager settings;
    settings.setValue ("kept", "1");
    ASSERT_TRUE (settingsFile().deleteFile());

    settings.setValue ({}, "ignored");

    ASSERT_TRUE (settingsFile().existsAsFile());
    const auto xml = readFileXml();
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getNumChildElements(), 0) << "the file was written from a fresh read, without the empty key";
}

// JUCE's XML parser recurses once per nesting level; a settings file nested
// 200,000 deep used to take the plug-in down as soon as it read its settings.
TEST_F (SettingsFileTest, AFileNestedTooDeepIsNotParsedAndLeftAsItIs)
{
    auto nested = juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>")
                + juce::String::repeatedString ("<VALUE>", 200000);
    ASSERT_TRUE (settingsFile().getParentDirectory().createDirectory());
    ASSERT_TRUE (settingsFile().replaceWithText (nested));
    const auto written = settingsFile().loadFileAsString();

    SettingsManager settings;
    EXPECT_EQ (settings.getValue (HiddenTexts::settingsKeyClient()), juce::String());
    EXPECT_EQ (settings.openPropertiesFile(), nullptr);

    settings.setValue ("editorScale", "1.5");
    EXPECT_TRUE (settingsFile().loadFileAsString() == written) << "a file that is not read is not overwritten either";

    // A file of normal size goes on working next to the guard.
    ASSERT_TRUE (settingsFile().deleteFile());
    settings.setValue ("editorScale", "1.5");
    EXPECT_EQ (SettingsManager().getValue ("editorScale"), juce::String ("1.5"));
}

// The file is written by our own code, not by juce::PropertiesFile: it must
// stay byte for byte what JUCE wrote, and read what JUCE writes, values that
// are XML themselves included (JUCE stores those as child elements).
TEST_F (SettingsFileTest, ReadsAndWritesTheBytesJucePropertiesFileWrites)
{
    const std::pair<const char*, const char*> values[] = {
        { "plain", "1.5" },
        { "markup", "a < b && c > \"d\" 'e'" },
        { "xml", "<GEOMETRY x=\"1\" y=\"2\"><INNER/></GEOMETRY>" },
        { "unicode", "\xc3\xa9t\xc3\xa9 \xe2\x82\xac" },
        { "empty", "" },
    };

    const auto jucesFile = settingsFile().getSiblingFile ("written by JUCE");
    {
        juce::PropertiesFile juces (jucesFile, SettingsManager::makeOptions());
        for (const auto& [key, value] : values)
            juces.setValue (key, juce::String::fromUTF8 (value));
        ASSERT_TRUE (juces.save());
    }

    ASSERT_TRUE (jucesFile.copyFileTo (settingsFile()));
    SettingsManager settings;
    for (const auto& [key, value] : values)
        EXPECT_EQ (settings.getValue (key), juce::PropertiesFile (jucesFile, SettingsManager::makeOptions()).getValue (key)) << key;

    const auto bytesOf = [] (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        EXPECT_TRUE (file.loadFileAsData (bytes)) << file.getFullPathName();
        return bytes;
    };

    // Saved again with every value as it was read.
    settings.setValue ({}, {});
    EXPECT_TRUE (bytesOf (settingsFile()) == bytesOf (jucesFile))
        << settingsFile().loadFileAsString() << "\n--- JUCE:\n" << jucesFile.loadFileAsString();

    // And from nothing, in the order set.
    ASSERT_TRUE (settingsFile().deleteFile());
    for (const auto& [key, value] : values)
        settings.setValue (key, juce::String::fromUTF8 (value));
    EXPECT_TRUE (bytesOf (settingsFile()) == bytesOf (jucesFile)) << settingsFile().loadFileAsString();

    jucesFile.deleteFile();
}

// A temporary file of a settings save cut short by a crash goes with the
// next save once it is a minute old; nothing else beside it is touched.
TEST_F (SettingsFileTest, ASaveRemovesOldLeftoversOfCutSavesOnly)
{
    const auto folder = settingsFile().getParentDirectory();
    const auto name = settingsFile().getFileName();

    struct Case { juce::String name; int ageSeconds; bool removed; };
    const Case cases[] = {
        { "." + name + ".0a1b2c3d.tmp",     120, true },
        { "." + name + ".4e5f6a7b.tmp",     5,   false },
        { ".other.settings.0a1b2c3d.tmp",   120, false },
        { "other.settings",                 120, false },
    };

    ASSERT_TRUE (folder.createDirectory().wasOk());
    for (const auto& c : cases)
    {
        const auto file = folder.getChildFile (c.name);
        ASSERT_TRUE (file.replaceWithText ("x"));
        ASSERT_TRUE (file.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::seconds (c.ageSeconds)));
    }

    SettingsManager().setValue ("editorScale", "1.5");

    // Beside the file, only what was there and is not an old leftover: the
    // save itself leaves no temporary file, of ours or of JUCE's naming.
    juce::StringArray expected { name };
    for (const auto& c : cases)
        if (! c.removed)
            expected.add (c.name);
    juce::StringArray found;
    for (const auto& file : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        found.add (file.getFileName());
    expected.sort (false);
    found.sort (false);
    EXPECT_EQ (found.joinIntoString ("|"), expected.joinIntoString ("|"));

    for (const auto& c : cases)
        folder.getChildFile (c.name).deleteFile();
    EXPECT_EQ (SettingsManager().getValue ("editorScale"), juce::String ("1.5"));
}

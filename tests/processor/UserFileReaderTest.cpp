/*
 * Checks UserFileReader and the three places that read user files through it: preset loading, the
 * factory preset install and the settings file. The first tests call the reader directly on a file
 * of exactly maxBytes, an empty file, a missing path, a folder, a named pipe and a device. They
 * use inotify to show that the pipe and the device are never opened. The OddUserFiles tests put
 * each file from forEachOddUserFile where a preset or the settings file belongs and run the code
 * that reads it. They then check that no state changed and that describe still reports the file as
 * it was.
 */
#include <gtest/gtest.h>

#include "processor/FactoryPresets.h"
#include "processor/HiddenText.h"
#include "processor/PluginProcessor.h"
#include "processor/PresetLibrary.h"
#include "processor/SettingsManager.h"
#include "processor/UndoableStateCommand.h"
#include "processor/UserFileReader.h"
#include "support/OddUserFiles.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

// Presets and the settings file are read through UserFileReader: whatever
// else sits where such a file is expected is refused at once, as a file that
// cannot be parsed would be, and left as it is.
namespace
{
    using TestSupport::describe;
    using TestSupport::endsInTime;
    using TestSupport::forEachOddUserFile;
    using TestSupport::removeOddUserFile;

    // The version text that a freshly written factory preset must carry.
    const juce::String versionText { KH_HIDDEN_VERSION_TEXT };

    // A preset that would change the curve, the fade-out and the name.
    const juce::String goodPreset {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<PLUGINSTATE version=\"1\"><ParameterState version=\"1\"/><InternalState version=\"1\">"
        "<CurveTree version=\"1\" startPointX=\"0\" startPointY=\"0\" control1X=\"10\" control1Y=\"20\" "
        "control2X=\"30\" control2Y=\"40\" endPointX=\"50\" endPointY=\"70\"/>"
        "<FadeoutTree version=\"1\" shouldFadeOut=\"1\"/>"
        "<PresetTree version=\"1\" isPresetDirty=\"0\" presetName=\"Odd\"/></InternalState></PLUGINSTATE>\n"
    };

    // A settings file giving both keys values, so an empty read shows the file was refused.
    juce::String goodSettings()
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>"
               "<VALUE name=\"" + HiddenTexts::settingsKeyScale() + "\" val=\"1.5\"/>"
               "<VALUE name=\"" + HiddenTexts::settingsKeyClient() + "\" val=\"abc\"/></PROPERTIES>\n";
    }

    // The path where SettingsManager reads and writes its settings by default.
    juce::File settingsFile()
    {
        return SettingsManager::makeOptions().getDefaultFile();
    }
}

TEST (UserFileReader, ReadsAFileOfExactlyTheLimitWholeAndTellsAMissingFileFromARefusedOne)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("reader");
    ASSERT_TRUE (folder.createDirectory());

    const auto atLimit = folder.getChildFile ("at-limit");
    // Exactly maxBytes bytes, so the limit is inclusive: a file of that size is read whole and
    // compared byte for byte.
    const auto content = juce::String::repeatedString ("x", UserFileReader::maxBytes);
    ASSERT_TRUE (atLimit.replaceWithText (content, false, false, "\n"));
    const auto read = UserFileReader::read (atLimit);
    EXPECT_EQ (read.outcome, UserFileReader::Outcome::read);
    EXPECT_TRUE (read.content == juce::MemoryBlock (content.toRawUTF8(), content.getNumBytesAsUTF8()));

    // An empty regular file is read, with no content, rather than being refused or reported
    // missing.
    const auto empty = folder.getChildFile ("empty");
    ASSERT_TRUE (empty.create());
    EXPECT_EQ (UserFileReader::read (empty).outcome, UserFileReader::Outcome::read);
    EXPECT_EQ (UserFileReader::read (empty).content.getSize(), 0u);

    // A path with nothing there is missing, while a folder at the path is refused.
    EXPECT_EQ (UserFileReader::read (folder.getChildFile ("missing")).outcome, UserFileReader::Outcome::missing);
    EXPECT_EQ (UserFileReader::read (folder).outcome, UserFileReader::Outcome::refused);

    folder.deleteRecursively();
}

// Opening a named pipe wakes a writer waiting on it and opening a device can
// set it going, so neither is opened at all: the kernel reports every open of
// a watched file at once, and none may come.
TEST (UserFileReader, RefusesAPipeOrADeviceWithoutOpeningIt)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("reader-unopened");
    ASSERT_TRUE (folder.createDirectory());

    const auto pipe = folder.getChildFile ("pipe");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    const auto regular = folder.getChildFile ("regular");
    ASSERT_TRUE (regular.replaceWithText ("x"));

    struct Case { const char* what; juce::File file; UserFileReader::Outcome outcome; bool opened; };
    const Case cases[] {
        { "a named pipe", pipe, UserFileReader::Outcome::refused, false },
        { "a device", juce::File ("/dev/null"), UserFileReader::Outcome::refused, false },
        { "a regular file (the watch itself works)", regular, UserFileReader::Outcome::read, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A fresh non-blocking watch per case makes the read below return at once, with no event,
        // when the file was not opened.
        const int watcher = ::inotify_init1 (IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE (watcher, 0);
        // IN_OPEN reports any open of the watched path, including one that the reader closes
        // straight away.
        ASSERT_GE (::inotify_add_watch (watcher, c.file.getFullPathName().toRawUTF8(), IN_OPEN), 0);

        EXPECT_EQ (UserFileReader::read (c.file).outcome, c.outcome);

        // One read drains whatever events are queued; a positive count means at least one open
        // happened.
        alignas (inotify_event) char events[4096];
        const auto got = ::read (watcher, events, sizeof (events));
        EXPECT_EQ (got > 0, c.opened) << "the file was " << (got > 0 ? "" : "not ") << "opened";
        ::close (watcher);
    }

    folder.deleteRecursively();
}

TEST (OddUserFiles, LoadedAsAPresetTheyChangeNothingAndStayAsTheyAre)
{
    const PresetLibrary library;
    PluginProcessor processor;
    juce::UndoManager undoManager;

    // This step turns the fade-out off and gives the undo manager one step. A load that went
    // through would then show in the flag, in the curve's end point (70 in goodPreset), in the
    // name, in the counter or in a cleared undo history.
    Model::Fadeout off;
    off.shouldFadeOut = false;
    undoManager.perform (UndoableStateCommand::makeFadeoutAction (processor, off).release());
    const auto curveBefore = processor.curve.endPointY;
    const auto nameBefore = processor.preset.presetName;
    const auto counterBefore = processor.stateChangeCounter.load();

    forEachOddUserFile ([&] (const TestSupport::OddUserFile& row)
    {
        // Each odd file is tried in both preset folders in turn, under the same preset name.
        for (const auto folder : { PresetLibrary::user, PresetLibrary::defaults })
        {
            SCOPED_TRACE (std::string (row.what) + (folder == PresetLibrary::user ? " in User Presets" : " in Default Presets"));
            const auto file = library.getPresetFile ("Odd", folder);
            ASSERT_TRUE (row.make (file, goodPreset));
            const auto before = describe (file);

            bool loaded = true;
            endsInTime (std::string ("loading ") + row.what + " as a preset",
                        [&] { loaded = library.loadPreset ("Odd", processor, undoManager); });

            EXPECT_FALSE (loaded);
            EXPECT_FALSE (processor.fadeout.shouldFadeOut.load());
            EXPECT_EQ (processor.curve.endPointY, curveBefore);
            EXPECT_EQ (processor.preset.presetName, nameBefore);
            EXPECT_EQ (processor.stateChangeCounter.load(), counterBefore);
            EXPECT_TRUE (undoManager.canUndo());
            // describe must match its earlier result, so the refused load left the file exactly as
            // it was.
            EXPECT_EQ (describe (file), before);

            removeOddUserFile (file);
        }
    });
}

TEST (OddUserFiles, TheFactoryInstallSkipsThemAndStillWritesTheFactoryPresets)
{
    const PresetLibrary library;
    const auto folder = library.getFolder (PresetLibrary::defaults);

    forEachOddUserFile ([&] (const TestSupport::OddUserFile& row)
    {
        SCOPED_TRACE (row.what);
        // The defaults folder is emptied and recreated for each odd file, so rows never see each
        // other's leftovers.
        ASSERT_TRUE (folder.deleteRecursively() && folder.createDirectory());

        // One under a name of its own, one where a factory preset belongs.
        const auto own = library.getPresetFile ("Odd", PresetLibrary::defaults);
        // The second odd file takes a factory preset's name, so it sits where the install writes.
        const auto factory = library.getPresetFile ("Rio Sunset", PresetLibrary::defaults);
        ASSERT_TRUE (row.make (own, goodPreset));
        ASSERT_TRUE (row.make (factory, goodPreset));
        const auto ownBefore = describe (own);
        const auto factoryBefore = describe (factory);

        endsInTime (std::string ("the factory install beside ") + row.what, [&] { FactoryPresets::install (library); });

        EXPECT_EQ (describe (own), ownBefore) << "not a factory file: left alone";

        // Each factory preset file must now carry this build's version text, the odd file at its
        // name having been replaced.
        for (const auto& preset : FactoryPresets::getAll())
        {
            SCOPED_TRACE (preset.name);
            const auto file = library.getPresetFile (preset.name, PresetLibrary::defaults);

            // A file cannot be renamed over a folder, so the folder stays.
            if (file == factory && file.isDirectory())
                EXPECT_EQ (describe (file), factoryBefore);
            else
                EXPECT_EQ (PresetLibrary::getPresetPluginVersion (file), versionText);
        }

        removeOddUserFile (own);
        removeOddUserFile (factory);
    });

    folder.deleteRecursively();
}

TEST (OddUserFiles, AsTheSettingsFileTheyReadAsEmptyAndAreNeitherReplacedNorWrittenOver)
{
    ASSERT_TRUE (settingsFile().getFullPathName().contains ("kh-test-home")) << "tests must not touch the real home";
    ASSERT_TRUE (settingsFile().getParentDirectory().createDirectory());

    forEachOddUserFile ([&] (const TestSupport::OddUserFile& row)
    {
        SCOPED_TRACE (row.what);
        // Whatever the previous row left is removed first, so each odd file starts alone at the
        // settings path.
        removeOddUserFile (settingsFile());
        ASSERT_TRUE (row.make (settingsFile(), goodSettings()));
        const auto before = describe (settingsFile());

        juce::String scale, client;
        bool opened = true;
        // A new SettingsManager reads both keys, asks for the properties file and writes one
        // value, so every path that could open or replace the file is exercised.
        endsInTime (std::string ("reading and writing the settings as ") + row.what, [&]
        {
            SettingsManager settings;
            scale = settings.getValue (HiddenTexts::settingsKeyScale());
            client = settings.getValue (HiddenTexts::settingsKeyClient());
            opened = settings.openPropertiesFile() != nullptr;
            settings.setValue (HiddenTexts::settingsKeyScale(), "1");
        });

        // Both keys read as empty although goodSettings holds values, and no properties file is
        // handed out.
        EXPECT_EQ (scale, juce::String());
        EXPECT_EQ (client, juce::String());
        EXPECT_FALSE (opened);
        // The write of scale 1 did not reach the disk: the file is as it was.
        EXPECT_EQ (describe (settingsFile()), before);
    });

    removeOddUserFile (settingsFile());
}

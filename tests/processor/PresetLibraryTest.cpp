/*
 * Tests PresetLibrary's file layer: where the preset root and its user and factory folders lie,
 * how a name becomes a file name, and which names are refused. It checks saving as indented XML
 * with reported errors, listing and sorting, unique names within a byte limit, cleanup of leftover
 * temporary files, and reading a preset's plugin version. A PresetLoading fixture then loads files
 * into a PluginProcessor through an UndoManager. Loading should prefer the user folder, keep the
 * host parameters, clear undo history and bump the state counter, or change nothing when the file
 * is missing, broken or unsafe.
 */
#include <gtest/gtest.h>

#include "processor/HiddenText.h"
#include "processor/PluginProcessor.h"
#include "processor/PresetLibrary.h"
#include "processor/UndoableStateCommand.h"

namespace
{
    // The user's home as JUCE reports it. Tests compare snapshots under it to prove that nothing
    // was written.
    juce::File home()
    {
        return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    }

    // The file name of a preset is its name followed by the library's extension.
    juce::String presetFileName (const juce::String& name)
    {
        return name + juce::String (KH_HIDDEN_PRESET_EXTENSION);
    }

    // The smallest tree a preset save needs: PLUGINSTATE holding InternalState holding a
    // PresetTree that carries the name.
    juce::ValueTree makeState (const juce::String& presetName)
    {
        juce::ValueTree preset ("PresetTree");
        preset.setProperty ("version", 1, nullptr);
        preset.setProperty ("isPresetDirty", false, nullptr);
        preset.setProperty ("presetName", presetName, nullptr);

        juce::ValueTree internal ("InternalState");
        internal.setProperty ("version", 1, nullptr);
        internal.appendChild (preset, nullptr);

        juce::ValueTree root ("PLUGINSTATE");
        root.setProperty ("version", 1, nullptr);
        root.appendChild (internal, nullptr);
        return root;
    }

    // Creates the parent folder first, since replaceWithText does not. Writing fails the test
    // through the assertion.
    void writeFile (const juce::File& file, const juce::String& text)
    {
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (file.replaceWithText (text));
    }

    // Joining with "|" turns an order check into one string comparison.
    juce::String joined (const juce::StringArray& names)
    {
        return names.joinIntoString ("|");
    }

    // A recursive listing of files and folders. Two calls compared show that nothing was created
    // or removed in between.
    juce::Array<juce::File> everyFileUnder (const juce::File& folder)
    {
        return folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*");
    }
}

// Merely constructing a library is expected to create the root and both of its preset folders.
TEST (PresetLibrary, RootIsInTheUsersDocumentsFolderAndIsCreatedWithBothFolders)
{
    const PresetLibrary library;
    const auto root = home().getChildFile ("Documents")
                          .getChildFile (KH_HIDDEN_PRESET_ROOT_OUTER)
                          .getChildFile (KH_HIDDEN_PRESET_ROOT_INNER);

    EXPECT_EQ (getPresetRootFolder(), root);
    EXPECT_TRUE (root.getChildFile ("User Presets").isDirectory());
    EXPECT_TRUE (root.getChildFile ("Default Presets").isDirectory());
    EXPECT_EQ (library.getExtension(), juce::String (KH_HIDDEN_PRESET_EXTENSION));
}

TEST (PresetLibrary, PresetFileNamesAreTrimmedAndCleaned)
{
    const PresetLibrary library;
    const auto userFolder = getPresetRootFolder().getChildFile ("User Presets");
    const auto defaultsFolder = getPresetRootFolder().getChildFile ("Default Presets");

    // Outer blanks are trimmed and characters such as ':' and '?' removed: "  My:Preset?  "
    // becomes "MyPreset".
    EXPECT_EQ (library.getPresetFile ("  My:Preset?  ", PresetLibrary::user),
               userFolder.getChildFile (presetFileName ("MyPreset")));
    EXPECT_EQ (library.getPresetFile ("a<b>c:d\"e/f\\g|h?i*j", PresetLibrary::defaults),
               defaultsFolder.getChildFile (presetFileName ("abcdefghij")));
    // Any folder value other than "defaults" means the user folder.
    EXPECT_EQ (library.getPresetFile ("x", static_cast<PresetLibrary::Folder> (7)),
               userFolder.getChildFile (presetFileName ("x")));
}

// Names typed by the user or read from files must never reach outside their folder.
TEST (PresetLibrary, UnsafeNamesGiveNoFileAndSaveNothing)
{
    // Each name below is blank after cleaning, dot-only, dot-led or tilde-led. Each must map to an
    // empty File, and each save must return an error.
    const PresetLibrary library;
    const auto before = everyFileUnder (home());

    const char* unsafeNames[] = { "   ", "<>", ".", "..", " .. ", "../escape", "..\\..\\escape", ".hidden",
                                  "~", "~root", "~/escape", "/", " ./x" };

    for (auto* name : unsafeNames)
    {
        SCOPED_TRACE (name);
        EXPECT_EQ (library.getPresetFile (name, PresetLibrary::user), juce::File());
        EXPECT_EQ (library.getPresetFile (name, PresetLibrary::defaults), juce::File());
        EXPECT_TRUE (library.savePreset (name, makeState (name), PresetLibrary::user).isNotEmpty());
        EXPECT_TRUE (library.savePreset (name, makeState (name), PresetLibrary::defaults).isNotEmpty());
    }

    // Nothing under home may differ after all these saves.
    EXPECT_EQ (everyFileUnder (home()), before);
    // Checks the one place a "../escape" save could have reached: the folder above home.
    EXPECT_FALSE (home().getParentDirectory().getChildFile (presetFileName ("escape")).exists());
}

// Separators are removed before the checks, so "a/../../b" and "/etc/passwd" are saved as plain
// names inside the user folder. Dots inside or at the end of a name and a tilde after the first
// character are allowed.
TEST (PresetLibrary, NamesThatOnlyLookLikePathsStayInTheFolder)
{
    const PresetLibrary library;
    const auto userFolder = library.getFolder (PresetLibrary::user);

    // Separators are removed, so these become plain names inside the folder.
    for (auto* name : { "a/../../b", "/etc/passwd", "x..", "Tape~Stop", "a.b" })
    {
        SCOPED_TRACE (name);
        const auto file = library.getPresetFile (name, PresetLibrary::user);
        EXPECT_EQ (file.getParentDirectory(), userFolder);
        EXPECT_TRUE (library.savePreset (name, makeState (name), PresetLibrary::user).isEmpty());
        EXPECT_TRUE (file.existsAsFile());
    }
}

// The second save replaces the first file rather than adding one, and the text is JUCE's XML form
// with CRLF line ends and two-space indent.
TEST (PresetLibrary, SaveWritesTheTreeAsIndentedXmlAndReplacesAnOlderFile)
{
    const PresetLibrary library;
    const auto file = library.getPresetFile ("Mine", PresetLibrary::user);

    ASSERT_TRUE (library.savePreset ("Mine", makeState ("Old"), PresetLibrary::user).isEmpty());
    ASSERT_TRUE (library.savePreset ("Mine", makeState ("New"), PresetLibrary::user).isEmpty());

    const juce::String expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "\r\n"
        "<PLUGINSTATE version=\"1\">\r\n"
        "  <InternalState version=\"1\">\r\n"
        "    <PresetTree version=\"1\" isPresetDirty=\"0\" presetName=\"New\"/>\r\n"
        "  </InternalState>\r\n"
        "</PLUGINSTATE>\r\n";

    EXPECT_EQ (file.loadFileAsString(), expected);
    // A single listed name shows that no second file appeared beside the first.
    EXPECT_EQ (joined (library.getPresetNames (PresetLibrary::user)), "Mine");
}

// Each failure returns its own message. The empty-name and bad-tree checks come before any file is
// touched.
TEST (PresetLibrary, SaveReportsEachFailureAndWritesNothing)
{
    const PresetLibrary library;
    const auto userFolder = library.getFolder (PresetLibrary::user);

    EXPECT_EQ (library.savePreset ({}, makeState ("x"), PresetLibrary::user), "Preset name is empty");
    EXPECT_EQ (library.savePreset ("x", juce::ValueTree(), PresetLibrary::user), "Could not convert ValueTree to XML");

    // A folder with content where the file should go: the write fails.
    const auto blocked = library.getPresetFile ("Blocked", PresetLibrary::user);
    // A non-empty directory at the preset's path makes the write fail.
    writeFile (blocked.getChildFile ("keep.txt"), "content");
    EXPECT_EQ (library.savePreset ("Blocked", makeState ("x"), PresetLibrary::user),
               "Failed to write preset file: " + blocked.getFullPathName());
    // A failed write must leave no temporary file behind in the user folder.
    EXPECT_TRUE (userFolder.findChildFiles (juce::File::findFiles, false, "*").isEmpty()) << "no temporary file is left";

    // A plain file where the preset root should be: the folder cannot be made.
    const auto root = library.getRootFolder();
    // Removing the root and putting a plain file in its place means the user folder cannot be
    // created, and the error names that folder.
    ASSERT_TRUE (root.deleteRecursively());
    writeFile (root, "not a folder");
    EXPECT_EQ (library.savePreset ("x", makeState ("x"), PresetLibrary::user),
               "Cannot create preset folder: " + userFolder.getFullPathName());

    // A removed folder is made again by the next save.
    ASSERT_TRUE (root.deleteFile());
    EXPECT_TRUE (library.savePreset ("x", makeState ("x"), PresetLibrary::user).isEmpty());
    EXPECT_TRUE (library.getPresetFile ("x", PresetLibrary::user).existsAsFile());
}

// Only files with the preset extension directly in a folder are listed, sorted without regard to
// letter case. The text file and the one in "Sub" are left out.
TEST (PresetLibrary, ListsSortIgnoringCaseWithDefaultPresetFirst)
{
    const PresetLibrary library;
    const auto defaults = library.getFolder (PresetLibrary::defaults);
    const auto user = library.getFolder (PresetLibrary::user);

    for (auto* name : { "beta", "Default Preset", "Alpha", "default preset 2" })
        writeFile (defaults.getChildFile (presetFileName (name)), "<x/>");
    writeFile (defaults.getChildFile ("notes.txt"), "not a preset");
    writeFile (defaults.getChildFile ("Sub").getChildFile (presetFileName ("Nested")), "<x/>");

    for (auto* name : { "zed", "Alpha", "Middle" })
        writeFile (user.getChildFile (presetFileName (name)), "<x/>");

    EXPECT_EQ (joined (library.getPresetNames (PresetLibrary::defaults)), "Alpha|beta|Default Preset|default preset 2");
    // getDefaultPresetNames moves "Default Preset" to the front; "default preset 2" keeps its
    // sorted place.
    EXPECT_EQ (joined (library.getDefaultPresetNames()), "Default Preset|Alpha|beta|default preset 2");
    // Factory names come first, then user names, and a name present in both folders appears twice.
    EXPECT_EQ (joined (library.getAllPresetNames()), "Default Preset|Alpha|beta|default preset 2|Alpha|Middle|zed");
}

TEST (PresetLibrary, DefaultPresetIsMovedOnlyWhenTheNameMatchesExactly)
{
    const PresetLibrary library;
    const auto defaults = library.getFolder (PresetLibrary::defaults);

    for (auto* name : { "beta", "Alpha", "default preset" })
        writeFile (defaults.getChildFile (presetFileName (name)), "<x/>");

    // Only an exact "Default Preset" is moved, so the lowercase one stays in sorted order.
    EXPECT_EQ (joined (library.getDefaultPresetNames()), "Alpha|beta|default preset");
}

// A missing folder gives an empty list, not an error.
TEST (PresetLibrary, MissingFolderListsNothing)
{
    const PresetLibrary library;
    ASSERT_TRUE (library.getFolder (PresetLibrary::user).deleteRecursively());

    EXPECT_TRUE (library.getPresetNames (PresetLibrary::user).isEmpty());
}

// Only the user folder is checked for clashes. A free name comes back unchanged, and a taken one
// gets " 2", " 3" and so on up to the first free number.
TEST (PresetLibrary, UniqueUserNamesCountUpFromTwo)
{
    const PresetLibrary library;
    const auto user = library.getFolder (PresetLibrary::user);
    writeFile (library.getFolder (PresetLibrary::defaults).getChildFile (presetFileName ("Taken")), "<x/>");

    EXPECT_EQ (library.makeUniqueUserPresetName ("Foo"), "Foo");

    for (auto* name : { "Foo", "Foo 2", "bar" })
        writeFile (user.getChildFile (presetFileName (name)), "<x/>");

    EXPECT_EQ (library.makeUniqueUserPresetName ("Foo"), "Foo 3");
    // The number is added to the whole name, not counted up from one it already has: "Foo 2" taken
    // gives "Foo 2 2".
    EXPECT_EQ (library.makeUniqueUserPresetName ("Foo 2"), "Foo 2 2");
    EXPECT_EQ (library.makeUniqueUserPresetName ("Taken"), "Taken");  // factory names do not count

    // Letter case is ignored, as a case-insensitive file system would.
    EXPECT_EQ (library.makeUniqueUserPresetName ("Bar"), "Bar 2");
    EXPECT_EQ (library.makeUniqueUserPresetName ("foo"), "foo 3");
    EXPECT_EQ (library.makeUniqueUserPresetName ("FOO 2"), "FOO 2 2");
    EXPECT_EQ (library.makeUniqueUserPresetName ("Baz"), "Baz");
}

// The number that makes a name unique must not push a name the user could
// save past the limit: the base gives way, by whole characters.
TEST (PresetLibrary, TheLongestNamesSavedAgainAndAgainGetUniqueNamesWithinTheLimit)
{
    const PresetLibrary library;
    // The limit is in UTF-8 bytes, not characters.
    const int maxBytes = library.getMaxNameBytes();
    const auto repeated = [] (const char* utf8, int times)
    {
        return juce::String::repeatedString (juce::CharPointer_UTF8 (utf8), times);
    };
    const auto e = "\xc3\xa9";  // two bytes

    struct Case { const char* what; juce::String name; juce::String secondName; };
    // The second-name column shows how the base is cut so that " 2" fits. With 200 bytes allowed,
    // 100 two-byte letters become 99 plus " 2", because half a letter cannot be cut. In the third
    // case the cut leaves a trailing blank, which is dropped so that no double blank comes before
    // the number.
    const Case cases[] = {
        { "the longest name",                         repeated ("n", maxBytes),
                                                      repeated ("n", maxBytes - 2) + " 2" },
        { "two-byte letters that the number would cut", repeated (e, maxBytes / 2),
                                                      repeated (e, (maxBytes - 2) / 2) + " 2" },
        { "a blank where the base is cut",            repeated ("n", maxBytes - 3) + " " + "nn",
                                                      repeated ("n", maxBytes - 3) + " 2" },
        { "a name that leaves room for the number",   repeated ("n", maxBytes - 2),
                                                      repeated ("n", maxBytes - 2) + " 2" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (library.getFolder (PresetLibrary::user).deleteRecursively());
        ASSERT_LE ((int) c.name.getNumBytesAsUTF8(), maxBytes) << "a name the user could save";

        // Twelve saves of the one name, as the save dialog makes them: the
        // tenth and later need a number of two digits.
        juce::StringArray saved;

        // Each unique name is saved before the next is asked for, so every save sees the files
        // made before it.
        for (int i = 0; i < 12; ++i)
        {
            const auto unique = library.makeUniqueUserPresetName (c.name);
            ASSERT_EQ (library.savePreset (unique, makeState (unique), PresetLibrary::user), juce::String()) << unique;
            EXPECT_LE ((int) unique.getNumBytesAsUTF8(), maxBytes);
            // The cut must never split a multibyte letter, or the name would not be valid UTF-8.
            EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (unique.toRawUTF8(), (int) unique.getNumBytesAsUTF8()));
            saved.add (unique);
        }

        EXPECT_EQ (saved[0], c.name);
        EXPECT_EQ (saved[1], c.secondName);
        // The two-digit number needs three bytes, so by the twelfth save the base has been cut by
        // one more byte.
        EXPECT_TRUE (saved[11].endsWith (" 12")) << saved[11];
        EXPECT_EQ (library.getPresetNames (PresetLibrary::user).size(), 12) << "each save a file of its own";
    }

    // Removes this test's twelve files per case so later tests start from an empty user folder.
    library.getFolder (PresetLibrary::user).deleteRecursively();
}

TEST (PresetLibrary, NamesTooLongForAFileAreRefusedBeforeAnythingIsWritten)
{
    const PresetLibrary library;
    const int maxBytes = library.getMaxNameBytes();
    const auto extensionBytes = (int) library.getExtension().getNumBytesAsUTF8();

    // The preset file and the temporary one beside it (".<file name>.<eight
    // hex digits>.tmp") stay within the 255 bytes of a file name.
    EXPECT_LE (1 + maxBytes + extensionBytes + 1 + 8 + 4, 255);
    EXPECT_GE (maxBytes, 200);

    const auto repeated = [] (const char* utf8, int times)
    {
        return juce::String::repeatedString (juce::CharPointer_UTF8 (utf8), times);
    };
    const auto e = "\xc3\xa9";        // two bytes
    const auto euro = "\xe2\x82\xac";  // three bytes

    struct Case { const char* what; juce::String name; bool saves; };
    // With a 200-byte limit, 67 three-byte letters come to 201 bytes and are refused, though there
    // are far fewer letters than bytes. A leading "n" when the limit is odd makes the two-byte
    // case exactly fill it.
    const Case cases[] = {
        { "the longest name",                    repeated ("n", maxBytes),                             true },
        { "one byte more",                       repeated ("n", maxBytes + 1),                         false },
        { "the longest name in two-byte letters", repeated ("n", maxBytes % 2) + repeated (e, maxBytes / 2), true },
        { "a two-byte letter past the end",      repeated ("n", maxBytes - 1) + repeated (e, 1),         false },
        { "fewer letters than bytes allowed",    repeated (euro, maxBytes / 3 + 1),                    false },
        { "blanks and removed characters around", "  " + repeated ("?", 300) + repeated ("n", maxBytes) + "  ", true },
        { "a thousand characters",               repeated ("n", 1000),                                 false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto root = library.getRootFolder();
        ASSERT_TRUE (library.getFolder (PresetLibrary::user).deleteRecursively());
        // Taken after the user folder is deleted, so a refused save that made that folder would
        // show up as a change.
        const auto before = everyFileUnder (root);

        const auto error = library.savePreset (c.name, makeState ("x"), PresetLibrary::user);

        if (c.saves)
        {
            EXPECT_EQ (error, juce::String());
            EXPECT_TRUE (library.getPresetFile (c.name, PresetLibrary::user).existsAsFile());
            EXPECT_EQ (library.getPresetNames (PresetLibrary::user).size(), 1);
            continue;
        }

        EXPECT_EQ (error, "Preset name is too long.");
        // A name that is too long is refused before the user folder is even created.
        EXPECT_EQ (everyFileUnder (root), before) << "not even the user folder is made";
    }
}

// What a save killed midway leaves: its temporary file. It is never listed;
// the next listing or save of that folder removes it once it is a minute old.
TEST (PresetLibrary, LeftoversOfCutSavesAreNotListedAndOldOnesGoWithTheNextListingOrSave)
{
    const PresetLibrary library;
    const auto extension = library.getExtension();

    struct Case { juce::String name; int ageSeconds; bool removed; };
    // Only a file named like the writer's temporary file for this extension, older than a minute,
    // is removed; ten seconds is too young. The same pattern under another extension, a plain dot
    // file and real presets all stay.
    const Case cases[] = {
        { ".Victim" + extension + ".0f1e2d3c.tmp", 120, true },
        { ".Fresh" + extension + ".89abcdef.tmp",  10,  false },  // a save may still be writing it
        { "Real" + extension,                      120, false },
        { "notes.txt",                             120, false },
        { ".notes.txt.0f1e2d3c.tmp",               120, false },
        { ".cache",                                120, false },
        // Earlier versions' leftovers cannot be told from a preset a user
        // named so: they stay.
        { "Victim_temp1a2b3c4d" + extension,       120, false },
    };

    const auto makeFiles = [&] (const juce::File& folder)
    {
        for (const auto& c : cases)
        {
            const auto file = folder.getChildFile (c.name);
            writeFile (file, "<PLUGINSTATE version=\"1\"/>");
            ASSERT_TRUE (file.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::seconds (c.ageSeconds)));
        }
    };
    const auto expectCleaned = [&] (const juce::File& folder, bool cleaned)
    {
        for (const auto& c : cases)
            EXPECT_EQ (folder.getChildFile (c.name).existsAsFile(), ! (cleaned && c.removed)) << c.name;
    };

    const auto user = library.getFolder (PresetLibrary::user);
    const auto defaults = library.getFolder (PresetLibrary::defaults);
    makeFiles (user);
    makeFiles (defaults);

    // Listing the user folder cleans only that folder. The new-style temporary files are never
    // listed, while the old-style name counts as a preset.
    EXPECT_EQ (joined (library.getPresetNames (PresetLibrary::user)), "Real|Victim_temp1a2b3c4d");
    expectCleaned (user, true);
    expectCleaned (defaults, false);

    // A save into the factory folder cleans it the same way.
    EXPECT_TRUE (library.savePreset ("New", makeState ("New"), PresetLibrary::defaults).isEmpty());
    expectCleaned (defaults, true);
    // Factory names come before user names, which is why "Real" and the old-style name appear
    // twice.
    EXPECT_EQ (joined (library.getAllPresetNames()), "New|Real|Victim_temp1a2b3c4d|Real|Victim_temp1a2b3c4d");
}

// Only a pluginVersion attribute on the root element counts. An unreadable, missing or non-file
// path gives an empty string rather than an error.
TEST (PresetLibrary, PluginVersionIsReadFromTheRootElementOnly)
{
    const PresetLibrary library;
    const auto folder = library.getFolder (PresetLibrary::defaults);

    const auto factory = folder.getChildFile ("factory.xml");
    writeFile (factory, "<?xml version=\"1.0\"?>\n<PLUGINSTATE version=\"1\" pluginVersion=\"2.9\"/>");
    EXPECT_EQ (PresetLibrary::getPresetPluginVersion (factory), "2.9");

    const auto userFile = folder.getChildFile ("user.xml");
    writeFile (userFile, "<PLUGINSTATE version=\"1\"><InternalState pluginVersion=\"1\"/></PLUGINSTATE>");
    EXPECT_EQ (PresetLibrary::getPresetPluginVersion (userFile), juce::String());

    const auto notXml = folder.getChildFile ("broken.xml");
    writeFile (notXml, "pluginVersion=\"1\" is not XML");
    EXPECT_EQ (PresetLibrary::getPresetPluginVersion (notXml), juce::String());

    EXPECT_EQ (PresetLibrary::getPresetPluginVersion (folder.getChildFile ("missing.xml")), juce::String());
    EXPECT_EQ (PresetLibrary::getPresetPluginVersion (folder), juce::String());
    EXPECT_EQ (PresetLibrary::getPresetPluginVersion (juce::File()), juce::String());
}

namespace
{
    // SetUp performs one undoable fadeout change and sets the mode parameter to 2, so a load can
    // be seen to clear undo history, keep the host parameters and bump the counter.
    struct PresetLoading : ::testing::Test
    {
        void SetUp() override
        {
            Model::Fadeout off;
            off.shouldFadeOut = false;
            undoManager.perform (UndoableStateCommand::makeFadeoutAction (processor, off).release());
            processor.spinModeParameter->setValueNotifyingHost (1.0f);
            counterBefore = processor.stateChangeCounter.load();
        }

        void writePreset (PresetLibrary::Folder folder, const juce::String& name, const juce::String& xml)
        {
            writeFile (library.getFolder (folder).getChildFile (presetFileName (name)), xml);
        }

        // The ParameterState sets mode 1 and the trigger on, so a load that took host parameters
        // from the file would show here.
        static juce::String presetXml (const juce::String& name, float endPointY)
        {
            return "<PLUGINSTATE version=\"1\"><ParameterState version=\"1\">"
                   "<HaltdriftModeTree version=\"1\" haltdriftMode=\"1\"/><HaltdriftTree version=\"1\" isSpinningDown=\"1\"/>"
                   "</ParameterState><InternalState version=\"1\">"
                   "<CurveTree version=\"1\" startPointX=\"0\" startPointY=\"0\" control1X=\"10\" control1Y=\"20\" "
                   "control2X=\"30\" control2Y=\"40\" endPointX=\"50\" endPointY=\"" + juce::String (endPointY) + "\"/>"
                   "<FadeoutTree version=\"1\" shouldFadeOut=\"1\"/>"
                   "<PresetTree version=\"1\" isPresetDirty=\"0\" presetName=\"" + name + "\"/></InternalState></PLUGINSTATE>";
        }

        // How far stateChangeCounter has moved since SetUp.
        int counterChange() const { return processor.stateChangeCounter.load() - counterBefore; }

        PresetLibrary library;
        PluginProcessor processor;
        juce::UndoManager undoManager;
        int counterBefore = 0;
    };
}

TEST_F (PresetLoading, UserFileWinsAndTheHostParametersStay)
{
    writePreset (PresetLibrary::defaults, "Shared", presetXml ("From defaults", 60));
    writePreset (PresetLibrary::user, "Shared", presetXml ("From user", 70));

    // The blanks around the name are trimmed, and the user file is used though a factory file of
    // that name exists.
    EXPECT_TRUE (library.loadPreset ("  Shared ", processor, undoManager));

    EXPECT_EQ (processor.preset.presetName, "From user");
    EXPECT_EQ (processor.curve.endPointY, 70.0f);
    // The published slot must hold the loaded curve too, so the audio side sees it.
    EXPECT_EQ (processor.takePublishedCurve().endPointY, 70.0f);
    EXPECT_TRUE (processor.fadeout.shouldFadeOut);
    // The mode stays at 2 from SetUp and the trigger stays off, although the file holds mode 1 and
    // the trigger on.
    EXPECT_EQ (processor.spinModeParameter->get(), 2);
    EXPECT_FALSE (processor.spinTriggerParameter->get());
    EXPECT_FALSE (undoManager.canUndo());
    EXPECT_EQ (counterChange(), 2);
}

TEST_F (PresetLoading, FactoryFileIsTheFallback)
{
    writePreset (PresetLibrary::defaults, "Only Factory", presetXml ("Only Factory", 55));

    EXPECT_TRUE (library.loadPreset ("Only Factory", processor, undoManager));
    EXPECT_EQ (processor.curve.endPointY, 55.0f);
}

// Without ParameterState, even the FadeoutTree in the file is not applied. Undo is still cleared,
// and the counter moves by one.
TEST_F (PresetLoading, FileWithoutParameterStateChangesNoModelValueYetClearsUndoAndCountsOnce)
{
    writePreset (PresetLibrary::user, "Half", "<PLUGINSTATE><InternalState><FadeoutTree version=\"1\" shouldFadeOut=\"1\"/></InternalState></PLUGINSTATE>");

    EXPECT_TRUE (library.loadPreset ("Half", processor, undoManager));

    EXPECT_FALSE (processor.fadeout.shouldFadeOut);
    EXPECT_FALSE (undoManager.canUndo());
    EXPECT_EQ (counterChange(), 1);
}

TEST_F (PresetLoading, MissingBrokenOrUnsafePresetsChangeNothing)
{
    writePreset (PresetLibrary::user, "Broken", "this is not xml");
    const char invalidUtf8[] = "<PLUGINSTATE pluginVersion=\"1\"><ParameterState/><InternalState/></PLUGINSTATE>x\xf7";
    // The root element is whole, but an invalid UTF-8 byte follows it. Neither the version read
    // nor the load may accept such a file.
    ASSERT_TRUE (library.getFolder (PresetLibrary::user).getChildFile (presetFileName ("Invalid")).replaceWithData (invalidUtf8, sizeof (invalidUtf8) - 1));
    // A valid preset just outside the user folder, which the "../Outside" name must not reach.
    writeFile (library.getFolder (PresetLibrary::user).getParentDirectory().getChildFile (presetFileName ("Outside")),
               presetXml ("Outside", 1));
    ASSERT_TRUE (library.getFolder (PresetLibrary::user).getChildFile (presetFileName ("Folder")).createDirectory());

    EXPECT_EQ (PresetLibrary::getPresetPluginVersion (library.getPresetFile ("Invalid", PresetLibrary::user)), juce::String());

    // Each name fails, and SetUp's state, undo history and counter must all be untouched after it.
    for (auto* name : { "Missing", "Broken", "Invalid", "Folder", "../Outside", "..", "" })
    {
        SCOPED_TRACE (name);
        EXPECT_FALSE (library.loadPreset (name, processor, undoManager));
        EXPECT_FALSE (processor.fadeout.shouldFadeOut);
        EXPECT_TRUE (undoManager.canUndo());
        EXPECT_EQ (counterChange(), 0);
    }
}

TEST_F (PresetLoading, SavedStateLoadsBackUnchanged)
{
    processor.curve.control1X = 12.345f;
    processor.preset.presetName = "Round Trip";
    // Saves the processor's own state, so the test covers the round trip of createPluginState
    // through a file.
    ASSERT_TRUE (library.savePreset ("Round Trip", processor.createPluginState(), PresetLibrary::user).isEmpty());

    PluginProcessor other;
    EXPECT_TRUE (library.loadPreset ("Round Trip", other, undoManager));
    // 12.345 comes back as the identical float, not just a close one.
    EXPECT_EQ (other.curve.control1X, 12.345f);
    EXPECT_EQ (other.preset.presetName, "Round Trip");
    EXPECT_FALSE (other.fadeout.shouldFadeOut);
    // The other processor keeps its own mode of 1 although the saved state came from mode 2, as
    // host parameters are not loaded.
    EXPECT_EQ (other.spinModeParameter->get(), 1);
}
